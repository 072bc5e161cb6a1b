// Numbers are written with Latin digits in Arabic too: no text of a catalogue, a rule, the fix
// library or the program's data carries an Arabic-Indic or Extended Arabic-Indic digit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/text.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "report/messages.hpp"
#include "engine/fix_library.hpp"

namespace qaymora {
namespace {

namespace fs = std::filesystem;

// The first Arabic-Indic (U+0660–U+0669) or Extended Arabic-Indic (U+06F0–U+06F9) digit, with
// the text around it, or "" when there is none.
std::string arabicIndicDigit(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = nextCodePoint(text, i);
    if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9)) {
      const std::size_t from = at > 60 ? at - 60 : 0;
      return std::string(text.substr(from, 120));
    }
  }
  return "";
}

void expectLatin(const LocalizedText& text, const std::string& where) {
  EXPECT_EQ(arabicIndicDigit(text.ar), "") << where;
  EXPECT_EQ(arabicIndicDigit(text.en), "") << where;
}

TEST(LatinDigits, TheReportCatalogueInBothLanguages) {
  for (auto language : {report::Language::Ar, report::Language::En}) {
    for (const auto& entry : report::messageTable(language))
      EXPECT_EQ(arabicIndicDigit(entry.text), "") << entry.id;
  }
}

TEST(LatinDigits, PillarsAndTheFixLibrary) {
  for (const auto& p : engine::pillars()) {
    expectLatin(p.name, std::string(p.id) + " name");
    expectLatin(p.why, std::string(p.id) + " why");
  }
  for (const auto& fix : engine::fixLibrary()) {
    expectLatin(fix.snippet, std::string(fix.ruleId) + " fix");
    expectLatin(fix.appliesTo, std::string(fix.ruleId) + " fix scope");
  }
}

// Every branch of every rule builds its texts from literals in these folders, and the standards
// data and help pages ship from data/: reading them all reaches the texts no single audit does.
TEST(LatinDigits, EveryRuleCatalogueAndDataText) {
  const fs::path root = QAYMORA_SOURCE_DIR;
  std::size_t files = 0;
  for (const char* folder :
       {"src/rules", "src/engine", "src/report", "src/compare", "src/app", "src/bridge", "data"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() ||
          (ext != ".cpp" && ext != ".hpp" && ext != ".json" && ext != ".html")) {
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      ++files;
      EXPECT_EQ(arabicIndicDigit(text.str()), "") << fs::relative(entry.path(), root);
    }
  }
  EXPECT_GT(files, 50u);
}

}  // namespace
}  // namespace qaymora
