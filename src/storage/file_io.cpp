/*
 * Replaces and reads whole files through POSIX descriptors, and renders storage errors as text.
 * ReplacingFileWriter creates a uniquely named hidden temporary file next to the target and holds
 * an exclusive flock on it while writing. It then fsyncs, closes and renames that file over the
 * target, and writeFileReplacing runs this open-write-commit sequence once.
 * removeStalePartialFiles relies on the same naming and lock to tell abandoned temporaries from
 * live ones. readWholeFile reads only regular files and reports a missing file apart from other
 * failures.
 */
#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/error_text.hpp"
#include "common/text.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

std::string displayPath(const fs::path& path) {
  return sanitizeUtf8(path.string());
}

std::string systemErrorText(const std::error_code& error) {
  return error.message();
}

// what() carries the rendering in language "ar", and the structured failure is kept so
// storageErrorText can render it in another language.
StorageError::StorageError(Error failure)
    : std::runtime_error(errorText(failure, "ar")), error(std::move(failure)) {}

// Prefers the structured failure, then the localized text a LocalizedStorageError carries, and
// otherwise falls back to what().
std::string storageErrorText(const StorageError& error, std::string_view language) {
  if (error.error) return errorText(*error.error, language);
  if (const auto* localized = dynamic_cast<const LocalizedStorageError*>(&error)) {
    return localized->text.pick(language);
  }
  return error.what();
}

namespace {
std::string errnoText(int code) {
  return std::generic_category().message(code);
}

std::string randomSuffix() {
  // The engine is seeded once per thread. The suffix is ten characters drawn from 36, which makes
  // a name clash between writers unlikely.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 10; ++i)
    out += kAlphabet[engine() % (sizeof kAlphabet - 1)];
  return out;
}

bool writeAll(int fd, std::string_view content) {
  // write may store fewer bytes than asked, so the loop advances past what was written and retries
  // when a signal interrupts the call.
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

ReplacingFileWriter::ReplacingFileWriter(fs::path path) : path_(std::move(path)) {}

ReplacingFileWriter::~ReplacingFileWriter() {
  // An open descriptor means commit never ran, so the unfinished temporary file is discarded and
  // the target is left as it was.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

std::optional<std::string> ReplacingFileWriter::open() {
  const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    std::string name(".");
    // Example: target "settings.json" gives ".settings.json.part-" plus ten random characters in
    // the same folder, which keeps the later rename within one file system.
    name.append(path_.filename().string()).append(".part-").append(randomSuffix());
    temp_ = folder / name;
    // O_EXCL makes the open fail on any existing entry, a link included, so only a newly created
    // file is written. EEXIST retries with a fresh name up to 16 times, and any other error
    // returns at once.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) return errnoText(errno);
  }
  // Held until the file is renamed or removed: the mark of a live writer for the clean-up.
  if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
  // All 16 names were already taken.
  if (fd_ < 0) return errnoText(EEXIST);
  return std::nullopt;
}

std::optional<std::string> ReplacingFileWriter::write(std::string_view piece) {
  if (fd_ < 0) return errnoText(EBADF);
  if (!writeAll(fd_, piece)) return errnoText(errno);
  return std::nullopt;
}

std::optional<std::string> ReplacingFileWriter::commit() {
  if (fd_ < 0) return errnoText(EBADF);
  // The data is flushed to disk before the rename. The errno of the first failing step (fsync,
  // close, then rename) is the one reported.
  bool ok = ::fsync(fd_) == 0;
  int error = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // Cleared before the rename so the destructor will not close or unlink a second time; on failure
  // this method removes the temporary file itself.
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), path_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp_.c_str());
    return errnoText(error);
  }
  return std::nullopt;
}

std::optional<std::string> writeFileReplacing(const fs::path& path, std::string_view content) {
  ReplacingFileWriter writer(path);
  if (auto error = writer.open()) return error;
  if (auto error = writer.write(content)) return error;
  return writer.commit();
}

std::size_t removeStalePartialFiles(const fs::path& folder, std::string_view targetPrefix,
                                    std::chrono::seconds minimumAge) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const std::string prefix = "." + std::string(targetPrefix);
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Both tests must pass: with prefix "report" a name has to begin with ".report" and contain
    // ".part-" after it, so ".report.csv.part-x1" matches and ".report.csv" does not.
    if (name.rfind(prefix, 0) != 0 || name.find(".part-", prefix.size()) == std::string::npos) {
      continue;
    }
    std::error_code statError;
    // Links and non-regular entries are left alone, and O_NOFOLLOW below also refuses a link that
    // takes a file's place after this check.
    if (it->is_symlink(statError) || !it->is_regular_file(statError)) continue;
    const auto written = fs::last_write_time(it->path(), statError);
    // Files written within minimumAge (60 seconds by default) are kept, and so are files whose
    // time cannot be read.
    if (statError || now - written < minimumAge) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) continue;
    // A live writer holds the lock; taking it means the writer is gone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(it->path().c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

ReadOutcome readWholeFile(const fs::path& path, bool requireUtf8) {
  ReadOutcome out;
  // Non-blocking, so a FIFO under the name cannot hold the open; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      out.kind = ReadOutcome::Kind::Missing;
    } else {
      out.error = errnoText(errno);
    }
    return out;
  }
  struct stat info {};
  // If fstat fails, info stays zeroed, so the error is EINVAL rather than EISDIR; a directory or
  // device also stops here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    out.error = errnoText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    ::close(fd);
    return out;
  }
  // st_size only reserves space. The loop reads until end of file, so a file whose size changes in
  // the meantime is still read to its end.
  if (info.st_size > 0) out.text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errnoText(errno);
      ::close(fd);
      // A failed read returns only the error, never partial text.
      out.text.clear();
      return out;
    }
    if (n == 0) break;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (requireUtf8 && !isValidUtf8(out.text)) {
    out.text.clear();
    out.error = "المحتوى ليس نصّاً صالحاً بترميز UTF-8";
    return out;
  }
  out.kind = ReadOutcome::Kind::Read;
  return out;
}

}  // namespace qaymora::storage
