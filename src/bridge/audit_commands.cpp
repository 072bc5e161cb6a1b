/*
 * Runs a full audit for the screens and lets a later call cancel it. runAuditCommand registers a
 * cancellation flag under the run id in a process-wide table. It hands the engine one callback
 * that reads that flag and another that emits audit-progress events, and it removes the id again
 * however the run ends. cancelAuditCommand sets the flag for one id, or for every running id, and
 * the engine sees the change through isCancelled.
 */
#include "bridge/audit_commands.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/uuid.hpp"
#include "engine/pipeline.hpp"
#include "storage/settings.hpp"

namespace qaymora::bridge {

namespace {

constexpr std::size_t kMaxRunIdLength = 64;

// The cancellation flags of the audits running in this process, by run id.
class RunningAudits {
 public:
  // Nothing when that id is already running.
  std::shared_ptr<std::atomic<bool>> add(const std::string& runId) {
    // The flag is created before the lock is taken, which keeps the locked section short. emplace
    // refuses an id that is already present, so two concurrent runs can never share one id.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    if (!flags_.emplace(runId, flag).second) return nullptr;
    return flag;
  }
  void remove(const std::string& runId) {
    std::lock_guard lock(mutex_);
    flags_.erase(runId);
  }
  bool cancel(const std::string& runId) {
    std::lock_guard lock(mutex_);
    auto it = flags_.find(runId);
    if (it == flags_.end()) return false;
    // The running audit holds its own shared_ptr to the flag, so the store is seen even if the
    // entry is removed from the map right after.
    it->second->store(true);
    return true;
  }
  bool cancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& [id, flag] : flags_)
      flag->store(true);
    // Returns true when at least one audit was running, and false when there was nothing to
    // cancel.
    return !flags_.empty();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> flags_;
};

RunningAudits& runningAudits() {
  static RunningAudits audits;
  return audits;
}

// A run id names a run in events and in cancel_audit: short and plain, so it is safe to echo.
std::string checkedRunId(std::string id) {
  auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  };
  // An empty id, one of 65 characters, or "run 1" (it contains a space) is refused. An id such as
  // "run-1.a_b" is accepted.
  if (id.empty() || id.size() > kMaxRunIdLength || !std::all_of(id.begin(), id.end(), plain)) {
    throw CommandFailure("معرّف التشغيل «runId» يجب أن يكون من 1 إلى " +
                         std::to_string(kMaxRunIdLength) +
                         " محرفاً من الحروف اللاتينية والأرقام و«-» و«_» و«.»");
  }
  return id;
}

std::string trimmed(const std::string& text) {
  // Strips spaces, tabs, CR and LF from both ends. Text made only of these becomes empty, which
  // checkedRunId then refuses.
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

Json runAuditCommand(const Args& args, CallContext& context) {
  engine::AuditRunOptions options;
  std::string url = args.string("url");
  options.allowInsecure = args.boolean("allowInsecure");
  if (auto cap = args.optionalInteger("crawlMaxPages")) {
    // A requested page cap is held between 1 and 200, so 0 becomes 1 and 500 becomes 200. Without
    // one, the saved setting is used.
    options.crawlMaxPages = std::clamp<std::int64_t>(*cap, 1, 200);
  } else {
    options.crawlMaxPages = storage::savedCrawlMaxPages();
  }
  auto given = args.optionalString("runId");
  // A given id is trimmed and then checked. When no id is given, a fresh random UUID is used.
  const std::string runId = given ? checkedRunId(trimmed(*given)) : randomUuidV4();

  auto flag = runningAudits().add(runId);
  if (!flag) throw CommandFailure("يوجد تدقيق جارٍ بمعرّف التشغيل نفسه «" + runId + "»");
  // The destructor runs on every way out, including exceptions from runAudit, so the id is freed
  // and can be reused by a later run.
  struct Unregister {
    std::string runId;
    ~Unregister() { runningAudits().remove(runId); }
  } unregister{runId};
  options.isCancelled = [flag] { return flag->load(); };
  // Captures context and runId by reference, so the callback is valid only while this function is
  // still running, which is for the length of runAudit.
  options.onProgress = [&context, &runId](const engine::CrawlProgress& progress) {
    Json data = engine::toJson(progress);
    data["stage"] = progress.phase;
    data["runId"] = runId;
    context.emit("audit-progress", data);
  };
  // Until the crawl reports, the screens show the session being opened.
  context.emit("audit-progress", Json{{"stage", "opening-session"}, {"runId", runId}});
  try {
    Json answer = engine::toJson(engine::runAudit(url, options));
    answer["runId"] = runId;
    return answer;
  } catch (const engine::AuditFailure& failure) {
    // Only AuditFailure is turned into a CommandFailure carrying its reason. Any other exception
    // passes on to the dispatcher, which reports it as a fault.
    throw CommandFailure(failure.reason());
  }
}

Json cancelAuditCommand(const Args& args, CallContext&) {
  // The id is trimmed but not validated here. An unknown or malformed id simply finds nothing and
  // yields false.
  if (auto runId = args.optionalString("runId")) return runningAudits().cancel(trimmed(*runId));
  return runningAudits().cancelAll();
}

}  // namespace qaymora::bridge
