/*
 * Defines the audit model's vocabulary along with its checked construction and its JSON writing
 * and reading. The toString functions give each enum its wire name, and the parse functions map
 * names back by trying every enumerator, so the two stay in step. Metrics, evidence and findings
 * are built through functions that throw std::logic_error when a contract is broken. buildFinding
 * qualifies each item key with the rule id, and findEvidence and findMetric strip it again through
 * keyName. toJson writes the model; the readers rebuild it and throw std::invalid_argument naming
 * the path of the bad member. validateStoredResult screens a stored body and returns a bilingual
 * refusal when a check fails.
 */
#include "engine/model.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "common/text.hpp"
#include "engine/fix_library.hpp"
#include "engine/standards.hpp"

namespace qaymora::engine {

std::string_view toString(Status s) {
  switch (s) {
    case Status::Pass:
      return "pass";
    case Status::Issue:
      return "issue";
    case Status::Manual:
      return "manual";
    case Status::Unavailable:
      return "unavailable";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unavailable";
}

std::string_view toString(Severity s) {
  switch (s) {
    case Severity::High:
      return "high";
    case Severity::Medium:
      return "medium";
    case Severity::Low:
      return "low";
    case Severity::Info:
      return "info";
  }
  // An out-of-range severity is written as info.
  return "info";
}

std::string_view toString(Provenance p) {
  switch (p) {
    case Provenance::Measured:
      return "measured";
    case Provenance::Estimated:
      return "estimated";
    case Provenance::Unavailable:
      return "unavailable";
  }
  // An out-of-range provenance is written as unavailable.
  return "unavailable";
}

std::string_view toString(Verdict v) {
  switch (v) {
    case Verdict::Analyzable:
      return "analyzable";
    case Verdict::Blocked:
      return "blocked";
    case Verdict::RateLimited:
      return "rate-limited";
    case Verdict::HttpError:
      return "http-error";
    case Verdict::InsecureCertificate:
      return "insecure-certificate";
    case Verdict::TransportFailure:
      return "transport-failure";
    case Verdict::UnreadableSource:
      return "unreadable-source";
  }
  // An out-of-range verdict is written as transport-failure.
  return "transport-failure";
}

// The comparison is exact, so unknown or differently cased names such as "Pass" give nullopt.
std::optional<Status> parseStatus(std::string_view s) {
  for (Status v : {Status::Pass, Status::Issue, Status::Manual, Status::Unavailable}) {
    if (toString(v) == s) return v;
  }
  return std::nullopt;
}

std::optional<Severity> parseSeverity(std::string_view s) {
  for (Severity v : {Severity::High, Severity::Medium, Severity::Low, Severity::Info}) {
    if (toString(v) == s) return v;
  }
  return std::nullopt;
}

std::optional<Verdict> parseVerdict(std::string_view s) {
  for (Verdict v :
       {Verdict::Analyzable, Verdict::Blocked, Verdict::RateLimited, Verdict::HttpError,
        Verdict::InsecureCertificate, Verdict::TransportFailure, Verdict::UnreadableSource}) {
    if (toString(v) == s) return v;
  }
  return std::nullopt;
}

// Nine pillars whose weights add up to 100 (18+15+15+10+10+10+8+7+7). The table is built once, on
// the first call, and returned by reference, so pointers from findPillar stay valid for the rest
// of the program.
const std::array<Pillar, 9>& pillars() {
  static const std::array<Pillar, 9> kPillars = {{
      {"security",
       18,
       {"الأمان", "Security"},
       {"ثغرة واحدة تكفي لخسارة بيانات عملائك وسمعتك. هذه الركيزة الأعلى وزناً لأن كلفتها الأكبر.",
        "A single flaw can cost you customer data and reputation. Highest weight because highest "
        "cost."}},
      {"seo",
       15,
       {"تحسين محركات البحث", "SEO"},
       {"يقرّر هل يجدك الزائر أصلاً. موقع ممتاز لا يظهر في البحث هو موقع غير موجود تجارياً.",
        "Decides whether visitors find you at all. An excellent invisible site is commercially "
        "nonexistent."}},
      {"speed",
       15,
       {"السرعة والأداء", "Speed & Performance"},
       {"كل ثانية تأخير تُسقط التحويل. والسرعة عامل ترتيب رسمي في Google منذ 2021.",
        "Every lost second costs conversions. Speed has been an official Google ranking factor "
        "since 2021."}},
      {"responsive",
       10,
       {"التجاوب", "Responsive"},
       {"أغلب زوارك من الهاتف. موقع لا يُقرأ على شاشة صغيرة يخسر أكثر من نصف جمهوره.",
        "Most of your traffic is mobile. A site unreadable on a small screen loses over half its "
        "audience."}},
      {"crawl",
       10,
       {"الزحف والروابط", "Crawl & Links"},
       {"الرابط المكسور أول انطباع يُنسى وآخر انطباع يبقى. والصفحات اليتيمة لا يصلها محرّك البحث.",
        "Broken links shape lasting first impressions. Orphan pages are never reached by search "
        "engines."}},
      {"content",
       10,
       {"المحتوى", "Content"},
       {"المحتوى الهزيل يُصنَّف «رقيقاً» فيُهمَل. والجودة هي ما يحوّل الزائر إلى عميل.",
        "Thin content gets classified and ignored. Quality is what turns a visitor into a "
        "customer."}},
      {"infrastructure",
       8,
       {"البنية التحتية", "Infrastructure"},
       {"بروتوكولات الخادم وإصداراته وكاشه: أساس لا يراه الزائر، لكن غيابه يُبطئ كل شيء فوقه.",
        "Server protocols, versions and caching: invisible foundations whose absence slows "
        "everything above."}},
      {"compliance",
       7,
       {"الامتثال", "Compliance"},
       {"الخصوصية وملفات الارتباط وسياسات النشر — التزامات قانونية لا مجرد تفضيلات تقنية.",
        "Privacy, cookies and published policies are legal obligations, not technical "
        "preferences."}},
      {"accessibility",
       7,
       {"الوصولية", "Accessibility"},
       {"ذوو الإعاقة جزء من سوقك، والوصولية مطلب قانوني متزايد في أوروبا وأمريكا.",
        "Users with disabilities are part of your market, and accessibility is a growing legal "
        "requirement."}},
  }};
  return kPillars;
}

// Linear search over the nine ids; returns null for an unknown id.
const Pillar* findPillar(std::string_view id) {
  for (const auto& p : pillars()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// An unknown id is used as its own name in both languages rather than failing.
LocalizedText pillarName(std::string_view id) {
  if (const Pillar* p = findPillar(id)) return p->name;
  return LocalizedText{std::string(id), std::string(id)};
}

namespace {
// Broken contracts throw std::logic_error, which is distinct from the std::invalid_argument the
// JSON readers below throw, so callers can tell the two apart.
[[noreturn]] void contractViolation(const std::string& what) {
  throw std::logic_error(what);
}

void requireComplete(const LocalizedText& text, const std::string& what) {
  if (!text.complete()) contractViolation(what + ": both languages must be non-blank");
}
}  // namespace

// A key name starts with a lowercase ASCII letter and continues with ASCII letters, digits and
// single dots, and never ends in a dot. "lcp.ms" and "img2" pass; "Lcp", "a..b", "a." and "a-b"
// fail.
bool isKeyName(std::string_view name) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alnum = [&](char c) { return lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (name.empty() || !lower(name.front())) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '.') {
      if (i + 1 == name.size() || name[i + 1] == '.') return false;
    } else if (!alnum(name[i])) {
      return false;
    }
  }
  return true;
}

// Numbers repeated items, so ("image", 3) gives "image.3", which still passes isKeyName when the
// name does.
std::string nthKey(std::string_view name, std::size_t n) {
  return std::string(name) + "." + std::to_string(n);
}

namespace {
// Returns the name as a string so builders can assign it in one step, and throws for any name
// isKeyName rejects.
std::string requireKeyName(std::string_view name, const std::string& what) {
  if (!isKeyName(name))
    contractViolation(what + ": \"" + std::string(name) + "\" is not a key name");
  return std::string(name);
}
}  // namespace

// The label is checked before the key, so a metric that fails both reports its label.
Metric measuredMetric(std::string_view name, double value, LocalizedText label, std::string unit) {
  requireComplete(label, "measured metric label");
  Metric m;
  m.key = requireKeyName(name, "measured metric key");
  m.value = value;
  m.unit = std::move(unit);
  m.label = std::move(label);
  m.provenance = Provenance::Measured;
  return m;
}

Metric estimatedMetric(std::string_view name, double value, LocalizedText label, std::string unit,
                       LocalizedText formula) {
  requireComplete(label, "estimated metric label");
  requireComplete(formula, "estimated metric formula");
  Metric m;
  m.key = requireKeyName(name, "estimated metric key");
  m.value = value;
  m.unit = std::move(unit);
  m.label = std::move(label);
  m.provenance = Provenance::Estimated;
  m.formula = std::move(formula);
  return m;
}

// An unavailable metric carries no value or unit, only the reason it could not be obtained.
Metric unavailableMetric(std::string_view name, LocalizedText label, LocalizedText reason) {
  requireComplete(label, "unavailable metric label");
  requireComplete(reason, "unavailable metric reason");
  Metric m;
  m.key = requireKeyName(name, "unavailable metric key");
  m.label = std::move(label);
  m.provenance = Provenance::Unavailable;
  m.reason = std::move(reason);
  return m;
}

// Both the label and the value must be non-blank, and the key name is checked last.
EvidenceItem evidenceItem(std::string_view name, LocalizedText label, std::string value) {
  requireComplete(label, "evidence label");
  if (isBlank(value)) contractViolation("evidence value must be non-blank");
  return EvidenceItem{std::move(label), std::move(value), requireKeyName(name, "evidence key")};
}

// Strips the "ruleId." prefix that buildFinding adds: key "seo.title.length" with rule "seo.title"
// gives "length". It returns empty when the rule id is empty, when the key lacks the prefix and
// its dot, or when nothing follows the dot.
std::string_view keyName(std::string_view key, std::string_view ruleId) {
  if (ruleId.empty() || key.size() <= ruleId.size() + 1 || key.substr(0, ruleId.size()) != ruleId ||
      key[ruleId.size()] != '.') {
    return {};
  }
  return key.substr(ruleId.size() + 1);
}

// Works on built findings, whose keys are already qualified, and returns the first match.
const EvidenceItem* findEvidence(const Finding& finding, std::string_view name) {
  for (const auto& e : finding.evidence) {
    if (keyName(e.key, finding.ruleId) == name) return &e;
  }
  return nullptr;
}

const Metric* findMetric(const Finding& finding, std::string_view name) {
  for (const auto& m : finding.metrics) {
    if (keyName(m.key, finding.ruleId) == name) return &m;
  }
  return nullptr;
}

// Builds the "WCAG <version> · <criterion>" form that checkWcagReference expects, taking the
// version from the table. An unknown criterion throws.
std::string wcagStandardRef(std::string_view criterion) {
  if (!wcagCriterion(criterion)) {
    contractViolation("unknown WCAG criterion " + std::string(criterion));
  }
  return "WCAG " + wcagDocument().version + " · " + std::string(criterion);
}

namespace {
// Accepts exactly three non-empty runs of digits joined by dots. "1.4.3" passes; "1.4", "1..4",
// "1.4.3." and "" fail. The loop runs while i is at most size, so a trailing dot meets an empty
// part and fails.
bool isThreePartNumber(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      ++i;
    if (i == start) return false;
    ++parts;
    if (i == s.size()) break;
    if (s[i] != '.') return false;
    ++i;
  }
  return parts == 3;
}

// Splits at the first " · ": "WCAG 2.2 · 1.4.3" gives version "2.2" and criterion "1.4.3". It
// checks the shape first, then whether the criterion is in the table, then whether the version
// matches the table's version.
void checkWcagReference(const std::string& rule, const std::string& ref) {
  const std::string prefix = "WCAG ";
  const std::string separator = " · ";
  auto sep = ref.find(separator);
  if (ref.rfind(prefix, 0) != 0 || sep == std::string::npos) {
    contractViolation(rule + ": malformed WCAG reference \"" + ref + "\"");
  }
  std::string version = ref.substr(prefix.size(), sep - prefix.size());
  std::string criterion = ref.substr(sep + separator.size());
  if (!isThreePartNumber(criterion)) {
    contractViolation(rule + ": WCAG reference needs a three-part criterion: \"" + ref + "\"");
  }
  if (!wcagCriterion(criterion)) {
    contractViolation(rule + ": WCAG criterion " + criterion + " is not in the table");
  }
  if (version != wcagDocument().version) {
    contractViolation(rule + ": WCAG version " + version + " differs from the table's " +
                      wcagDocument().version);
  }
}
}  // namespace

// Turns a rule's raw outcome into a finding, throwing on the first broken contract, so every check
// runs before any part of the finding is built.
Finding buildFinding(RuleOutcome o) {
  // Gives the messages below a readable name even when the id is blank, so the text checks can
  // name the rule before the blank id itself is rejected.
  const std::string rule = isBlank(o.ruleId) ? std::string("(rule without id)") : o.ruleId;
  requireComplete(o.title, rule + " title");
  requireComplete(o.description, rule + " description");
  requireComplete(o.recommendation, rule + " recommendation");
  if (o.location) requireComplete(*o.location, rule + " location");
  if (isBlank(o.ruleId)) contractViolation("a finding needs a non-blank rule id");
  // Only references beginning with WCAG are checked; others pass as given.
  if (o.standardRef && o.standardRef->rfind("WCAG", 0) == 0)
    checkWcagReference(rule, *o.standardRef);
  // An issue must show what was found, either as evidence or as a metric.
  if (o.status == Status::Issue && o.evidence.empty() && o.metrics.empty()) {
    contractViolation(rule + ": an issue needs at least one evidence item or metric");
  }
  if (o.status == Status::Manual && !(o.manualHint && o.manualHint->complete())) {
    contractViolation(rule + ": a manual finding needs a complete manual hint");
  }
  // An unavailable finding may not carry a measured or estimated number.
  if (o.status == Status::Unavailable) {
    for (const auto& m : o.metrics) {
      if (m.provenance != Provenance::Unavailable) {
        contractViolation(rule + ": an unavailable finding may carry only unavailable metrics");
      }
    }
  }
  Finding f;
  // id is copied before ruleId is moved out; in the other order, id would be left empty.
  f.id = o.ruleId;
  f.pillar = std::move(o.pillar);
  f.ruleId = std::move(o.ruleId);
  f.status = o.status;
  f.severity = o.severity;
  f.title = std::move(o.title);
  f.description = std::move(o.description);
  f.recommendation = std::move(o.recommendation);
  f.evidence = std::move(o.evidence);
  f.metrics = std::move(o.metrics);
  // One name per item across both lists, so a key finds one thing.
  std::set<std::string> names;
  // Checks each unqualified name, records it, then rewrites it to "ruleId.name", so evidence
  // "count" under rule "img.alt" becomes "img.alt.count". Because one set covers both lists, a
  // name used by an evidence item and by a metric is rejected too.
  auto keyItem = [&](std::string& key, const char* kind) {
    requireKeyName(key, rule + " " + kind + " key");
    if (!names.insert(key).second) contractViolation(rule + ": key \"" + key + "\" given twice");
    key = f.ruleId + "." + key;
  };
  for (auto& e : f.evidence)
    keyItem(e.key, "evidence");
  for (auto& m : f.metrics)
    keyItem(m.key, "metric");
  // Fix snippets from the library are attached only to issue and manual findings.
  if (o.status == Status::Issue || o.status == Status::Manual) {
    if (const FixEntry* entry = findFix(f.ruleId)) {
      f.fix = FixSnippet{entry->snippet, std::string(entry->lang), std::string(kFixSource)};
      f.autoFixable = entry->autoFixable;
    }
  }
  // An empty reference is dropped rather than written.
  if (o.standardRef && !o.standardRef->empty()) f.standardRef = std::move(o.standardRef);
  f.location = std::move(o.location);
  // An incomplete hint is dropped here. For a manual finding, it has already been rejected above.
  if (o.manualHint && o.manualHint->complete()) f.manualHint = std::move(o.manualHint);
  return f;
}

// ---- JSON --------------------------------------------------------------------------------

namespace {
Json optionalInt(const std::optional<std::int64_t>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json optionalText(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}  // namespace

// value and unit are always present, written as null when absent. formula and reason appear only
// with the provenance they belong to.
Json toJson(const Metric& m) {
  Json out = Json::object();
  out["value"] = m.value ? jsonNumber(*m.value) : Json(nullptr);
  out["unit"] = optionalText(m.unit);
  out["label"] = toJson(m.label);
  out["provenance"] = toString(m.provenance);
  if (m.provenance == Provenance::Estimated && m.formula) out["formula"] = toJson(*m.formula);
  if (m.provenance == Provenance::Unavailable && m.reason) out["reason"] = toJson(*m.reason);
  // Last, so the members every reader knew keep their places; absent in older bodies.
  if (!m.key.empty()) out["key"] = m.key;
  return out;
}

Json toJson(const EvidenceItem& e) {
  Json out = Json::object();
  out["label"] = toJson(e.label);
  out["value"] = e.value;
  // Evidence with an empty key omits the member.
  if (!e.key.empty()) out["key"] = e.key;
  return out;
}

Json toJson(const Finding& f) {
  Json out = Json::object();
  out["id"] = f.id;
  out["pillar"] = f.pillar;
  out["ruleId"] = f.ruleId;
  out["status"] = toString(f.status);
  out["severity"] = toString(f.severity);
  out["title"] = toJson(f.title);
  out["description"] = toJson(f.description);
  out["recommendation"] = toJson(f.recommendation);
  Json evidence = Json::array();
  for (const auto& e : f.evidence)
    evidence.push_back(toJson(e));
  out["evidence"] = std::move(evidence);
  Json metrics = Json::array();
  for (const auto& m : f.metrics)
    metrics.push_back(toJson(m));
  out["metrics"] = std::move(metrics);
  // Absent optional members are left out rather than written as null, while autoFixable is always
  // written.
  if (f.fix) {
    Json fix = Json::object();
    fix["snippet"] = toJson(f.fix->snippet);
    fix["lang"] = f.fix->lang;
    fix["source"] = f.fix->source;
    out["fix"] = std::move(fix);
  }
  if (f.standardRef) out["standardRef"] = *f.standardRef;
  if (f.location) out["location"] = toJson(*f.location);
  out["autoFixable"] = f.autoFixable;
  if (f.manualHint) out["manualHint"] = toJson(*f.manualHint);
  return out;
}

Json toJson(const PillarScore& p) {
  Json out = Json::object();
  out["pillar"] = p.pillar;
  Json findings = Json::array();
  for (const auto& f : p.findings)
    findings.push_back(toJson(f));
  out["findings"] = std::move(findings);
  // A pillar without a score writes null.
  out["score"] = p.score ? Json(*p.score) : Json(nullptr);
  out["totalChecks"] = p.totalChecks;
  out["passedChecks"] = p.passedChecks;
  out["decidedChecks"] = p.decidedChecks;
  out["weightPercent"] = p.weightPercent;
  out["measurable"] = p.measurable;
  return out;
}

Json toJson(const OverallScore& o) {
  Json out = Json::object();
  out["score"] = o.score ? Json(*o.score) : Json(nullptr);
  out["grade"] = optionalText(o.grade);
  out["totalChecks"] = o.totalChecks;
  out["passedChecks"] = o.passedChecks;
  out["statusCounts"] = Json{{"pass", o.statusCounts.pass},
                             {"issue", o.statusCounts.issue},
                             {"manual", o.statusCounts.manual},
                             {"unavailable", o.statusCounts.unavailable}};
  out["severityCounts"] = Json{{"high", o.severityCounts.high},
                               {"medium", o.severityCounts.medium},
                               {"low", o.severityCounts.low},
                               {"info", o.severityCounts.info}};
  out["excludedPillars"] = o.excludedPillars;
  out["coveragePercent"] = o.coveragePercent;
  return out;
}

Json toJson(const SourceEvidence& e) {
  Json out = Json::object();
  out["status"] = optionalInt(e.status);
  out["statusText"] = optionalText(e.statusText);
  out["finalUrl"] = optionalText(e.finalUrl);
  out["contentType"] = optionalText(e.contentType);
  out["signature"] = optionalText(e.signature);
  out["certificateError"] = optionalText(e.certificateError);
  Json headers = Json::array();
  for (const auto& h : e.headers)
    headers.push_back(Json{{"name", h.name}, {"value", h.value}});
  out["headers"] = std::move(headers);
  return out;
}

Json toJson(const SourceState& s) {
  Json out = Json::object();
  out["verdict"] = toString(s.verdict);
  out["status"] = optionalInt(s.status);
  out["documentAnalyzed"] = s.documentAnalyzed;
  out["evidence"] = toJson(s.evidence);
  return out;
}

Json toJson(const AuditResult& r) {
  Json out = Json::object();
  out["url"] = r.url;
  out["domain"] = r.domain;
  out["auditedAt"] = r.auditedAt;
  out["engineVersion"] = r.engineVersion;
  out["source"] = toJson(r.source);
  Json pillarList = Json::array();
  for (const auto& p : r.pillars)
    pillarList.push_back(toJson(p));
  out["pillars"] = std::move(pillarList);
  out["overall"] = toJson(r.overall);
  Json manual = Json::array();
  for (const auto& f : r.manualChecks)
    manual.push_back(toJson(f));
  out["manualChecks"] = std::move(manual);
  Json errors = Json::array();
  for (const auto& e : r.probeErrors)
    errors.push_back(toJson(e));
  out["probeErrors"] = std::move(errors);
  out["completeness"] = toJson(r.completeness);
  // What the body itself shows (a partial source, a stopped crawl's texts) always counts.
  out["completeness"] = toJson(completenessOfBody(out));
  return out;
}

// ---- reading back ------------------------------------------------------------------------

namespace {
// Every reader error names the JSON path, for example "`result.pillars[0].score` is not an
// integer".
[[noreturn]] void shapeError(const std::string& path, const std::string& expected) {
  throw std::invalid_argument("`" + path + "` is not " + expected);
}

// Fails when obj is not an object or lacks the key; the message names path.key.
const Json& member(const Json& obj, const char* key, const std::string& path) {
  if (!obj.is_object()) shapeError(path, "an object");
  auto it = obj.find(key);
  if (it == obj.end()) throw std::invalid_argument("`" + path + "." + key + "` is missing");
  return *it;
}

std::string str(const Json& obj, const char* key, const std::string& path) {
  const Json& v = member(obj, key, path);
  if (!v.is_string()) shapeError(path + "." + key, "a string");
  return v.get<std::string>();
}

// Absent and null both mean no value, and any other non-string is an error.
std::optional<std::string> optStr(const Json& obj, const char* key, const std::string& path) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) shapeError(path + "." + key, "a string or null");
  return it->get<std::string>();
}

// Accepts whole-valued floats as integers, so 12.0 gives 12. It rejects 12.5 and anything that is
// not a number.
std::int64_t integer(const Json& obj, const char* key, const std::string& path) {
  const Json& v = member(obj, key, path);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float() &&
      v.get<double>() == static_cast<double>(static_cast<std::int64_t>(v.get<double>()))) {
    return static_cast<std::int64_t>(v.get<double>());
  }
  shapeError(path + "." + key, "an integer");
}

std::optional<std::int64_t> optInt(const Json& obj, const char* key, const std::string& path) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return integer(obj, key, path);
}

