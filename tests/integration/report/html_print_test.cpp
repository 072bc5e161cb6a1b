// The HTML report opened in a real browser and printed to PDF, in both languages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/audit_fixtures.hpp"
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
                     std::string& text) {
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
  auto extracted = test::runProcess({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  text = extracted.out;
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
