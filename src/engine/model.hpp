#pragma once
// The audit result model: the one record an audit ends in, its parts, the pillar table, the
// metric and evidence constructors and the finding builder every rule goes through.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/localized_text.hpp"
#include "engine/completeness.hpp"
#include "records/probe_error.hpp"

namespace qaymora::engine {

inline constexpr std::string_view kEngineVersion = "1.0.0";
inline constexpr std::string_view kFixSource = "tarnix-fix-library";

enum class Status { Pass, Issue, Manual, Unavailable };
enum class Severity { High, Medium, Low, Info };
enum class Provenance { Measured, Estimated, Unavailable };
enum class Verdict {
  Analyzable,
  Blocked,
  RateLimited,
  HttpError,
  InsecureCertificate,
  TransportFailure,
  UnreadableSource
};

std::string_view toString(Status);
std::string_view toString(Severity);
std::string_view toString(Provenance);
std::string_view toString(Verdict);
std::optional<Status> parseStatus(std::string_view);
std::optional<Severity> parseSeverity(std::string_view);
std::optional<Verdict> parseVerdict(std::string_view);

struct Pillar {
  std::string_view id;
  int weightPercent;
  LocalizedText name;
  LocalizedText why;
};

// In the order used everywhere: result, screens, exports.
const std::array<Pillar, 9>& pillars();
const Pillar* findPillar(std::string_view id);
// Display name by id; an unknown id is shown as itself.
LocalizedText pillarName(std::string_view id);

// Evidence items and metrics carry a stable key, "<ruleId>.<name>", unique within a result:
// consumers find an item by it, never by its label. A rule names the item ("coverage",
// "chainCertificate.2"); buildFinding puts the rule id in front. Bodies saved before keys existed
// read back with an empty key, which finds nothing. The names in use are listed in
// docs/evidence-keys.md.
struct Metric {
  std::optional<double> value;
  std::optional<std::string> unit;
  LocalizedText label;
  Provenance provenance = Provenance::Measured;
  std::optional<LocalizedText> formula;  // estimated only
  std::optional<LocalizedText> reason;   // unavailable only
  std::string key;
};

struct EvidenceItem {
  LocalizedText label;
  std::string value;
  std::string key;
};

struct FixSnippet {
  LocalizedText snippet;
  std::string lang;
  std::string source{kFixSource};
};

struct Finding {
  std::string id;
  std::string pillar;
  std::string ruleId;
  Status status = Status::Pass;
  Severity severity = Severity::Info;
  LocalizedText title, description, recommendation;
  std::vector<EvidenceItem> evidence;
  std::vector<Metric> metrics;
  std::optional<FixSnippet> fix;
  std::optional<std::string> standardRef;
  std::optional<LocalizedText> location;
  bool autoFixable = false;
  std::optional<LocalizedText> manualHint;
};

struct PillarScore {
  std::string pillar;
  std::vector<Finding> findings;
  std::optional<int> score;
  int totalChecks = 0;
  int passedChecks = 0;
  int decidedChecks = 0;
  int weightPercent = 0;
  bool measurable = false;
};

struct StatusCounts {
  int pass = 0, issue = 0, manual = 0, unavailable = 0;
};
struct SeverityCounts {
  int high = 0, medium = 0, low = 0, info = 0;
};

struct OverallScore {
  std::optional<int> score;
  std::optional<std::string> grade;
  int totalChecks = 0;
  int passedChecks = 0;
  StatusCounts statusCounts;
  SeverityCounts severityCounts;
  std::vector<std::string> excludedPillars;
  int coveragePercent = 0;
};

struct HeaderPair {
  std::string name;
  std::string value;
};

struct SourceEvidence {
  std::optional<std::int64_t> status;
  std::optional<std::string> statusText;
  std::optional<std::string> finalUrl;
  std::optional<std::string> contentType;
  std::optional<std::string> signature;
  std::optional<std::string> certificateError;
  std::vector<HeaderPair> headers;
};

struct SourceState {
  Verdict verdict = Verdict::Analyzable;
  std::optional<std::int64_t> status;
  bool documentAnalyzed = true;
  SourceEvidence evidence;
};

struct AuditResult {
  std::string url;
  std::string domain;
  std::string auditedAt;
  std::string engineVersion{kEngineVersion};
  SourceState source;
  std::vector<PillarScore> pillars;
  OverallScore overall;
  std::vector<Finding> manualChecks;
  std::vector<records::ProbeError> probeErrors;
  // Written after every other member; derived from the body when an older one lacks it.
  Completeness completeness;
};

// The names a rule gives its subject items: the item labelled with the rule's subject, and the
// metric of the measured quantity (measured, estimated or unavailable).
inline constexpr std::string_view kSubjectKey = "subject";
inline constexpr std::string_view kMeasureKey = "measure";
// Names other modules read: the crawl findings' coverage of a crawl that ran.
inline constexpr std::string_view kCrawlCoverageKey = "coverage";

// Constructors every rule uses; they throw std::logic_error on an incomplete label or value, or a
// name that is not a key name (lower-case start, then letters and digits; dots separate parts).
Metric measuredMetric(std::string_view name, double value, LocalizedText label, std::string unit);
Metric estimatedMetric(std::string_view name, double value, LocalizedText label, std::string unit,
                       LocalizedText formula);
Metric unavailableMetric(std::string_view name, LocalizedText label, LocalizedText reason);
EvidenceItem evidenceItem(std::string_view name, LocalizedText label, std::string value);
// The name of the n-th item of a repeated kind, counted from 1: "chainCertificate.2".
std::string nthKey(std::string_view name, std::size_t n);
// Whether `name` is a key name as above.
bool isKeyName(std::string_view name);
// The rule's own part of a key ("coverage" of "crawl-dead-internal-link.coverage"); empty when the
// key does not belong to that rule.
std::string_view keyName(std::string_view key, std::string_view ruleId);
// The finding's evidence item or metric of that name, or nullptr.
const EvidenceItem* findEvidence(const Finding& finding, std::string_view name);
const Metric* findMetric(const Finding& finding, std::string_view name);
std::string wcagStandardRef(std::string_view criterion);

struct RuleOutcome {
  std::string ruleId;
  std::string pillar;
  Status status = Status::Pass;
  Severity severity = Severity::Info;
  LocalizedText title, description, recommendation;
  std::vector<EvidenceItem> evidence;
  std::vector<Metric> metrics;
  std::optional<std::string> standardRef;
  std::optional<LocalizedText> location;
  std::optional<LocalizedText> manualHint;
};

// Guards a rule's outcome, keys its items ("<ruleId>.<name>", each unique within the finding)
// and attaches its fix; a violated guard throws std::logic_error naming the rule and the field (a
// defect in the rule, never a finding).
Finding buildFinding(RuleOutcome outcome);

// JSON with members in the model's order; optional members absent when they do not apply.
Json toJson(const Metric&);
Json toJson(const EvidenceItem&);
Json toJson(const Finding&);
Json toJson(const PillarScore&);
Json toJson(const OverallScore&);
Json toJson(const SourceEvidence&);
Json toJson(const SourceState&);
Json toJson(const AuditResult&);

// Reading a result back (stored bodies, results sent by the screens). Throws
// std::invalid_argument naming the first member that does not fit the shape.
AuditResult auditResultFromJson(const Json&);
Finding findingFromJson(const Json&);
records::ProbeError probeErrorFromJson(const Json&);

struct StoredResultCheck {
  std::shared_ptr<Json> result;         // the parsed object, its texts cleaned, when accepted
  std::optional<LocalizedText> reason;  // the refusal otherwise
};
StoredResultCheck validateStoredResult(std::string_view body, std::int64_t schemaVersion);

}  // namespace qaymora::engine
