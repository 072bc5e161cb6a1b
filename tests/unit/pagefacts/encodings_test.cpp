// Pages in legacy encodings, declared every way a page declares its encoding, read into page
// facts and compared with what Debian's chromium read from the same bytes (truth.json, recorded
// once by tests/fixtures/encodings/browser-truth.mjs).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/text.hpp"
#include "fixtures.hpp"
#include "net/document_encoding.hpp"

namespace qaymora::engine {
namespace {

// QAYMORA_SOURCE_DIR is a macro set by the build, so the fixtures are found from the source tree
// whatever the working directory.
const std::filesystem::path kEncodingPages =
    std::filesystem::path(QAYMORA_SOURCE_DIR) / "tests" / "fixtures" / "encodings";

std::string readPageBytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exactly as stored; a missing file reads as an empty string, not an
  // error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

nlohmann::json readPagesJson(const std::string& name) {
  return nlohmann::json::parse(readPageBytes(kEncodingPages / name));
}

TEST(PageEncodings, FactsMatchWhatTheBrowserRead) {
  const nlohmann::json cases = readPagesJson("cases.json");
  const nlohmann::json truth = readPagesJson("truth.json");
  // At least 30 cases, so an empty or cut-short cases.json cannot pass with nothing checked.
  ASSERT_GE(cases.size(), 30u);
  for (const auto& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    // A page read differently from the browser on purpose names the case whose facts it has.
    const std::string truthOf = c.value("truthOf", name);
    ASSERT_TRUE(truth.contains(truthOf));
    const nlohmann::json& t = truth[truthOf];
    const std::string bytes = readPageBytes(kEncodingPages / c["file"].get<std::string>());

    net::DecodedDocument doc = net::decodeDocument(bytes, c["contentType"].get<std::string>());
    EXPECT_TRUE(isValidUtf8(doc.text));
    EXPECT_EQ(doc.facts.name, c["encoding"].get<std::string>());
    EXPECT_EQ(doc.facts.source, c["source"].get<std::string>());
    // Only a case that is its own truth must name the browser's character set; a case borrowing
    // another's facts is decoded differently on purpose.
    if (truthOf == name) {
      EXPECT_EQ(doc.facts.name, t["characterSet"].get<std::string>());
    }
    // The mismatch flag must be set exactly when the case's note is mismatch.
    EXPECT_EQ(doc.facts.mismatch, c.value("note", "") == "mismatch");

    DomFacts facts = extractPageFacts(doc.text, testing::options("http://127.0.0.1/"));
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.head.title.value_or("(none)"),
              t["title"].is_null() ? "(none)" : t["title"].get<std::string>());
    EXPECT_EQ(facts.head.lang.value_or("(none)"), t["lang"].get<std::string>());
    std::vector<int> levels;
    std::vector<std::string> h1;
    for (const auto& h : t["headings"]) {
      levels.push_back(h["level"].get<int>());
      if (h["level"] == 1) h1.push_back(h["text"].get<std::string>());
    }
    EXPECT_EQ(facts.structure.headingSequence, levels);
    EXPECT_EQ(facts.structure.h1Texts, h1);
    // value_or(-1) turns a null count into a value no recorded count has, so null fails the
    // comparison.
    EXPECT_EQ(facts.links.total.value_or(-1), t["links"].get<std::int64_t>());
    EXPECT_EQ(facts.images.total.value_or(-1), t["images"].get<std::int64_t>());
    EXPECT_EQ(facts.structure.iframeTotal.value_or(-1), t["iframes"].get<std::int64_t>());
    EXPECT_EQ(facts.text.wordCount.value_or(-1), t["wordCount"].get<std::int64_t>());
  }
}

// The legacy pages say the same as their UTF-8 original: what the encoding changes is only how
// the bytes are written.
TEST(PageEncodings, EveryDeclarationReadsTheSameText) {
  const nlohmann::json cases = readPagesJson("cases.json");
  std::map<std::string, std::string> excerptByText;
  for (const auto& c : cases) {
    const std::string name = c["name"];
    // Cases carrying any note are skipped; only the plain declarations are compared.
    if (c.contains("note")) continue;
    SCOPED_TRACE(name);
    const std::string bytes = readPageBytes(kEncodingPages / c["file"].get<std::string>());
    net::DecodedDocument doc = net::decodeDocument(bytes, c["contentType"].get<std::string>());
    DomFacts facts = extractPageFacts(doc.text, testing::options());
    ASSERT_TRUE(facts.ok && facts.head.lang && facts.text.excerpt);
    // EF BF BD is U+FFFD in UTF-8; finding it would mean a byte the decoder could not map.
    EXPECT_EQ(doc.text.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character";
    // The first page of each language stores its excerpt, and every later page of that language
    // must match it.
    auto [it, added] = excerptByText.emplace(*facts.head.lang, *facts.text.excerpt);
    if (!added) {
      EXPECT_EQ(*facts.text.excerpt, it->second);
    }
  }
  EXPECT_EQ(excerptByText.size(), 5u);
}

}  // namespace
}  // namespace qaymora::engine
