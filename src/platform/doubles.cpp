/*
 * Implements the recording and scripted doubles. Each call is logged under the double's mutex, and
 * the accessors return copies of the logs, so a test can read them while other threads keep
 * calling. The scripted dialogs release the lock before running onSave or onOpen, so a script may
 * call back into the double without deadlocking. chosen, cancelled and failed build the three
 * outcomes a script returns.
 */
#include "platform/doubles.hpp"

namespace qaymora::platform {

std::optional<std::string> RecordingLauncher::openUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  // When failure is set, the URL is not added to opened().
  if (failure) return failure;
  opened_.push_back(url);
  return std::nullopt;
}

bool RecordingLauncher::isSchemeRegistered(const std::string& scheme) {
  std::lock_guard lock(mutex_);
  // The query is logged whether or not the scheme is registered.
  queried_.push_back(scheme);
  return registeredSchemes.count(scheme) > 0;
}

std::vector<std::string> RecordingLauncher::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> RecordingLauncher::queried() const {
  std::lock_guard lock(mutex_);
  return queried_;
}

DialogOutcome ScriptedDialogs::saveFile(const FileFilter& filter, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    proposed_.push_back(name);
    filters_.push_back(filter);
  }
  return onSave(filter, name);
}

DialogOutcome ScriptedDialogs::openFile(const FileFilter& filter) {
  {
    std::lock_guard lock(mutex_);
    filters_.push_back(filter);
  }
  return onOpen(filter);
}

std::vector<std::string> ScriptedDialogs::proposedNames() const {
  std::lock_guard lock(mutex_);
  return proposed_;
}

std::vector<FileFilter> ScriptedDialogs::filters() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

DialogOutcome chosen(fs::path path) {
  return {DialogOutcome::Kind::Chosen, std::move(path), {}};
}
DialogOutcome cancelled() {
  return {DialogOutcome::Kind::Cancelled, {}, {}};
}
DialogOutcome failed(std::string error) {
  return {DialogOutcome::Kind::Failed, {}, std::move(error)};
}

}  // namespace qaymora::platform
