/*
 * Tests the finding model: the guards in buildFinding and the item builders, which throw
 * logic_error on defects in a rule's output. It also covers the checking of standard references,
 * the member order and keys of the JSON forms, and the metric shapes by provenance. Last comes the
 * order in which validateStoredResult refuses a stored body. A helper builds a complete outcome
 * whose Pass form passes every guard, so each case changes one thing.
 */
#include "engine/model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qaymora::engine {
namespace {

LocalizedText pair(const char* ar, const char* en) {
  return LocalizedText{ar, en};
}

// Every text is non-blank and only the status varies. A Pass built from this outcome is accepted
// as it is.
RuleOutcome outcome(Status status) {
  RuleOutcome o;
  o.ruleId = "sec-xcto-missing";
  o.pillar = "security";
  o.status = status;
  o.severity = Severity::Low;
  o.title = pair("عنوان", "Title");
  o.description = pair("وصف", "Description");
  o.recommendation = pair("توصية", "Recommendation");
  return o;
}

// locSame puts one text in both languages. It therefore refuses any Arabic letter, even one among
// Latin text, and it refuses blank text.
TEST(LocSame, RefusesArabicAndBlankText) {
  EXPECT_EQ(locSame("<head>").ar, "<head>");
  EXPECT_THROW(locSame("عنوان"), std::logic_error);
  EXPECT_THROW(locSame("x-ع"), std::logic_error);
  EXPECT_THROW(locSame("   "), std::logic_error);
}

// Each status has its own need. An Issue with no evidence or metrics throws, and one measured
// metric is enough. An Unavailable must carry unavailable metrics, not measured ones. A Manual
// needs a manual hint. Blank titles, location texts and rule ids throw even on a Pass.
TEST(BuildFinding, GuardsRaiseOnRuleDefects) {
  auto noEvidenceIssue = outcome(Status::Issue);
  EXPECT_THROW(buildFinding(noEvidenceIssue), std::logic_error);
  noEvidenceIssue.metrics.push_back(measuredMetric("count", 3, pair("عدد", "Count"), "count"));
  EXPECT_NO_THROW(buildFinding(noEvidenceIssue));

  auto unavailable = outcome(Status::Unavailable);
  unavailable.metrics.push_back(measuredMetric("count", 1, pair("عدد", "Count"), "count"));
  EXPECT_THROW(buildFinding(unavailable), std::logic_error);
  unavailable.metrics = {unavailableMetric("count", pair("عدد", "Count"), pair("سبب", "Reason"))};
  EXPECT_NO_THROW(buildFinding(unavailable));

  auto manual = outcome(Status::Manual);
  EXPECT_THROW(buildFinding(manual), std::logic_error);
  // A hint that is blank in one language still throws.
  manual.manualHint = pair("تلميح", " ");
  EXPECT_THROW(buildFinding(manual), std::logic_error);

  auto blankTitle = outcome(Status::Pass);
  blankTitle.title.en = " \t";
  EXPECT_THROW(buildFinding(blankTitle), std::logic_error);

  auto blankLocation = outcome(Status::Pass);
  blankLocation.location = pair("", "header");
  EXPECT_THROW(buildFinding(blankLocation), std::logic_error);

  auto blankId = outcome(Status::Pass);
  blankId.ruleId = " ";
  EXPECT_THROW(buildFinding(blankId), std::logic_error);
}

// A WCAG reference must be version 2.2, the separator, and a full three-part criterion that
// exists. A reference that does not start with WCAG passes here.
TEST(BuildFinding, WcagReferencesAreChecked) {
  const std::pair<const char*, bool> cases[] = {
      {"WCAG 2.2 · 1.4.3", true},
      {"WCAG 2.1 · 1.4.3", false},
      {"WCAG 2.2 · 9.9.9", false},
      {"WCAG 2.2 · 1.4", false},
      {"WCAG 2.2 1.4.3", false},
      {"WCAG", false},
      {"Mozilla HTTP Observatory · csp-not-implemented", true},
  };
  for (const auto& [ref, ok] : cases) {
    auto o = outcome(Status::Pass);
    o.standardRef = ref;
    if (ok) {
      EXPECT_NO_THROW(buildFinding(o)) << ref;
    } else {
      EXPECT_THROW(buildFinding(o), std::logic_error) << ref;
    }
  }
  EXPECT_EQ(wcagStandardRef("1.4.3"), "WCAG 2.2 · 1.4.3");
  // 1.4.99 is well formed but not a known criterion, so it throws just like 9.9.9.
  EXPECT_THROW(wcagStandardRef("1.4.99"), std::logic_error);
}

// JSON members come in a fixed order. Optional members are omitted when absent, and standardRef
// also when empty. The id equals the ruleId.
TEST(BuildFinding, JsonMembersInOrderAndOptionalOnesAbsent) {
  auto o = outcome(Status::Pass);
  o.evidence.push_back(
      evidenceItem("header", pair("الترويسة", "Header"), "(غير مرسلة | not sent)"));
  Json j = toJson(buildFinding(o));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "pillar", "ruleId", "status", "severity", "title",
                                            "description", "recommendation", "evidence", "metrics",
                                            "autoFixable"}));
  EXPECT_FALSE(j.contains("location"));
  EXPECT_FALSE(j.contains("fix"));
  EXPECT_EQ(j["autoFixable"], false);
  EXPECT_EQ(j["id"], "sec-xcto-missing");

  o.location = locSame("X-Content-Type-Options");
  o.standardRef = "";
  Json withLocation = toJson(buildFinding(o));
  EXPECT_TRUE(withLocation.contains("location"));
  EXPECT_FALSE(withLocation.contains("standardRef"));  // empty references are dropped
}

