// The two exports that are JSON documents: the data file and the SARIF log.
#include <nlohmann/json.hpp>

#include "common/product.hpp"
#include "common/text.hpp"
#include "report/inline_markdown.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {

using engine::Finding;
using engine::Severity;
using engine::Status;

// Maps a finding's severity to a SARIF level. High gives "error", Medium gives "warning", and Low
// and Info give "note". The trailing return covers a value outside the enumerators.
std::string_view levelFor(Severity severity) {
  switch (severity) {
    case Severity::High:
      return "error";
    case Severity::Medium:
      return "warning";
    case Severity::Low:
    case Severity::Info:
      return "note";
  }
  return "note";
}

// Maps a verdict's tone to a notification level. Only Good yields "none". Neutral counts as an
// error, so a blocked or rate-limited fetch reads as "error", just like an HTTP error does.
std::string_view notificationLevel(Tone tone) {
  switch (tone) {
    case Tone::Good:
      return "none";
    case Tone::Warn:
      return "warning";
    case Tone::Bad:
    case Tone::Neutral:
      return "error";
  }
  return "error";
}

// What the probe's source looked like, without the certificate error.
Json sourceSummary(const engine::SourceState& source) {
  const auto& e = source.evidence;
  Json out = Json::object();
  out["verdict"] = engine::toString(source.verdict);
  // A missing HTTP status is written as an explicit null rather than left out, so readers always
  // find the key. The evidence fields below are added only when present.
  out["status"] = source.status ? Json(*source.status) : Json(nullptr);
  out["documentAnalyzed"] = source.documentAnalyzed;
  if (e.statusText) out["statusText"] = cleanSiteText(*e.statusText);
  if (e.contentType) out["contentType"] = cleanSiteText(*e.contentType);
  if (e.signature) out["interceptionSignature"] = cleanSiteText(*e.signature);
  if (e.finalUrl) out["finalUrl"] = cleanSiteText(*e.finalUrl);
  // Headers keep their original order. Each name and value goes through cleanSiteText like the
  // other site-provided strings, and an empty list leaves the key out entirely.
  if (!e.headers.empty()) {
    Json headers = Json::array();
    for (const auto& h : e.headers) {
      headers.push_back(Json{{"name", cleanSiteText(h.name)}, {"value", cleanSiteText(h.value)}});
    }
    out["headers"] = std::move(headers);
  }
  return out;
}

// Returns the localized description, or the localized title when the description is blank, so a
// rule or result message always has text to show.
const std::string& descriptionOrTitle(const Finding& f, Language lang) {
  const std::string& description = pick(f.description, lang);
  return isBlank(description) ? pick(f.title, lang) : description;
}

// An engine text as a SARIF message: the plain text, and the Markdown with only the engine's
// own two forms (strong, code spans) active.
Json sarifMessage(const std::string& text) {
  return Json{{"text", inlineMarkdownPlain(text)}, {"markdown", inlineMarkdownStrict(text)}};
}

// The rule id doubles as its name. The recommendation becomes the help text, and the severity sets
// the default level. standardRef appears in the rule properties only when the finding has one.
Json ruleFor(const Finding& f, Language lang) {
  Json properties = Json::object();
  properties["pillar"] = f.pillar;
  properties["severity"] = engine::toString(f.severity);
  properties["autoFixable"] = f.autoFixable;
  if (f.standardRef) properties["standardRef"] = *f.standardRef;
  Json rule = Json::object();
  rule["id"] = f.ruleId;
  rule["name"] = f.ruleId;
  rule["shortDescription"] = sarifMessage(pick(f.title, lang));
  rule["fullDescription"] = sarifMessage(descriptionOrTitle(f, lang));
  rule["help"] = sarifMessage(pick(f.recommendation, lang));
  rule["defaultConfiguration"] = Json{{"level", levelFor(f.severity)}};
  rule["properties"] = std::move(properties);
  return rule;
}

