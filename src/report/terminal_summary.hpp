#pragma once
// The audit as plain terminal text: the readable summary of a result and the source card of a
// site that could not be audited. Arabic is written in logical order (the terminal shapes it);
// colours are ANSI escapes, only when asked for.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crawl_facts.hpp"
#include "engine/model.hpp"
#include "report/format.hpp"

namespace qaymora::report {

struct TerminalStyle {
  Language language = Language::En;
  bool colour = false;
};

// URL, audit time, score, grade, coverage, status and severity counts, the nine pillars, the
// crawl line and the issues and manual checks grouped by severity. The crawl line reads the crawl
// facts of the run when given; otherwise what the result's crawl findings say about the crawl.
std::string renderTerminalSummary(const engine::AuditResult& result,
                                  const engine::CrawlFacts* crawl, TerminalStyle style);

// The card of a site whose answer could not be audited: heading, verdict, explanation, the
// not-analysed note, the evidence lines and the probe's errors.
std::string renderUnreachableCard(const engine::SourceState& source,
                                  const std::vector<records::ProbeError>& probeErrors,
                                  TerminalStyle style);

// Text made safe to print: control characters (escape sequences included) become spaces, and
// bytes that are not UTF-8 become U+FFFD. Direction marks are kept.
std::string terminalSafe(std::string_view text);

// Columns a text takes on a terminal: combining marks and format characters take none, wide
// characters two.
std::size_t terminalWidth(std::string_view text);

}  // namespace qaymora::report
