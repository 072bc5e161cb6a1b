#include "net/probe_record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qaymora::net {
namespace {

TEST(ProbeRecord, KeysInOrderAndRoundTrip) {
  ProbeRecord r;
  r.ok = true;
  r.requestedUrl = " example.com";
  r.finalUrl = "https://example.com/";
  r.status = 200;
  r.statusText = "OK";
  r.headers["set-cookie"] = {"a=1", "b=2"};
  r.headers["content-type"] = {"text/html"};
  r.tls.scheme = "https";
  r.tls.chain.push_back(ChainCertificate{"CN=a", "CN=a", std::nullopt, true});
  r.redirectChain.push_back(RedirectHop{"http://example.com/", 301, std::nullopt, 12});
  r.cookies.push_back(ProbeCookie{"a", "1", std::nullopt, "/", true, false, "Lax", std::nullopt, -1});
  r.errors.push_back(ProbeError{"body", "body", "رسالة", false});
  Json j = toJson(r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "requestedUrl", "finalUrl", "status",
                                            "statusText", "httpVersion", "headers", "html",
                                            "serverIp", "timing", "tls", "redirectChain", "cookies",
                                            "errors", "userAgent", "probedAt"}));
  EXPECT_EQ(j["headers"].begin().key(), "content-type");  // ascending byte order
  EXPECT_EQ(dumpJson(toJson(probeRecordFromJson(j))), dumpJson(j));
}

TEST(ProbeRecord, ReadingRefusesWrongShapes) {
  EXPECT_THROW(probeRecordFromJson(Json::array()), std::invalid_argument);
  EXPECT_THROW(probeRecordFromJson(Json{{"ok", "yes"}, {"requestedUrl", "x"}}),
               std::invalid_argument);
  EXPECT_THROW(probeRecordFromJson(Json{{"ok", true}, {"requestedUrl", "x"}, {"status", 2.5}}),
               std::invalid_argument);
}

}  // namespace
}  // namespace qaymora::net