// Every evidence and metric key is the rule id, a dot, then the item's name. The finders take the
// bare name and search only their own list. keyName strips the prefix only when the rule id is
// followed by a dot, so sec-xcto-missing-x gives an empty name.
TEST(BuildFinding, KeysEveryItemByItsRuleOnce) {
  auto o = outcome(Status::Issue);
  o.evidence.push_back(
      evidenceItem("header", pair("الترويسة", "Header"), "(غير مرسلة | not sent)"));
  o.evidence.push_back(evidenceItem(nthKey("sample", 2), pair("عيّنة", "Sample"), "a"));
  o.metrics.push_back(measuredMetric(kMeasureKey, 3, pair("عدد", "Count"), "count"));
  Finding f = buildFinding(o);
  EXPECT_EQ(f.evidence[0].key, "sec-xcto-missing.header");
  EXPECT_EQ(f.evidence[1].key, "sec-xcto-missing.sample.2");
  EXPECT_EQ(f.metrics[0].key, "sec-xcto-missing.measure");
  EXPECT_EQ(findEvidence(f, "sample.2"), &f.evidence[1]);
  EXPECT_EQ(findMetric(f, "measure"), &f.metrics[0]);
  EXPECT_EQ(findEvidence(f, "measure"), nullptr);
  EXPECT_EQ(keyName("sec-xcto-missing.header", "sec-xcto-missing"), "header");
  EXPECT_EQ(keyName("sec-xcto-missing-x.header", "sec-xcto-missing"), "");
  EXPECT_EQ(keyName("", "sec-xcto-missing"), "");

  // The key follows the members an item always had, which keep their places and texts.
  Json j = toJson(f);
  EXPECT_EQ(dumpJson(j["evidence"][0]),
            R"j({"label":{"ar":"الترويسة","en":"Header"},"value":"(غير مرسلة | not sent)",)j"
            R"j("key":"sec-xcto-missing.header"})j");
  // In a metric's JSON the key is the last member too.
  EXPECT_EQ(std::prev(j["metrics"][0].end()).key(), "key");

  // One name twice in a finding, across evidence and metrics alike, is a defect of the rule.
  auto twice = outcome(Status::Issue);
  twice.evidence.push_back(evidenceItem("count", pair("عدد", "Count"), "3"));
  twice.metrics.push_back(measuredMetric("count", 3, pair("عدد", "Count"), "count"));
  EXPECT_THROW(buildFinding(twice), std::logic_error);
  auto unnamed = outcome(Status::Issue);
  // An EvidenceItem built directly with an empty name is still caught by buildFinding.
  unnamed.evidence.push_back(EvidenceItem{pair("عدد", "Count"), "3", ""});
  EXPECT_THROW(buildFinding(unnamed), std::logic_error);

  // Names are dotted segments starting with a lower-case letter: chainCertificate.12 passes, while
  // a capital, a leading digit, a space, a hyphen or an empty segment fails.
  struct NameCase {
    const char* name;
    bool valid;
  };
  for (const NameCase& c :
       {NameCase{"coverage", true}, NameCase{"chainCertificate.12", true},
        NameCase{"xPoweredByHeader", true}, NameCase{"", false}, NameCase{"Coverage", false},
        NameCase{"1st", false}, NameCase{"crawl coverage", false}, NameCase{"a..b", false},
        NameCase{"a.", false}, NameCase{"a-b", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isKeyName(c.name), c.valid);
    if (c.valid) {
      EXPECT_NO_THROW(evidenceItem(c.name, pair("أ", "a"), "v"));
    } else {
      EXPECT_THROW(evidenceItem(c.name, pair("أ", "a"), "v"), std::logic_error);
      EXPECT_THROW(measuredMetric(c.name, 1, pair("أ", "a"), "count"), std::logic_error);
    }
  }
}

// A measured metric serializes value, unit, label, provenance, then key. An estimated one adds a
// formula, which must not be blank in either language. An unavailable one has a null value and
// unit, plus a reason.
TEST(Metrics, ShapesByProvenance) {
  Json measured = toJson(measuredMetric("time", 120, pair("زمن", "Time"), "ms"));
  EXPECT_EQ(
      dumpJson(measured),
      R"({"value":120,"unit":"ms","label":{"ar":"زمن","en":"Time"},"provenance":"measured","key":"time"})");
  Json estimated =
      toJson(estimatedMetric("time", 0.5, pair("زمن", "Time"), "s", pair("معادلة", "Formula")));
  EXPECT_EQ(estimated["formula"]["en"], "Formula");
  Json missing = toJson(unavailableMetric("time", pair("زمن", "Time"), pair("سبب", "Reason")));
  EXPECT_TRUE(missing["value"].is_null());
  EXPECT_TRUE(missing["unit"].is_null());
  EXPECT_EQ(missing["reason"]["ar"], "سبب");
  EXPECT_THROW(estimatedMetric("time", 1, pair("a", "b"), "s", pair("", "x")), std::logic_error);
  // Evidence values may not be blank either.
  EXPECT_THROW(evidenceItem("value", pair("a", "b"), "  "), std::logic_error);
}

// Refusals come in order: a schema version above the known 1, a top level that is not an object,
// missing top-level fields listed in a fixed order, an overall that is not an object, missing
// overall fields, and pillars that is not a list. Versions 0 and 1 are both accepted. Each refusal
// has an English text and a non-empty Arabic text.
TEST(ValidateStoredResult, RefusalsInOrder) {
  const std::string sound =
      R"({"url":"https://a.example/","domain":"a.example","auditedAt":"x","engineVersion":"1.0.0",)"
      R"("source":{},"pillars":[],"overall":{"score":null,"grade":null,"totalChecks":0,)"
      R"("passedChecks":0,"coveragePercent":0}})";
  struct Case {
    std::string body;
    std::int64_t version;
    std::string english;  // empty: accepted
  };
  const Case cases[] = {
      {sound, 1, ""},
      {sound, 0, ""},
      {sound, 2,
       "The result uses schema version 2; this app knows up to 1 — it is not opened incomplete "
       "only to look sound"},
      {"[]", 1, "The stored body is not an object at its top level"},
      {"null", 1, "The stored body is not an object at its top level"},
      {R"({"url":"u","auditedAt":"x","engineVersion":"1","pillars":[],"overall":{}})", 1,
       "The stored result is missing fields: domain, source"},
      {R"({"url":"u","domain":"d","auditedAt":"x","engineVersion":"1","pillars":[],"overall":null,"source":{}})",
       1, "The stored result has no `overall`"},
      {R"({"url":"u","domain":"d","auditedAt":"x","engineVersion":"1","pillars":[],"overall":{"score":1},"source":{}})",
       1,
       "The stored result is incomplete in `overall`: grade, totalChecks, passedChecks, "
       "coveragePercent"},
      {R"({"url":"u","domain":"d","auditedAt":"x","engineVersion":"1","pillars":{},"overall":{"score":1,"grade":"F","totalChecks":0,"passedChecks":0,"coveragePercent":0},"source":{}})",
       1, "The stored result's `pillars` is not a list"},
  };
  for (const auto& c : cases) {
    auto check = validateStoredResult(c.body, c.version);
    if (c.english.empty()) {
      EXPECT_TRUE(check.result) << c.body;
    } else {
      ASSERT_TRUE(check.reason) << c.body;
      EXPECT_EQ(check.reason->en, c.english);
      EXPECT_FALSE(check.reason->ar.empty());
    }
  }
  auto missing = validateStoredResult(
      R"({"url":"u","auditedAt":"x","engineVersion":"1","pillars":[],"overall":{}})", 1);
  EXPECT_EQ(missing.reason->ar, "النتيجة المحفوظة ناقصة الحقول: domain، source");
  // A JSON parse failure gives a fixed prefix in both languages, followed by further detail.
  auto invalid = validateStoredResult("{oops", 1);
  ASSERT_TRUE(invalid.reason);
  EXPECT_EQ(invalid.reason->en.rfind("The stored body is not valid JSON: ", 0), 0u);
  EXPECT_EQ(invalid.reason->ar.rfind("المتن المحفوظ ليس JSON صالحاً: ", 0), 0u);
  // The version is checked before the body is read.
  EXPECT_EQ(
      validateStoredResult("{oops", 3).reason->en.rfind("The result uses schema version 3", 0), 0u);
}

}  // namespace
}  // namespace qaymora::engine
