/*
 * Writes what opening a crawl session found, and what a batch fetched, to JSON, and reads both
 * back. Instead of a class, free helpers take the object, the key and a dotted path for the error
 * text. field returns a shared null for a missing key, so every reader treats missing and null
 * alike. Optional values are written as null through opt. The two readers fill only what the JSON
 * carries and leave the struct defaults otherwise, for example minIntervalMs 250 and method "get".
 * The first member that does not fit throws std::invalid_argument naming its path.
 */
#include "records/session_facts.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qaymora::records {

namespace {
template <typename T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// The message reads, for example, "`session.robots.status` is not an integer or null".
[[noreturn]] void shape(const std::string& path, const char* expected) {
  throw std::invalid_argument("`" + path + "` is not " + expected);
}

// The container is checked before the lookup, so a non-object record or item throws "is not an
// object" under the path passed in. A missing key returns the static default-constructed Json,
// which is null.
const Json& field(const Json& obj, const char* key, const std::string& path) {
  static const Json kNull;
  if (!obj.is_object()) shape(path, "an object");
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

std::optional<std::string> optStr(const Json& obj, const char* key, const std::string& path) {
  const Json& v = field(obj, key, path);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) shape(path + "." + key, "a string or null");
  return v.get<std::string>();
}

std::string str(const Json& obj, const char* key, const std::string& path) {
  auto v = optStr(obj, key, path);
  if (!v) shape(path + "." + key, "a string");
  return *v;
}

std::optional<std::int64_t> optInt(const Json& obj, const char* key, const std::string& path) {
  const Json& v = field(obj, key, path);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_integer()) shape(path + "." + key, "an integer or null");
  return v.get<std::int64_t>();
}

// An unsigned JSON number is taken as it is. A signed one is accepted only when it is zero or
// more, so 5 becomes 5u and -1 throws. Floating-point numbers fail the integer check and throw.
std::optional<std::uint64_t> optUint(const Json& obj, const char* key, const std::string& path) {
  const Json& v = field(obj, key, path);
  if (v.is_null()) return std::nullopt;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0) {
    shape(path + "." + key, "a non-negative integer or null");
  }
  return static_cast<std::uint64_t>(v.get<std::int64_t>());
}

std::optional<bool> optBool(const Json& obj, const char* key, const std::string& path) {
  const Json& v = field(obj, key, path);
  if (v.is_null()) return std::nullopt;
  if (!v.is_boolean()) shape(path + "." + key, "a boolean or null");
  return v.get<bool>();
}

// A missing or null key gives an empty vector. A single non-string element rejects the whole list
// under the list's own path.
std::vector<std::string> strings(const Json& obj, const char* key, const std::string& path) {
  const Json& v = field(obj, key, path);
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) shape(path + "." + key, "a list of strings");
  for (const auto& s : v) {
    if (!s.is_string()) shape(path + "." + key, "a list of strings");
    out.push_back(s.get<std::string>());
  }
  return out;
}
}  // namespace

// The crawl delay is written as the site gave it; the honoured interval travels separately as
// SessionFacts.minIntervalMs.
Json toJson(const RobotsFacts& r) {
  Json out = Json::object();
  out["attempted"] = r.attempted;
  out["found"] = r.found;
  out["status"] = opt(r.status);
  out["allowsRoot"] = opt(r.allowsRoot);
  out["crawlDelaySecs"] = opt(r.crawlDelaySecs);
  out["sitemapsDeclared"] = r.sitemapsDeclared;
  out["namedOurAgent"] = r.namedOurAgent;
  out["note"] = opt(r.note);
  return out;
}

Json toJson(const SitemapFacts& s) {
  Json out = Json::object();
  out["attempted"] = s.attempted;
  out["found"] = s.found;
  out["answered"] = s.answered;
  out["url"] = opt(s.url);
  out["status"] = opt(s.status);
  out["locCount"] = opt(s.locCount);
  out["locSamples"] = s.locSamples;
  out["locUrls"] = s.locUrls;
  out["truncated"] = s.truncated;
  out["note"] = opt(s.note);
  return out;
}

Json toJson(const SecurityTxtFacts& s) {
  Json out = Json::object();
  out["attempted"] = s.attempted;
  out["found"] = s.found;
  out["answered"] = s.answered;
  out["path"] = opt(s.path);
  out["status"] = opt(s.status);
  out["contactLines"] = s.contactLines;
  out["note"] = opt(s.note);
  return out;
}

