#include "storage/help.hpp"

#include <algorithm>
#include <set>

#include "common/embedded.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "storage/file_io.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEmbeddedHelp = "help/";
constexpr std::string_view kEmbeddedShots = "help/img/";

template <std::size_t N>
std::string quotedList(const std::array<std::string_view, N>& items) {
  // Formats allowed values for error messages: the items "a" and "b" give ["a", "b"].
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += "\"" + std::string(items[i]) + "\"";
  }
  return out + "]";
}

bool isAnchor(std::string_view section) {
  // Accepts up to 64 lowercase ASCII letters, digits and hyphens. The empty string passes, so
  // callers check for emptiness themselves.
  if (section.size() > 64) return false;
  return std::all_of(section.begin(), section.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Creates the folder; one we create must be a real folder, never a link planted in its place.
std::optional<std::string> makeOwnFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return systemErrorText(ec);
  // create_directories also succeeds when the entry already exists, so the entry is checked
  // afterwards. symlink_status looks at the entry itself and catches a link to a real folder,
  // which is_directory alone would accept.
  if (fs::is_symlink(fs::symlink_status(folder, ec)) || !fs::is_directory(folder, ec)) {
    return systemErrorText(std::make_error_code(std::errc::not_a_directory));
  }
  return std::nullopt;
}

// Screenshots: the embedded files under help/img/, by file name.
std::vector<std::pair<std::string, std::string_view>> screenshots() {
  std::vector<std::pair<std::string, std::string_view>> out;
  for (const auto& file : embedded::files()) {
    if (file.path.substr(0, kEmbeddedShots.size()) != kEmbeddedShots) continue;
    std::string_view name = file.path.substr(kEmbeddedShots.size());
    // Only direct children count: an empty name or one inside a subfolder of help/img/ is skipped.
    if (name.empty() || name.find('/') != std::string_view::npos) continue;
    out.emplace_back(std::string(name), file.data);
  }
  return out;
}

}  // namespace

std::string helpPageFileName(std::string_view topic, std::string_view lang) {
  // Example: topic "start" gives "start.en.html" for "en" and "start.html" for every other
  // language.
  return std::string(topic) + (lang == "en" ? ".en.html" : ".html");
}

fs::path helpFolder(const platform::Paths& paths) {
  auto local = paths.localDir();
  // Without a local data folder the pages go under the temporary folder; either way the path ends
  // in qaymora-pro/help.
  const fs::path root = local ? *local / std::string(kAppIdentifier) : paths.tempDir();
  return root / "qaymora-pro" / "help";
}

std::string fileAddress(const std::string& pathText, std::string_view section) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : pathText) {
    // Backslashes become slashes, and each byte other than letters, digits and -._~/: is
    // percent-encoded, one UTF-8 byte at a time: "/tmp/a b.html" becomes "/tmp/a%20b.html".
    if (c == '\\') c = '/';
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  std::string address = (pathText.rfind('/', 0) == 0 ? "file://" : "file:///") + encoded;
  if (!section.empty()) address.append("#").append(section);
  return address;
}

