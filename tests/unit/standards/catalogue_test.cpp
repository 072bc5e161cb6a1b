// The rule catalogue, the WCAG claims and delegations.
#include <gtest/gtest.h>

#include <set>

#include "engine/standards.hpp"

namespace qaymora::engine {
namespace {

// Walks the nine pillars in their expected order, checking each pillar's rule count and that
// ruleCatalogue(pillar) returns a contiguous slice of the full catalogue that starts where the
// previous pillar's slice ended. The counts sum to 72, the total asserted first.
TEST(Catalogue, PillarCountsInPillarOrder) {
  const std::pair<const char*, std::size_t> expected[] = {
      {"security", 14},      {"seo", 13},       {"speed", 7},
      {"responsive", 4},     {"crawl", 6},      {"content", 3},
      {"infrastructure", 5}, {"compliance", 4}, {"accessibility", 16}};
  ASSERT_EQ(ruleCatalogue().size(), 72u);
  // offset holds the sum of the counts of the pillars already checked. After security and seo it
  // is 14 + 13 = 27, so the speed slice must begin at element 27 of the full catalogue.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& [pillar, count] = expected[i];
    EXPECT_EQ(pillars()[i].id, pillar);
    auto slice = ruleCatalogue(pillar);
    EXPECT_EQ(slice.size(), count) << pillar;
    // The slices tile the whole catalogue in pillar order.
    EXPECT_EQ(slice.data(), ruleCatalogue().data() + offset) << pillar;
    for (const auto& r : slice)
      EXPECT_EQ(r.pillar, pillar) << r.id;
    offset += count;
  }
  // An unknown pillar name yields an empty slice, not an error.
  EXPECT_TRUE(ruleCatalogue("nope").empty());
}

TEST(Catalogue, IdsAreUniqueAndFound) {
  std::set<std::string_view> ids;
  for (const auto& r : ruleCatalogue()) {
    // set::insert reports false in .second when the id is already present, so a duplicate id fails
    // on its second occurrence.
    EXPECT_TRUE(ids.insert(r.id).second) << r.id;
    // Addresses are compared, so findRule must return a pointer into the catalogue itself, not to
    // an equal copy.
    EXPECT_EQ(findRule(r.id), &r);
  }
  EXPECT_EQ(findRule("sec-nope"), nullptr);
}

TEST(Catalogue, RuleIdsCarryTheirPillarPrefix) {
  // Five accessibility rules keep names without the prefix; every other id carries it.
  const std::set<std::string_view> unprefixed = {"html-lang-missing", "heading-order-skip",
                                                 "img-alt-missing", "form-input-unlabeled",
                                                 "link-text-nondescriptive"};
  const std::pair<std::string_view, std::string_view> prefixes[] = {
      {"security", "sec-"},         {"seo", "seo-"},        {"speed", "spd-"},
      {"responsive", "rsp-"},       {"crawl", "crawl-"},    {"content", "content-"},
      {"infrastructure", "infra-"}, {"compliance", "cmp-"}, {"accessibility", "a11y-"}};
  for (const auto& r : ruleCatalogue()) {
    // Only these five ids are exempt. The exemption does not check which pillar they belong to.
    if (unprefixed.count(r.id)) continue;
    // A rule matches at most one pillar row, so its prefix is checked once. A rule whose pillar
    // has no row is not checked at all.
    for (const auto& [pillar, prefix] : prefixes) {
      if (pillar == r.pillar) {
        EXPECT_TRUE(r.id.starts_with(prefix)) << r.id;
      }
    }
  }
}

TEST(Catalogue, SeveritySpotChecks) {
  const std::pair<const char*, Severity> rows[] = {{"sec-csp-missing", Severity::High},
                                                   {"sec-xcto-missing", Severity::Low},
                                                   {"sec-sri-missing", Severity::Medium},
                                                   {"seo-noindex-present", Severity::High},
                                                   {"seo-twitter-card-missing", Severity::Info},
                                                   {"rsp-viewport-missing", Severity::High},
                                                   {"infra-security-txt-missing", Severity::Info},
                                                   {"a11y-focus-visible-manual", Severity::High},
                                                   {"link-text-nondescriptive", Severity::Low}};
  for (const auto& [id, severity] : rows) {
    ASSERT_NE(findRule(id), nullptr) << id;
    EXPECT_EQ(findRule(id)->severity, severity) << id;
  }
}

TEST(Catalogue, SeverityFromObservatoryModifier) {
  // The rows probe both sides of each band edge. -25 is still High while -24 drops to Medium, -10
  // is Medium while -9 is Low, and 0 and any positive modifier are Info.
  const std::pair<int, Severity> rows[] = {{-50, Severity::High},   {-25, Severity::High},
                                           {-24, Severity::Medium}, {-10, Severity::Medium},
                                           {-9, Severity::Low},     {-1, Severity::Low},
                                           {0, Severity::Info},     {10, Severity::Info}};
  for (const auto& [modifier, severity] : rows) {
    EXPECT_EQ(severityFromModifier(modifier), severity) << modifier;
  }
}

TEST(Catalogue, ClaimsAndDelegations) {
  // The delegations are compared by position, so their order in delegatedCriteria() is part of
  // what is tested.
  ASSERT_EQ(delegatedCriteria().size(), 3u);
  const std::pair<const char*, const char*> delegated[] = {
      {"1.4.4", "rsp-viewport-no-device-width"},
      {"1.4.10", "rsp-reflow-manual"},
      {"2.4.2", "seo-title-missing"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(delegatedCriteria()[i].criterion, delegated[i].first);
    EXPECT_EQ(delegatedCriteria()[i].ruleId, delegated[i].second);
  }
  // Every accessibility rule but the landmark policy rule claims a criterion.
  for (const auto& r : ruleCatalogue("accessibility")) {
    // Comparing two booleans requires the claim to be absent for a11y-landmarks-missing and
    // present for every other accessibility rule.
    EXPECT_EQ(findWcagClaim(r.id) == nullptr, r.id == "a11y-landmarks-missing") << r.id;
  }
  // Besides its main criterion, a claim can serve further criteria through alsoServes. This one
  // adds exactly 3.3.2.
  const WcagClaim* form = findWcagClaim("form-input-unlabeled");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->criterion, "1.3.1");
  ASSERT_EQ(form->alsoServes.size(), 1u);
  EXPECT_EQ(form->alsoServes[0], "3.3.2");
  // The delegated criteria are claimed by no accessibility rule, and every other one is.
  for (const auto& c : wcagDocument().criteria) {
    bool delegatedHere = false;
    for (const auto& d : delegatedCriteria())
      delegatedHere |= d.criterion == c.id;
    int accessibilityClaims = 0;
    for (const auto& claim : wcagClaims()) {
      // Claims are filtered by the pillar of the rule that makes them, so a responsive or SEO
      // rule's claim never counts here.
      if (findRule(claim.ruleId)->pillar != "accessibility") continue;
      bool covers = claim.criterion == c.id;
      for (auto also : claim.alsoServes)
        covers |= also == c.id;
      accessibilityClaims += covers;
    }
    // A criterion needs at least one accessibility claim exactly when it is not delegated. For
    // example, 1.4.4 is delegated to rsp-viewport-no-device-width, so it must have zero
    // accessibility claims.
    EXPECT_EQ(accessibilityClaims > 0, !delegatedHere) << c.id;
  }
}

}  // namespace
}  // namespace qaymora::engine
