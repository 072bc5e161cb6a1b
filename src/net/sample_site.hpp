#pragma once
// The embedded sample site: one Arabic showcase page served from memory under the reserved host
// "demo.qaymora.test", so an audit can run without any network.
#include <chrono>
#include <string>
#include <string_view>

#include "records/probe_record.hpp"

namespace qaymora::net {

inline constexpr std::string_view kSampleHost = "demo.qaymora.test";

// Exactly the sample host, ignoring ASCII case (no trailing dot, no extra label).
bool isSampleHost(std::string_view host);

// The page, byte for byte as served.
std::string_view samplePage();

// The probe record of the sample site: what a probe of it returns without touching the network.
records::ProbeRecord sampleRecord(const std::string& requestedUrl,
                                  std::chrono::steady_clock::time_point probeStart,
                                  const std::string& probedAt);

}  // namespace qaymora::net
