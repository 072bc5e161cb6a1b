#pragma once
// Whether a result covers what a finished audit covers. A crawl stopped by the user or by a time
// limit, or a source that was not the site's document, leaves an honest but partial result; this
// fact says so in a form screens, exports and the comparison can read without parsing texts.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/localized_text.hpp"

namespace qaymora::engine {

// Why a run's cancellation flag was raised.
enum class CancelCause { User, TimeLimit };

// How a crawl that ran (or was about to) was cut short by a cancellation.
enum class CrawlStop { Cancelled, TimeLimit };

enum class CompletenessCode { Complete, CrawlCancelled, CrawlTimeLimit, PartialSource };

std::string_view toString(CrawlStop);
std::string_view toString(CompletenessCode);
std::optional<CompletenessCode> parseCompletenessCode(std::string_view);

struct Completeness {
  // The one code a badge shows: a partial source first, then the crawl's stop.
  CompletenessCode code = CompletenessCode::Complete;
  std::optional<CrawlStop> crawlStop;
  bool partialSource = false;
  LocalizedText label;                  // the badge
  std::optional<LocalizedText> reason;  // one line; none when complete

  bool complete() const { return code == CompletenessCode::Complete; }
};

// The words every reason of a cancellation opens with, one per cause. A result keeps only the
// crawl findings' texts, so these are how an older saved result still tells a stopped crawl
// from a finished one.
inline constexpr std::string_view kUserCancelledWords = "The user cancelled the run";
inline constexpr std::string_view kTimeLimitWords = "The run's time limit was reached";

// The stop a crawl reason (its English text) names, if any.
std::optional<CrawlStop> crawlStopIn(std::string_view englishText);

Completeness makeCompleteness(bool partialSource, std::optional<CrawlStop> crawlStop);
// The fact a code alone stands for (a summary keeps only the code).
Completeness completenessForCode(CompletenessCode code);

// {code, crawlStop, partialSource, label, reason}
Json toJson(const Completeness&);
// The stored fact when `body` carries a sound one; otherwise derived from the body as older
// results were saved: the source verdict and the crawl findings' texts. Never throws.
Completeness completenessOfBody(const Json& body);

}  // namespace qaymora::engine
