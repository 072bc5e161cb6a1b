#pragma once
// What arrived from the probe: the site's own HTML document, or something in its place. One of
// seven verdicts with its evidence, and the texts the source card prints for it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/model.hpp"

namespace qaymora::records {
struct ProbeRecord;
}

namespace qaymora::engine {

struct Classification {
  Verdict kind = Verdict::TransportFailure;
  SourceEvidence evidence;
};

// Never fails: every record receives exactly one verdict.
Classification classifyResponse(const records::ProbeRecord& probe);

bool isAuditable(Verdict verdict);       // analyzable, http-error, unreadable-source
bool documentAnalyzed(Verdict verdict);  // analyzable only

SourceState toSourceState(const Classification& classification);

// Protection-layer signature lists and the shown-header policy.
inline constexpr std::array<std::string_view, 3> kInterceptingHeaders = {
    "cf-mitigated", "x-sucuri-id", "x-modsecurity"};
inline constexpr std::string_view kInterceptingHeaderPrefix = "x-imunify";
inline constexpr std::array<std::string_view, 3> kInterceptingServerTokens = {"cloudflare",
                                                                              "imunify", "sucuri"};
inline constexpr std::array<std::string_view, 5> kInterceptingBodyPhrases = {
    "just a moment...", "attention required! | cloudflare",
    "checking your browser before accessing", "you have been blocked", "request blocked"};
inline constexpr std::size_t kBodyWindowUnits = 16384;
inline constexpr std::size_t kShownHeaderLimit = 12;
inline constexpr std::size_t kShownValueLimit = 160;
inline constexpr std::array<std::string_view, 12> kShownHeaders = {
    "server",      "content-type", "content-length", "location",     "retry-after",
    "via",         "x-powered-by", "cf-ray",         "cf-mitigated", "cf-cache-status",
    "x-sucuri-id", "x-modsecurity"};
inline constexpr std::array<std::string_view, 7> kHiddenHeaders = {
    "set-cookie", "cookie",       "authorization", "proxy-authorization",
    "x-api-key",  "x-auth-token", "x-csrf-token"};

// --- The source card -------------------------------------------------------------------------

struct VerdictTexts {
  Verdict verdict;
  bool auditable;
  bool documentAnalyzed;
  LocalizedText label;
  LocalizedText explanation;
};
// The seven verdicts in their published order.
const std::array<VerdictTexts, 7>& verdictTable();
const VerdictTexts& verdictTexts(Verdict verdict);

struct SourceCardTexts {
  LocalizedText unreachableHeading;    // the audit screen, when no audit was produced
  LocalizedText partialReportHeading;  // a result view whose verdict is not analyzable
  LocalizedText notAnalysedNote;       // shown when the document was not analysed
  LocalizedText statusLabel, contentTypeLabel, signatureLabel, certificateLabel, finalUrlLabel;
};
const SourceCardTexts& sourceCardTexts();

// The evidence lines in card order, each "label: value"; every value from the response passes
// through cleanSiteText. Header lines read the same in both languages.
std::vector<LocalizedText> sourceEvidenceLines(const SourceEvidence& evidence);

// --- Hints under the card --------------------------------------------------------------------

// A line shown under the source card, with the address it suggests.
struct SourceHint {
  std::string kind;  // "plain-http"
  std::string url;   // the address to try
  LocalizedText text;
};

// An address typed without a scheme is tried over HTTPS. When the server on that port answered
// the handshake with bytes that are not TLS (OpenSSL: "wrong version number"), it most likely
// speaks plain HTTP there, and the hint names the http:// address of the same host and port.
// The verdict stays as it is; this only says what to try.
std::optional<SourceHint> plainHttpHint(std::string_view typedText,
                                        const records::ProbeRecord& probe);

Json toJson(const Classification&);
Json toJson(const SourceHint&);

}  // namespace qaymora::engine
