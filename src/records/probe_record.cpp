/*
 * Converts the probe record and each of its parts to JSON, and reads a whole record back. Every
 * toJson writes all of its members under fixed keys, and an absent optional becomes JSON null
 * through opt, so a key is never left out. The whole-record writer nests the part writers.
 * probeRecordFromJson walks the same keys with a private Reader that carries a dotted path, so the
 * first member of the wrong type throws std::invalid_argument naming it, e.g. `probe.tls.version`.
 * Reading is more lenient than writing: a missing or null member falls back to the struct default,
 * and header names are lower-cased and merged.
 */
#include "records/probe_record.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/error_text.hpp"
#include "common/text.hpp"

namespace qaymora::records {

// The lookup is exact, so the caller must pass the name already in lower case, as the reader
// stores it. A name that is present with an empty value list counts as absent, which keeps front()
// from running on an empty vector.
const std::string* ProbeRecord::firstHeader(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  if (it == headers.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

namespace {
// An engaged optional becomes its value and an empty one becomes null, so optional keys appear in
// the output with a null value instead of being omitted.
template <typename T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}  // namespace

// "code" and "params" are added only when the error carries a code, so an error without one writes
// just the four plain keys; codeName turns the code into its string name.
Json toJson(const ProbeError& e) {
  Json out = Json::object();
  out["kind"] = e.kind;
  out["phase"] = e.phase;
  out["message"] = e.message;
  out["fatal"] = e.fatal;
  if (e.error) {
    out["code"] = std::string(codeName(e.error->code));
    out["params"] = paramsJson(*e.error);
  }
  return out;
}

// For any language other than "ar" (e.g. "en"), the text is rendered from the code through
// errorText; without a code, every language gets the stored message.
std::string probeErrorText(const ProbeError& error, std::string_view language) {
  // The Arabic text is the one the record keeps.
  if (language == "ar" || !error.error) return error.message;
  return errorText(*error.error, language);
}

// totalMs is always a number, defaulting to 0, while the phase timings and byte counts may each be
// null.
Json toJson(const TimingFacts& t) {
  Json out = Json::object();
  out["dnsMs"] = opt(t.dnsMs);
  out["connectMs"] = opt(t.connectMs);
  out["tlsHandshakeMs"] = opt(t.tlsHandshakeMs);
  out["ttfbMs"] = opt(t.ttfbMs);
  out["transferMs"] = opt(t.transferMs);
  out["totalMs"] = t.totalMs;
  out["bodyBytes"] = opt(t.bodyBytes);
  out["wireBytes"] = opt(t.wireBytes);
  return out;
}

// Each chain entry is written with all four keys even when they are empty, in the same order as
// the vector, so a reader sees every certificate in the order the probe kept them.
Json toJson(const TlsFacts& t) {
  Json out = Json::object();
  out["scheme"] = t.scheme;
  out["version"] = opt(t.version);
  out["cipher"] = opt(t.cipher);
  out["issuer"] = opt(t.issuer);
  out["subject"] = opt(t.subject);
  out["notBefore"] = opt(t.notBefore);
  out["notAfter"] = opt(t.notAfter);
  out["daysRemaining"] = opt(t.daysRemaining);
  out["sansDomains"] = t.sansDomains;
  out["chainLength"] = t.chainLength;
  out["verified"] = t.verified;
  out["verifyError"] = opt(t.verifyError);
  out["serial"] = opt(t.serial);
  out["signatureAlgorithm"] = opt(t.signatureAlgorithm);
  out["publicKeyAlgorithm"] = opt(t.publicKeyAlgorithm);
  out["publicKeyBits"] = opt(t.publicKeyBits);
  out["sha256Fingerprint"] = opt(t.sha256Fingerprint);
  Json chain = Json::array();
  for (const auto& c : t.chain) {
    Json entry = Json::object();
    entry["subject"] = opt(c.subject);
    entry["issuer"] = opt(c.issuer);
    entry["notAfter"] = opt(c.notAfter);
    entry["selfIssued"] = opt(c.selfIssued);
    chain.push_back(std::move(entry));
  }
  out["chain"] = std::move(chain);
  out["measuredHost"] = opt(t.measuredHost);
  return out;
}

Json toJson(const RedirectHop& h) {
  Json out = Json::object();
  out["url"] = h.url;
  out["status"] = h.status;
  out["location"] = opt(h.location);
  out["elapsedMs"] = h.elapsedMs;
  return out;
}

Json toJson(const ProbeCookie& c) {
  Json out = Json::object();
  out["name"] = c.name;
  out["value"] = c.value;
  out["domain"] = opt(c.domain);
  out["path"] = opt(c.path);
  out["secure"] = c.secure;
  out["httpOnly"] = c.httpOnly;
  out["sameSite"] = opt(c.sameSite);
  out["expires"] = opt(c.expires);
  out["maxAge"] = opt(c.maxAge);
  return out;
}

Json toJson(const EncodingFacts& e) {
  Json out = Json::object();
  out["name"] = e.name;
  out["source"] = e.source;
  out["mismatch"] = e.mismatch;
  out["detected"] = opt(e.detected);
  return out;
}

// Each header name maps to its full value list, so a header that arrived twice is written as a
// two-element array. The nested parts reuse their own toJson, and encoding is null when the record
// has none.
Json toJson(const ProbeRecord& r) {
  Json out = Json::object();
  out["ok"] = r.ok;
  out["requestedUrl"] = r.requestedUrl;
  out["finalUrl"] = opt(r.finalUrl);
  out["status"] = opt(r.status);
  out["statusText"] = opt(r.statusText);
  out["httpVersion"] = opt(r.httpVersion);
  Json headers = Json::object();
  for (const auto& [name, values] : r.headers)
    headers[name] = values;
  out["headers"] = std::move(headers);
  out["html"] = opt(r.html);
  out["serverIp"] = opt(r.serverIp);
  out["timing"] = toJson(r.timing);
  out["tls"] = toJson(r.tls);
  Json hops = Json::array();
  for (const auto& h : r.redirectChain)
    hops.push_back(toJson(h));
  out["redirectChain"] = std::move(hops);
  Json cookies = Json::array();
  for (const auto& c : r.cookies)
    cookies.push_back(toJson(c));
  out["cookies"] = std::move(cookies);
  Json errors = Json::array();
  for (const auto& e : r.errors)
    errors.push_back(toJson(e));
  out["errors"] = std::move(errors);
  out["userAgent"] = r.userAgent;
  out["probedAt"] = r.probedAt;
  out["encoding"] = r.encoding ? toJson(*r.encoding) : Json(nullptr);
  return out;
}

namespace {
// Wraps one JSON object and its dotted path for error text; constructing it on anything that is
// not an object throws at once, naming the path alone. It holds a reference, so the JSON must
// outlive the Reader.
class Reader {
 public:
  Reader(const Json& obj, std::string path) : obj_(obj), path_(std::move(path)) {
    if (!obj_.is_object()) fail("", "an object");
  }
  // Builds messages such as "`probe.timing.dnsMs` is not an integer or null"; an empty key reports
  // the object's own path.
  [[noreturn]] void fail(const std::string& key, const std::string& expected) const {
    throw std::invalid_argument("`" + path_ + (key.empty() ? "" : "." + key) + "` is not " +
                                expected);
  }
  // A missing key and an explicit null are treated alike, which lets every opt accessor return
  // nullopt for both.
  const Json* find(const char* key) const {
    auto it = obj_.find(key);
    return it == obj_.end() || it->is_null() ? nullptr : &*it;
  }
  std::optional<std::string> optStr(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "a string or null");
    return v->get<std::string>();
  }
  // The required accessors sit on top of the optional ones, so a null or missing required key
  // reports "a string" rather than "a string or null".
  std::string str(const char* key) const {
    auto v = optStr(key);
    if (!v) fail(key, "a string");
    return *v;
  }
  std::optional<std::int64_t> optInt(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) fail(key, "an integer or null");
    return v->get<std::int64_t>();
  }
  std::int64_t integer(const char* key) const {
    auto v = optInt(key);
    if (!v) fail(key, "an integer");
    return *v;
  }
  std::optional<bool> optBool(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "a boolean or null");
    return v->get<bool>();
  }
  bool boolean(const char* key) const {
    auto v = optBool(key);
    if (!v) fail(key, "a boolean");
    return *v;
  }
  // For a missing or null key it returns a shared static empty array, so callers can loop without
  // a check; the reference stays valid because the static lives for the whole program.
  const Json& list(const char* key) const {
    static const Json kEmpty = Json::array();
    const Json* v = find(key);
    if (!v) return kEmpty;
    if (!v->is_array()) fail(key, "a list");
    return *v;
  }
  // A missing or null child throws "an object". A present non-object throws from the Reader
  // constructor under the child's own path, e.g. `probe.timing`.
  Reader child(const char* key) const {
    const Json* v = find(key);
    if (!v) fail(key, "an object");
    return Reader(*v, path_ + "." + key);
  }
  const std::string& path() const { return path_; }

 private:
  const Json& obj_;
  std::string path_;
};
}  // namespace

