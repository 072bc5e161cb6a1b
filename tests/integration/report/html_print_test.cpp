// The HTML report opened in a real browser and printed to PDF, in both languages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <sstream>

#include "common/text.hpp"
#include "engine/fix_library.hpp"
#include "engine/standards.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "report/labels.hpp"
#include "report/report.hpp"
#include "support/process.hpp"

namespace qaymora::report {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/lib/chromium/chromium";

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/qaymora-print-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Prints the page with headless Chromium; `text` receives the PDF's text as poppler extracts it.
void printAndExtract(const std::string& html, const TempDir& dir, const std::string& name,
                     std::string& text, bool raw = false) {
  const fs::path page = dir.path() / (name + ".html");
  const fs::path pdf = dir.path() / (name + ".pdf");
  std::ofstream(page) << html;
  const fs::path profile = dir.path() / (name + "-profile");
  auto run = test::runProcess({"/usr/bin/timeout", "120", kChromium, "--headless", "--no-sandbox",
                               "--disable-gpu", "--disable-background-networking",
                               "--disable-component-update", "--disable-sync", "--no-first-run",
                               "--user-data-dir=" + profile.string(), "--no-pdf-header-footer",
                               "--print-to-pdf=" + pdf.string(), "file://" + page.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = readFile(pdf);
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u) << name << ": no PDF written";
  auto info = test::runProcess({"/usr/bin/pdfinfo", pdf.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  auto pages = info.out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.out;
  EXPECT_GE(std::stoi(info.out.substr(pages + 6)), 2) << info.out;
  // -raw keeps the content stream's order, without joining a word hyphenated at a line's end.
  std::vector<std::string> argv = {"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"};
  if (raw) argv.insert(argv.begin() + 1, "-raw");
  auto extracted = test::runProcess(argv);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  text = extracted.out;
}

// White space and direction controls removed, compatibility forms folded: what is left of a text
// once the PDF's line breaks and extraction marks no longer matter.
std::string comparable(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString::fromUTF8(text), status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string utf8;
  folded.toUTF8String(utf8);
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t at = i;
    const char32_t c = nextCodePoint(utf8, i);
    const bool control =
        c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (!control && !u_isUWhiteSpace(static_cast<UChar32>(c))) out.append(utf8, at, i - at);
  }
  return out;
}

// Every fix of the library, each in an issue finding, as a long report really holds them.
engine::AuditResult everyFix() {
  std::vector<engine::Finding> findings;
  for (const auto& entry : engine::fixLibrary()) {
    const engine::RuleSpec* rule = engine::findRule(entry.ruleId);
    EXPECT_NE(rule, nullptr) << entry.ruleId;
    if (!rule) continue;
    auto f = test::makeFinding(std::string(rule->pillar), std::string(entry.ruleId),
                               engine::Status::Issue, engine::Severity::Medium);
    f.evidence.push_back({{"الترويسة", "Header"}, "(غير مرسلة | not sent)", f.ruleId + ".header"});
    f.fix =
        engine::FixSnippet{entry.snippet, std::string(entry.lang), std::string(engine::kFixSource)};
    findings.push_back(std::move(f));
  }
  // And one line that is a single token far wider than the page.
  auto longToken =
      test::makeFinding("security", "sec-long-line", engine::Status::Issue, engine::Severity::Low);
  longToken.fix = test::makeFix("html", "<script src=\"/app.js\" integrity=\"sha384-" +
                                            std::string(400, 'A') + "\"></script>");
  findings.push_back(std::move(longToken));
  return test::assemble("example.com", findings, test::analyzableSource("https://example.com/"));
}

// On paper nothing scrolls: a fix line longer than the page wraps, so every line of every snippet
// reaches the PDF whole. Lines holding Arabic are left out of the comparison: poppler does not
// give their letters back in order (lam-alef ligatures, reordered runs); they wrap by the same
// rule and were looked at in the rendered page.
TEST(HtmlPrint, EveryFixLinePrintsWhole) {
  ASSERT_TRUE(fs::exists(kChromium)) << "chromium is installed by scripts/setup.sh";
  engine::loadStandards();
  TempDir dir;
  const auto result = everyFix();
  for (Language lang : {Language::En, Language::Ar}) {
    const std::string name = lang == Language::En ? "fixes-en" : "fixes-ar";
    std::string text;
    printAndExtract(renderHtml(result, lang), dir, name, text, true);
    const std::string printed = comparable(text);
    std::size_t checked = 0;
    for (const auto* p : pillarsInOrder(result)) {
      for (const auto& f : p->findings) {
        std::istringstream lines(pick(f.fix->snippet, lang));
        for (std::string line; std::getline(lines, line);) {
          if (isBlank(line) || containsArabicBlock(line)) continue;
          ++checked;
          EXPECT_NE(printed.find(comparable(line)), std::string::npos)
              << name << " " << f.ruleId << ": " << line;
        }
      }
    }
    EXPECT_GT(checked, 100u) << name;
  }
}

TEST(HtmlPrint, BothLanguagesPrintToPdf) {
  ASSERT_TRUE(fs::exists(kChromium)) << "chromium is installed by scripts/setup.sh";
  TempDir dir;
  const auto result = test::sampleResult();

  std::string en, ar;
  printAndExtract(renderHtml(result, Language::En), dir, "en", en);
  EXPECT_NE(en.find("Executive summary"), std::string::npos) << en;
  EXPECT_NE(en.find("example.com"), std::string::npos);
  EXPECT_NE(en.find("Title of sec-csp-missing"), std::string::npos);
  // The print rules hide the top bar.
  EXPECT_EQ(en.find("Save as PDF via your browser print"), std::string::npos);

  printAndExtract(renderHtml(result, Language::Ar), dir, "ar", ar);
  EXPECT_NE(ar.find("example.com"), std::string::npos) << ar;
  EXPECT_NE(ar.find("sec-csp-missing"), std::string::npos);
  EXPECT_EQ(ar.find("Ctrl+P"), std::string::npos);
}

}  // namespace
}  // namespace qaymora::report