std::string openHelp(const platform::Paths& paths, platform::Launcher& launcher,
                     std::string_view page, std::string_view section, std::string_view lang) {
  const fs::path folder = helpFolder(paths);
  if (auto error = makeOwnFolder(folder)) {
    throw StorageError("تعذّر إنشاء مجلد المساعدة " + displayPath(folder) + ": " + *error);
  }

  // Language and page must match entries of the built-in lists exactly, and the error text lists
  // the allowed values.
  if (std::find(kHelpLanguages.begin(), kHelpLanguages.end(), lang) == kHelpLanguages.end()) {
    throw StorageError("لغةُ مساعدةٍ غير مدعومة: «" + std::string(lang) + "» — والمدعومتان " +
                       quotedList(kHelpLanguages));
  }
  if (std::find(kHelpTopics.begin(), kHelpTopics.end(), page) == kHelpTopics.end()) {
    throw StorageError("صفحةُ مساعدةٍ غير معروفة: «" + std::string(page) + "» — والمعروفات " +
                       quotedList(kHelpTopics));
  }
  const std::string fileName = helpPageFileName(page, lang);
  if (!section.empty()) {
    if (!isAnchor(section)) {
      throw StorageError("مرساةُ قسمٍ مرفوضة: «" + std::string(section) +
                         "» — يُسمح بحروف لاتينية صغيرة وأرقام وشرطة وصل فقط");
    }
    // The section is found by a plain substring search for id="{section}" in the embedded page, so
    // a page missing from the build and a page without that id fail the same way.
    const auto pageText = embedded::find(std::string(kEmbeddedHelp) + fileName);
    const std::string attribute = "id=\"" + std::string(section) + "\"";
    if (!pageText || pageText->find(attribute) == std::string_view::npos) {
      throw StorageError("قسمٌ «" + std::string(section) + "» غير موجود في صفحة «" +
                         std::string(page) + "» — لا يحمل الملفّ " + fileName + " عنصراً بالمعرّف " +
                         attribute);
    }
  }

  const fs::path target = folder / fileName;
  const std::string targetText = target.string();
  // The address is built from these bytes, so a path that is not valid UTF-8 is refused before any
  // page is written.
  if (!isValidUtf8(targetText)) {
    throw StorageError("مسارُ المساعدة ليس نصّاً صالحاً بترميز النظام: " + displayPath(target));
  }
  const std::string address = fileAddress(targetText, section);

  // Every call rewrites every page, so an edited or damaged copy never survives a help request.
  std::vector<std::string> failures;
  std::size_t pages = 0;
  // Every topic and language pair is counted whether or not its write succeeds, so the message can
  // say how many of the total failed. Writing continues past each failure.
  for (auto topic : kHelpTopics) {
    for (auto language : kHelpLanguages) {
      const std::string name = helpPageFileName(topic, language);
      const fs::path path = folder / name;
      ++pages;
      const auto content = embedded::find(std::string(kEmbeddedHelp) + name);
      if (!content) {
        failures.push_back(displayPath(path) + ": " + "not embedded in this build");
        continue;
      }
      if (auto error = writeFileReplacing(path, *content)) {
        failures.push_back(displayPath(path) + ": " + *error);
      }
    }
  }
  if (!failures.empty()) {
    throw StorageError("تعذّرت كتابة " + std::to_string(failures.size()) + " من " +
                       std::to_string(pages) + " صفحات المساعدة في " + displayPath(folder) + ": " +
                       joinArabic(failures) +
                       " — والمساعدة مضمّنة في التطبيق فمشكلةُ القرص هي السبب لا محتوى ناقص");
  }

  const fs::path imgFolder = folder / "img";
  if (auto error = makeOwnFolder(imgFolder)) {
    throw StorageError("تعذّر إنشاء مجلد اللقطات " + displayPath(imgFolder) + ": " + *error);
  }
  const auto shots = screenshots();
  std::set<std::string> shotNames;
  // Each screenshot is rewritten and its name recorded, so the sweep below keeps it.
  for (const auto& [name, data] : shots) {
    shotNames.insert(name);
    if (auto error = writeFileReplacing(imgFolder / name, data)) {
      failures.push_back("img/" + name + ": " + *error);
    }
  }
  {
    std::error_code ec;
    fs::directory_iterator it(imgFolder, ec);
    // Any entry whose name is not an embedded screenshot is removed. Errors are ignored and the
    // sweep ends at the first iteration error.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (shotNames.count(it->path().filename().string())) continue;
      std::error_code removeError;
      fs::remove(it->path(), removeError);  // a non-empty folder stays: nothing recursive here
    }
  }
  // failures is empty when this point is reached, because the page step throws otherwise, so the
  // count here covers only screenshots.
  if (!failures.empty()) {
    throw StorageError("تعذّر استخراج " + std::to_string(failures.size()) +
                       " من لقطات المساعدة إلى " + displayPath(imgFolder) + ": " +
                       joinArabic(failures) + " — واللقطات مضمّنة في التطبيق فمشكلةُ القرص هي السبب");
  }

  // Reached only when every page and screenshot is in place; the address returned is the same one
  // handed to the launcher.
  if (auto error = launcher.openUrl(address)) {
    throw StorageError("استُخرجت صفحات المساعدة إلى " + displayPath(folder) + " لكن تعذّر فتح " +
                       address + " في متصفّح النظام: " + *error);
  }
  return address;
}

void openExternal(platform::Launcher& launcher, std::string_view url) {
  const std::string trimmed = trim(url);
  if (trimmed.empty()) throw StorageError("الرابط فارغ");
  const std::string lower = asciiLower(trimmed);
  const bool allowed = std::any_of(kExternalPrefixes.begin(), kExternalPrefixes.end(),
                                   [&](std::string_view p) { return lower.rfind(p, 0) == 0; });
  if (!allowed) {
    throw StorageError("مخطط مرفوض (يُسمح بـ http/https/mailto/tel و whatsapp://send? فقط): " +
                       trimmed);
  }
  if (auto error = launcher.openUrl(trimmed)) {
    throw StorageError("تعذّر فتح الرابط في تطبيق النظام: " + *error);
  }
}

bool isProtocolRegistered(platform::Launcher& launcher, std::string_view scheme) {
  if (scheme.empty()) return false;
  // A scheme made only of ASCII letters, digits, '+', '-' and '.' is passed to the launcher; an
  // empty scheme or any other character returns false without asking it.
  const bool plain = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  return plain && launcher.isSchemeRegistered(std::string(scheme));
}

}  // namespace qaymora::storage
