// An Arabic page in windows-1256 served by a real nginx, once with the charset in its
// Content-Type and once with none: both audit with the title, headings and word count Debian's
// chromium read from the same bytes (tests/fixtures/encodings/truth.json).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/text.hpp"
#include "engine/page_facts.hpp"
#include "engine/pipeline.hpp"
#include "engine/standards.hpp"
#include "support/nginx_server.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::engine {
namespace {

// QAYMORA_SOURCE_DIR makes the fixture path absolute, so the test does not depend on the working
// directory it runs from.
const std::filesystem::path kEncodedPages =
    std::filesystem::path(QAYMORA_SOURCE_DIR) / "tests" / "fixtures" / "encodings";

std::string encodedPageBytes(const std::string& file) {
  // Binary mode keeps the bytes unchanged. If the file cannot be opened, nothing is copied and the
  // result is an empty string, not an exception.
  std::ifstream in(kEncodedPages / file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Searches every pillar in order and returns the first finding with that id. A missing rule
// throws, so the test fails with the id named.
const Finding& findingWithId(const AuditResult& result, const std::string& id) {
  for (const auto& pillar : result.pillars) {
    for (const auto& f : pillar.findings) {
      if (f.id == id) return f;
    }
  }
  throw std::logic_error("no finding " + id);
}

// Gives nullopt when the finding has no evidence item of that name, otherwise a copy of its value.
std::optional<std::string> evidenceNamed(const Finding& f, std::string_view name) {
  const engine::EvidenceItem* item = engine::findEvidence(f, name);
  if (!item) return std::nullopt;
  return item->value;
}

TEST(EncodedPageAudit, Windows1256WithAndWithoutDeclaredCharset) {
  // The test is skipped rather than failed on machines without nginx, since the charset must come
  // from a real server's headers.
  if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  // The rule standards are loaded before the in-process probe and the audit that use them.
  loadStandards();
  const nlohmann::json truth = nlohmann::json::parse(encodedPageBytes("truth.json"));
  test::TempDir dir("qaymora-encoded-page");
  const auto www = dir.path() / "www";
  const std::string bytes = encodedPageBytes("windows-1256-header.html");
  // The same bytes are served under two paths, so the Content-Type header is the only difference
  // between the cases.
  test::writeFile(www / "declared" / "index.html", bytes);
  test::writeFile(www / "undeclared" / "index.html", bytes);
  // An empty types block turns off the extension-based type mapping, so default_type decides the
  // whole Content-Type: with a charset under /declared/ and without one under /undeclared/.
  test::NginxServer server(www, {test::NginxSite{false, {}, {}, R"(
    location /declared/ { types { } default_type "text/html; charset=windows-1256"; }
    location /undeclared/ { types { } default_type "text/html"; }
  )"}});

  // path is the folder on the server and truthOf is the key in truth.json. evidence is the
  // expected documentEncoding text, which names where the charset came from.
  const struct {
    const char* path;
    const char* truthOf;
    const char* evidence;
  } cases[] = {
      {"/declared/", "windows-1256-header",
       "windows-1256 · (من ترويسة Content-Type | from the Content-Type header)"},
      {"/undeclared/", "windows-1256-undeclared",
       "windows-1256 · (مكتشَف من البايتات بلا تصريح | detected from the bytes, undeclared)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const nlohmann::json& t = truth.at(c.truthOf);
    const std::string url = server.url(0, c.path);

    // The probe must both fetch the HTML and decide an encoding, and that encoding's name must
    // equal the characterSet the browser reported.
    records::ProbeRecord probe = probeInProcess(url, false);
    ASSERT_TRUE(probe.html && probe.encoding);
    EXPECT_EQ(probe.encoding->name, t["characterSet"].get<std::string>());
    PageFactsOptions options;
    options.pageUrl = url;
    // The year is fixed so the extracted facts do not depend on the clock.
    options.currentYear = 2026;
    DomFacts dom = extractPageFacts(probe.html, options);
    ASSERT_TRUE(dom.ok);
    EXPECT_EQ(dom.head.title, t["title"].get<std::string>());
    std::vector<int> levels;
    // The expected heading levels in document order, for example h1 then h2 gives {1, 2}.
    for (const auto& h : t["headings"])
      levels.push_back(h["level"].get<int>());
    EXPECT_EQ(dom.structure.headingSequence, levels);
    EXPECT_EQ(dom.text.wordCount, t["wordCount"].get<std::int64_t>());

    AuditRunOptions run;
    // One page keeps the crawl to the served page, so the metrics below come from these bytes
    // only.
    run.crawlMaxPages = 1;
    AuditOutcome outcome = runAudit(url, run);
    ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
    const Finding& thin = findingWithId(*outcome.result, "content-thin");
    ASSERT_FALSE(thin.metrics.empty());
    // The first metric of content-thin is the word count, and it must match the browser's count of
    // the decoded text.
    EXPECT_EQ(thin.metrics[0].value, t["wordCount"].get<double>());
    const Finding& title = findingWithId(*outcome.result, "seo-title-length");
    ASSERT_FALSE(title.metrics.empty());
    // The title length is counted in code points of the decoded UTF-8 title, not in the source
    // bytes.
    EXPECT_EQ(title.metrics[0].value,
              static_cast<double>(codePointCount(t["title"].get<std::string>())));
    EXPECT_EQ(evidenceNamed(thin, "documentEncoding"), c.evidence);
    // In both cases documentEncoding is present and encodingNote must be absent.
    EXPECT_FALSE(evidenceNamed(thin, "encodingNote"));
    const Finding& h1 = findingWithId(*outcome.result, "seo-h1-missing");
    // The main heading must read as the first heading in truth.json, which shows the heading text
    // was decoded as well.
    EXPECT_EQ(evidenceNamed(h1, "mainHeadingText"), t["headings"][0]["text"].get<std::string>());
  }
}

// A crawled page is read in its own encoding too: an undeclared windows-1256 page that says the
// page was not found counts as a soft 404.
TEST(EncodedPageAudit, CrawledPagesAreReadInTheirEncoding) {
  if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  loadStandards();
  test::TempDir dir("qaymora-encoded-crawl");
  const auto www = dir.path() / "www";
  // The home page is UTF-8 and declares it. Its one link takes the crawl to /old.html.
  test::writeFile(
      www / "index.html",
      "<!DOCTYPE html><html lang=\"ar\"><head><meta charset=\"utf-8\"><title>الرئيسية"
      "</title></head><body><h1>الرئيسية</h1><a href=\"/old.html\">قديم</a></body></html>");
  // "الصفحة المطلوبة غير موجودة" and a few lines more in windows-1256, with no declaration.
  test::writeFile(
      www / "old.html",
      "<!DOCTYPE html><html><head><title>404</title></head><body>"
      "<h1>\xC7\xE1\xD5\xDD\xCD\xC9 \xC7\xE1\xE3\xD8\xE1\xE6\xC8\xC9 \xDB\xED\xD1 \xE3\xE6"
      "\xCC\xE6\xCF\xC9</h1><p>\xDA\xD0\xD1\xC7\xA1 \xE1\xE3 \xE4\xCC\xCF \xC7\xE1\xD5\xDD"
      "\xCD\xC9 \xC7\xE1\xCA\xED \xCA\xC8\xCD\xCB \xDA\xE4\xE5\xC7 \xDD\xED \xE3\xE6\xDE"
      "\xDA \xC7\xE1\xE6\xD2\xC7\xD1\xC9. \xED\xE3\xDF\xE4\xDF \xC7\xE1\xDA\xE6\xCF\xC9 "
      "\xC5\xE1\xEC \xC7\xE1\xD5\xDD\xCD\xC9 \xC7\xE1\xD1\xC6\xED\xD3\xED\xC9 \xC3\xE6 \xC7"
      "\xE1\xC8\xCD\xCB \xDA\xE4 \xC7\xE1\xCE\xC8\xD1 \xDD\xED \xC7\xE1\xC3\xD1\xD4\xED\xDD"
      ".</p>"
      "</body></html>");
  // No extra location rules, so nothing here adds a charset for old.html.
  test::NginxServer server(www, {test::NginxSite{false, {}, {}, ""}});
  AuditRunOptions run;
  // The limit of 5 is above the two pages on the site, so the crawl ends because it runs out of
  // links, not because of the cap.
  run.crawlMaxPages = 5;
  AuditOutcome outcome = runAudit(server.url(0), run);
  ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
  ASSERT_TRUE(outcome.crawl);
  EXPECT_EQ(outcome.crawl->pagesVisited, 2);
  // The page counts as a soft 404 only if its text was decoded in its own encoding before the
  // not-found check ran.
  EXPECT_EQ(outcome.crawl->soft404Pages, 1);
}

}  // namespace
}  // namespace qaymora::engine
