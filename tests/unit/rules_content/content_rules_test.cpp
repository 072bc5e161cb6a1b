#include <gtest/gtest.h>

#include <string>

#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Status;
using test::evidenceLabels;
using test::evidenceValue;
using test::findingOf;
using test::RuleContext;
using test::unavailableReason;

// The copyright cases are written for an audit in 2026.
constexpr int kAuditYear = 2026;

RuleContext analysedPage(const std::string& html) {
  RuleContext r = test::analysedContext(html);
  r.currentYear = kAuditYear;
  // The DOM facts are rebuilt after the year is set, so the extracted facts and the rule both see
  // the audit year; skipping this would leave facts extracted with the helper's own year.
  r.refreshDom();
  return r;
}

// Joins n copies of word with the separator and puts none before the first, so repeat("w", 3)
// gives "w w w" and n of zero or less gives an empty string.
std::string repeat(const std::string& word, int n, const std::string& separator = " ") {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += (i ? separator : "") + word;
  return out;
}

// Wraps the body fragment in a minimal complete document with a title, so the only visible words
// are those in the body.
std::string page(const std::string& body) {
  return "<!doctype html><html><head><title>t</title></head><body>" + body + "</body></html>";
}

// Runs only the content pillar on the context built from the fixture and returns its findings in
// emission order.
std::vector<engine::Finding> evaluate(const RuleContext& f) {
  return evaluateContent(f.context());
}

// ---- content-thin ----------------------------------------------------------------------------

struct ThinCase {
  // The number of Latin words the page body holds, which is also the expected value of the single
  // metric.
  int words;
  Status status;
  const char* band;  // nullptr on a pass
};

TEST(ContentThin, FloorsAndBands) {
  // The cases pin both boundaries: 300 words passes and 299 fails, so the floor is 300. 100 is
  // still "below the floor" while 99 is "severely thin", so the severe band starts under 100.
  // Severity stays Medium in every band.
  const ThinCase cases[] = {
      {300, Status::Pass, nullptr},
      {450, Status::Pass, nullptr},
      {299, Status::Issue, "دون الأرضية | below the floor"},
      {100, Status::Issue, "دون الأرضية | below the floor"},
      {99, Status::Issue, "شديد الهزال | severely thin"},
      {1, Status::Issue, "شديد الهزال | severely thin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    auto f = findingOf(evaluate(analysedPage(page("<p>" + repeat("word", c.words) + "</p>"))),
                       "content-thin");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.severity, engine::Severity::Medium);
    ASSERT_EQ(f.metrics.size(), 1u);
    EXPECT_EQ(f.metrics[0].value, c.words);
    EXPECT_EQ(f.metrics[0].unit, "words");
    EXPECT_EQ(f.metrics[0].label.en, "Visible word count");
    // The counting method names the language first, then the Arabic and Latin counts. Plain
    // repeated "word" text always reads as Latin with zero Arabic words.
    EXPECT_EQ(evidenceValue(f, "bothFloors"), "min 300 · severeBelow 100 · words");
    EXPECT_EQ(evidenceValue(f, "countingMethodology"),
              "(لاتينية | Latin) · (عربية 0 · لاتينية " + std::to_string(c.words) +
                  " | Arabic 0 · Latin " + std::to_string(c.words) + ")");
    // Failing bands carry four evidence items, including an excerpt and a fix. A pass keeps only
    // the floors and the counting method, with no fix.
    if (c.band) {
      EXPECT_EQ(evidenceLabels(f),
                (std::vector<std::string>{"Observed band", "Both floors used in this verdict",
                                          "Counting methodology", "Excerpt of the text"}));
      EXPECT_EQ(evidenceValue(f, "observedBand"), c.band);
      // The excerpt (300 code points) goes through the evidence clip (205 UTF-16 units).
      std::string excerpt = *evidenceValue(f, "excerptText");
      EXPECT_EQ(excerpt.substr(0, 4), "word");
      // Sixty words are 60×4 letters plus 59 spaces, 299 characters in all. The clip keeps 204 of
      // them and appends "…". With 60 words or fewer, only the excerpt's start is checked.
      if (c.words > 60) {
        EXPECT_EQ(excerpt, std::string(repeat("word", 60)).substr(0, 204) + "…");
      }
      ASSERT_TRUE(f.fix.has_value());
    } else {
      EXPECT_EQ(f.evidence.size(), 2u);
      EXPECT_FALSE(f.fix.has_value());
    }
  }
}