bool boolean(const Json& obj, const char* key, const std::string& path) {
  const Json& v = member(obj, key, path);
  if (!v.is_boolean()) shapeError(path + "." + key, "a boolean");
  return v.get<bool>();
}

// Turns localizedTextFromJson's own error into one that names the path.
LocalizedText text(const Json& obj, const char* key, const std::string& path) {
  const Json& v = member(obj, key, path);
  try {
    return localizedTextFromJson(v);
  } catch (const std::invalid_argument&) {
    shapeError(path + "." + key, "a text pair {ar, en}");
  }
}

std::optional<LocalizedText> optText(const Json& obj, const char* key, const std::string& path) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return text(obj, key, path);
}

const Json& array(const Json& obj, const char* key, const std::string& path) {
  const Json& v = member(obj, key, path);
  if (!v.is_array()) shapeError(path + "." + key, "a list");
  return v;
}

// A metric without a key reads with an empty key, matching what toJson leaves out. The provenance
// names match the toString spellings.
Metric metricFromJson(const Json& j, const std::string& path) {
  Metric m;
  m.key = optStr(j, "key", path).value_or("");
  auto prov = str(j, "provenance", path);
  if (prov == "measured")
    m.provenance = Provenance::Measured;
  else if (prov == "estimated")
    m.provenance = Provenance::Estimated;
  else if (prov == "unavailable")
    m.provenance = Provenance::Unavailable;
  else
    shapeError(path + ".provenance", "a provenance");
  // value may be absent or null; when present, any JSON number is read as a double.
  auto value = j.find("value");
  if (value != j.end() && !value->is_null()) {
    if (!value->is_number()) shapeError(path + ".value", "a number or null");
    m.value = value->get<double>();
  }
  m.unit = optStr(j, "unit", path);
  m.label = text(j, "label", path);
  m.formula = optText(j, "formula", path);
  m.reason = optText(j, "reason", path);
  return m;
}

