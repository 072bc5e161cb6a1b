#include <gtest/gtest.h>

#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Status;
using test::evidenceValue;
using test::expectedValue;
using test::findingOf;
using test::metricOf;
using test::RuleContext;
using test::unavailableReason;

// The probe rules read every timing phase, so every page here was timed end to end.
RuleContext analysedPage(const std::string& html, std::string_view url = test::kPageUrl) {
  RuleContext r = test::analysedContext(html, url);
  test::timeEveryPhase(r.probe);
  return r;
}

std::vector<engine::Finding> run(const std::string& html) {
  return evaluateSpeed(analysedPage(html).context());
}

std::string page(const std::string& head, const std::string& body) {
  return "<!doctype html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

std::string images(int n, const std::string& attributes = "") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "<img src=\"/i" + std::to_string(i) + ".webp\" alt=\"\" " + attributes + ">";
  }
  return out;
}

TEST(Speed, EmitsItsRulesInOrderOnEveryContext) {
  for (auto document : test::kDocumentKinds) {
    for (auto crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      RuleContext r = test::contextFor(document, crawl, page("", images(6)));
      auto findings = evaluateSpeed(r.context());
      EXPECT_EQ(test::ruleIds(findings), test::catalogueIds("speed"));
    }
  }
}

struct TtfbCase {
  const char* name;
  const char* scheme;
  std::optional<std::int64_t> dns, connect, tls, wait;
  Status status;
  std::optional<double> total;
  const char* band;    // "Observed band", or nullptr when absent
  const char* reason;  // the start of the unavailable reason
};

TEST(Speed, TimeToFirstByte) {
  const TtfbCase cases[] = {
      {"http without handshake", "http", 20, 30, std::nullopt, 700, Status::Pass, 750, nullptr,
       nullptr},
      {"exactly good", "https", 100, 100, 100, 500, Status::Pass, 800, nullptr, nullptr},
      {"one above good", "https", 100, 100, 100, 501, Status::Issue, 801,
       "يحتاج تحسيناً | needs improvement", nullptr},
      {"exactly poor", "https", 100, 100, 100, 1500, Status::Issue, 1800,
       "يحتاج تحسيناً | needs improvement", nullptr},
      {"one above poor", "https", 100, 100, 100, 1501, Status::Issue, 1801, "سيّئ | poor", nullptr},
      {"no request phase", "https", 10, 10, 10, std::nullopt, Status::Unavailable, std::nullopt,
       nullptr, "The request phase did not complete"},
      {"no DNS phase", "https", std::nullopt, 10, 10, 100, Status::Unavailable, std::nullopt,
       nullptr, "The diagnostic phases (DNS or connect) did not complete"},
      {"no connect phase", "http", 10, std::nullopt, std::nullopt, 100, Status::Unavailable,
       std::nullopt, nullptr, "The diagnostic phases (DNS or connect) did not complete"},
      {"https without handshake", "https", 10, 10, std::nullopt, 100, Status::Unavailable,
       std::nullopt, nullptr, "The connection is https but the TLS handshake was not measured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scenario = analysedPage(page("", ""));
    scenario.probe.tls.scheme = c.scheme;
    scenario.probe.timing.dnsMs = c.dns;
    scenario.probe.timing.connectMs = c.connect;
    scenario.probe.timing.tlsHandshakeMs = c.tls;
    scenario.probe.timing.ttfbMs = c.wait;
    auto findings = evaluateSpeed(scenario.context());
    const auto& f = findingOf(findings, "spd-ttfb-slow");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.severity, engine::Severity::Medium);
    EXPECT_EQ(f.standardRef, "Google Core Web Vitals · ttfb");
    if (c.reason) {
      EXPECT_EQ(unavailableReason(f).en.rfind(c.reason, 0), 0u) << unavailableReason(f).en;
      continue;
    }
    ASSERT_EQ(f.metrics.size(), 2u);
    EXPECT_EQ(f.metrics[0].provenance, engine::Provenance::Estimated);
    EXPECT_EQ(f.metrics[0].label.en, "Time to first byte");
    EXPECT_EQ(f.metrics[0].value, c.total);
    EXPECT_EQ(f.metrics[0].unit, "ms");
    EXPECT_EQ(f.metrics[1].label.en, "Of which server wait");
    EXPECT_EQ(f.metrics[1].provenance, engine::Provenance::Measured);
    EXPECT_EQ(f.metrics[1].value, static_cast<double>(*c.wait));
    EXPECT_EQ(evidenceValue(f, "observedBand"), expectedValue(c.band));
    EXPECT_EQ(f.evidence.back().label.en, "Published thresholds");
    EXPECT_EQ(f.evidence.back().value, "good ≤ 800 ms · poor > 1800 ms · p75");
    EXPECT_EQ(f.fix.has_value(), c.status == Status::Issue);
  }
}