// ruleIndex must be the position of this finding's rule in the driver's rules array. renderSarif
// keeps that true by pushing rule ids and rules in step.
Json resultFor(const Finding& f, std::size_t ruleIndex, const std::string& url, Language lang) {
  Json properties = Json::object();
  properties["pillar"] = f.pillar;
  properties["status"] = engine::toString(f.status);
  properties["autoFixable"] = f.autoFixable;
  if (f.location) properties["location"] = cleanSiteText(pick(*f.location, lang));
  if (f.standardRef) properties["standardRef"] = *f.standardRef;
  // Evidence and metrics keep the engine's order. A non-empty key is copied through, while an
  // empty one is left out rather than written as an empty string.
  if (!f.evidence.empty()) {
    Json evidence = Json::array();
    for (const auto& e : f.evidence) {
      Json item{{"label", pick(e.label, lang)}, {"value", cleanSiteText(e.value)}};
      if (!e.key.empty()) item["key"] = e.key;
      evidence.push_back(std::move(item));
    }
    properties["evidence"] = std::move(evidence);
  }
  if (!f.metrics.empty()) {
    Json metrics = Json::array();
    for (const auto& m : f.metrics) {
      Json metric = Json::object();
      metric["label"] = pick(m.label, lang);
      // An absent value or unit becomes an explicit null, while formula and reason appear only
      // when set.
      metric["value"] = m.value ? jsonNumber(*m.value) : Json(nullptr);
      metric["unit"] = m.unit ? Json(*m.unit) : Json(nullptr);
      metric["provenance"] = engine::toString(m.provenance);
      if (m.formula) metric["formula"] = pick(*m.formula, lang);
      if (m.reason) metric["reason"] = pick(*m.reason, lang);
      if (!m.key.empty()) metric["key"] = m.key;
      metrics.push_back(std::move(metric));
    }
    properties["metrics"] = std::move(metrics);
  }
  if (f.fix) {
    properties["fix"] = Json{
        {"lang", f.fix->lang}, {"source", f.fix->source}, {"snippet", pick(f.fix->snippet, lang)}};
  }
  if (f.manualHint) properties["manualHint"] = pick(*f.manualHint, lang);

  // Only a Manual finding is a review. Any other status reaching here is treated as a failure,
  // since renderSarif passes on only Issue and Manual findings.
  const bool review = f.status == Status::Manual;
  Json result = Json::object();
  result["ruleId"] = f.ruleId;
  result["ruleIndex"] = ruleIndex;
  // SARIF allows a level other than "none" only on a failure; a check left to a person must not
  // trip a CI gate. Its severity stays on the rule and in the properties.
  result["level"] = review ? std::string_view("none") : levelFor(f.severity);
  result["kind"] = review ? "review" : "fail";
  result["message"] = sarifMessage(descriptionOrTitle(f, lang));
  // Each result points at the audited page URL as its single artifact location, matching the run's
  // one artifact.
  result["locations"] =
      Json::array({Json{{"physicalLocation", Json{{"artifactLocation", Json{{"uri", url}}}}}}});
  result["properties"] = std::move(properties);
  return result;
}

// Builds both count objects in one value. renderSarif then moves the two halves apart into its own
// properties.
Json countsJson(const engine::OverallScore& o) {
  return Json{{"statusCounts", Json{{"pass", o.statusCounts.pass},
                                    {"issue", o.statusCounts.issue},
                                    {"manual", o.statusCounts.manual},
                                    {"unavailable", o.statusCounts.unavailable}}},
              {"severityCounts", Json{{"high", o.severityCounts.high},
                                      {"medium", o.severityCounts.medium},
                                      {"low", o.severityCounts.low},
                                      {"info", o.severityCounts.info}}}};
}

}  // namespace

// Wraps the engine's own JSON form of the result in an envelope with generator identity, schema,
// locale, URL, domain and audit time. Only the locale depends on lang, and the output is indented
// by two spaces.
std::string renderJson(const engine::AuditResult& r, Language lang) {
  Json generator = Json::object();
  generator["app"] = kProductNameEn;
  generator["company"] = kMakerEn;
  generator["identifier"] = kAppIdentifier;
  generator["engineVersion"] = r.engineVersion;
  Json envelope = Json::object();
  envelope["schema"] = kJsonEnvelopeSchema;
  envelope["generator"] = std::move(generator);
  envelope["locale"] = languageCode(lang);
  envelope["url"] = r.url;
  envelope["domain"] = r.domain;
  envelope["auditedAt"] = r.auditedAt;
  Json out = Json::object();
  out["envelope"] = std::move(envelope);
  out["result"] = engine::toJson(r);
  return dumpJson(out, 2);
}

