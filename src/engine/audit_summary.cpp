/*
 * Converts an AuditSummary to and from JSON. toJson writes every member, with null for an absent
 * score or grade. auditSummaryFromJson reads the members in declaration order through helpers that
 * throw std::invalid_argument, each naming its key as `summary.<key>`. Because reading stops at
 * the first throw, the first bad member is the one reported.
 */
#include "engine/audit_summary.hpp"

#include "engine/completeness.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qaymora::engine {

Json toJson(const AuditSummary& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["savedAt"] = s.savedAt;
  out["requestedUrl"] = s.requestedUrl;
  out["finalUrl"] = s.finalUrl;
  out["domain"] = s.domain;
  out["schemaVersion"] = s.schemaVersion;
  out["engineVersion"] = s.engineVersion;
  out["score"] = s.score ? jsonNumber(*s.score) : Json(nullptr);
  out["grade"] = s.grade ? Json(*s.grade) : Json(nullptr);
  out["coveragePercent"] = jsonNumber(s.coveragePercent);
  out["totalChecks"] = s.totalChecks;
  out["passedChecks"] = s.passedChecks;
  out["resultBytes"] = s.resultBytes;
  out["completeness"] = s.completeness;
  return out;
}

namespace {
// A key that is present with a null value passes this check; only the type helpers reject it.
const Json& member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) throw std::invalid_argument(std::string("`summary.") + key + "` is missing");
  return *it;
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw std::invalid_argument(std::string("`summary.") + key + "` is not " + expected);
}

std::string text(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_string()) wrongType(key, "a string");
  return v.get<std::string>();
}

// Accepts a JSON integer, or a float with no fractional part whose magnitude is under the bound
// shown. For example 42.0 reads as 42, while 42.5 or a string reaches wrongType.
std::int64_t integer(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
      return static_cast<std::int64_t>(d);
  }
  wrongType(key, "an integer");
}

// Integers are accepted here too and read as double, so coveragePercent may be stored as 80 or
// 80.0.
double number(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_number()) wrongType(key, "a number");
  return v.get<double>();
}
}  // namespace

AuditSummary auditSummaryFromJson(const Json& j) {
  if (!j.is_object()) throw std::invalid_argument("`summary` is not an object");
  AuditSummary s;
  s.id = text(j, "id");
  s.savedAt = text(j, "savedAt");
  s.requestedUrl = text(j, "requestedUrl");
  s.finalUrl = text(j, "finalUrl");
  s.domain = text(j, "domain");
  s.schemaVersion = integer(j, "schemaVersion");
  s.engineVersion = text(j, "engineVersion");
  // A missing score or grade reads as null, the way the store writes a NULL column.
  if (auto it = j.find("score"); it != j.end() && !it->is_null()) {
    if (!it->is_number()) wrongType("score", "a number or null");
    s.score = it->get<double>();
  }
  if (auto it = j.find("grade"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) wrongType("grade", "a string or null");
    s.grade = it->get<std::string>();
  }
  s.coveragePercent = number(j, "coveragePercent");
  s.totalChecks = integer(j, "totalChecks");
  s.passedChecks = integer(j, "passedChecks");
  s.resultBytes = integer(j, "resultBytes");
  // An absent or null completeness keeps the default "complete". A string outside the four codes,
  // such as "partial", is rejected.
  if (auto it = j.find("completeness"); it != j.end() && !it->is_null()) {
    if (!it->is_string() || !parseCompletenessCode(it->get<std::string>()))
      wrongType("completeness", "a completeness code");
    s.completeness = it->get<std::string>();
  }
  return s;
}

}  // namespace qaymora::engine