TEST(ContentThin, LanguageMixLabels) {
  struct Mix {
    int arabic, latin;
    const char* label;
  };
  // By these cases, 20 Latin words among 220 (9.1%) still labels the page Arabic, while 30 among
  // 230 (13%) labels it mixed. The cut lies somewhere between those shares.
  const Mix cases[] = {
      {200, 20, "(عربية | Arabic)"},  // 20 is 9.1% of 220
      {200, 30, "(مختلطة | mixed)"},  // 13%
      {320, 0, "(عربية | Arabic)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto f = findingOf(evaluate(analysedPage(page("<p>" + repeat("كلمة", c.arabic) + " " +
                                                  repeat("word", c.latin) + "</p>"))),
                       "content-thin");
    const std::string a = std::to_string(c.arabic), l = std::to_string(c.latin);
    EXPECT_EQ(evidenceValue(f, "countingMethodology"), std::string(c.label) + " · (عربية " + a +
                                                           " · لاتينية " + l + " | Arabic " + a +
                                                           " · Latin " + l + ")");
  }
  // Only digits: neither Arabic nor Latin, so the language stays undetermined.
  auto digits =
      findingOf(evaluate(analysedPage(page("<p>" + repeat("2026", 5) + "</p>"))), "content-thin");
  // Digit-only words are counted in neither script, so both counts stay zero and no language is
  // chosen.
  EXPECT_EQ(evidenceValue(digits, "countingMethodology"),
            "(غير محسومة | undetermined) · (عربية 0 · لاتينية 0 | Arabic 0 · Latin 0)");
}