// Reads a finding in the form toJson writes it. Keys are taken as stored, already qualified, and
// are not checked again the way buildFinding checks them.
Finding findingAt(const Json& j, const std::string& path) {
  Finding f;
  f.id = str(j, "id", path);
  f.pillar = str(j, "pillar", path);
  f.ruleId = str(j, "ruleId", path);
  auto status = parseStatus(str(j, "status", path));
  if (!status) shapeError(path + ".status", "a finding status");
  f.status = *status;
  auto severity = parseSeverity(str(j, "severity", path));
  if (!severity) shapeError(path + ".severity", "a severity");
  f.severity = *severity;
  f.title = text(j, "title", path);
  f.description = text(j, "description", path);
  f.recommendation = text(j, "recommendation", path);
  const Json& evidence = array(j, "evidence", path);
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    std::string p = path + ".evidence[" + std::to_string(i) + "]";
    f.evidence.push_back(EvidenceItem{text(evidence[i], "label", p), str(evidence[i], "value", p),
                                      optStr(evidence[i], "key", p).value_or("")});
  }
  const Json& metrics = array(j, "metrics", path);
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    f.metrics.push_back(metricFromJson(metrics[i], path + ".metrics[" + std::to_string(i) + "]"));
  }
  if (auto it = j.find("fix"); it != j.end() && !it->is_null()) {
    FixSnippet fix;
    fix.snippet = text(*it, "snippet", path + ".fix");
    fix.lang = str(*it, "lang", path + ".fix");
    // A fix without a source gets the library's source name.
    fix.source = optStr(*it, "source", path + ".fix").value_or(std::string(kFixSource));
    f.fix = std::move(fix);
  }
  f.standardRef = optStr(j, "standardRef", path);
  f.location = optText(j, "location", path);
  auto autoFix = j.find("autoFixable");
  // A missing or non-boolean autoFixable reads as false instead of failing.
  f.autoFixable = autoFix != j.end() && autoFix->is_boolean() && autoFix->get<bool>();
  f.manualHint = optText(j, "manualHint", path);
  return f;
}

