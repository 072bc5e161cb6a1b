// The loaded standards: lookups, the Observatory table as published, the limits table and the
// documents' metadata and texts.
#include "engine/standards.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/text.hpp"

namespace qaymora::engine {
namespace {

TEST(Standards, LoadsTheBuiltInDocuments) {
  EXPECT_NO_THROW(loadStandards());
}

// The list must hold exactly 12 entries in a fixed order. Indices 0 to 5 are English phrases, the
// last of them the bare "404", and indices 6 to 11 are Arabic, so the test checks where each
// language sits, not only that the phrases are present.
TEST(Standards, Soft404IndicatorsEnglishThenArabic) {
  const auto indicators = soft404Indicators();
  ASSERT_EQ(indicators.size(), 12u);
  EXPECT_EQ(indicators.front(), "page not found");
  EXPECT_EQ(indicators[5], "404");
  EXPECT_EQ(indicators[6], "لم يتم العثور");
  EXPECT_EQ(indicators.back(), "عذراً، لا يوجد");
}

// Only ttfb has numeric bands. For the four metrics in the loop, the record exists but is marked
// unmeasurable with a reason, while asking for its threshold throws logic_error rather than
// returning a default.
TEST(Standards, CwvThresholdsOnlyForWhatWeMeasure) {
  EXPECT_EQ(cwvThreshold("ttfb", "poor"), 1800);
  EXPECT_EQ(cwvThreshold("ttfb", "good"), 800);
  for (const char* metric : {"lcp", "inp", "cls", "fcp"}) {
    EXPECT_THROW(cwvThreshold(metric, "good"), std::logic_error) << metric;
    ASSERT_NE(cwvMetric(metric), nullptr);
    EXPECT_FALSE(cwvMetric(metric)->measurableByUs);
    EXPECT_TRUE(cwvMetric(metric)->whyNotMeasurable.has_value()) << metric;
  }
  EXPECT_THROW(cwvThreshold("fid", "good"), std::logic_error);
  // An unknown band name throws even for a metric that does have thresholds.
  EXPECT_THROW(cwvThreshold("ttfb", "median"), std::logic_error);
  EXPECT_EQ(cwvMetric("lcp")->proxyId, "ttfb");
  EXPECT_EQ(cwvMetric("inp")->replaces, "fid");
  EXPECT_EQ(cwvMetric("cls")->preventiveChecksWeCanMeasure,
            std::vector<std::string>{"spd-images-no-dimensions"});
  EXPECT_EQ(cwvMetric("fid"), nullptr);
}

// Each reference is the document's label, a middle dot, then the id. An unknown id throws instead
// of yielding a reference to nothing.
TEST(Standards, StandardReferences) {
  EXPECT_EQ(wcagStandardRef("1.4.3"), "WCAG 2.2 · 1.4.3");
  EXPECT_EQ(observatoryStandardRef("csp-not-implemented"),
            "Mozilla HTTP Observatory · csp-not-implemented");
  EXPECT_EQ(cwvStandardRef("ttfb"), "Google Core Web Vitals · ttfb");
  EXPECT_EQ(cwvStandardRef("cls"), "Google Core Web Vitals · cls");
  EXPECT_THROW(observatoryStandardRef("csp-missing"), std::logic_error);
  EXPECT_THROW(cwvStandardRef("fid"), std::logic_error);
  // Source URLs are optional. Two rules carry one, and every rule in the loop below must have
  // none.
  EXPECT_EQ(seoRule("robots-txt")->sourceUrl, "https://www.rfc-editor.org/rfc/rfc9309");
  EXPECT_EQ(seoRule("open-graph")->sourceUrl, "https://ogp.me/");
  for (const char* unpublished :
       {"title-length", "meta-description-length", "single-h1", "twitter-card", "thin-content"}) {
    EXPECT_FALSE(seoRule(unpublished)->sourceUrl.has_value()) << unpublished;
  }
}

TEST(Observatory, TableAsPublished) {
  const auto& doc = observatoryDocument();
  ASSERT_EQ(doc.groups.size(), 10u);
  const std::pair<const char*, std::size_t> groups[] = {{"cookies", 10},
                                                        {"cors", 5},
                                                        {"csp", 9},
                                                        {"hsts", 7},
                                                        {"redirections", 8},
                                                        {"referrer-policy", 5},
                                                        {"sri", 10},
                                                        {"x-content-type-options", 3},
                                                        {"x-frame-options", 5},
                                                        {"x-xss-protection", 5}};
  std::size_t total = 0;
  int lowest = 0, highest = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(doc.groups[i].group, groups[i].first);
    EXPECT_EQ(doc.groups[i].modifiers.size(), groups[i].second) << groups[i].first;
    // Exactly one group, x-xss-protection, is flagged deprecated, and every other group must be
    // false.
    EXPECT_EQ(doc.groups[i].deprecated, doc.groups[i].group == "x-xss-protection");
    total += doc.groups[i].modifiers.size();
    for (const auto& m : doc.groups[i].modifiers) {
      EXPECT_EQ(m.group, doc.groups[i].group);
      // lowest and highest start at 0, so the range checks also need both signs to be present. If
      // every modifier were negative, highest would stay 0 and the check for 10 would fail.
      lowest = std::min(lowest, m.modifier);
      highest = std::max(highest, m.modifier);
    }
  }
  EXPECT_EQ(total, 67u);
  EXPECT_EQ(lowest, -50);
  EXPECT_EQ(highest, 10);

