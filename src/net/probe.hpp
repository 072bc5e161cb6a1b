#pragma once
// The probe: one audited URL, one record. It measures the target's own transport phases (name
// resolution, TCP connect, TLS handshake and certificate) on a connection of its own, then
// fetches the page once through a gateway, and reports everything that arrived.
#include <chrono>
#include <stop_token>
#include <string>
#include <variant>

#include "net/gateway.hpp"
#include "records/probe_record.hpp"

namespace qaymora::net {

struct ProbeConfig {
  GatewayConfig gateway;  // its resolver also serves the measurement connection
  std::chrono::milliseconds connectLimit{10'000};
  std::chrono::milliseconds handshakeLimit{10'000};
};

// The record, or the validation message when the text is not a URL the probe may request.
// A stop request ends the connect, the handshake or the request in flight within about a
// second; the record then carries a "cancelled" error and nothing after it is sent.
std::variant<records::ProbeRecord, std::string> probeUrl(const std::string& url, bool allowInsecure,
                                                         const ProbeConfig& config = {},
                                                         std::stop_token cancel = {});

// Whether the run was cancelled before the response arrived: no status, and a cancelled entry
// among the errors. Such a record measured nothing about the site.
bool probeWasCancelled(const records::ProbeRecord& record);

}  // namespace qaymora::net