std::string renderSarif(const engine::AuditResult& r, Language lang) {
  Json rules = Json::array();
  Json results = Json::array();
  std::vector<std::string> ruleIds;
  for (const Finding* f : findingsInOrder(r)) {
    // Walks findings in report order and keeps only Issue and Manual ones. Passed and unavailable
    // checks produce neither a rule nor a result.
    if (f->status != Status::Issue && f->status != Status::Manual) continue;
    // Searches linearly for the rule id among those already emitted. When it is absent, index ends
    // at ruleIds.size(), the slot the new rule takes. Example: rule ids a, b, a give rules [a, b]
    // and result indices 0, 1, 0, and rule a's texts come from its first finding.
    std::size_t index = 0;
    while (index < ruleIds.size() && ruleIds[index] != f->ruleId)
      ++index;
    if (index == ruleIds.size()) {
      ruleIds.push_back(f->ruleId);
      rules.push_back(ruleFor(*f, lang));
    }
    results.push_back(resultFor(*f, index, r.url, lang));
  }

  Json notifications = Json::array();
  // A source that could not be analysed becomes a warning or error notification. It carries the
  // localized explanation and the same source summary as the run properties. An analysable source
  // adds nothing here.
  if (r.source.verdict != engine::Verdict::Analyzable) {
    Json notification = Json::object();
    notification["level"] = notificationLevel(toneForVerdict(r.source.verdict));
    notification["message"] =
        Json{{"text", std::string(verdictExplanation(r.source.verdict, lang))}};
    notification["properties"] = sourceSummary(r.source);
    notifications.push_back(std::move(notification));
  }
  // A cancelled crawl leaves an honest result, but not a complete run.
  if (crawlWasCancelled(r)) {
    Json notification = Json::object();
    notification["level"] = "warning";
    notification["message"] = Json{{"text", std::string(message(lang, "reportCrawlCancelled"))}};
    notification["properties"] = Json{{"reason", "crawl-cancelled"}};
    notifications.push_back(std::move(notification));
  }
  // The run counts as failed if any probe error is fatal. Non-fatal errors still appear under
  // probeErrors but leave executionSuccessful alone.
  bool fatal = false;
  for (const auto& e : r.probeErrors)
    fatal = fatal || e.fatal;

  Json invocation = Json::object();
  // Any notification, including the cancelled-crawl warning, also marks the execution
  // unsuccessful. The notifications key is omitted when there are none.
  invocation["executionSuccessful"] = notifications.empty() && !fatal;
  invocation["endTimeUtc"] = r.auditedAt;
  if (!notifications.empty()) invocation["toolExecutionNotifications"] = std::move(notifications);

  Json driver = Json::object();
  driver["name"] = kProductNameEn;
  driver["version"] = r.engineVersion;
  driver["informationUri"] = kProductPage;
  driver["rules"] = std::move(rules);

  const auto& o = r.overall;
  Json counts = countsJson(o);
  Json probeErrors = Json::array();
  for (const auto& e : r.probeErrors)
    probeErrors.push_back(records::toJson(e));
  Json properties = Json::object();
  properties["domain"] = r.domain;
  properties["locale"] = languageCode(lang);
  properties["source"] = sourceSummary(r.source);
  // Score and grade become null when the engine has none.
  properties["score"] = o.score ? Json(*o.score) : Json(nullptr);
  properties["grade"] = o.grade ? Json(*o.grade) : Json(nullptr);
  properties["coveragePercent"] = o.coveragePercent;
  properties["statusCounts"] = std::move(counts["statusCounts"]);
  properties["severityCounts"] = std::move(counts["severityCounts"]);
  properties["excludedPillars"] = o.excludedPillars;
  properties["probeErrors"] = std::move(probeErrors);
  // Repeats statusCounts.unavailable as a top-level figure.
  properties["unavailableChecks"] = o.statusCounts.unavailable;
  properties["provenanceNote"] = std::string(message(lang, "reportProvenanceNote"));

  Json run = Json::object();
  run["tool"] = Json{{"driver", std::move(driver)}};
  // The audited URL is the run's one artifact, the same URI that every result's location names.
  run["artifacts"] = Json::array({Json{{"location", Json{{"uri", r.url}}}}});
  run["results"] = std::move(results);
  run["invocations"] = Json::array({std::move(invocation)});
  run["properties"] = std::move(properties);

  Json log = Json::object();
  log["$schema"] = kSarifSchemaUri;
  log["version"] = "2.1.0";
  log["runs"] = Json::array({std::move(run)});
  return dumpJson(log, 2);
}

}  // namespace qaymora::report
