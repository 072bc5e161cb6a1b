#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end;
// small file helpers for tests.
#include <filesystem>
#include <string>
#include <string_view>

namespace qaymora::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qaymora-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content`, making the missing parent folders.
void writeFile(const std::filesystem::path& path, std::string_view content);
std::string readFile(const std::filesystem::path& path);
// The absolute path of a program found on PATH (or in /usr/sbin and /sbin); empty when missing.
std::string findProgram(const std::string& name);

}  // namespace qaymora::test