TEST(Speed, TtfbFormulaNamesEveryPhase) {
  auto scenario = analysedPage(page("", ""), "http://example.com/");
  scenario.probe.timing.dnsMs = 20;
  scenario.probe.timing.connectMs = 30;
  scenario.probe.timing.tlsHandshakeMs.reset();
  scenario.probe.timing.ttfbMs = 700;
  auto f = findingOf(evaluateSpeed(scenario.context()), "spd-ttfb-slow");
  ASSERT_TRUE(f.metrics[0].formula);
  const auto& formula = *f.metrics[0].formula;
  EXPECT_EQ(formula.en.rfind(
                "DNS 20 + connect 30 + TLS handshake 0 + request to first byte 700 = 750 ms. All "
                "four phases are measured, but on two different connections (diagnostic and "
                "actual), so the sum is a composition rather than a single-timeline "
                "measurement. ",
                0),
            0u);
  EXPECT_NE(formula.en.find("service-worker startup"), std::string::npos);
  EXPECT_EQ(formula.ar.rfind("\u200FDNS 20 + اتصال 30 + مصافحة TLS 0 + طلب حتى أول بايت 700 = "
                             "750 مللي ثانية.",
                             0),
            0u);
}

TEST(Speed, PageWeight) {
  struct Case {
    std::optional<std::int64_t> bytes;
    Status status;
    std::optional<double> kb;
    const char* size;
  } cases[] = {
      {204800, Status::Pass, 200, nullptr},
      {204801, Status::Issue, 200, "200 kB"},
      {300000, Status::Issue, 293, "293 kB"},
      {1536, Status::Pass, 1.5, nullptr},
      {0, Status::Pass, 0, nullptr},
      {std::nullopt, Status::Unavailable, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes ? *c.bytes : -1);
    auto scenario = analysedPage(page("", ""));
    scenario.probe.timing.bodyBytes = c.bytes;
    const auto f = findingOf(evaluateSpeed(scenario.context()), "spd-page-heavy");
    EXPECT_EQ(f.status, c.status);
    EXPECT_FALSE(f.standardRef);
    if (c.status == Status::Unavailable) {
      EXPECT_EQ(unavailableReason(f).en, "The received body size was not measured");
      continue;
    }
    ASSERT_EQ(f.metrics.size(), 1u);
    EXPECT_EQ(f.metrics[0].label.en, "Document body size");
    EXPECT_EQ(f.metrics[0].value, c.kb);
    EXPECT_EQ(f.metrics[0].unit, "kB");
    EXPECT_EQ(evidenceValue(f, "documentSize"), expectedValue(c.size));
    EXPECT_EQ(f.evidence.back().label.en, "Declared limit (tarnix policy)");
    EXPECT_EQ(f.evidence.back().value, "200 kB");
  }
}

TEST(Speed, NoResponseLeavesTheProbeRulesUnavailable) {
  RuleContext down = test::noResponseContext();
  auto findings = evaluateSpeed(down.context());
  for (const char* id : {"spd-ttfb-slow", "spd-page-heavy"}) {
    EXPECT_EQ(unavailableReason(findingOf(findings, id)).en,
              "No HTTP response reached us, so there are no timings and no body to measure");
  }
  EXPECT_EQ(findingOf(findings, "spd-ttfb-slow").standardRef, "Google Core Web Vitals · ttfb");
}