  const std::pair<const char*, int> telling[] = {
      {"csp-not-implemented", -25},
      {"cookies-session-without-secure-flag", -40},
      {"cookies-session-without-httponly-flag", -30},
      {"sri-not-implemented-and-external-scripts-not-loaded-securely", -50},
      {"csp-implemented-with-no-unsafe-default-src-none", 10},
      {"x-content-type-options-not-implemented", -5},
  };
  // The ASSERT stops before the dereference below when a code is unknown, so a missing entry fails
  // instead of crashing.
  for (const auto& [code, value] : telling) {
    ASSERT_NE(observatoryModifier(code), nullptr) << code;
    EXPECT_EQ(observatoryModifier(code)->modifier, value) << code;
  }
  EXPECT_EQ(observatoryModifier("csp-not-implemented")->group, "csp");
  EXPECT_EQ(observatoryGroup("hsts")->sixMonthsInSeconds, 15768000);
  EXPECT_FALSE(observatoryGroup("csp")->sixMonthsInSeconds.has_value());
  EXPECT_EQ(observatoryGroup("x-frame-options")->title,
            (LocalizedText{"منع التأطير (Clickjacking)", "X-Frame-Options"}));
  EXPECT_EQ(observatoryGroup("x-xss-protection")->title.en, "X-XSS-Protection (deprecated)");
  // Unknown names return nullptr rather than throwing, unlike the reference builders above.
  EXPECT_EQ(observatoryGroup("nope"), nullptr);
  EXPECT_EQ(observatoryModifier("nope"), nullptr);
}

// The embedded scoring table must equal the shared file byte for byte. Binary mode keeps line
// endings unconverted, so even a CRLF difference fails.
TEST(Observatory, EmbeddedTableIsTheSharedFileUnchanged) {
  std::ifstream in(std::string(QAYMORA_SHARED_DIR) + "/data/observatory-scoring.json",
                   std::ios::binary);
  // An unopened stream would read as empty, so the test stops here instead of comparing against
  // "".
  ASSERT_TRUE(in) << "shared data missing";
  std::stringstream shared;
  shared << in.rdbuf();
  EXPECT_EQ(embeddedStandardsSources().observatoryScoring, shared.str());
}

// Each row pairs one document's info with its expected id, both titles and lastUpdated text. The
// SEO document expects an empty lastUpdated.
TEST(Standards, DocumentMetadata) {
  struct Row {
    const StandardsDocumentInfo& info;
    const char *id, *en, *ar, *lastUpdated;
  };
  const Row rows[] = {
      {cwvDocument().info, "google-core-web-vitals", "Google Core Web Vitals",
       "مقاييس الويب الأساسية — Google", "2024-10-31"},
      {observatoryDocument().info, "mozilla-http-observatory",
       "Mozilla HTTP Observatory — Scoring Methodology", "منهجية احتساب Mozilla HTTP Observatory",
       "2024-02-27"},
      {seoDocument().info, "seo-2026", "SEO Standards", "معايير تحسين محركات البحث", ""},
      {wcagDocument().info, "wcag-2.2", "WCAG 2.2 Guidelines", "إرشادات الوصولية WCAG 2.2",
       "2023-10-05"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.info.id, r.id);
    EXPECT_EQ(r.info.title.en, r.en) << r.id;
    EXPECT_EQ(r.info.title.ar, r.ar) << r.id;
    EXPECT_EQ(r.info.lastUpdated, r.lastUpdated) << r.id;
    EXPECT_EQ(r.info.retrieved, "2026-09-13") << r.id;
    // rfind with position 0 can only match at the start, so this checks that the URL begins with
    // the scheme.
    EXPECT_EQ(r.info.sourceUrl.rfind("https://", 0), 0u) << r.id;
  }
  EXPECT_EQ(cwvDocument().percentileBasis, 75);
  EXPECT_EQ(wcagDocument().version, "2.2");
  EXPECT_EQ(wcagDocument().targetLevel, "AA");
  EXPECT_EQ(wcagDocument().levels, (std::vector<std::string>{"A", "AA", "AAA"}));
  // DOUBLE_EQ tolerates rounding in the parsed fractions, which exact equality might not.
  EXPECT_DOUBLE_EQ(wcagDocument().automationCoverageLow, 0.3);
  EXPECT_DOUBLE_EQ(wcagDocument().automationCoverageHigh, 0.57);
}

TEST(Standards, LimitsTable) {
  const AuditLimits& l = defaultAuditLimits();
  const std::pair<double, double> rows[] = {
      {l.titleMin, 30},
      {l.titleIdealMin, 50},
      {l.titleIdealMax, 60},
      {l.titleMax, 65},
      {l.descriptionIdealMin, 120},
      {l.descriptionIdealMax, 160},
      {l.descriptionMax, 165},
      {l.wordCountThin, 300},
      {l.wordCountSevere, 100},
      {l.sentenceAvgMaxWords, 20},
      {l.ttfbGoodMs, 800},
      {l.ttfbPoorMs, 1800},
      {l.htmlMaxKb, 200},
      {l.renderBlockingCssMax, 2},
      {l.lazyLoadingMinImages, 5},
      {l.certExpiryWarnDays, 30},
      {l.crawlMaxPages, 50},
      {l.redirectChainMaxHops, 2},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
  }
}

TEST(Standards, SeoFields) {
  EXPECT_EQ(seoNumber("title-length", "min"), 30);
  EXPECT_EQ(seoNumber("open-graph", "recommendedImage.width"), 1200);
  EXPECT_EQ(seoNumber("open-graph", "recommendedImage.height"), 630);
  EXPECT_EQ(seoList("open-graph", "required"),
            (std::vector<std::string>{"og:title", "og:description", "og:image", "og:url"}));
  EXPECT_EQ(seoList("twitter-card", "required"), std::vector<std::string>{"twitter:card"});
  EXPECT_EQ(std::get<std::string>(seoField("twitter-card", "preferredCardValue")),
            "summary_large_image");
  EXPECT_EQ(std::get<std::string>(seoField("robots-meta-noindex", "severityWhenViolated")), "high");
  EXPECT_EQ(std::get<std::string>(seoField("thin-content", "unit")), "words");
  EXPECT_THROW(seoField("no-such-rule", "min"), std::logic_error);
  EXPECT_THROW(seoField("title-length", "floor"), std::logic_error);
  EXPECT_THROW(seoNumber("open-graph", "required"), std::logic_error);
  EXPECT_EQ(seoRule("no-such-rule"), nullptr);
  ASSERT_EQ(seoDocument().rules.size(), 14u);
  EXPECT_TRUE(seoRule("thin-content")->arabicNote.has_value());
}

TEST(Standards, WcagCriteria) {
  const char* ids[] = {"1.1.1", "1.3.1", "1.4.3", "1.4.4", "1.4.10", "1.4.11", "1.4.12", "2.4.1",
                       "2.4.2", "2.4.4", "2.4.6", "2.4.7", "2.5.8",  "3.1.1",  "3.3.2",  "4.1.2"};
  const auto& criteria = wcagDocument().criteria;
  // The size is asserted first, so the index loop below cannot read past criteria, and the
  // criteria's order must follow ids.
  ASSERT_EQ(criteria.size(), std::size(ids));
  for (std::size_t i = 0; i < std::size(ids); ++i)
    EXPECT_EQ(criteria[i].id, ids[i]);
  const WcagCriterion* contrast = wcagCriterion("1.4.3");
  ASSERT_NE(contrast, nullptr);
  EXPECT_EQ(contrast->automationLevel, "manual");
  // at() throws on a missing key, so an absent published value fails the test rather than
  // comparing against a default.
  EXPECT_EQ(contrast->publishedValues.at("ratio.normal"), 4.5);
  EXPECT_EQ(contrast->publishedValues.at("ratio.large"), 3);
  EXPECT_EQ(contrast->publishedValues.at("largeTextBoldPx"), 18.66);
  EXPECT_EQ(contrast->manualHint->en,
            "Check contrast with DevTools or the WebAIM Contrast Checker on primary text "
            "elements.");
  EXPECT_EQ(wcagCriterion("1.4.11")->publishedValues.at("ratio"), 3);
  EXPECT_EQ(wcagCriterion("1.4.12")->publishedValues.at("textSpacing.wordSpacing"), 0.16);
  EXPECT_EQ(wcagCriterion("1.4.10")->whyManual->en, "Requires actual rendering at a given width.");
  EXPECT_EQ(wcagCriterion("1.1.1")->requirement.en,
            "All informative images have meaningful alt text. Decorative images use alt=\"\".");
  EXPECT_EQ(wcagCriterion("1.4.4")->fixRuleId, "rsp-viewport-no-device-width");
  // fixRuleId is optional: 1.4.4 names a fix rule and 2.4.7 has none.
  EXPECT_FALSE(wcagCriterion("2.4.7")->fixRuleId.has_value());
  EXPECT_EQ(wcagCriterion("9.9.9"), nullptr);
}

// Arabic texts hold Arabic letters and English texts none, so a swapped or untranslated pair
// is caught.
void expectBilingual(const LocalizedText& t, const std::string& where) {
  // The where label travels into every failure message so the failing text can be found.
  EXPECT_TRUE(t.complete()) << where;
  EXPECT_TRUE(containsArabicBlock(t.ar)) << where << ": Arabic text has no Arabic: " << t.ar;
  EXPECT_FALSE(containsArabicBlock(t.en)) << where << ": English text holds Arabic: " << t.en;
}

// Every optional text is checked only when present. The if (*t) guards skip empty optionals, so
// absence is allowed but a half-filled or swapped pair is not.
TEST(Standards, EveryTextIsAGenuinePair) {
  for (const auto* info : {&cwvDocument().info, &observatoryDocument().info, &seoDocument().info,
                           &wcagDocument().info}) {
    expectBilingual(info->title, info->id);
  }
  expectBilingual(cwvDocument().percentileNote, "percentileNote");
  for (const auto& m : cwvDocument().metrics) {
    for (const auto* t : {&m.whyNotMeasurable, &m.measurement, &m.proxyNote}) {
      if (*t) expectBilingual(**t, m.id);
    }
  }
  for (const auto& g : observatoryDocument().groups) {
    // The Arabic title of a header group may keep the header name beside it.
    EXPECT_TRUE(g.title.complete()) << g.group;
    EXPECT_TRUE(containsArabicBlock(g.title.ar)) << g.group;
  }
  for (const auto& r : seoDocument().rules) {
    for (const auto* t : {&r.basis, &r.requirement, &r.note, &r.arabicNote}) {
      if (*t) expectBilingual(**t, r.id);
    }
  }
  for (const auto& c : wcagDocument().criteria) {
    expectBilingual(c.name, c.id);
    expectBilingual(c.requirement, c.id);
    for (const auto* t :
         {&c.whyPartial, &c.whyManual, &c.manualHint, &c.note, &c.largeTextDefinition}) {
      if (*t) expectBilingual(**t, c.id);
    }
    for (const auto& d : c.whatWeCanDetect)
      expectBilingual(d.text, c.id + " · " + d.id);
    for (const auto& h : c.whatNeedsHuman)
      expectBilingual(h, c.id);
  }
}

TEST(Standards, ComposedTextsEndAsTheirSentencesExpect) {
  // Texts quoted inside a sentence carry no full stop of their own; whole sentences do.
  auto endsWithStop = [](const std::string& s) {
    // The empty check keeps back() off an empty string. The stop may be an ASCII period or the
    // Arabic full stop character, matched as a multi-byte suffix.
    return !s.empty() && (s.back() == '.' || s.ends_with("۔"));
  };
  const auto& note = *seoRule("thin-content")->arabicNote;
  EXPECT_FALSE(endsWithStop(note.en));
  // The Arabic note is only checked for an ASCII period, since that is the stop a copied English
  // sentence would bring.
  EXPECT_FALSE(note.ar.ends_with("."));
  for (const auto& c : wcagDocument().criteria) {
    // Detection items and human-check items are fragments quoted inside sentences, so they must
    // not end with a stop. whyManual and whyPartial, when present, are whole sentences and must
    // end with one.
    for (const auto& d : c.whatWeCanDetect)
      EXPECT_FALSE(endsWithStop(d.text.en)) << d.id;
    for (const auto& h : c.whatNeedsHuman)
      EXPECT_FALSE(endsWithStop(h.en)) << c.id;
    if (c.whyManual) {
      EXPECT_TRUE(endsWithStop(c.whyManual->en)) << c.id;
    }
    if (c.whyPartial) {
      EXPECT_TRUE(endsWithStop(c.whyPartial->en)) << c.id;
    }
  }
}

}  // namespace
}  // namespace qaymora::engine
