/*
 * Bridge commands that turn JSON arguments into comparison and trend records.
 * compareResultsCommand takes both sides as inline results. compareAuditsCommand lets each side be
 * a saved audit id, opened and checked through storage, or an inline result. For a saved side that
 * is missing or refused, it answers with a refusal object instead of throwing. buildTrendCommand
 * converts every summary before building the trend.
 */
#include "compare/compare_commands.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bridge/result_argument.hpp"
#include "compare/comparison.hpp"
#include "compare/trend.hpp"
#include "engine/completeness.hpp"
#include "storage/storage_commands.hpp"

namespace qaymora::compare {

// Both sides go through resultArgument, so neither can be a saved id here.
Json compareResultsCommand(const bridge::Args& args, bridge::CallContext&) {
  engine::AuditResult a = bridge::resultArgument(args, "a");
  engine::AuditResult b = bridge::resultArgument(args, "b");
  return toJson(compareResults(a, b));
}

namespace {

// What the compare screen shows of a side beside the comparison.
Json sideSummary(const engine::AuditResult& r, const Json& id) {
  Json overall = Json::object();
  // A missing score or grade is written as JSON null, not left out.
  overall["score"] = r.overall.score ? Json(*r.overall.score) : Json(nullptr);
  overall["grade"] = r.overall.grade ? Json(*r.overall.grade) : Json(nullptr);
  overall["coveragePercent"] = r.overall.coveragePercent;
  Json out = Json::object();
  out["id"] = id;
  out["domain"] = r.domain;
  out["url"] = r.url;
  out["auditedAt"] = r.auditedAt;
  out["engineVersion"] = r.engineVersion;
  out["overall"] = std::move(overall);
  out["completeness"] = engine::toJson(r.completeness);
  return out;
}

// result is set only while refusal stays null, and summary only once result converted.
struct CompareSide {
  std::optional<engine::AuditResult> result;
  Json summary;
  Json refusal;  // {side, kind, reason} when the side cannot be compared
};

// A side named by a saved result's id (read and checked here, once) or given as a result.
CompareSide readSide(const bridge::Args& args, std::string_view key) {
  CompareSide side;
  const Json& value = args.value(key);
  // A non-string value is handed to resultArgument as an inline result, and its summary gets a
  // null id because nothing was saved.
  if (!value.is_string()) {
    side.result = bridge::resultArgument(args, key);
    side.summary = sideSummary(*side.result, nullptr);
    return side;
  }
  const std::string& id = value.get_ref<const std::string&>();
  auto opened = storage::openCheckedStoredAudit(id);
  auto refuse = [&](const char* kind, Json reason) {
    side.refusal = Json::object();
    side.refusal["ok"] = false;
    side.refusal["side"] = std::string(key);
    side.refusal["kind"] = kind;
    side.refusal["reason"] = std::move(reason);
  };
  // Three outcomes: no stored audit gives kind "missing" with a null reason, a failed check gives
  // "refused" with the check's own reason, and stored JSON that does not convert gives "refused"
  // with the parse message in both languages.
  if (!opened) {
    refuse("missing", nullptr);
  } else if (!opened->check.result) {
    refuse("refused", toJson(*opened->check.reason));
  } else {
    try {
      side.result = engine::auditResultFromJson(*opened->check.result);
    } catch (const std::invalid_argument& e) {
      refuse("refused",
             toJson(LocalizedText{
                 "النتيجة المحفوظة ليست نتيجة تدقيق بالشكل المعروف: " + std::string(e.what()),
                 "The saved result is not an audit result of the known shape: " +
                     std::string(e.what())}));
      // Leaves before the summary is built, so a refused side carries only its refusal.
      return side;
    }
    side.summary = sideSummary(*side.result, Json(id));
  }
  return side;
}

}  // namespace

Json compareAuditsCommand(const bridge::Args& args, bridge::CallContext&) {
  CompareSide a = readSide(args, "a");
  // Side a is read and returned on first, so when both sides fail only a's refusal comes back.
  if (!a.refusal.is_null()) return a.refusal;
  Json out = Json::object();
  out["ok"] = true;
  // Without b the answer still has ok true, with null comparison and b.
  if (args.optionalValue("b") == nullptr) {
    out["comparison"] = nullptr;
    out["a"] = std::move(a.summary);
    out["b"] = nullptr;
    return out;
  }
  CompareSide b = readSide(args, "b");
  if (!b.refusal.is_null()) return b.refusal;
  out["comparison"] = toJson(compareResults(*a.result, *b.result));
  out["a"] = std::move(a.summary);
  out["b"] = std::move(b.summary);
  return out;
}

Json buildTrendCommand(const bridge::Args& args, bridge::CallContext&) {
  const Json& list = args.array("summaries");
  std::string domain = args.string("domain");
  std::vector<engine::AuditSummary> summaries;
  summaries.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      summaries.push_back(engine::auditSummaryFromJson(list[i]));
    } catch (const std::invalid_argument& e) {
      // The index tells the caller which element failed. Only the first bad element is reported,
      // because the throw ends the loop.
      throw bridge::CommandFailure("العنصر " + std::to_string(i) +
                                   " من «summaries» ليس ملخّص تدقيق بالشكل المعروف: " + e.what());
    }
  }
  return toJson(buildTrend(std::move(summaries), domain));
}

}  // namespace qaymora::compare