TEST(Speed, DocumentNotParsedLeavesTheMarkupRulesUnavailable) {
  RuleContext error = test::notAnalysedContext();
  test::timeEveryPhase(error.probe);
  auto findings = evaluateSpeed(error.context());
  // The response arrived, so its timings and size are still judged.
  EXPECT_EQ(findingOf(findings, "spd-ttfb-slow").status, Status::Pass);
  EXPECT_EQ(findingOf(findings, "spd-page-heavy").status, Status::Pass);
  for (const char* id :
       {"spd-images-legacy-format", "spd-images-no-dimensions", "spd-no-lazy-loading",
        "spd-render-blocking-css", "spd-render-blocking-js"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(unavailableReason(findingOf(findings, id)).en,
              "The document could not be parsed: No HTML text reached the analyzer from the "
              "probe — there is nothing to parse");
  }
  EXPECT_EQ(findingOf(findings, "spd-images-no-dimensions").standardRef,
            "Google Core Web Vitals · cls");
}

TEST(Speed, ImageFormats) {
  struct Case {
    const char* name;
    std::string body;
    Status status;
    double legacy, modern;
    const char* label;
    const char* value;
  } cases[] = {
      {"no images", "", Status::Pass, 0, 0, "Image formats",
       "(لا صورة بصيغة قديمة | no legacy-format image)"},
      {"picture with a webp source and a jpeg fallback",
       "<picture><source srcset=\"/a.webp\" type=\"image/webp\"><img src=\"/a.JPG\" "
       "alt=\"\"></picture>",
       Status::Pass, 1, 1, "Both formats present", "1 modern · 1 legacy fallback"},
      {"legacy only", "<img src=\"/a.jpeg?v=2\" alt=\"\"><img src=\"/b.png#x\" alt=\"\">",
       Status::Issue, 2, 0, "No modern format at all", "2 legacy · 0 modern"},
      {"unknown extensions are neither", "<img src=\"/a.svg\" alt=\"\"><img src=\"/b\" alt=\"\">",
       Status::Pass, 0, 0, "Image formats", "(لا صورة بصيغة قديمة | no legacy-format image)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = findingOf(run(page("", c.body)), "spd-images-legacy-format");
    EXPECT_EQ(f.status, c.status);
    ASSERT_EQ(f.metrics.size(), 2u);
    EXPECT_EQ(f.metrics[0].label.en, "Legacy-format images");
    EXPECT_EQ(f.metrics[0].value, c.legacy);
    EXPECT_EQ(f.metrics[1].label.en, "Modern-format images");
    EXPECT_EQ(f.metrics[1].value, c.modern);
    ASSERT_EQ(f.evidence.size(), 1u);
    EXPECT_EQ(f.evidence[0].label.en, c.label);
    EXPECT_EQ(f.evidence[0].value, c.value);
  }
}

TEST(Speed, ImageDimensions) {
  auto none = findingOf(run(page("", "")), "spd-images-no-dimensions");
  EXPECT_EQ(none.status, Status::Unavailable);
  EXPECT_EQ(none.standardRef, "Google Core Web Vitals · cls");
  EXPECT_EQ(unavailableReason(none).en,
            "The document has no images, so the rule does not apply — ruling \"pass\" would imply "
            "we examined images");

  auto sized =
      findingOf(run(page("", images(2, "width=\"10\" height=\"10\""))), "spd-images-no-dimensions");
  EXPECT_EQ(sized.status, Status::Pass);
  EXPECT_EQ(sized.standardRef, "Google Core Web Vitals · cls");
  EXPECT_EQ(evidenceValue(sized, "subject"),
            "كل الصور الـ2 تحمل أبعاداً | all 2 images carry dimensions");
  EXPECT_EQ(metricOf(sized, "measure")->value, 0);

  auto missing =
      findingOf(run(page("",
                         "<img src=\"/a.jpg\" width=\"10\"><img srcset=\"/b.jpg 2x\" height=\" \" "
                         "width=\"3\"><img src=\"/c.jpg\" width=\"1\" height=\"1\">")),
                "spd-images-no-dimensions");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(metricOf(missing, "measure")->value, 2);
  EXPECT_EQ(metricOf(missing, "totalImages")->value, 3);
  EXPECT_EQ(evidenceValue(missing, "sampleImages"), "/a.jpg , /b.jpg 2x");
  ASSERT_TRUE(missing.fix);
}

TEST(Speed, LazyLoadingNeedsFiveImages) {
  auto four = findingOf(run(page("", images(4))), "spd-no-lazy-loading");
  EXPECT_EQ(four.status, Status::Unavailable);
  EXPECT_EQ(unavailableReason(four).en,
            "The image count (4) is below the declared floor (5), so the rule does not apply — "
            "giving a lone hero image lazy loading would delay LCP");

  auto five = findingOf(run(page("", images(5))), "spd-no-lazy-loading");
  EXPECT_EQ(five.status, Status::Issue);
  EXPECT_EQ(evidenceValue(five, "noImageLazyLoaded"), "0 / 5");
  EXPECT_EQ(metricOf(five, "measure")->value, 0);
  EXPECT_EQ(metricOf(five, "totalImages")->value, 5);

  auto some =
      findingOf(run(page("", images(4) + images(2, "loading=\" LAZY \""))), "spd-no-lazy-loading");
  EXPECT_EQ(some.status, Status::Pass);
  EXPECT_EQ(evidenceValue(some, "subject"), "2 / 6 صور تُحمَّل كسولاً | images lazy-loaded");
}

TEST(Speed, RenderBlockingStylesheets) {
  auto sheet = [](const std::string& href, const std::string& extra = "") {
    return "<link rel=\"stylesheet\" href=\"" + href + "\"" + extra + ">";
  };
  auto two = findingOf(
      run(page(sheet("/a.css") + sheet("/b.css") + sheet("/print.css", " media=\"all\""), "")),
      "spd-render-blocking-css");
  EXPECT_EQ(two.status, Status::Pass);
  EXPECT_EQ(metricOf(two, "measure")->value, 2);
  ASSERT_EQ(two.evidence.size(), 1u);
  EXPECT_EQ(two.evidence[0].label.en, "Declared limit (tarnix policy)");
  EXPECT_EQ(two.evidence[0].value, "≤ 2");

  auto three =
      findingOf(run(page(sheet("/a.css") + sheet("/b.css") + sheet("/c.css"), sheet("/late.css"))),
                "spd-render-blocking-css");
  EXPECT_EQ(three.status, Status::Issue);
  EXPECT_EQ(metricOf(three, "measure")->value, 3);
  EXPECT_EQ(test::evidenceLabels(three),
            (std::vector<std::string>{"Sample of sheets", "Declared limit (tarnix policy)"}));
  EXPECT_EQ(evidenceValue(three, "sampleSheets"), "/a.css , /b.css , /c.css");
}

TEST(Speed, RenderBlockingScripts) {
  auto clean = findingOf(run(page("<script type=\"module\" src=\"/m.js\"></script><script "
                                  "defer src=\"/d.js\"></script>",
                                  "<script src=\"/late.js\"></script>")),
                         "spd-render-blocking-js");
  EXPECT_EQ(clean.status, Status::Pass);
  EXPECT_EQ(evidenceValue(clean, "subject"),
            "(لا سكربت يحجب التحليل | no parsing-blocking script)");
  EXPECT_EQ(metricOf(clean, "measure")->value, 0);
  EXPECT_EQ(metricOf(clean, "totalScripts")->value, 3);

  auto blocking = findingOf(
      run(page("<script async src=\"/a.js\"></script><script src=\"/b.js\"></script>", "")),
      "spd-render-blocking-js");
  EXPECT_EQ(blocking.status, Status::Issue);
  EXPECT_EQ(metricOf(blocking, "measure")->value, 1);
  // The sample lists the first external scripts of the document, blocking or not.
  EXPECT_EQ(evidenceValue(blocking, "sampleSources"), "/a.js , /b.js");
  ASSERT_TRUE(blocking.fix);
  EXPECT_EQ(blocking.fix->lang, "html");
}

TEST(Speed, PolicyReasonsCloseTheDescriptions) {
  auto findings = run(page("", ""));
  for (const auto& f : findings) {
    SCOPED_TRACE(f.ruleId);
    EXPECT_EQ(f.description.en.substr(f.description.en.size() - 2), ").");
    EXPECT_EQ(f.description.ar.substr(f.description.ar.size() - 2), ").");
    EXPECT_NE(f.description.en.find(". ("), std::string::npos);
  }
  EXPECT_NE(findingOf(findings, "spd-ttfb-slow")
                .description.en.find("(the only Google metric genuinely measured here, and the "
                                     "server component of LCP)."),
            std::string::npos);
}

}  // namespace
}  // namespace qaymora::rules
