/*
 * Turns engine enums and pieces of an audit result into the localized labels and text fragments
 * that the renderers share. Each enum label is a lookup in the message catalogue under a fixed
 * identifier. Verdict titles and explanations build their identifier by appending the verdict's
 * name to a prefix. The ordering helpers return pointers into the result they are given, sorted by
 * the engine's pillar table. Values taken from a response or a stored result are passed through
 * cleanSiteText, and a domain that could act as markup is wrapped in a code span.
 */
#include "report/labels.hpp"

#include <algorithm>

#include "common/product.hpp"
#include "common/text.hpp"
#include "engine/crawl_facts.hpp"
#include "report/messages.hpp"

namespace qaymora::report {

using engine::Provenance;
using engine::Severity;
using engine::Status;
using engine::Verdict;

// Each case names a catalogue identifier. The trailing return only runs for a value outside the
// enumerators, which falls back to the Unavailable label. severityLabel and provenanceLabel follow
// the same pattern and fall back to Info and Unavailable.
std::string_view statusLabel(Status status, Language language) {
  switch (status) {
    case Status::Pass:
      return message(language, "statusPass");
    case Status::Issue:
      return message(language, "statusIssue");
    case Status::Manual:
      return message(language, "statusManual");
    case Status::Unavailable:
      return message(language, "statusUnavailable");
  }
  return message(language, "statusUnavailable");
}

std::string_view severityLabel(Severity severity, Language language) {
  switch (severity) {
    case Severity::High:
      return message(language, "sevHigh");
    case Severity::Medium:
      return message(language, "sevMedium");
    case Severity::Low:
      return message(language, "sevLow");
    case Severity::Info:
      return message(language, "sevInfo");
  }
  return message(language, "sevInfo");
}

std::string_view provenanceLabel(Provenance provenance, Language language) {
  switch (provenance) {
    case Provenance::Measured:
      return message(language, "provMeasured");
    case Provenance::Estimated:
      return message(language, "provEstimated");
    case Provenance::Unavailable:
      return message(language, "provUnavailable");
  }
  return message(language, "provUnavailable");
}

namespace {
// The name is appended to "sourceTitle" or "sourceBody", so Blocked looks up "sourceTitleBlocked".
// Each built identifier must exist in both tables, or message throws std::out_of_range. A value
// outside the enumerators is read as TransportFailure.
std::string_view verdictKey(Verdict verdict) {
  switch (verdict) {
    case Verdict::Analyzable:
      return "Analyzable";
    case Verdict::Blocked:
      return "Blocked";
    case Verdict::RateLimited:
      return "RateLimited";
    case Verdict::HttpError:
      return "HttpError";
    case Verdict::InsecureCertificate:
      return "InsecureCertificate";
    case Verdict::TransportFailure:
      return "TransportFailure";
    case Verdict::UnreadableSource:
      return "UnreadableSource";
  }
  return "TransportFailure";
}
}  // namespace

std::string_view verdictTitle(Verdict verdict, Language language) {
  return message(language, std::string("sourceTitle") + std::string(verdictKey(verdict)));
}

std::string_view verdictExplanation(Verdict verdict, Language language) {
  return message(language, std::string("sourceBody") + std::string(verdictKey(verdict)));
}

std::string_view productName(Language language) {
  return language == Language::Ar ? kProductNameAr : kProductNameEn;
}

std::string_view makerName(Language language) {
  return language == Language::Ar ? kMakerAr : kMakerEn;
}

std::string orDash(const std::optional<std::string>& text) {
  return text ? *text : std::string(kDash);
}

// A Measured metric stops right after the value, and an unset value prints the dash. Any other
// provenance adds its label in parentheses, so an Estimated metric with note "n" reads "label:
// value (Estimated — n)". An empty or missing note leaves only "(Estimated)".
std::string metricText(const engine::Metric& metric, Language language) {
  std::string out = pick(metric.label, language);
  out += ": ";
  out += orDash(formatMetricValue(metric, language));
  if (metric.provenance == Provenance::Measured) return out;
  out += " (";
  out += provenanceLabel(metric.provenance, language);
  if (auto note = metricNote(metric, language); note && !note->empty()) {
    out += " — ";
    out += *note;
  }
  out += ")";
  return out;
}

// Each optional field adds a line only when it is set. The status code and its reason text join
// into one value, for example "403 Forbidden", and the text is dropped when blank. Headers go into
// their own list so that callers can format them apart from the labelled lines.
SourceLines sourceEvidenceLines(const engine::SourceState& source, Language language) {
  const auto& e = source.evidence;
  SourceLines lines;
  auto add = [&](const char* id, const std::string& value) {
    lines.evidence.push_back({std::string(message(language, id)), value});
  };
  if (e.status) {
    std::string value = std::to_string(*e.status);
    if (e.statusText && !isBlank(*e.statusText)) value += " " + cleanSiteText(*e.statusText);
    add("sourceStatusCode", value);
  }
  if (e.contentType) add("sourceContentType", cleanSiteText(*e.contentType));
  if (e.signature) add("sourceSignature", cleanSiteText(*e.signature));
  if (e.certificateError) add("sourceCertificateError", cleanSiteText(*e.certificateError));
  if (e.finalUrl) add("sourceFinalUrl", cleanSiteText(*e.finalUrl));
  for (const auto& h : e.headers) {
    lines.headers.push_back({cleanSiteText(h.name), cleanSiteText(h.value)});
  }
  return lines;
}

// The check runs on the cleaned text, and a single character outside the host set wraps the whole
// text. "example.com" stays bare, while "Example.com" becomes a code span because upper-case
// letters are not in the set. An empty domain returns empty.
std::string markdownDomain(std::string_view domain) {
  std::string text = cleanSiteText(domain);
  for (char c : text) {
    const bool host = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                      c == ':' || c == '[' || c == ']';
    if (!host) return markdownCodeSpan(text);
  }
  return text;
}

// A snippet without backticks gets three. A snippet holding a run of four gets a fence of five, so
// that no run inside the snippet can close the block.
std::string codeFenceFor(std::string_view snippet) {
  return std::string(std::max<std::size_t>(3, longestBacktickRun(snippet) + 1), '`');
}

namespace {
// An id that is not in the table ranks as table.size(), which places it after every known pillar.
std::size_t pillarRank(std::string_view id) {
  const auto& table = engine::pillars();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].id == id) return i;
  }
  return table.size();
}
}  // namespace

