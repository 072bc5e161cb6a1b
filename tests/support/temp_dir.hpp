#pragma once
// A private temporary folder that is removed with everything in it when dropped.
#include <filesystem>
#include <string>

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

void writeFile(const std::filesystem::path& path, std::string_view content);
std::string readFile(const std::filesystem::path& path);
// The absolute path of a program found on PATH (or in /usr/sbin and /sbin); empty when missing.
std::string findProgram(const std::string& name);

}  // namespace qaymora::test
