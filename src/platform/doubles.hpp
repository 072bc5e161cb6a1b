/*
 * Declares test doubles of Paths, Launcher, FileDialogs and Clock that answer from public fields a
 * test sets directly. The launcher and the dialogs also keep mutex-guarded logs of their calls for
 * later checks. The free functions build DialogOutcome values for scripts to return.
 */
#pragma once
// Test doubles of the platform services: fixed folders, a launcher that records instead of
// starting anything, dialogs that answer from a script, and a clock that is set by hand.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "platform/platform.hpp"

namespace qaymora::platform {

class FakePaths final : public Paths {
 public:
  std::optional<fs::path> executable;
  std::optional<fs::path> roaming;
  std::optional<fs::path> local;
  // Unlike the other folders, tempDir cannot be absent, so it starts at a fixed path.
  fs::path temp = "/tmp";

  std::optional<fs::path> executablePath() const override { return executable; }
  std::optional<fs::path> roamingDir() const override { return roaming; }
  std::optional<fs::path> localDir() const override { return local; }
  fs::path tempDir() const override { return temp; }
};

class RecordingLauncher final : public Launcher {
 public:
  std::optional<std::string> failure;  // when set, openUrl fails with this text
  // isSchemeRegistered answers true only for schemes in this set, compared exactly.
  std::set<std::string> registeredSchemes;

  std::optional<std::string> openUrl(const std::string& url) override;
  bool isSchemeRegistered(const std::string& scheme) override;
  std::vector<std::string> opened() const;
  std::vector<std::string> queried() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::string> queried_;
};

class ScriptedDialogs final : public FileDialogs {
 public:
  using SaveScript = std::function<DialogOutcome(const FileFilter&, const std::string&)>;
  using OpenScript = std::function<DialogOutcome(const FileFilter&)>;
  // Without a script, both dialogs return a default DialogOutcome, whose kind is Cancelled.
  SaveScript onSave = [](const FileFilter&, const std::string&) { return DialogOutcome{}; };
  OpenScript onOpen = [](const FileFilter&) { return DialogOutcome{}; };

  DialogOutcome saveFile(const FileFilter& filter, const std::string& proposedName) override;
  DialogOutcome openFile(const FileFilter& filter) override;
  std::vector<std::string> proposedNames() const;
  std::vector<FileFilter> filters() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> proposed_;
  std::vector<FileFilter> filters_;
};

class ManualClock final : public Clock {
 public:
  // A test that passes no time gets the same fixed instant on every run.
  explicit ManualClock(std::int64_t unixMillis = 1767607230000) : millis(unixMillis) {}
  // Atomic, so a test may move the time on one thread while code under test reads it on another.
  std::atomic<std::int64_t> millis;
  std::int64_t nowUnixMillis() const override { return millis.load(); }
};

DialogOutcome chosen(fs::path path);
DialogOutcome cancelled();
DialogOutcome failed(std::string error);

}  // namespace qaymora::platform
