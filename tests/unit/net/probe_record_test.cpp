/*
 * Checks that probe, session and batch records turn into JSON with a fixed key order and read back
 * to the same JSON. It also checks that the readers refuse values of the wrong JSON type by
 * throwing std::invalid_argument. Each round trip compares dumpJson(toJson(fromJson(j))) with
 * dumpJson(j) as strings, so a field dropped or reordered in either direction shows up as a text
 * difference.
 */
#include "records/probe_record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qaymora::net {
namespace {

// Fills every nested part: a header with two values, a certificate, a redirect hop, a cookie, an
// error and the encoding facts. This way the round trip runs each sub-writer and sub-reader, not
// only the top-level scalars.
TEST(ProbeRecord, KeysInOrderAndRoundTrip) {
  records::ProbeRecord r;
  r.ok = true;
  r.requestedUrl = " example.com";
  r.finalUrl = "https://example.com/";
  r.status = 200;
  r.statusText = "OK";
  r.headers["set-cookie"] = {"a=1", "b=2"};
  r.headers["content-type"] = {"text/html"};
  r.tls.scheme = "https";
  r.tls.chain.push_back(records::ChainCertificate{"CN=a", "CN=a", std::nullopt, true});
  r.redirectChain.push_back(records::RedirectHop{"http://example.com/", 301, std::nullopt, 12});
  r.cookies.push_back(
      records::ProbeCookie{"a", "1", std::nullopt, "/", true, false, "Lax", std::nullopt, -1});
  r.errors.push_back(records::ProbeError{"body", "body", "رسالة", false, std::nullopt});
  r.html = "<p>x</p>";
  r.encoding = records::EncodingFacts{"windows-1256", "meta", true, "UTF-8"};
  Json j = toJson(r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it)
    keys.push_back(it.key());
  // Fields left unset, such as httpVersion, serverIp and timing, still appear as keys. The writer
  // emits the full list in this order whatever is filled.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "requestedUrl", "finalUrl", "status",
                                            "statusText", "httpVersion", "headers", "html",
                                            "serverIp", "timing", "tls", "redirectChain", "cookies",
                                            "errors", "userAgent", "probedAt", "encoding"}));
  // content-type was inserted after set-cookie yet comes first, so header keys follow byte order
  // rather than insertion order.
  EXPECT_EQ(j["headers"].begin().key(), "content-type");  // ascending byte order
  EXPECT_EQ(dumpJson(j["encoding"]),
            R"({"name":"windows-1256","source":"meta","mismatch":true,"detected":"UTF-8"})");
  EXPECT_EQ(dumpJson(toJson(records::probeRecordFromJson(j))), dumpJson(j));
  // A record from before the encoding was recorded reads without one.
  j.erase("encoding");
  records::ProbeRecord older = records::probeRecordFromJson(j);
  EXPECT_FALSE(older.encoding);
  EXPECT_TRUE(toJson(older)["encoding"].is_null());
  // A present but mistyped encoding, with a number for its name, is refused rather than read as
  // absent like the erased key above.
  j["encoding"] = Json{{"name", 3}};
  EXPECT_THROW(records::probeRecordFromJson(j), std::invalid_argument);
}

TEST(ProbeRecord, ReadingRefusesWrongShapes) {
  EXPECT_THROW(records::probeRecordFromJson(Json::array()), std::invalid_argument);
  // ok must be a JSON boolean; the string "yes" is not coerced.
  EXPECT_THROW(records::probeRecordFromJson(Json{{"ok", "yes"}, {"requestedUrl", "x"}}),
               std::invalid_argument);
  // status must be an integer; 2.5 is refused rather than truncated to 2.
  EXPECT_THROW(
      records::probeRecordFromJson(Json{{"ok", true}, {"requestedUrl", "x"}, {"status", 2.5}}),
      std::invalid_argument);
}

}  // namespace
}  // namespace qaymora::net

#include "records/session_facts.hpp"

namespace qaymora::net {
namespace {

// Only a few fields are set, but the round trip compares the whole output, defaults included.
TEST(SessionRecords, RoundTripWithKeysInOrder) {
  records::SessionFacts f;
  f.runId = "s-1-0";
  f.rootUrl = "https://example.com/";
  f.robots.allowsRoot = true;
  f.sitemap.locUrls = {"https://example.com/a"};
  f.securityTxt.contactLines = {"mailto:security@example.com"};
  Json j = toJson(f);
  EXPECT_EQ(j.begin().key(), "runId");
  EXPECT_EQ(dumpJson(toJson(records::sessionFactsFromJson(j))), dumpJson(j));

  records::BatchResult b;
  records::BatchItem item;
  item.requestedUrl = "https://example.com/a";
  item.status = 404;
  // refusal and circuitReason are optional sub-objects, filled here so their readers and writers
  // run too.
  item.refusal = records::BatchRefusal{"http", "https://example.com/a", "سبب", false};
  b.items.push_back(item);
  b.circuitReason = records::CircuitReason{"rate-limited", 429, "https://example.com/b"};
  Json bj = toJson(b);
  EXPECT_EQ(dumpJson(toJson(records::batchResultFromJson(bj))), dumpJson(bj));
  // An empty object has none of the required fields, so the batch reader throws instead of
  // returning defaults.
  EXPECT_THROW(records::batchResultFromJson(Json::object()), std::invalid_argument);
}

}  // namespace
}  // namespace qaymora::net
