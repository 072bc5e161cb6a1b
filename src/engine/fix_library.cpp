// The fix library's reader. The Arabic variant of a snippet translates its comments and sample
// text; the code is the same in both.
#include "engine/fix_library.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.hpp"
#include "engine/standards_checks.hpp"

namespace qaymora::embedded {
extern const std::string_view fix_library;
}  // namespace qaymora::embedded

namespace qaymora::engine {

// Blankness is checked before Arabic letters. The Arabic error quotes only the first 60 bytes of
// the text, so long snippets give short messages.
LocalizedText snipSame(std::string_view text) {
  if (isBlank(text)) throw std::logic_error("snipSame: blank snippet");
  if (containsArabicBlock(text)) {
    throw std::logic_error(
        "snipSame: the snippet holds Arabic letters, so it must be written as a pair: " +
        std::string(text.substr(0, 60)));
  }
  return LocalizedText{std::string(text), std::string(text)};
}

namespace {

// The accepted values of an entry's `lang`, compared exactly and so case-sensitive: "HTML" is
// rejected.
constexpr std::string_view kLabels[] = {"html", "nginx", "css", "txt", "json", "xml"};

// A missing key, a value that is not a string and a blank string each go to standardsFailure with
// the key named. The value returned is a copy.
std::string textAt(const Json& entry, const char* key, const std::string& where) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string() || isBlank(it->get_ref<const std::string&>())) {
    standardsFailure(where, std::string("`") + key + "` is not a text");
  }
  return it->get<std::string>();
}

// Both `ar` and `en` must be texts, and the size check of exactly two members shuts out any third
// key. Failures inside are reported under a dotted path such as "fix library · entry 3
// (x).appliesTo.en".
LocalizedText pairAt(const Json& entry, const char* key, const std::string& where) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_object() || it->size() != 2) {
    standardsFailure(where, std::string("`") + key + "` is not a text pair {ar, en}");
  }
  return LocalizedText{textAt(*it, "ar", where + "." + key), textAt(*it, "en", where + "." + key)};
}

// ruleId is read first so every later message names the entry by its rule. autoFixable may be
// absent and then stays false. A snippet given as one string goes through snipSame, whose
// logic_error becomes a standards failure; any other form must be an ar/en pair. Members other
// than the five known ones are rejected.
FixEntry entryAt(const Json& entry, const std::string& where) {
  if (!entry.is_object()) standardsFailure(where, "is not an object");
  FixEntry f;
  f.ruleId = textAt(entry, "ruleId", where);
  const std::string named = where + " (" + f.ruleId + ")";
  f.lang = textAt(entry, "lang", named);
  if (std::find(std::begin(kLabels), std::end(kLabels), f.lang) == std::end(kLabels)) {
    standardsFailure(named, "`lang` \"" + f.lang + "\" is not a snippet label");
  }
  if (auto it = entry.find("autoFixable"); it != entry.end()) {
    if (!it->is_boolean()) standardsFailure(named, "`autoFixable` is not true or false");
    f.autoFixable = it->get<bool>();
  }
  f.appliesTo = pairAt(entry, "appliesTo", named);
  auto snippet = entry.find("snippet");
  if (snippet != entry.end() && snippet->is_string()) {
    try {
      f.snippet = snipSame(snippet->get_ref<const std::string&>());
    } catch (const std::logic_error& e) {
      standardsFailure(named, e.what());
    }
  } else {
    f.snippet = pairAt(entry, "snippet", named);
  }
  for (const auto& [key, value] : entry.items()) {
    if (key != "ruleId" && key != "lang" && key != "autoFixable" && key != "appliesTo" &&
        key != "snippet") {
      standardsFailure(named, "unknown member `" + key + "`");
    }
  }
  return f;
}

// Index maps each ruleId to its position in entries. std::less<> lets findFix look up a
// string_view without first building a std::string.
struct Library {
  std::vector<FixEntry> entries;
  std::map<std::string, std::size_t, std::less<>> index;
};

// As a function-local static, the embedded text is parsed on the first call of fixLibrary or
// findFix and kept for the program's life. The language runs this initialisation once, even with
// concurrent first calls.
const Library& library() {
  static const Library lib = [] {
    Library l;
    l.entries = parseFixLibrary(embedded::fix_library);
    for (std::size_t i = 0; i < l.entries.size(); ++i) {
      l.index.emplace(l.entries[i].ruleId, i);
    }
    return l;
  }();
  return lib;
}

}  // namespace

// Entries are numbered from 1 in messages and keep their order. A repeated ruleId is rejected, so
// the index built from this list never meets a duplicate key.
std::vector<FixEntry> parseFixLibrary(std::string_view text) {
  const std::string where = "fix library";
  std::string error;
  auto doc = parseJson(text, &error);
  if (!doc) standardsFailure(where, "is not JSON: " + error);
  auto fixes = doc->find("fixes");
  if (!doc->is_object() || fixes == doc->end() || !fixes->is_array()) {
    standardsFailure(where, "`fixes` is not a list");
  }
  std::vector<FixEntry> out;
  out.reserve(fixes->size());
  // Only the keys matter here; a failed emplace reveals a ruleId seen before.
  std::map<std::string, bool, std::less<>> seen;
  for (std::size_t i = 0; i < fixes->size(); ++i) {
    FixEntry f = entryAt((*fixes)[i], where + " · entry " + std::to_string(i + 1));
    if (!seen.emplace(f.ruleId, true).second) {
      standardsFailure(where, "entry " + f.ruleId + " appears twice");
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::span<const FixEntry> fixLibrary() {
  return library().entries;
}

// Returns nullptr for a rule with no entry. The pointer refers into the static library, which is
// never changed after it is built, so it stays valid.
const FixEntry* findFix(std::string_view ruleId) {
  const Library& lib = library();
  auto it = lib.index.find(ruleId);
  return it == lib.index.end() ? nullptr : &lib.entries[it->second];
}

}  // namespace qaymora::engine