// The three nested facts are always written as objects, never null, so a reader sees every one of
// them.
Json toJson(const SessionFacts& f) {
  Json out = Json::object();
  out["runId"] = f.runId;
  out["requestedUrl"] = f.requestedUrl;
  out["rootUrl"] = f.rootUrl;
  out["authorizedIps"] = f.authorizedIps;
  out["robots"] = toJson(f.robots);
  out["sitemap"] = toJson(f.sitemap);
  out["securityTxt"] = toJson(f.securityTxt);
  out["requestsSent"] = f.requestsSent;
  out["minIntervalMs"] = f.minIntervalMs;
  out["openedAtMs"] = f.openedAtMs;
  return out;
}

// refusal is built by hand as a nested object or null, since no toJson for BatchRefusal is
// declared.
Json toJson(const BatchItem& i) {
  Json out = Json::object();
  out["requestedUrl"] = i.requestedUrl;
  out["finalUrl"] = opt(i.finalUrl);
  out["status"] = opt(i.status);
  out["contentType"] = opt(i.contentType);
  out["contentEncoding"] = opt(i.contentEncoding);
  out["wireBytes"] = i.wireBytes;
  out["body"] = opt(i.body);
  out["truncated"] = i.truncated;
  out["decodeNote"] = opt(i.decodeNote);
  Json hops = Json::array();
  for (const auto& h : i.redirectHops)
    hops.push_back(toJson(h));
  out["redirectHops"] = std::move(hops);
  out["method"] = i.method;
  out["retriedWithGet"] = i.retriedWithGet;
  out["ttfbMs"] = opt(i.ttfbMs);
  out["requestsSent"] = i.requestsSent;
  if (i.refusal) {
    Json refusal = Json::object();
    refusal["kind"] = i.refusal->kind;
    refusal["url"] = i.refusal->url;
    refusal["reason"] = i.refusal->reason;
    refusal["fatal"] = i.refusal->fatal;
    out["refusal"] = std::move(refusal);
  } else {
    out["refusal"] = nullptr;
  }
  out["skipped"] = opt(i.skipped);
  return out;
}

// circuitReason follows the same pattern as refusal: a nested object when set, otherwise null.
Json toJson(const BatchResult& b) {
  Json out = Json::object();
  Json items = Json::array();
  for (const auto& i : b.items)
    items.push_back(toJson(i));
  out["items"] = std::move(items);
  out["ignoredItems"] = b.ignoredItems;
  out["totalRequests"] = b.totalRequests;
  out["requestsInBatch"] = b.requestsInBatch;
  out["circuitOpen"] = b.circuitOpen;
  if (b.circuitReason) {
    Json reason = Json::object();
    reason["signal"] = b.circuitReason->signal;
    reason["status"] = b.circuitReason->status;
    reason["url"] = b.circuitReason->url;
    out["circuitReason"] = std::move(reason);
  } else {
    out["circuitReason"] = nullptr;
  }
  out["cancelled"] = b.cancelled;
  return out;
}

// runId and rootUrl are required, while requestedUrl falls back to "". Because field also checks
// j, a non-object input fails at the first read with "`session` is not an object".
SessionFacts sessionFactsFromJson(const Json& j) {
  const std::string p = "session";
  SessionFacts f;
  f.runId = str(j, "runId", p);
  f.requestedUrl = optStr(j, "requestedUrl", p).value_or("");
  f.rootUrl = str(j, "rootUrl", p);
  f.authorizedIps = strings(j, "authorizedIps", p);
  // Each nested block is optional: a missing or null block leaves every member of it at the struct
  // default.
  const Json& robots = field(j, "robots", p);
  if (!robots.is_null()) {
    const std::string rp = p + ".robots";
    f.robots.found = optBool(robots, "found", rp).value_or(false);
    f.robots.status = optInt(robots, "status", rp);
    f.robots.allowsRoot = optBool(robots, "allowsRoot", rp);
    // It is read through optUint because the struct holds it unsigned; a negative delay throws.
    f.robots.crawlDelaySecs = optUint(robots, "crawlDelaySecs", rp);
    f.robots.sitemapsDeclared = strings(robots, "sitemapsDeclared", rp);
    f.robots.namedOurAgent = optBool(robots, "namedOurAgent", rp).value_or(false);
    f.robots.note = optStr(robots, "note", rp);
  }
  const Json& sitemap = field(j, "sitemap", p);
  if (!sitemap.is_null()) {
    const std::string sp = p + ".sitemap";
    f.sitemap.found = optBool(sitemap, "found", sp).value_or(false);
    f.sitemap.answered = optBool(sitemap, "answered", sp).value_or(false);
    f.sitemap.url = optStr(sitemap, "url", sp);
    f.sitemap.status = optInt(sitemap, "status", sp);
    f.sitemap.locCount = optInt(sitemap, "locCount", sp);
    f.sitemap.locSamples = strings(sitemap, "locSamples", sp);
    f.sitemap.locUrls = strings(sitemap, "locUrls", sp);
    f.sitemap.truncated = optBool(sitemap, "truncated", sp).value_or(false);
    f.sitemap.note = optStr(sitemap, "note", sp);
  }
  const Json& security = field(j, "securityTxt", p);
  if (!security.is_null()) {
    const std::string tp = p + ".securityTxt";
    f.securityTxt.found = optBool(security, "found", tp).value_or(false);
    f.securityTxt.answered = optBool(security, "answered", tp).value_or(false);
    f.securityTxt.path = optStr(security, "path", tp);
    f.securityTxt.status = optInt(security, "status", tp);
    f.securityTxt.contactLines = strings(security, "contactLines", tp);
    f.securityTxt.note = optStr(security, "note", tp);
  }
  f.requestsSent = optInt(j, "requestsSent", p).value_or(0);
  // The 250 ms default matches the SessionFacts default, so a record without the key behaves like
  // a fresh one.
  f.minIntervalMs = optInt(j, "minIntervalMs", p).value_or(250);
  f.openedAtMs = optInt(j, "openedAtMs", p).value_or(0);
  return f;
}

