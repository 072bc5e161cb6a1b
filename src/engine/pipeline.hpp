#pragma once
// One audit from the text a user typed: normalise, probe, classify and extract, crawl when a
// crawl may start, assemble. The probe and the crawl transport are replaceable so that tests and
// other front ends can supply their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/localized_text.hpp"
#include "engine/assembly.hpp"
#include "engine/crawl_driver.hpp"
#include "engine/verdicts.hpp"
#include "records/probe_record.hpp"

namespace qaymora::engine {

// The skip reason of the embedded sample site.
LocalizedText sampleSiteNotCrawledReason();

// The probe could not run (a command error: "The command probe_url failed: …"). The run ends
// with it; nothing is produced.
class AuditFailure : public std::runtime_error {
 public:
  AuditFailure(std::string command, std::string reason);
  // The command error as people read it in each language.
  const LocalizedText& text() const noexcept { return text_; }
  // The back end's own sentence, without the command's name.
  const std::string& reason() const noexcept { return reason_; }

 private:
  LocalizedText text_;
  std::string reason_;
};

// Throws AuditFailure when no record could be made.
using ProbeFunction =
    std::function<records::ProbeRecord(const std::string& url, bool allowInsecure)>;

struct AuditRunOptions {
  bool allowInsecure = false;
  std::optional<std::int64_t> crawlMaxPages;  // none: the default cap (50)
  std::function<void(const CrawlProgress&)> onProgress;
  std::function<bool()> isCancelled;
  // Who raised the flag (a user, or a caller's deadline); a user when not given.
  std::function<CancelCause()> cancelCause;
  // Defaults: the probe of this process and the crawl sessions of this process.
  ProbeFunction probe;
  CrawlTransport* transport = nullptr;
};

// Cancelled: the run was cancelled before the site answered the probe, so nothing was measured
// and there is nothing to show or save. A run cancelled later is still Audited.
enum class AuditOutcomeKind { InvalidUrl, Unreachable, Audited, Cancelled };

struct AuditOutcome {
  AuditOutcomeKind kind = AuditOutcomeKind::InvalidUrl;
  std::optional<records::ProbeRecord> probe;  // unreachable
  SourceState source;                         // unreachable
  std::optional<SourceHint> hint;             // unreachable: a line under the source card
  std::optional<AuditResult> result;          // audited
  std::optional<CrawlFacts> crawl;            // audited: what the crawl observed (never stored)
};
// {kind: "invalid-url"} | {kind: "unreachable", source, probe, hint?} | {kind: "audited", result}
// | {kind: "cancelled"}
Json toJson(const AuditOutcome& outcome);

// The probe of this process, failing with the command error's text; a stop request ends its
// request in flight.
records::ProbeRecord probeInProcess(const std::string& url, bool allowInsecure,
                                    std::stop_token cancel = {});
// The crawl sessions of this process behind the transport interface.
std::unique_ptr<CrawlTransport> inProcessCrawlTransport();

// The crawl part of a run: the start checks in order, then the session, the driver and the
// session's close, whatever happened. Never throws for what the site or the session does.
CrawlFacts crawlForAudit(const records::ProbeRecord& probe, const DomFacts& dom,
                         std::int64_t maxPages, int currentYear, const AuditRunOptions& options,
                         CrawlTransport& transport);

// Throws AuditFailure when the probe fails and std::logic_error when a guard or rule set
// raises; a cancelled run still returns a complete, honest result.
AuditOutcome runAudit(std::string_view urlText, const AuditRunOptions& options);

}  // namespace qaymora::engine