TEST(ContentThin, HowThePageWasReadIsEvidence) {
  struct Case {
    const char* source;
    const char* how;
  };
  // Each declared encoding source maps to its own bilingual phrase after the encoding name. An
  // encoding item then appears between the counting method and the excerpt.
  const Case cases[] = {
      {"header", "(من ترويسة Content-Type | from the Content-Type header)"},
      {"meta", "(من وسم meta في المستند | from the document's meta tag)"},
      {"bom", "(من علامة ترتيب البايتات | from the byte order mark)"},
      {"detected", "(مكتشَف من البايتات بلا تصريح | detected from the bytes, undeclared)"},
      {"default", "(الافتراضي بلا تصريح | the default, undeclared)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    RuleContext r = analysedPage(page("<p>" + repeat("كلمة", 20) + "</p>"));
    // Only the source changes across cases. The flag and the alternative reading stay false and
    // empty, so no encoding note is expected here.
    r.probe.encoding = records::EncodingFacts{"windows-1256", c.source, false, std::nullopt};
    auto f = findingOf(evaluate(r), "content-thin");
    EXPECT_EQ(evidenceLabels(f),
              (std::vector<std::string>{"Observed band", "Both floors used in this verdict",
                                        "Counting methodology", "Document encoding",
                                        "Excerpt of the text"}));
    EXPECT_EQ(evidenceValue(f, "documentEncoding"), std::string("windows-1256 · ") + c.how);
  }

  // A declaration the bytes do not fit is noted, also on a page with no visible text left.
  RuleContext r = analysedPage(page("<p>" + repeat("word", 320) + "</p>"));
  // With the flag set and an alternative reading given, the note names both the declared and the
  // detected encoding.
  r.probe.encoding = records::EncodingFacts{"UTF-8", "header", true, "windows-1256"};
  auto pass = findingOf(evaluate(r), "content-thin");
  EXPECT_EQ(pass.status, Status::Pass);
  EXPECT_EQ(evidenceValue(pass, "encodingNote"),
            "الترميز المصرَّح به UTF-8 لا يوافق بايتات الصفحة، وهي تُقرأ windows-1256؛ وقرأناها "
            "بالتصريح كما يفعل المتصفح | the declared UTF-8 does not fit the page's bytes, which "
            "read as windows-1256; read by the declaration, as browsers do");
  RuleContext empty = analysedPage(page("<div></div>"));
  // The flag is set but no alternative reading is given, so the note omits the "read as" clause.
  // It still appears even though the finding is Unavailable.
  empty.probe.encoding = records::EncodingFacts{"Shift_JIS", "meta", true, std::nullopt};
  auto unavailable = findingOf(evaluate(empty), "content-thin");
  EXPECT_EQ(unavailable.status, Status::Unavailable);
  EXPECT_EQ(evidenceValue(unavailable, "encodingNote"),
            "الترميز المصرَّح به Shift_JIS لا يوافق بايتات الصفحة؛ وقرأناها بالتصريح كما يفعل "
            "المتصفح | the declared Shift_JIS does not fit the page's bytes; read by the "
            "declaration, as browsers do");
  // Even an Unavailable finding that carries extra evidence must pass the shared convention
  // checks.
  EXPECT_TRUE(test::conventionProblems(evaluate(empty)).empty());
}

// A page whose text exists only inside script is unavailable rather than rated severely thin. The
// sentence rule's reason then points back to the floor rule.
TEST(ContentThin, ScriptRenderedPageIsNeverSeverelyThin) {
  auto findings =
      evaluate(analysedPage(page("<div id=app></div><script>render('lots of words')</script>")));
  EXPECT_NE(
      unavailableReason(findingOf(findings, "content-thin")).en.find("no visible text at all"),
      std::string::npos);
  EXPECT_NE(unavailableReason(findingOf(findings, "content-sentences-long"))
                .en.find("\"below the floor\" rule"),
            std::string::npos);
}

// The English description must end with exactly the authority sentence followed by the catalog
// entry's counting note. The Arabic description must contain the same note.
TEST(ContentThin, DescriptionCarriesPolicyAuthorityAndMethodology) {
  auto f = findingOf(evaluate(analysedPage(page("<p>short</p>"))), "content-thin");
  // The thin-content catalog entry supplies the counting note. The assertion stops the test before
  // arabicNote is dereferenced when the entry is absent.
  const auto* entry = engine::seoRule("thin-content");
  ASSERT_NE(entry, nullptr);
  const std::string tailEn =
      ". Authority: Tarnix's own disclosed policy, not a figure attributed "
      "to Google. Published counting methodology: " +
      entry->arabicNote->en + ".";
  ASSERT_GT(f.description.en.size(), tailEn.size());
  EXPECT_EQ(f.description.en.substr(f.description.en.size() - tailEn.size()), tailEn);
  EXPECT_NE(f.description.en.find(" (thin content is a real quality category"), std::string::npos);
  EXPECT_NE(f.description.ar.find(" منهجية العدّ المنشورة: " + entry->arabicNote->ar + "."),
            std::string::npos);
  EXPECT_FALSE(f.standardRef.has_value());
  EXPECT_EQ(f.location->en, "<body> · visible text");
  EXPECT_EQ(f.title.en, "The text content sits below our disclosed floor");
  EXPECT_EQ(f.title.ar, "المحتوى النصّي دون أرضية تارنكس المعلَنة");
}

// ---- content-sentences-long -------------------------------------------------------------------

TEST(ContentSentences, AverageAgainstTheLimit) {
  struct Case {
    std::string body;
    Status status;
    double average;
    const char* over;  // "Amount over the limit", nullptr when not over
    const char* longest;
  };
  // Sentence words divided by sentence count is compared with 20. For 25, 20 and 20, the average
  // is 65/3 ≈ 21.67, reported as "1.7 words" over. For 40, 5 and 5, it is 50/3 ≈ 16.67, which
  // passes even though one sentence has 40 words.
  const Case cases[] = {
      {repeat("w", 20) + ". " + repeat("w", 20) + ".", Status::Pass, 20, nullptr, "20 words"},
      {repeat("w", 20) + ". " + repeat("w", 21) + ".", Status::Issue, 20.5, "0.5 words",
       "21 words"},
      {repeat("w", 25) + "! " + repeat("w", 20) + "? " + repeat("w", 20) + "؟", Status::Issue,
       21.67, "1.7 words", "25 words"},
      // One long sentence among short ones: the average decides.
      {repeat("w", 40) + ". " + repeat("w", 5) + ". " + repeat("w", 5) + ".", Status::Pass, 16.67,
       nullptr, "40 words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.average);
    auto f =
        findingOf(evaluate(analysedPage(page("<p>" + c.body + "</p>"))), "content-sentences-long");
    EXPECT_EQ(f.status, c.status);
    ASSERT_EQ(f.metrics.size(), 2u);
    EXPECT_DOUBLE_EQ(*f.metrics[0].value, c.average);
    EXPECT_EQ(f.metrics[0].unit, "words");
    EXPECT_EQ(f.metrics[1].label.en, "Sentence count");
    EXPECT_EQ(f.metrics[1].unit, "count");
    EXPECT_EQ(evidenceValue(f, "disclosedLimit"), "≤ 20 words · tarnix-policy");
    EXPECT_EQ(evidenceValue(f, "longestSentence"), c.longest);
    // The over-limit amount is the first evidence item on an Issue, and it is absent on a Pass.
    if (c.over) {
      EXPECT_EQ(f.evidence.front().label.en, "Amount over the limit");
      EXPECT_EQ(f.evidence.front().value, c.over);
    } else {
      EXPECT_FALSE(evidenceValue(f, "amountOverLimit"));
    }
  }
}

TEST(ContentSentences, DotsBesideDigitsDoNotCut) {
  // "Version 2.5 is out." is one sentence; "Hello! World?" is two.
  auto one = findingOf(evaluate(analysedPage(page("<p>Version 2.5 is out.</p>"))),
                       "content-sentences-long");
  EXPECT_EQ(test::metricOf(one, "sentenceCount")->value, 1);
  auto two =
      findingOf(evaluate(analysedPage(page("<p>Hello! World?</p>"))), "content-sentences-long");
  EXPECT_EQ(test::metricOf(two, "sentenceCount")->value, 2);
  // A period right after a year does not end the sentence either, so this text counts as one
  // sentence, not two.
  auto year = findingOf(evaluate(analysedPage(page("<p>Founded in 2019. Still here.</p>"))),
                        "content-sentences-long");
  EXPECT_EQ(test::metricOf(year, "sentenceCount")->value, 1);
}

// ---- content-copyright-outdated ---------------------------------------------------------------

TEST(ContentCopyright, YearAgainstTheInjectedYear) {
  struct Case {
    const char* footer;
    Status status;
    std::optional<double> year;
    const char* first;  // label of the first evidence item
    const char* firstValue;
  };
  // A footer year two below the injected year gives "2 years", and one below gives "1 year". Equal
  // or later years pass, and then the injected year leads the evidence.
  const Case cases[] = {
      {"© 2019–2024 Company", Status::Issue, 2024, "Years stale", "2 years"},
      {"Copyright (c) 2025 Company", Status::Issue, 2025, "Years stale", "1 year"},
      {"جميع الحقوق محفوظة 2026", Status::Pass, 2026, "Year injected into the input", "2026"},
      {"© 2027", Status::Pass, 2027, "Year injected into the input", "2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.footer);
    auto f =
        findingOf(evaluate(analysedPage(page(std::string("<footer>") + c.footer + "</footer>"))),
                  "content-copyright-outdated");
    EXPECT_EQ(f.status, c.status);
    ASSERT_EQ(f.metrics.size(), 1u);
    EXPECT_EQ(f.metrics[0].value, c.year);
    EXPECT_EQ(f.metrics[0].unit, "year");
    ASSERT_FALSE(f.evidence.empty());
    EXPECT_EQ(f.evidence.front().label.en, c.first);
    EXPECT_EQ(f.evidence.front().value, c.firstValue);
    EXPECT_EQ(evidenceValue(f, "injectedYear"), "2026");
  }
  // A year after the injected one is flagged as an anomaly, though it still passes. The matching
  // year carries no anomaly.
  auto future = findingOf(evaluate(analysedPage(page("<footer>© 2027</footer>"))),
                          "content-copyright-outdated");
  EXPECT_EQ(evidenceValue(future, "observedAnomaly"),
            "سنة مستقبلية (2027 > 2026) — قد تكون مدىً (2019–2027) أو خطأً مطبعياً، وليست تقادماً "
            "| a future year, possibly a range or a typo, not staleness");
  auto current = findingOf(evaluate(analysedPage(page("<footer>© 2026</footer>"))),
                           "content-copyright-outdated");
  EXPECT_FALSE(evidenceValue(current, "observedAnomaly"));
}

TEST(ContentCopyright, YearWithoutMarkerIsUnavailable) {
  auto f = findingOf(evaluate(analysedPage(page("<p>Since 2015 we bake bread.</p>"))),
                     "content-copyright-outdated");
  EXPECT_NE(unavailableReason(f).en.find("We observed no copyright year in the text"),
            std::string::npos);
  EXPECT_FALSE(f.fix.has_value());
}

TEST(ContentCopyright, TheYearComesFromTheContext) {
  // Lowering the year and re-extracting makes the footer's year current, so the verdict follows
  // the context and not the wall clock.
  auto fixture = analysedPage(page("<footer>© 2024</footer>"));
  fixture.currentYear = 2024;
  fixture.refreshDom();
  auto f = findingOf(evaluate(fixture), "content-copyright-outdated");
  EXPECT_EQ(f.status, Status::Pass);
  EXPECT_EQ(evidenceValue(f, "injectedYear"), "2024");
}

// ---- document not analysed and the pillar's shape ---------------------------------------------

TEST(ContentPillar, DocumentNotAnalysedMakesEveryRuleUnavailable) {
  // An HTTP error without HTML and a failed connection both give three Unavailable findings that
  // share the same reason text.
  for (const auto& fixture : {test::notAnalysedContext(500), test::noResponseContext()}) {
    auto findings = evaluate(fixture);
    ASSERT_EQ(findings.size(), 3u);
    for (const auto& f : findings) {
      LocalizedText reason = unavailableReason(f);
      EXPECT_EQ(reason.en,
                "The document was not parsed, so there is no text to count: No HTML text "
                "reached the analyzer from the probe — there is nothing to parse");
      EXPECT_EQ(reason.ar, "لم يُحلَّل المستند، فلا نصّ يُعدّ: لم يصل نصّ HTML من السبر — فلا شيء يُحلَّل");
    }
  }
}

TEST(ContentPillar, EmitsItsIdsInOrderOnEveryKindOfContext) {
  // The fixtures cover an analysed page with text and a footer, an empty body, an error status,
  // and no response. They also cover each skip kind and a completed crawl.
  std::vector<RuleContext> fixtures{
      analysedPage(page("<p>" + repeat("word", 50) + ".</p><footer>© 2020</footer>")),
      analysedPage(page("")), test::notAnalysedContext(404), test::noResponseContext()};
  for (const auto& kind : test::skipKinds()) {
    auto f = analysedPage(page("<p>x</p>"));
    f.crawl = test::skippedCrawl(kind);
    fixtures.push_back(f);
  }
  auto performed = analysedPage(page("<p>x</p>"));
  performed.crawl = engine::crawlPerformed(test::openedSession(), test::completedCounters());
  fixtures.push_back(performed);
  for (const auto& fixture : fixtures) {
    std::vector<engine::Finding> findings;
    // No context may make the pillar throw. Each one yields the three ids in this order, with
    // complete bilingual title, description and recommendation.
    ASSERT_NO_THROW(findings = evaluate(fixture));
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].ruleId, "content-thin");
    EXPECT_EQ(findings[1].ruleId, "content-sentences-long");
    EXPECT_EQ(findings[2].ruleId, "content-copyright-outdated");
    for (const auto& f : findings) {
      EXPECT_EQ(f.pillar, "content");
      EXPECT_TRUE(f.title.complete() && f.description.complete() && f.recommendation.complete());
    }
  }
}

}  // namespace
}  // namespace qaymora::rules
