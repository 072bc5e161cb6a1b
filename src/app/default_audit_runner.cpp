// The runner `qaymora audit` uses. The audit pipeline plugs in here, and only here: map its
// outcome onto AuditRunOutcome (invalid-url, unreachable with the source state and the probe,
// audited with the result and the crawl facts) and pass onProgress and isCancelled through.
#include "app/audit_cli.hpp"

namespace qaymora::app {

AuditRunner defaultAuditRunner() {
  // PIPELINE HOOK: until the pipeline is wired in, every run ends as an honest failure (exit 1)
  // instead of a result nobody measured.
  return [](const std::string&, bool, std::optional<int>, const ProgressSink&,
            const CancelQuery&) -> AuditRunOutcome {
    return FailedOutcome{{"محرّك التدقيق غير موصول في هذا البناء بعد، فلم يُرسل أي طلب إلى الموقع.",
                          "The audit engine is not wired into this build yet, so no request was "
                          "sent to the site."}};
  };
}

}  // namespace qaymora::app
