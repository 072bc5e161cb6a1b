#pragma once
// Operating-system services behind small interfaces: folders, the URL hand-off and scheme
// registration, native file dialogs and the wall clock. The process holds one current set
// (`current()`); start-up may replace a facility (the desktop window registers its dialogs) and
// tests install doubles with `ScopedServices`.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qaymora::platform {

namespace fs = std::filesystem;

class Paths {
 public:
  virtual ~Paths() = default;
  // Full path of the running executable; nullopt when the system cannot say.
  virtual std::optional<fs::path> executablePath() const = 0;
  // Per-user roaming application-data folder (Linux: $XDG_DATA_HOME or ~/.local/share).
  virtual std::optional<fs::path> roamingDir() const = 0;
  // Per-user local application-data folder (Linux: $XDG_CACHE_HOME or ~/.cache).
  virtual std::optional<fs::path> localDir() const = 0;
  virtual fs::path tempDir() const = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Hands an address to the system's handler for its scheme, started and not waited for.
  // Returns the error text when the handler could not be started.
  virtual std::optional<std::string> openUrl(const std::string& url) = 0;
  // Whether the system knows a handler for the scheme (already checked to be a plain scheme).
  virtual bool isSchemeRegistered(const std::string& scheme) = 0;
};

struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogOutcome {
  enum class Kind { Chosen, Cancelled, Failed, Unavailable };
  Kind kind = Kind::Cancelled;
  fs::path path;      // Chosen
  std::string error;  // Failed
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Both block the calling thread until the user answers; callers run them off the thread that
  // delivers commands.
  virtual DialogOutcome saveFile(const FileFilter& filter, const std::string& proposedName) = 0;
  virtual DialogOutcome openFile(const FileFilter& filter) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowUnixMillis() const = 0;
};

struct Services {
  std::shared_ptr<Paths> paths;
  std::shared_ptr<Launcher> launcher;
  std::shared_ptr<FileDialogs> dialogs;
  std::shared_ptr<Clock> clock;
};

// The system's own implementations; dialogs are the headless ones (no display: every dialog
// reports that it is unavailable) until a window shell registers real ones.
Services systemServices();

// A snapshot of the current set (cheap: four shared pointers).
Services current();
void install(Services services);
void installDialogs(std::shared_ptr<FileDialogs> dialogs);

// Runs `work` on a new thread with a stack of `stackBytes` and waits for it. The error text when
// the thread could not be made; what `work` throws is rethrown here.
std::optional<std::string> runOnThreadWithStack(std::size_t stackBytes,
                                                const std::function<void()>& work);

// Installs a set for the life of the object and restores the previous one afterwards.
class ScopedServices {
 public:
  explicit ScopedServices(Services services);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

}  // namespace qaymora::platform