// Each element's path names its index, for example "result.pillars[0].findings[2]".
std::vector<Finding> findingList(const Json& j, const char* key, const std::string& path) {
  std::vector<Finding> out;
  const Json& list = array(j, key, path);
  for (std::size_t i = 0; i < list.size(); ++i) {
    out.push_back(findingAt(list[i], path + "." + key + "[" + std::to_string(i) + "]"));
  }
  return out;
}
}  // namespace

Finding findingFromJson(const Json& j) {
  return findingAt(j, "finding");
}

records::ProbeError probeErrorFromJson(const Json& j) {
  return records::ProbeError{str(j, "kind", "probeError"), str(j, "phase", "probeError"),
                             str(j, "message", "probeError"), boolean(j, "fatal", "probeError"),
                             errorFromJson(j)};
}

// Required members are read in order, and the first one that is missing or badly shaped throws.
// manualChecks and probeErrors may be absent.
AuditResult auditResultFromJson(const Json& j) {
  const std::string root = "result";
  if (!j.is_object()) shapeError(root, "an object");
  AuditResult r;
  r.url = str(j, "url", root);
  r.domain = str(j, "domain", root);
  r.auditedAt = str(j, "auditedAt", root);
  r.engineVersion = str(j, "engineVersion", root);

  const Json& source = member(j, "source", root);
  auto verdict = parseVerdict(str(source, "verdict", root + ".source"));
  if (!verdict) shapeError(root + ".source.verdict", "a source verdict");
  r.source.verdict = *verdict;
  r.source.status = optInt(source, "status", root + ".source");
  r.source.documentAnalyzed = boolean(source, "documentAnalyzed", root + ".source");
  const std::string ev = root + ".source.evidence";
  const Json& evidence = member(source, "evidence", root + ".source");
  r.source.evidence.status = optInt(evidence, "status", ev);
  r.source.evidence.statusText = optStr(evidence, "statusText", ev);
  r.source.evidence.finalUrl = optStr(evidence, "finalUrl", ev);
  r.source.evidence.contentType = optStr(evidence, "contentType", ev);
  r.source.evidence.signature = optStr(evidence, "signature", ev);
  r.source.evidence.certificateError = optStr(evidence, "certificateError", ev);
  const Json& headers = array(evidence, "headers", ev);
  for (const auto& h : headers) {
    r.source.evidence.headers.push_back(
        HeaderPair{str(h, "name", ev + ".headers"), str(h, "value", ev + ".headers")});
  }

  const Json& pillarList = array(j, "pillars", root);
  for (std::size_t i = 0; i < pillarList.size(); ++i) {
    const std::string p = root + ".pillars[" + std::to_string(i) + "]";
    const Json& pj = pillarList[i];
    PillarScore ps;
    ps.pillar = str(pj, "pillar", p);
    ps.findings = findingList(pj, "findings", p);
    // A null or missing score leaves the pillar unscored.
    if (auto s = optInt(pj, "score", p)) ps.score = static_cast<int>(*s);
    ps.totalChecks = static_cast<int>(integer(pj, "totalChecks", p));
    ps.passedChecks = static_cast<int>(integer(pj, "passedChecks", p));
    ps.decidedChecks = static_cast<int>(integer(pj, "decidedChecks", p));
    ps.weightPercent = static_cast<int>(integer(pj, "weightPercent", p));
    ps.measurable = boolean(pj, "measurable", p);
    r.pillars.push_back(std::move(ps));
  }

  const std::string o = root + ".overall";
  const Json& overall = member(j, "overall", root);
  if (auto s = optInt(overall, "score", o)) r.overall.score = static_cast<int>(*s);
  r.overall.grade = optStr(overall, "grade", o);
  r.overall.totalChecks = static_cast<int>(integer(overall, "totalChecks", o));
  r.overall.passedChecks = static_cast<int>(integer(overall, "passedChecks", o));
  const Json& sc = member(overall, "statusCounts", o);
  r.overall.statusCounts = {
      static_cast<int>(integer(sc, "pass", o)), static_cast<int>(integer(sc, "issue", o)),
      static_cast<int>(integer(sc, "manual", o)), static_cast<int>(integer(sc, "unavailable", o))};
  const Json& sv = member(overall, "severityCounts", o);
  r.overall.severityCounts = {
      static_cast<int>(integer(sv, "high", o)), static_cast<int>(integer(sv, "medium", o)),
      static_cast<int>(integer(sv, "low", o)), static_cast<int>(integer(sv, "info", o))};
  // Every excluded pillar id must be a string.
  for (const auto& id : array(overall, "excludedPillars", o)) {
    if (!id.is_string()) shapeError(o + ".excludedPillars", "a list of pillar ids");
    r.overall.excludedPillars.push_back(id.get<std::string>());
  }
  r.overall.coveragePercent = static_cast<int>(integer(overall, "coveragePercent", o));

  if (j.contains("manualChecks")) r.manualChecks = findingList(j, "manualChecks", root);
  if (j.contains("probeErrors")) {
    for (const auto& e : array(j, "probeErrors", root))
      r.probeErrors.push_back(probeErrorFromJson(e));
  }
  // Completeness is worked out from the body rather than read from a stored member.
  r.completeness = completenessOfBody(j);
  return r;
}

