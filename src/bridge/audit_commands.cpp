#include "bridge/audit_commands.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/pipeline.hpp"
#include "storage/settings.hpp"

namespace qaymora::bridge {

namespace {

// The cancellation flags of the audits running in this process.
class RunningAudits {
 public:
  std::shared_ptr<std::atomic<bool>> add() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    flags_.push_back(flag);
    return flag;
  }
  void remove(const std::shared_ptr<std::atomic<bool>>& flag) {
    std::lock_guard lock(mutex_);
    flags_.erase(std::remove(flags_.begin(), flags_.end(), flag), flags_.end());
  }
  bool cancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& flag : flags_)
      flag->store(true);
    return !flags_.empty();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<std::atomic<bool>>> flags_;
};

RunningAudits& runningAudits() {
  static RunningAudits audits;
  return audits;
}

}  // namespace

Json runAuditCommand(const Args& args, CallContext& context) {
  engine::AuditRunOptions options;
  std::string url = args.string("url");
  options.allowInsecure = args.boolean("allowInsecure");
  if (auto cap = args.optionalInteger("crawlMaxPages")) {
    options.crawlMaxPages = std::clamp<std::int64_t>(*cap, 1, 200);
  } else {
    options.crawlMaxPages = storage::savedCrawlMaxPages();
  }

  auto flag = runningAudits().add();
  struct Unregister {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Unregister() { runningAudits().remove(flag); }
  } unregister{flag};
  options.isCancelled = [flag] { return flag->load(); };
  options.onProgress = [&context](const engine::CrawlProgress& progress) {
    Json data = engine::toJson(progress);
    data["stage"] = progress.phase;
    context.emit("audit-progress", data);
  };
  // Until the crawl reports, the screens show the session being opened.
  context.emit("audit-progress", Json{{"stage", "opening-session"}});
  try {
    return engine::toJson(engine::runAudit(url, options));
  } catch (const engine::AuditFailure& failure) {
    throw CommandFailure(failure.reason());
  }
}

Json cancelAuditCommand(const Args&, CallContext&) {
  return runningAudits().cancelAll();
}

}  // namespace qaymora::bridge
