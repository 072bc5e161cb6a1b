/*
 * Checks the helpers that rules use to build findings. Evidence text is trimmed, filled when blank
 * and clipped by UTF-16 units. Localized reasons and details are joined in both languages. A
 * finding with no measurement takes its severity and pillar from the catalogue entry for its id.
 * Unknown rule ids, references not listed for a rule, and findings out of catalogue order all
 * throw std::logic_error.
 */
#include "rules/rule_support.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "engine/page_facts.hpp"

namespace qaymora::rules {
namespace {

// The limit is 205 UTF-16 units. A longer text keeps 204 units plus the ellipsis, so the result
// still fits in 205. The emoji counts as two units, at 204 and 205, so a 204-unit cut would land
// between them.
TEST(ClipEvidence, TrimsFillsAndCutsByUtf16Units) {
  EXPECT_EQ(clipEvidence("  title  "), "title");
  EXPECT_EQ(clipEvidence(" \t "), "(بلا نصّ مقروء | no readable text)");
  std::string exact(205, 'a');
  EXPECT_EQ(clipEvidence(exact), exact);
  std::string longer(206, 'a');
  EXPECT_EQ(clipEvidence(longer), std::string(204, 'a') + "…");
  // 204 units would split the emoji's surrogate pair, so the cut keeps 203.
  std::string emoji = std::string(203, 'a') + "😀" + "bb";
  EXPECT_EQ(clipEvidence(emoji), std::string(203, 'a') + "…");
}

// withPolicyReason puts the reason in parentheses and ends with a full stop, in each language
// separately.
TEST(RuleSupport, PolicyReasonAndUnavailableFinding) {
  LocalizedText d = withPolicyReason({"وصف", "Description"}, {"سبب", "reason"});
  EXPECT_EQ(d.en, "Description (reason).");
  EXPECT_EQ(d.ar, "وصف (سبب).");
  RuleTexts texts{{"عنوان", "Title"},
                  {"وصف", "Description"},
                  {"توصية", "Recommendation"},
                  {"ترويسة", "CSP header"},
                  locSame("HTTP header · Content-Security-Policy")};
  // Severity and pillar are not in the texts, so they come from the catalogue entry for
  // "sec-csp-missing". The one metric uses the measure label, the key "<rule id>.measure" and the
  // given reason.
  engine::Finding f = unavailableFinding("sec-csp-missing", texts, {"لا استجابة", "No response"});
  EXPECT_EQ(f.status, engine::Status::Unavailable);
  EXPECT_EQ(f.severity, engine::Severity::High);
  EXPECT_EQ(f.pillar, "security");
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].label.en, "CSP header");
  EXPECT_EQ(f.metrics[0].key, "sec-csp-missing.measure");
  EXPECT_EQ(f.metrics[0].reason->en, "No response");
  // An id that is not in the catalogue fails at once rather than producing a finding.
  EXPECT_THROW(startOutcome("sec-nonexistent", texts, engine::Status::Pass), std::logic_error);
}

// Header values are trimmed and clipped like clipEvidence (300 characters become 204 plus "…"). An
// empty or all-blank value becomes a fixed bilingual placeholder.
TEST(RuleSupport, HeaderEvidenceNeverBlank) {
  EXPECT_EQ(headerEvidence(" DENY "), "DENY");
  EXPECT_EQ(headerEvidence(""), "(قيمة فارغة | empty value)");
  EXPECT_EQ(headerEvidence(" \t"), "(قيمة فارغة | empty value)");
  EXPECT_EQ(headerEvidence(std::string(300, 'x')), std::string(204, 'x') + "…");
  EXPECT_EQ(joinTexts({"a", "b", "c"}, " , "), "a , b , c");
  EXPECT_EQ(joinTexts({}, ", "), "");
}

// A default ProbeRecord counts as having no response until ok is set.
TEST(RuleSupport, ResponseAndParseReasons) {
  records::ProbeRecord probe;
  EXPECT_FALSE(responseUsable(probe));
  probe.ok = true;
  EXPECT_TRUE(responseUsable(probe));
  EXPECT_EQ(noResponseReason().en, "No HTTP response reached us, so there are no headers to read");

  engine::DomFacts parsed;
  parsed.ok = true;
  // With no parseError, withDetail returns the reason unchanged. With one, it appends ": " and the
  // detail in each language.
  EXPECT_EQ(withDetail({"لم يُحلَّل", "Not parsed"}, parsed.parseError).en, "Not parsed");
  engine::DomFacts failed = engine::emptyDomFacts({"لا نصّ", "no text"});
  LocalizedText reason = withDetail({"لم يُحلَّل", "Not parsed"}, failed.parseError);
  EXPECT_EQ(reason.en, "Not parsed: no text");
  EXPECT_EQ(reason.ar, "لم يُحلَّل: لا نصّ");
}

// A reference is accepted only when it is listed for that rule id. Any other reference throws, and
// so does a rule id that is not known.
TEST(RuleSupport, ObservatoryReferenceMustBeListedForTheRule) {
  EXPECT_EQ(observatoryRef("sec-hsts-missing", "hsts-not-implemented-no-https"),
            "Mozilla HTTP Observatory · hsts-not-implemented-no-https");
  EXPECT_THROW(observatoryRef("sec-hsts-missing", "csp-not-implemented"), std::logic_error);
  EXPECT_THROW(observatoryRef("sec-server-disclosure", "csp-not-implemented"), std::logic_error);
  EXPECT_THROW(observatoryRef("sec-unknown", "csp-not-implemented"), std::logic_error);
}

// The findings must follow the pillar's catalogue order and cover all of it. Both a swap of the
// first two and a missing last entry throw. The swap needs the "content" pillar to have at least
// two rules.
TEST(RuleSupport, CatalogueOrderIsEnforced) {
  std::vector<engine::Finding> findings;
  for (const auto& entry : engine::ruleCatalogue("content")) {
    engine::Finding f;
    f.id = f.ruleId = std::string(entry.id);
    findings.push_back(f);
  }
  EXPECT_NO_THROW(requireCatalogueOrder("content", findings));
  std::swap(findings[0], findings[1]);
  EXPECT_THROW(requireCatalogueOrder("content", findings), std::logic_error);
  findings.pop_back();
  EXPECT_THROW(requireCatalogueOrder("content", findings), std::logic_error);
}

}  // namespace
}  // namespace qaymora::rules
