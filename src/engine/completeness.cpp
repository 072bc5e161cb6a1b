/*
 * Moves the completeness fact between enums, strings, bilingual badge texts and JSON.
 * makeCompleteness picks the single code, with a partial source ranked ahead of a crawl stop.
 * completenessForCode rebuilds the full fact from a stored code alone. completenessOfBody reads a
 * saved result: it combines any stored fact with the body's source verdict and, when no stop is
 * stored, scans the crawl pillar's English texts for the opening words of a cancellation reason.
 */
#include "engine/completeness.hpp"

#include <nlohmann/json.hpp>

namespace qaymora::engine {

// Any value other than Cancelled maps to "time-limit".
std::string_view toString(CrawlStop stop) {
  return stop == CrawlStop::Cancelled ? "cancelled" : "time-limit";
}

// The trailing return covers values outside the four enumerators.
std::string_view toString(CompletenessCode code) {
  switch (code) {
    case CompletenessCode::Complete:
      return "complete";
    case CompletenessCode::CrawlCancelled:
      return "crawl-cancelled";
    case CompletenessCode::CrawlTimeLimit:
      return "crawl-time-limit";
    case CompletenessCode::PartialSource:
      return "partial-source";
  }
  return "complete";
}

// Matches against toString of each code, so parsing and writing stay in step; unknown text gives
// nullopt.
std::optional<CompletenessCode> parseCompletenessCode(std::string_view text) {
  for (auto code : {CompletenessCode::Complete, CompletenessCode::CrawlCancelled,
                    CompletenessCode::CrawlTimeLimit, CompletenessCode::PartialSource}) {
    if (toString(code) == text) return code;
  }
  return std::nullopt;
}

// The user's cancellation is checked first, so a text carrying both phrases reads as Cancelled.
std::optional<CrawlStop> crawlStopIn(std::string_view text) {
  // A crawl finding quotes the reason inside its own sentence, so the words may stand anywhere.
  if (text.find(kUserCancelledWords) != std::string_view::npos) return CrawlStop::Cancelled;
  if (text.find(kTimeLimitWords) != std::string_view::npos) return CrawlStop::TimeLimit;
  return std::nullopt;
}

// The crawl stop is recorded even when a partial source wins the code. For example, (true,
// Cancelled) gives code PartialSource with crawlStop Cancelled. Only the Complete branch leaves
// reason empty, and it keeps the default Complete code.
Completeness makeCompleteness(bool partialSource, std::optional<CrawlStop> crawlStop) {
  Completeness c;
  c.partialSource = partialSource;
  c.crawlStop = crawlStop;
  if (partialSource) {
    c.code = CompletenessCode::PartialSource;
    c.label = {"تقرير جزئي", "Partial report"};
    c.reason = LocalizedText{
        "ما وصلنا ليس مستند الموقع المحلَّل، فهذا التقرير لا يغطّي إلا ما أظهرته تلك الاستجابة",
        "What reached us was not an analysed site document, so this report covers only what "
        "that response showed"};
  } else if (crawlStop == CrawlStop::Cancelled) {
    c.code = CompletenessCode::CrawlCancelled;
    c.label = {"زحف أُوقف قبل اكتماله", "Crawl stopped early"};
    c.reason = LocalizedText{
        "ألغى المستخدم الزحف قبل أن يكتمل، فأرقام الزحف عن الصفحات التي رُئيت لا عن الموقع كله",
        "The user cancelled the crawl before it finished, so the crawl figures cover the pages "
        "seen, not the whole site"};
  } else if (crawlStop == CrawlStop::TimeLimit) {
    c.code = CompletenessCode::CrawlTimeLimit;
    c.label = {"أوقفه الحدّ الزمني", "Stopped by the time limit"};
    c.reason = LocalizedText{
        "بلغ التشغيل حدّه الزمني فتوقّف الزحف قبل أن يكتمل، فأرقام الزحف عن الصفحات التي رُئيت "
        "لا عن الموقع كله",
        "The run reached its time limit and the crawl stopped before it finished, so the crawl "
        "figures cover the pages seen, not the whole site"};
  } else {
    c.label = {"نتيجة مكتملة", "Complete result"};
  }
  return c;
}

// Maps each code back to the makeCompleteness arguments that produce it. For example,
// CrawlCancelled becomes (false, Cancelled), so label and reason match a freshly built fact.
Completeness completenessForCode(CompletenessCode code) {
  switch (code) {
    case CompletenessCode::Complete:
      return makeCompleteness(false, std::nullopt);
    case CompletenessCode::CrawlCancelled:
      return makeCompleteness(false, CrawlStop::Cancelled);
    case CompletenessCode::CrawlTimeLimit:
      return makeCompleteness(false, CrawlStop::TimeLimit);
    case CompletenessCode::PartialSource:
      return makeCompleteness(true, std::nullopt);
  }
  return makeCompleteness(false, std::nullopt);
}

Json toJson(const Completeness& c) {
  Json out = Json::object();
  out["code"] = toString(c.code);
  out["crawlStop"] = c.crawlStop ? Json(toString(*c.crawlStop)) : Json(nullptr);
  out["partialSource"] = c.partialSource;
  out["label"] = toJson(c.label);
  out["reason"] = c.reason ? toJson(*c.reason) : Json(nullptr);
  return out;
}

namespace {

// Returns null for a non-object or a missing key, which is how every reader below avoids throwing
// on malformed bodies.
const Json* memberOf(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// A missing or non-string `en` gives an empty string, and crawlStopIn finds no stop in that.
std::string englishOf(const Json* text) {
  if (!text) return {};
  const Json* en = memberOf(*text, "en");
  return en && en->is_string() ? en->get<std::string>() : std::string();
}

// The stop a stored fact names, when it names a known one.
std::optional<CrawlStop> storedStop(const Json& body) {
  // An unrecognised crawlStop string reads as no stored stop, which leaves derivedStop to decide.
  const Json* fact = memberOf(body, "completeness");
  const Json* stop = fact ? memberOf(*fact, "crawlStop") : nullptr;
  if (!stop || !stop->is_string()) return std::nullopt;
  if (*stop == "cancelled") return CrawlStop::Cancelled;
  if (*stop == "time-limit") return CrawlStop::TimeLimit;
  return std::nullopt;
}

// Only the JSON literal true counts; "true" or 1 do not.
bool storedPartial(const Json& body) {
  const Json* fact = memberOf(body, "completeness");
  const Json* partial = fact ? memberOf(*fact, "partialSource") : nullptr;
  return partial && *partial == true;
}

// Scans only pillars whose id is "crawl". Within each finding, the description is tested before
// each metric's reason, and the first match wins.
std::optional<CrawlStop> derivedStop(const Json& body) {
  const Json* pillars = memberOf(body, "pillars");
  if (!pillars || !pillars->is_array()) return std::nullopt;
  for (const Json& pillar : *pillars) {
    const Json* id = memberOf(pillar, "pillar");
    if (!id || *id != "crawl") continue;
    const Json* findings = memberOf(pillar, "findings");
    if (!findings || !findings->is_array()) continue;
    // A counted figure carries the stop reason in its description, an uncounted one as the
    // reason of its unavailable metric.
    for (const Json& f : *findings) {
      if (auto stop = crawlStopIn(englishOf(memberOf(f, "description")))) return stop;
      const Json* metrics = memberOf(f, "metrics");
      if (!metrics || !metrics->is_array()) continue;
      for (const Json& m : *metrics) {
        if (auto stop = crawlStopIn(englishOf(memberOf(m, "reason")))) return stop;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// For example, a body with verdict "analyzable", documentAnalyzed true, no completeness member,
// and a crawl finding that reads "The user cancelled the run after 3 pages…" yields
// CrawlCancelled.
Completeness completenessOfBody(const Json& body) {
  // The stored fact may only add to what the body itself shows: the source verdict and the
  // crawl findings' texts are read whether the fact is there or not.
  bool partial = storedPartial(body);
  const Json* source = memberOf(body, "source");
  const Json* verdict = source ? memberOf(*source, "verdict") : nullptr;
  const Json* analysed = source ? memberOf(*source, "documentAnalyzed") : nullptr;
  // Anything short of an analysable verdict with documentAnalyzed true forces partial, even when
  // the stored fact says otherwise.
  if (!(verdict && *verdict == "analyzable" && analysed && *analysed == true)) partial = true;
  std::optional<CrawlStop> stop = storedStop(body);
  if (!stop) stop = derivedStop(body);
  return makeCompleteness(partial, stop);
}

}  // namespace qaymora::engine