// ---- stored bodies -----------------------------------------------------------------------

namespace {
// Puts sep between items, so {"url", "domain"} with ", " gives "url, domain".
std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Every text of a stored body cleaned as read: the body may come from an edited file or bundle.
// Code snippets keep their line breaks; every other text is one line.
void cleanTexts(Json& value, bool keepLineBreaks) {
  // Only string values are cleaned, and member names are kept as they are. Below any member named
  // snippet, every string keeps its line breaks.
  if (value.is_string()) {
    value = cleanStoredText(value.get_ref<const std::string&>(), keepLineBreaks);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      cleanTexts(it.value(), keepLineBreaks || it.key() == "snippet");
  } else if (value.is_array()) {
    for (auto& item : value)
      cleanTexts(item, keepLineBreaks);
  }
}

// A refusal carries no body, only the reason in both languages.
StoredResultCheck refuse(std::string ar, std::string en) {
  return StoredResultCheck{nullptr, LocalizedText{std::move(ar), std::move(en)}};
}
}  // namespace

// Returns either the parsed and cleaned body or a reason. Only the presence of the listed members
// and the types of overall and pillars are checked here.
StoredResultCheck validateStoredResult(std::string_view body, std::int64_t schemaVersion) {
  // Newer schema versions are refused before any parsing, so a body with parts this reader does
  // not know is not shown as if it were complete.
  if (schemaVersion > 1) {
    const std::string v = std::to_string(schemaVersion);
    return refuse("النتيجة بمخطّط إصدار " + v + " والتطبيق يعرف حتى 1 — لا تُفتح ناقصة فتبدو سليمة",
                  "The result uses schema version " + v +
                      "; this app knows up to 1 — it is not opened incomplete only to look sound");
  }
  std::string error;
  auto parsed = parseJson(body, &error);
  if (!parsed) {
    return refuse("المتن المحفوظ ليس JSON صالحاً: " + error,
                  "The stored body is not valid JSON: " + error);
  }
  if (!parsed->is_object()) {
    return refuse("المتن المحفوظ ليس كائناً في أعلى مستواه",
                  "The stored body is not an object at its top level");
  }
  // Collects every missing top-level member, so the refusal lists them together, for example "url,
  // source".
  std::vector<std::string> missing;
  for (const char* key :
       {"url", "domain", "auditedAt", "engineVersion", "pillars", "overall", "source"}) {
    if (!parsed->contains(key)) missing.emplace_back(key);
  }
  if (!missing.empty()) {
    return refuse("النتيجة المحفوظة ناقصة الحقول: " + join(missing, "، "),
                  "The stored result is missing fields: " + join(missing, ", "));
  }
  const Json& overall = (*parsed)["overall"];
  if (!overall.is_object()) {
    return refuse("النتيجة المحفوظة بلا `overall`", "The stored result has no `overall`");
  }
  // missing is empty again here, because a non-empty list returned above. score and grade only
  // need to be present, so null passes.
  for (const char* key : {"score", "grade", "totalChecks", "passedChecks", "coveragePercent"}) {
    if (!overall.contains(key)) missing.emplace_back(key);
  }
  if (!missing.empty()) {
    return refuse("النتيجة المحفوظة ناقصة في `overall`: " + join(missing, "، "),
                  "The stored result is incomplete in `overall`: " + join(missing, ", "));
  }
  if (!(*parsed)["pillars"].is_array()) {
    return refuse("النتيجة المحفوظة `pillars` فيها ليست قائمة",
                  "The stored result's `pillars` is not a list");
  }
  // Texts are cleaned only after every check has passed.
  cleanTexts(*parsed, false);
  return StoredResultCheck{std::make_shared<Json>(std::move(*parsed)), std::nullopt};
}

}  // namespace qaymora::engine