// At the top level, only ok and requestedUrl are required; every other member may be missing or
// null.
ProbeRecord probeRecordFromJson(const Json& j) {
  Reader r(j, "probe");
  ProbeRecord p;
  p.ok = r.boolean("ok");
  p.requestedUrl = r.str("requestedUrl");
  p.finalUrl = r.optStr("finalUrl");
  p.status = r.optInt("status");
  p.statusText = r.optStr("statusText");
  p.httpVersion = r.optStr("httpVersion");
  // A header value may be a single string, which becomes a one-value list, or an array of strings;
  // anything else throws naming `probe.headers.<name>`.
  if (const Json* headers = r.find("headers")) {
    if (!headers->is_object()) r.fail("headers", "an object");
    for (auto it = headers->begin(); it != headers->end(); ++it) {
      std::vector<std::string> values;
      if (it->is_string()) {
        values.push_back(it->get<std::string>());
      } else if (it->is_array()) {
        for (const auto& v : *it) {
          if (!v.is_string()) r.fail("headers." + it.key(), "a list of strings");
          values.push_back(v.get<std::string>());
        }
      } else {
        r.fail("headers." + it.key(), "a list of strings");
      }
      // Names are lower-cased before insertion, so "Server" and "server" in the same object merge
      // into one list, with the later values appended to the earlier ones.
      auto& slot = p.headers[asciiLower(it.key())];
      slot.insert(slot.end(), values.begin(), values.end());
    }
  }
  p.html = r.optStr("html");
  p.serverIp = r.optStr("serverIp");
  if (r.find("timing")) {
    Reader t = r.child("timing");
    p.timing.dnsMs = t.optInt("dnsMs");
    p.timing.connectMs = t.optInt("connectMs");
    p.timing.tlsHandshakeMs = t.optInt("tlsHandshakeMs");
    p.timing.ttfbMs = t.optInt("ttfbMs");
    p.timing.transferMs = t.optInt("transferMs");
    // A missing totalMs becomes 0, the same value as the struct default.
    p.timing.totalMs = t.optInt("totalMs").value_or(0);
    p.timing.bodyBytes = t.optInt("bodyBytes");
    p.timing.wireBytes = t.optInt("wireBytes");
  }
  if (r.find("tls")) {
    Reader t = r.child("tls");
    // Without a scheme the record reads as plain "http", matching the TlsFacts default.
    p.tls.scheme = t.optStr("scheme").value_or("http");
    p.tls.version = t.optStr("version");
    p.tls.cipher = t.optStr("cipher");
    p.tls.issuer = t.optStr("issuer");
    p.tls.subject = t.optStr("subject");
    p.tls.notBefore = t.optStr("notBefore");
    p.tls.notAfter = t.optStr("notAfter");
    p.tls.daysRemaining = t.optInt("daysRemaining");
    // Every entry must be a string; the error names the list, not the position of the bad entry.
    for (const auto& s : t.list("sansDomains")) {
      if (!s.is_string()) t.fail("sansDomains", "a list of strings");
      p.tls.sansDomains.push_back(s.get<std::string>());
    }
    p.tls.chainLength = t.optInt("chainLength").value_or(0);
    p.tls.verified = t.optBool("verified").value_or(false);
    p.tls.verifyError = t.optStr("verifyError");
    p.tls.serial = t.optStr("serial");
    p.tls.signatureAlgorithm = t.optStr("signatureAlgorithm");
    p.tls.publicKeyAlgorithm = t.optStr("publicKeyAlgorithm");
    p.tls.publicKeyBits = t.optInt("publicKeyBits");
    p.tls.sha256Fingerprint = t.optStr("sha256Fingerprint");
    for (const auto& c : t.list("chain")) {
      // Each chain entry is read under the path `probe.tls.chain` without an index, so a
      // non-object entry throws naming the list.
      Reader cr(c, t.path() + ".chain");
      p.tls.chain.push_back(ChainCertificate{cr.optStr("subject"), cr.optStr("issuer"),
                                             cr.optStr("notAfter"), cr.optBool("selfIssued")});
    }
    p.tls.measuredHost = t.optStr("measuredHost");
  }
  for (const auto& h : r.list("redirectChain")) {
    // A hop needs both url and status; elapsedMs defaults to 0.
    Reader hr(h, "probe.redirectChain");
    p.redirectChain.push_back(RedirectHop{hr.str("url"), hr.integer("status"),
                                          hr.optStr("location"),
                                          hr.optInt("elapsedMs").value_or(0)});
  }
  for (const auto& c : r.list("cookies")) {
    // A cookie needs a name; a missing value becomes the empty string, and both flags default to
    // false.
    Reader cr(c, "probe.cookies");
    ProbeCookie cookie;
    cookie.name = cr.str("name");
    cookie.value = cr.optStr("value").value_or("");
    cookie.domain = cr.optStr("domain");
    cookie.path = cr.optStr("path");
    cookie.secure = cr.optBool("secure").value_or(false);
    cookie.httpOnly = cr.optBool("httpOnly").value_or(false);
    cookie.sameSite = cr.optStr("sameSite");
    cookie.expires = cr.optStr("expires");
    cookie.maxAge = cr.optInt("maxAge");
    p.cookies.push_back(std::move(cookie));
  }
  for (const auto& e : r.list("errors")) {
    Reader er(e, "probe.errors");
    // The whole entry goes to errorFromJson, which reads the "code" and "params" that
    // toJson(ProbeError) writes beside the four plain keys.
    p.errors.push_back(ProbeError{er.str("kind"), er.str("phase"), er.str("message"),
                                  er.optBool("fatal").value_or(false), errorFromJson(e)});
  }
  // userAgent and probedAt fall back to empty strings rather than failing.
  p.userAgent = r.optStr("userAgent").value_or("");
  p.probedAt = r.optStr("probedAt").value_or("");
  // Records written before the encoding was recorded have none.
  if (r.find("encoding")) {
    // Once the encoding object is present, name and source are required, while mismatch defaults
    // to false.
    Reader er = r.child("encoding");
    EncodingFacts e;
    e.name = er.str("name");
    e.source = er.str("source");
    e.mismatch = er.optBool("mismatch").value_or(false);
    e.detected = er.optStr("detected");
    p.encoding = std::move(e);
  }
  return p;
}

}  // namespace qaymora::records