// stable_sort keeps unknown pillars, and any with the same rank, in the order the result holds
// them. The pointers refer to result.pillars and are only valid while that vector is alive and
// unchanged.
std::vector<const engine::PillarScore*> pillarsInOrder(const engine::AuditResult& result) {
  std::vector<const engine::PillarScore*> out;
  out.reserve(result.pillars.size());
  for (const auto& p : result.pillars)
    out.push_back(&p);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) {
    return pillarRank(a->pillar) < pillarRank(b->pillar);
  });
  return out;
}

std::vector<const engine::Finding*> findingsInOrder(const engine::AuditResult& result) {
  std::vector<const engine::Finding*> out;
  for (const auto* p : pillarsInOrder(result)) {
    for (const auto& f : p->findings)
      out.push_back(&f);
  }
  return out;
}

// A stop recorded in completeness decides the answer at once. Otherwise only findings of the
// "crawl" pillar are scanned, and only their English texts are given to crawlStopIn.
bool crawlWasCancelled(const engine::AuditResult& result) {
  if (result.completeness.crawlStop) return true;
  auto says = [](const std::string& text) { return engine::crawlStopIn(text).has_value(); };
  // A counted figure carries the stop reason in its description, an uncounted one as the
  // reason of its unavailable metric.
  for (const auto* f : findingsInOrder(result)) {
    if (f->pillar != "crawl") continue;
    if (says(f->description.en)) return true;
    for (const auto& m : f->metrics) {
      if (m.reason && says(m.reason->en)) return true;
    }
  }
  return false;
}

// An empty list gives the "reportNone" label. Otherwise each id's pillar name in the language is
// joined by formatList.
std::string excludedPillarsText(const engine::AuditResult& result, Language language) {
  if (result.overall.excludedPillars.empty()) return std::string(message(language, "reportNone"));
  std::vector<std::string> names;
  for (const auto& id : result.overall.excludedPillars) {
    names.push_back(pick(engine::pillarName(id), language));
  }
  return formatList(names, language);
}

}  // namespace qaymora::report
