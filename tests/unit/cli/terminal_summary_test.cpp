/*
 * Tests the text printed after an audit: `renderTerminalSummary` for a result and
 * `renderUnreachableCard` for a site that could not be audited, in English and Arabic, with and
 * without colour. Small helpers split the output into lines and pick the line holding a label, so
 * most checks assert that a figure sits on its labelled line rather than pinning the whole layout.
 * Cases cover headline figures, per-pillar scores, findings grouped by severity, and control bytes
 * from site and rule text reduced to spaces. They also cover the partial-report card, the crawl
 * line from run facts or from the result, and `terminalWidth` counting columns.
 */
#include "report/terminal_summary.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/crawl_facts.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "support/text_checks.hpp"

namespace qaymora::report {
namespace {

using engine::Severity;
using engine::Status;

using test::contains;

// `getline` drops each '\n', so a trailing newline adds no empty last element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The one line holding `part`; fails when there is none.
std::string lineWith(const std::string& text, const std::string& part) {
  // Returns the first matching line. `ADD_FAILURE` is non-fatal, so on no match the caller keeps
  // running with an empty string.
  for (const auto& l : lines(text)) {
    if (contains(l, part)) return l;
  }
  ADD_FAILURE() << "no line holds '" << part << "' in:\n" << text;
  return {};
}

// A null `crawl` means the run gave no crawl facts, and the summary then takes crawl figures from
// the result.
std::string summary(const engine::AuditResult& r, Language lang,
                    const engine::CrawlFacts* crawl = nullptr, bool colour = false) {
  return renderTerminalSummary(r, crawl, TerminalStyle{lang, colour});
}

TEST(TerminalSummary, EnglishHeadlineFigures) {
  auto r = test::sampleResult();
  ASSERT_TRUE(r.overall.score);
  ASSERT_EQ(r.overall.coveragePercent, 93);  // compliance (7) has no score
  std::string s = summary(r, Language::En);
  EXPECT_TRUE(contains(lineWith(s, "URL:"), "https://example.com/"));
  EXPECT_TRUE(contains(lineWith(s, "Overall score:"), std::to_string(*r.overall.score) + "/100"));
  EXPECT_TRUE(contains(lineWith(s, "Grade:"), *r.overall.grade));
  EXPECT_TRUE(contains(lineWith(s, "Methodology coverage:"), "93%"));
  EXPECT_TRUE(contains(lineWith(s, "Pillars not measured:"), "Compliance"));
  // The terminal names the zone of the time it shows.
  EXPECT_TRUE(lineWith(s, "Audited at:").ends_with(*formatDateWithZone(r.auditedAt, Language::En)))
      << lineWith(s, "Audited at:");
  // If the zoned and plain forms were equal, the `ends_with` check above would pass without any
  // zone.
  EXPECT_NE(*formatDateWithZone(r.auditedAt, Language::En), *formatDate(r.auditedAt, Language::En));
  const auto& c = r.overall.statusCounts;
  EXPECT_TRUE(contains(lineWith(s, "Checks:"), "pass " + std::to_string(c.pass) + " · issue " +
                                                   std::to_string(c.issue) + " · manual " +
                                                   std::to_string(c.manual) + " · unavailable " +
                                                   std::to_string(c.unavailable)));
  const auto& v = r.overall.severityCounts;
  EXPECT_TRUE(contains(lineWith(s, "Issues by severity:"),
                       "high " + std::to_string(v.high) + " · medium " + std::to_string(v.medium) +
                           " · low " + std::to_string(v.low) + " · info " +
                           std::to_string(v.info)));
  EXPECT_FALSE(contains(s, "\x1b")) << "no colour was asked for";
}

TEST(TerminalSummary, EveryPillarWithItsScoreOrNotMeasured) {
  auto r = test::sampleResult();
  for (Language lang : {Language::En, Language::Ar}) {
    std::string s = summary(r, lang);
    const std::string notMeasured = lang == Language::En ? "not measured" : "لم تُقَس";
    for (const auto& p : r.pillars) {
      // Pillar rows are indented two spaces and the name is followed by a space, which keeps the
      // match off other mentions of the pillar name.
      std::string line = lineWith(s, "  " + pick(engine::pillarName(p.pillar), lang) + " ");
      if (p.score) {
        EXPECT_TRUE(contains(line, std::to_string(*p.score) + "/100")) << line;
        EXPECT_FALSE(contains(line, notMeasured)) << line;
      } else {
        // Never drawn as zero.
        EXPECT_TRUE(contains(line, notMeasured)) << line;
        EXPECT_FALSE(contains(line, "/100")) << line;
      }
    }
  }
}

TEST(TerminalSummary, IssuesAndManualChecksGroupedBySeverity) {
  auto r = test::sampleResult();
  std::string s = summary(r, Language::En);
  // A missing part records a failure and returns npos, the largest value, so the ordering checks
  // below fail as well.
  auto at = [&](const std::string& part) {
    auto pos = s.find(part);
    EXPECT_NE(pos, std::string::npos) << part;
    return pos;
  };
  // Groups in severity order, an issue before a manual check of the same severity.
  EXPECT_LT(at("  High ("), at("  Medium ("));
  EXPECT_LT(at("  Medium ("), at("  Low ("));
  EXPECT_LT(at("  High ("), at("[issue] Title of sec-csp-missing"));
  EXPECT_LT(at("[issue] Title of crawl-broken-links"), at("  Medium ("));
  EXPECT_LT(at("  Medium ("), at("[issue] Title of seo-title-length"));
  EXPECT_LT(at("[issue] Title of spd-ttfb"), at("[manual] Title of cmp-privacy-policy"));
  EXPECT_LT(at("[manual] Title of a11y-contrast"), at("  Low ("));
  EXPECT_LT(at("  Low ("), at("[issue] Title of sec-cookie-flags"));
  EXPECT_TRUE(contains(lineWith(s, "Title of sec-csp-missing"), "Security · sec-csp-missing"));
  // Passed and unavailable checks are not issues.
  EXPECT_FALSE(contains(s, "Title of sec-hsts"));
  EXPECT_FALSE(contains(s, "Title of spd-page-heavy"));
  // The header count is issues plus manual checks only, so passed and unavailable checks never add
  // to it.
  const int expected = r.overall.statusCounts.issue + r.overall.statusCounts.manual;
  EXPECT_TRUE(contains(s, "Issues and manual checks (" + std::to_string(expected) + ")"));
  EXPECT_FALSE(contains(s, "  Info (")) << "no info finding to list";
}

TEST(TerminalSummary, ArabicSummaryReadsArabic) {
  auto r = test::sampleResult();
  std::string s = summary(r, Language::Ar);
  EXPECT_TRUE(contains(s, "قيمورة برو 2027"));
  EXPECT_TRUE(contains(lineWith(s, "الدرجة الكلّية:"), std::to_string(*r.overall.score) + "/100"));
  EXPECT_TRUE(contains(lineWith(s, "ركائز لم تُقَس:"), "الامتثال"));
  EXPECT_TRUE(contains(lineWith(s, "عنوان sec-csp-missing"), "[مخالفة]"));
  EXPECT_TRUE(contains(lineWith(s, "عنوان cmp-privacy-policy"), "[تحقّق بشري]"));
  EXPECT_TRUE(contains(s, "المخالفات والفحوص اليدوية"));
  EXPECT_FALSE(contains(s, "Title of")) << "no English finding title in the Arabic summary";
  EXPECT_FALSE(contains(s, "Overall score"));
  // Latin digits in Arabic, as every display shows them.
  EXPECT_FALSE(contains(s, "٠")) << s;
}

TEST(TerminalSummary, NothingMeasuredShowsDashesNotZero) {
  auto r = test::allUnavailableResult();
  std::string s = summary(r, Language::En);
  EXPECT_TRUE(contains(lineWith(s, "Overall score:"), "—"));
  EXPECT_TRUE(contains(lineWith(s, "Grade:"), "—"));
  EXPECT_TRUE(contains(lineWith(s, "Methodology coverage:"), "0%"));
  // Matches "0/100" anywhere, so no pillar or overall score may be drawn as zero.
  EXPECT_FALSE(contains(s, "0/100"));
  EXPECT_TRUE(contains(s, "No issue and no check awaiting manual review"));
}

TEST(TerminalSummary, ColoursOnlyWhenAsked) {
  auto r = test::sampleResult();
  std::string plain = summary(r, Language::En, nullptr, false);
  std::string coloured = summary(r, Language::En, nullptr, true);
  EXPECT_FALSE(contains(plain, "\x1b"));
  // Issues are red (31) and manual checks yellow (33), each closed by a reset (0m).
  EXPECT_TRUE(contains(coloured, "\x1b[31m[issue]\x1b[0m"));  // issue: the bad tone
  EXPECT_TRUE(contains(coloured, "\x1b[33m[manual]\x1b[0m"));
}

TEST(TerminalSummary, SiteAndRuleTextsCannotDriveTheTerminal) {
  auto f = test::makeFinding("seo", "seo-title-length", Status::Issue, Severity::High);
  f.title = {"عنوان\x1b]0;pwned\x07", "Title\x1b[2J\x1b]0;pwned\x07 end"};
  f.metrics.push_back(engine::measuredMetric("count", 1, {"عدد", "Count"}, "count"));
  auto r = test::assemble("example.com", {f});
  // The URL also carries an escape, so the header line is checked too.
  r.url = "https://example.com/\x1b[31m";
  for (Language lang : {Language::En, Language::Ar}) {
    std::string s = summary(r, lang);
    EXPECT_FALSE(contains(s, "\x1b")) << s;
    EXPECT_FALSE(contains(s, "\x07"));
  }
  // Each ESC and BEL becomes a space: "Title" plus ESC plus "[2J" reads "Title [2J", and the BEL
  // before " end" leaves two spaces.
  EXPECT_TRUE(contains(summary(r, Language::En), "Title [2J ]0;pwned  end"));
}

TEST(TerminalSummary, PartialReportCardAboveTheScore) {
  auto r = test::httpErrorResult();
  std::string s = summary(r, Language::En);
  // The card appears only for a result whose fetched document was not the site's own, and it must
  // precede the score.
  auto card = s.find("Partial report — what reached us is not the site document");
  ASSERT_NE(card, std::string::npos) << s;
  EXPECT_LT(card, s.find("Overall score:"));
  EXPECT_TRUE(contains(s, "[HTTP error from the server]"));
  EXPECT_TRUE(contains(s, "The site responded, but the document that arrived cannot be audited."));
  EXPECT_TRUE(contains(s, "Status code: 503 Service Unavailable"));
  EXPECT_TRUE(contains(s, "retry-after: 120"));
  // A clean result gets no partial card.
  EXPECT_FALSE(contains(summary(test::cleanResult(), Language::En), "Partial report"));
  std::string ar = summary(r, Language::Ar);
  EXPECT_TRUE(contains(ar, "تقريرٌ جزئي — ما وصلنا ليس مستند الموقع"));
  EXPECT_TRUE(contains(ar, "رمز الاستجابة: 503 Service Unavailable"));
}

// --- The crawl line ------------------------------------------------------------------------

engine::CrawlFacts crawled() {
  // Starts from not-performed facts, marks the crawl attempted and clears the skip reason, so the
  // line shows figures instead.
  engine::CrawlFacts c = engine::crawlNotPerformed();
  c.attempted = true;
  c.skipReason.reset();
  c.pagesVisited = 12;
  c.maxPages = 50;
  c.linksChecked = 45;
  c.requestsSent = 60;
  return c;
}

TEST(TerminalSummaryCrawl, FromTheRunsCrawlFacts) {
  auto r = test::cleanResult();
  auto facts = crawled();
  EXPECT_EQ(lineWith(summary(r, Language::En, &facts), "Crawl:"),
            "Crawl: pages visited 12/50 · links checked 45 · requests 60");
  // A stop reason is appended after the counters, in the summary's language.
  facts.stoppedEarly = LocalizedText{"بلغ الزحف سقفه", "The crawl reached its disclosed cap"};
  EXPECT_TRUE(contains(lineWith(summary(r, Language::En, &facts), "Crawl:"),
                       "— stopped early: The crawl reached its disclosed cap"));
  EXPECT_TRUE(contains(lineWith(summary(r, Language::Ar, &facts), "الزحف:"), "بلغ الزحف سقفه"));

  // Facts for a skipped crawl print "not performed" followed by the reason.
  auto skipped = engine::crawlNotPerformed(
      LocalizedText{"لم يُزحف الموقع النموذجي", "The sample site was not crawled"});
  EXPECT_EQ(lineWith(summary(r, Language::En, &skipped), "Crawl:"),
            "Crawl: not performed — The sample site was not crawled");
  EXPECT_TRUE(
      contains(lineWith(summary(r, Language::Ar, &skipped), "الزحف:"), "لم يُزحف الموقع النموذجي"));
}

TEST(TerminalSummaryCrawl, FromTheResultWhenTheRunGaveNoFacts) {
  auto coverage =
      test::makeFinding("crawl", "crawl-dead-internal-link", Status::Pass, Severity::Medium);
  // With no run facts, the coverage evidence of "crawl-dead-internal-link" supplies the crawl line
  // text.
  coverage.evidence.push_back({{"تغطية الزحف", "Crawl coverage"},
                               "3 pages visited · cap 50 · depth 1",
                               "crawl-dead-internal-link.coverage"});
  auto r = test::assemble("example.com", {coverage});
  EXPECT_TRUE(
      contains(lineWith(summary(r, Language::En), "Crawl:"), "3 pages visited · cap 50 · depth 1"));

  auto skipped =
      test::makeFinding("crawl", "crawl-dead-internal-link", Status::Unavailable, Severity::Medium);
  // An unavailable metric's reason becomes the "not performed" explanation.
  skipped.metrics.push_back(
      engine::unavailableMetric("measure", {"روابط ميتة", "Dead links"},
                                {"لم يُنفَّذ زحف", "No crawl was performed in this run"}));
  r = test::assemble("example.com", {skipped});
  EXPECT_TRUE(contains(lineWith(summary(r, Language::En), "Crawl:"),
                       "not performed — No crawl was performed in this run"));

  // With neither facts nor such a finding, a fixed fallback sentence is shown.
  EXPECT_TRUE(contains(lineWith(summary(test::cleanResult(), Language::En), "Crawl:"),
                       "no crawl figures in this result"));
}

// --- The source card of an unreachable site --------------------------------------------------

engine::SourceState blockedSource() {
  engine::SourceState s;
  s.verdict = engine::Verdict::Blocked;
  s.status = 403;
  s.documentAnalyzed = false;
  s.evidence.status = 403;
  s.evidence.statusText = "Forbidden";
  s.evidence.contentType = "text/html";
  s.evidence.signature = "header:cf-mitigated";
  s.evidence.finalUrl = "https://example.com/";
  // The header value carries an ESC, which the card must render as a space.
  s.evidence.headers = {{"cf-mitigated", "challenge"}, {"server", "cloud\x1b[31mflare"}};
  return s;
}

TEST(UnreachableCard, EnglishCardInOrder) {
  std::string card = renderUnreachableCard(blockedSource(), {}, {Language::En, false});
  std::vector<std::string> order = {
      "Could not reach the site",
      "[Intercepted by a protection layer]",
      "What answered us was not the site but a protection layer in front of it",
      "The site responded, but the document that arrived cannot be audited.",
      "Status code: 403 Forbidden",
      "Content type: text/html",
      "Interception signature: header:cf-mitigated",
      "Final URL: https://example.com/",
      "cf-mitigated: challenge",
      "server: cloud [31mflare",
  };
  // Each search starts where the previous part was found, which enforces the order. `last` is not
  // advanced past the match, so two parts may share a position.
  std::size_t last = 0;
  for (const auto& part : order) {
    auto at = card.find(part, last);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part << "\n" << card;
    last = at;
  }
  EXPECT_FALSE(contains(card, "\x1b"));
}

TEST(UnreachableCard, ArabicCard) {
  std::string card = renderUnreachableCard(blockedSource(), {}, {Language::Ar, false});
  for (const char* part :
       {"تعذّر الوصول إلى الموقع", "[اعتراضٌ من طبقة حماية]", "الذي أجابنا ليس الموقع بل طبقة حمايةٍ",
        "الموقع استجاب، لكن المستند الذي وصل لا يمكن تدقيقه.", "رمز الاستجابة: 403 Forbidden",
        "بصمة الاعتراض: header:cf-mitigated", "الرابط النهائي: https://example.com/"}) {
    EXPECT_TRUE(contains(card, part)) << part << "\n" << card;
  }
  EXPECT_FALSE(contains(card, "Could not reach the site"));
}

TEST(UnreachableCard, NoAnswerIsNotCalledAResponseAndProbeErrorsAreListed) {
  engine::SourceState s;
  s.verdict = engine::Verdict::TransportFailure;
  s.documentAnalyzed = false;
  std::vector<records::ProbeError> errors = {
      {"dns", "resolve", "no address for example.invalid", true, std::nullopt}};
  std::string card = renderUnreachableCard(s, errors, {Language::En, false});
  EXPECT_TRUE(contains(card, "[Could not complete the request]"));
  EXPECT_TRUE(contains(card, "The site did not answer the probe"));
  EXPECT_FALSE(contains(card, "The site responded")) << card;
  EXPECT_TRUE(contains(card, "[fatal] dns (resolve): no address for example.invalid"));

  // A redirect that was never followed did get an answer: the note stands.
  s.status = 301;
  s.evidence.status = 301;
  EXPECT_TRUE(contains(renderUnreachableCard(s, {}, {Language::En, false}), "The site responded"));
}

TEST(TerminalWidth, CountsColumnsNotBytes) {
  EXPECT_EQ(terminalWidth("abc"), 3u);
  // Eight code points, two of them combining vowels, give 6 columns.
  EXPECT_EQ(terminalWidth("لم تُقَس"), 6u);   // two combining vowels take no column
  EXPECT_EQ(terminalWidth("\u200Fx"), 1u);  // a direction mark takes none
  // Each of these wide characters takes two columns.
  EXPECT_EQ(terminalWidth("日本"), 4u);
}

}  // namespace
}  // namespace qaymora::report
