// The runner `qaymora audit` uses: the audit pipeline of this process, with the page cap from
// the command line, else the saved setting, else the engine's default.
#include "app/audit_cli.hpp"
#include "engine/pipeline.hpp"
#include "storage/settings.hpp"

namespace qaymora::app {

// Returns a lambda that captures nothing. Each call builds fresh engine options, with the page cap
// taken from the argument or else from storage::savedCrawlMaxPages.
AuditRunner defaultAuditRunner() {
  return [](const std::string& url, bool allowInsecure, std::optional<int> maxPages,
            const ProgressSink& onProgress, const CancelQuery& isCancelled) -> AuditRunOutcome {
    engine::AuditRunOptions options;
    options.allowInsecure = allowInsecure;
    options.crawlMaxPages =
        maxPages ? std::optional<std::int64_t>(*maxPages) : storage::savedCrawlMaxPages();
    options.onProgress = onProgress;
    options.isCancelled = isCancelled.isCancelled;
    options.cancelCause = isCancelled.cause;
    try {
      engine::AuditOutcome outcome = engine::runAudit(url, options);
      // Maps each engine outcome kind onto the runner's own outcome types; the Audited case
      // requires outcome.result to hold a value. A kind the switch does not handle falls through
      // to a bilingual "unknown outcome" failure.
      switch (outcome.kind) {
        case engine::AuditOutcomeKind::InvalidUrl:
          return InvalidUrlOutcome{};
        case engine::AuditOutcomeKind::Unreachable:
          return UnreachableOutcome{std::move(outcome.source), std::move(outcome.probe),
                                    std::move(outcome.hint)};
        case engine::AuditOutcomeKind::Audited:
          return AuditedOutcome{std::move(*outcome.result), std::move(outcome.crawl)};
        case engine::AuditOutcomeKind::Cancelled:
          return CancelledOutcome{};
      }
      return FailedOutcome{{"نتيجة تدقيق غير معروفة", "An unknown audit outcome"}};
    } catch (const engine::AuditFailure& failure) {
      return FailedOutcome{failure.text()};
    } catch (const std::exception& e) {
      return FailedOutcome{{e.what(), e.what()}};
    }
  };
}

}  // namespace qaymora::app