// items is the only required member. A missing or null items fails the array check and throws
// "`batch.items` is not a list".
BatchResult batchResultFromJson(const Json& j) {
  const std::string p = "batch";
  BatchResult b;
  const Json& items = field(j, "items", p);
  if (!items.is_array()) shape(p + ".items", "a list");
  for (const auto& it : items) {
    // Every error inside an item uses `batch.items` without an index, so the message names the key
    // but not which item.
    const std::string ip = p + ".items";
    BatchItem i;
    i.requestedUrl = str(it, "requestedUrl", ip);
    i.finalUrl = optStr(it, "finalUrl", ip);
    i.status = optInt(it, "status", ip);
    i.contentType = optStr(it, "contentType", ip);
    i.contentEncoding = optStr(it, "contentEncoding", ip);
    i.wireBytes = optInt(it, "wireBytes", ip).value_or(0);
    i.body = optStr(it, "body", ip);
    i.truncated = optBool(it, "truncated", ip).value_or(false);
    i.decodeNote = optStr(it, "decodeNote", ip);
    const Json& hops = field(it, "redirectHops", ip);
    if (!hops.is_null()) {
      if (!hops.is_array()) shape(ip + ".redirectHops", "a list");
      // Unlike the probe record reader, a hop here may omit status, which becomes 0. Its keys
      // report under the item path, e.g. `batch.items.url`.
      for (const auto& h : hops) {
        i.redirectHops.push_back(RedirectHop{str(h, "url", ip), optInt(h, "status", ip).value_or(0),
                                             optStr(h, "location", ip),
                                             optInt(h, "elapsedMs", ip).value_or(0)});
      }
    }
    // An item without a method reads as "get", the BatchItem default.
    i.method = optStr(it, "method", ip).value_or("get");
    i.retriedWithGet = optBool(it, "retriedWithGet", ip).value_or(false);
    i.ttfbMs = optInt(it, "ttfbMs", ip);
    i.requestsSent = optInt(it, "requestsSent", ip).value_or(0);
    const Json& refusal = field(it, "refusal", ip);
    if (!refusal.is_null()) {
      // A refusal needs a kind; url and reason fall back to "" and fatal to false.
      i.refusal = BatchRefusal{str(refusal, "kind", ip), optStr(refusal, "url", ip).value_or(""),
                               optStr(refusal, "reason", ip).value_or(""),
                               optBool(refusal, "fatal", ip).value_or(false)};
    }
    i.skipped = optStr(it, "skipped", ip);
    b.items.push_back(std::move(i));
  }
  b.ignoredItems = optInt(j, "ignoredItems", p).value_or(0);
  b.totalRequests = optInt(j, "totalRequests", p).value_or(0);
  b.requestsInBatch = optInt(j, "requestsInBatch", p).value_or(0);
  b.circuitOpen = optBool(j, "circuitOpen", p).value_or(false);
  const Json& reason = field(j, "circuitReason", p);
  if (!reason.is_null()) {
    // The circuit reason's keys report under the top-level path, e.g. `batch.signal`.
    b.circuitReason =
        CircuitReason{str(reason, "signal", p), optInt(reason, "status", p).value_or(0),
                      optStr(reason, "url", p).value_or("")};
  }
  b.cancelled = optBool(j, "cancelled", p).value_or(false);
  return b;
}

}  // namespace qaymora::records
