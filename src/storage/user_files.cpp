/*
 * Turns a suggested name into a safe proposal for the platform save dialog, then checks and writes
 * whatever path the user chose. Picking a bundle runs the open dialog, checks the extension and
 * size, and returns either the file's text or only its path when it is too large to hold as text.
 * Each dialog outcome maps to one result: Cancelled gives nullopt, Unavailable and Failed become a
 * StorageError, and only Chosen goes on to the file checks. Returned paths are display text from
 * displayPath.
 */
#include "storage/user_files.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "storage/bundles.hpp"
#include "storage/file_io.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {
// Failure text for the Unavailable outcome, shared by both dialogs.
constexpr std::string_view kNoDialog =
    "لا تتوفّر نافذة حوار للملفات هنا: البرنامج يعمل بلا واجهة رسومية، فلا يختار أحدٌ مكان الملف";

// Characters refused in a file name: the nine listed separator and wildcard characters, plus C0
// controls (up to 0x1F), DEL and the C1 range 0x7F–0x9F.
bool isReservedInName(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}
}  // namespace

std::string safeFileName(std::string_view suggestedName) {
  const std::string trimmed = trim(suggestedName);
  if (trimmed.empty()) throw StorageError("اسم الملف المقترح فارغ");
  std::u32string name = decodeUtf8(trimmed);
  // The limit counts code points after decoding, not bytes, and is checked before any replacement,
  // so an Arabic name of 180 letters passes although it is 360 bytes of UTF-8.
  if (name.size() > kMaxSuggestedNameChars) {
    throw StorageError("اسم الملف المقترح أطول من ١٨٠ محرفاً");
  }
  for (char32_t& c : name) {
    if (isReservedInName(c)) c = U'_';
  }
  // Each ".." pair becomes one "_", scanned left to right without overlap: "../report" first has
  // "/" replaced, giving ".._report", and then becomes "__report"; "...x" becomes "_.x".
  std::u32string collapsed;
  for (std::size_t i = 0; i < name.size();) {
    if (name[i] == U'.' && i + 1 < name.size() && name[i + 1] == U'.') {
      collapsed += U'_';
      i += 2;
    } else {
      collapsed += name[i++];
    }
  }
  // Leading dots that survive the collapse are dropped, so ".x" gives "x". A name made only of
  // dots, such as ".", leaves nothing and is refused.
  const std::size_t firstKept = collapsed.find_first_not_of(U'.');
  if (firstKept == std::u32string::npos) {
    throw StorageError("اسم الملف المقترح لا يحوي سوى محارف مرفوضة");
  }
  return encodeUtf8(std::u32string_view(collapsed).substr(firstKept));
}

// Only the final path component is examined, so a dot in a directory name never counts:
// "report.TXT" gives "txt", "a.tar.gz" gives "gz" and ".bashrc" gives "bashrc".
std::string fileExtension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : asciiLower(name.substr(dot + 1));
}

std::optional<std::string> saveTextReport(platform::FileDialogs& dialogs,
                                          std::string_view suggestedName, std::string_view content,
                                          std::string_view) {
  // The name is validated first, so a bad suggested name throws before any dialog opens.
  const std::string proposed = safeFileName(suggestedName);
  platform::FileFilter filter{"Text", {}};
  for (auto ext : kSaveExtensions)
    filter.extensions.emplace_back(ext);

  const platform::DialogOutcome answer = dialogs.saveFile(filter, proposed);
  switch (answer.kind) {
    case platform::DialogOutcome::Kind::Cancelled:
      return std::nullopt;
    case platform::DialogOutcome::Kind::Unavailable:
      throw StorageError(std::string(kNoDialog));
    case platform::DialogOutcome::Kind::Failed:
      throw StorageError("انقطع حوار الحفظ: " + answer.error);
    case platform::DialogOutcome::Kind::Chosen:
      break;
  }
  // The chosen path is checked against the same list the filter offered, because the dialog's
  // answer is not assumed to honour the filter. A name with no dot gives "" and is refused.
  const std::string ext = fileExtension(answer.path);
  if (std::find(kSaveExtensions.begin(), kSaveExtensions.end(), ext) == kSaveExtensions.end()) {
    throw StorageError("امتداد غير مسموح للحفظ: ." + ext);
  }
  if (auto error = writeFileReplacing(answer.path, content)) {
    throw StorageError("تعذّرت الكتابة إلى " + displayPath(answer.path) + ": " + *error);
  }
  return displayPath(answer.path);
}

std::optional<PickedBundle> pickBundleFile(platform::FileDialogs& dialogs) {
  const platform::DialogOutcome answer = dialogs.openFile({"Qaymora bundle", {"json"}});
  switch (answer.kind) {
    case platform::DialogOutcome::Kind::Cancelled:
      return std::nullopt;
    case platform::DialogOutcome::Kind::Unavailable:
      throw StorageError(std::string(kNoDialog));
    case platform::DialogOutcome::Kind::Failed:
      throw StorageError("انقطع حوار الفتح: " + answer.error);
    case platform::DialogOutcome::Kind::Chosen:
      break;
  }
  const fs::path& path = answer.path;
  const std::string ext = fileExtension(path);
  if (ext != "json") {
    throw StorageError("امتداد غير مسموح للاستيراد: ." + ext + " — حزمة البيانات ملفّ JSON");
  }
  // The size is measured before reading, so a file over kMaxBundleBytes is never loaded into
  // memory.
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    throw StorageError("تعذّر قياس حجم " + displayPath(path) + ": " + systemErrorText(ec));
  }
  // Past the text limit the path alone is answered: the file commands read it as a stream.
  if (size > kMaxBundleBytes) return PickedBundle{displayPath(path), std::nullopt};
  ReadOutcome read = readWholeFile(path, true);
  // A Missing outcome carries no error text of its own, so the system's text for "no such file or
  // directory" is used.
  if (read.kind != ReadOutcome::Kind::Read) {
    const std::string error =
        read.kind == ReadOutcome::Kind::Missing
            ? systemErrorText(std::make_error_code(std::errc::no_such_file_or_directory))
            : read.error;
    throw StorageError("تعذّرت قراءة " + displayPath(path) + ": " + error);
  }
  // A file that grew after it was measured is still held to the limit.
  if (read.text.size() > kMaxBundleBytes) return PickedBundle{displayPath(path), std::nullopt};
  return PickedBundle{displayPath(path), std::move(read.text)};
}

}  // namespace qaymora::storage
