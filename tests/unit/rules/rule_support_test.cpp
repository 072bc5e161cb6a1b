#include "rules/rule_support.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace qaymora::rules {
namespace {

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

TEST(RuleSupport, PolicyReasonAndUnavailableFinding) {
  LocalizedText d = withPolicyReason({"وصف", "Description"}, {"سبب", "reason"});
  EXPECT_EQ(d.en, "Description (reason).");
  EXPECT_EQ(d.ar, "وصف (سبب).");
  RuleTexts texts{{"عنوان", "Title"}, {"وصف", "Description"}, {"توصية", "Recommendation"},
                  {"ترويسة", "CSP header"}, locSame("HTTP header · Content-Security-Policy")};
  engine::Finding f = unavailableFinding("sec-csp-missing", texts, {"لا استجابة", "No response"});
  EXPECT_EQ(f.status, engine::Status::Unavailable);
  EXPECT_EQ(f.severity, engine::Severity::High);
  EXPECT_EQ(f.pillar, "security");
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].label.en, "CSP header");
  EXPECT_EQ(f.metrics[0].reason->en, "No response");
  EXPECT_THROW(startOutcome("sec-nonexistent", texts, engine::Status::Pass), std::logic_error);
}

TEST(RuleSupport, CatalogueOrderIsEnforced) {
  std::vector<engine::Finding> findings;
  for (const auto& spec : engine::ruleCatalogue("content")) {
    engine::Finding f;
    f.id = f.ruleId = std::string(spec.id);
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
