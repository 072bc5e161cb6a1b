#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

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

namespace {
std::string errnoText(int code) {
  return std::generic_category().message(code);
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 10; ++i)
    out += kAlphabet[engine() % (sizeof kAlphabet - 1)];
  return out;
}

bool writeAll(int fd, std::string_view content) {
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
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

std::optional<std::string> ReplacingFileWriter::open() {
  const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    std::string name(".");
    name.append(path_.filename().string()).append(".part-").append(randomSuffix());
    temp_ = folder / name;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) return errnoText(errno);
  }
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
  bool ok = ::fsync(fd_) == 0;
  int error = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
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

ReadOutcome readWholeFile(const fs::path& path, bool requireUtf8) {
  ReadOutcome out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      out.kind = ReadOutcome::Kind::Missing;
    } else {
      out.error = errnoText(errno);
    }
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    out.text.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errnoText(errno);
      ::close(fd);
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
