/*
 * Checks how classifyResponse turns a probe record into a verdict with evidence, and how verdicts
 * map to flags, bilingual texts and source-state evidence lines. classifyResponse is tried on many
 * small records whose order encodes precedence: certificate, transport, rate limit, block
 * signatures, then status and body. Its shown headers are filtered, limited and cut. The last
 * tests call the classify_response and extract_page_facts commands through bridge::Dispatcher,
 * checking both the JSON results and the rejection messages for missing or mistyped arguments.
 */
#include "engine/verdicts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "records/probe_record.hpp"

namespace qaymora::engine {
namespace {

// Builds an ok https record for one fixed URL; status text is set only when a status is given.
records::ProbeRecord probe(std::optional<std::int64_t> status,
                           std::optional<std::string> html = "<p>x",
                           records::HeaderMap headers = {}) {
  records::ProbeRecord p;
  p.ok = true;
  p.requestedUrl = "https://site.example/";
  p.finalUrl = "https://site.example/";
  p.status = status;
  p.statusText = status ? std::optional<std::string>("Status") : std::nullopt;
  p.headers = std::move(headers);
  p.html = std::move(html);
  p.tls.scheme = "https";
  return p;
}

// Pads inside with 'a' up to units in total; units must be at least inside.size().
std::string pad(std::size_t units, std::string_view inside = {}) {
  std::string body(inside);
  body.append(units - body.size(), 'a');
  return body;
}

TEST(ClassifyResponse, FirstMatchWins) {
  struct Case {
    std::string name;
    records::ProbeRecord record;
    Verdict kind;
    std::optional<std::string> signature;
  };
  std::vector<Case> cases;
  {
    auto p = probe(200);
    p.tls.verifyError = "certificate has expired";
    cases.push_back({"untrusted certificate beats a 200", p, Verdict::InsecureCertificate, {}});
  }
  {
    auto p = probe(200);
    p.tls.scheme = "http";
    // A certificate error counts only when the scheme is https.
    p.tls.verifyError = "not applicable";
    cases.push_back({"a certificate error on http is ignored", p, Verdict::Analyzable, {}});
  }
  {
    auto p = probe(std::nullopt, std::nullopt);
    cases.push_back({"no status", p, Verdict::TransportFailure, {}});
  }
  {
    auto p = probe(200);
    p.ok = false;
    cases.push_back({"not ok", p, Verdict::TransportFailure, {}});
  }
  // A challenge header on a 429 still yields RateLimited, with that header as signature; a plain
  // 429 has no signature.
  cases.push_back({"429 with cf-mitigated", probe(429, "<p>", {{"cf-mitigated", {"challenge"}}}),
                   Verdict::RateLimited, "header:cf-mitigated"});
  cases.push_back({"429 plain", probe(429), Verdict::RateLimited, {}});
  // The server value matches case-insensitively and is lower-cased in the signature. It blocks
  // only together with a 403; on a 200 it is ignored.
  cases.push_back({"cloudflare server on 403", probe(403, "<p>", {{"server", {"CloudFlare"}}}),
                   Verdict::Blocked, "server:cloudflare+status:403"});
  cases.push_back({"cloudflare server on 200",
                   probe(200, "<p>", {{"server", {"cloudflare"}}}),
                   Verdict::Analyzable,
                   {}});
  // Both this case and the x-imunify one pick the alphabetically earlier header name, whatever
  // order the initializer lists them in.
  cases.push_back({"header order: cf-mitigated before x-sucuri-id",
                   probe(200, "<p>", {{"x-sucuri-id", {"1"}}, {"cf-mitigated", {"x"}}}),
                   Verdict::Blocked, "header:cf-mitigated"});
  // An empty header value counts as the header being absent.
  cases.push_back({"an empty header value is absent",
                   probe(200, "<p>", {{"x-modsecurity", {""}}}),
                   Verdict::Analyzable,
                   {}});
  cases.push_back({"x-imunify prefix in record order",
                   probe(200, "<p>", {{"x-imunify-b", {"1"}}, {"x-imunify-a", {"1"}}}),
                   Verdict::Blocked, "header:x-imunify-a"});
  // A 200 body is searched for block phrases only when it is short, and the signature marks this
  // with "+short-body".
  cases.push_back({"short 200 body phrase",
                   probe(200, pad(10000, "<title>Just a moment...</title>")), Verdict::Blocked,
                   "body:just a moment...+short-body"});
  cases.push_back({"long 200 body is not read",
                   probe(200, pad(20000, "<title>Just a moment...</title>")),
                   Verdict::Analyzable,
                   {}});
  // Error statuses are searched in the first 16384 units even in a long body. The phrase matches
  // case-insensitively.
  cases.push_back({"error page read in its first 16384 units",
                   probe(503, pad(20000, "You have been BLOCKED")), Verdict::Blocked,
                   "body:you have been blocked+status:503"});
  {
    // The phrase starts at unit 16380 and runs past 16384, so it falls outside the window and the
    // 500 stays an HttpError.
    std::string body = pad(16380) + "request blocked";
    cases.push_back(
        {"a phrase crossing the window is not seen", probe(500, body), Verdict::HttpError, {}});
  }
  {
    // Two-unit characters count twice: 16 + 2 × 8184 = 16384 units.
    std::string body = "request blocked!";
    for (int i = 0; i < 8184; ++i)
      body += "😀";
    cases.push_back({"a body of 16384 units is short", probe(200, body), Verdict::Blocked,
                     "body:request blocked+short-body"});
    // 16384 + 2 = 16386 units, over the limit, so the body is no longer read.
    cases.push_back(
        {"one more character makes it long", probe(200, body + "😀"), Verdict::Analyzable, {}});
  }
  // A 3xx means the redirect was not followed, a transport failure; 1xx and 4xx are HTTP errors; a
  // 200 without html is unreadable.
  cases.push_back({"a redirect that was not followed", probe(301), Verdict::TransportFailure, {}});
  cases.push_back({"1xx is an error", probe(103), Verdict::HttpError, {}});
  cases.push_back({"404 with html", probe(404), Verdict::HttpError, {}});
  cases.push_back({"200 without html", probe(200, std::nullopt), Verdict::UnreadableSource, {}});
  cases.push_back({"200 with html", probe(200), Verdict::Analyzable, {}});

  for (const auto& c : cases) {
    Classification got = classifyResponse(c.record);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.evidence.signature, c.signature) << c.name;
  }
}

TEST(ClassifyResponse, EvidenceForEveryVerdict) {
  auto p = probe(403, "<p>",
                 {{"content-type", {"text/html; charset=utf-8", "x"}}, {"server", {"cloudflare"}}});
  p.tls.verifyError = std::nullopt;
  p.statusText = "Forbidden";
  p.finalUrl = "https://site.example/final";
  Classification c = classifyResponse(p);
  EXPECT_EQ(c.evidence.status, 403);
  EXPECT_EQ(c.evidence.statusText, "Forbidden");
  EXPECT_EQ(c.evidence.finalUrl, "https://site.example/final");
  // Only the first content-type value is shown.
  EXPECT_EQ(c.evidence.contentType, "text/html; charset=utf-8");

  auto insecure = probe(200);
  insecure.tls.verifyError = "self-signed certificate";
  EXPECT_EQ(classifyResponse(insecure).evidence.certificateError, "self-signed certificate");
  auto failed = probe(std::nullopt, std::nullopt);
  failed.tls.scheme = "http";
  failed.tls.verifyError = "not checked";
  // Evidence keeps the certificate error even on http, where it does not change the verdict.
  EXPECT_EQ(classifyResponse(failed).evidence.certificateError, "not checked");
  EXPECT_EQ(classifyResponse(failed).evidence.contentType, std::nullopt);
}

TEST(ClassifyResponse, ShownHeadersAllowDenyLimitAndCut) {
  records::HeaderMap headers;
  for (char c = 'a'; c <= 'n'; ++c)
    headers[std::string("x-imunify-") + c] = {"v"};
  headers["set-cookie"] = {"secret=1"};
  headers["authorization"] = {"Bearer x"};
  headers["x-custom"] = {"not shown"};
  headers["cf-ray"] = {""};
  headers["content-type"] = {"text/html"};
  headers["server"] = {std::string(200, 's')};
  Classification c = classifyResponse(probe(200, "<p>", headers));
  // Shown are content-type, server, then ten of the fourteen x-imunify headers, twelve in all.
  // set-cookie, authorization and x-custom are never shown, and cf-ray is dropped for its empty
  // value.
  ASSERT_EQ(c.evidence.headers.size(), 12u);
  EXPECT_EQ(c.evidence.headers[0].name, "content-type");
  EXPECT_EQ(c.evidence.headers[1].name, "server");
  // 200 characters are cut to 160 plus an ellipsis.
  EXPECT_EQ(c.evidence.headers[1].value, std::string(160, 's') + "…");
  EXPECT_EQ(c.evidence.headers[2].name, "x-imunify-a");
  EXPECT_EQ(c.evidence.headers[11].name, "x-imunify-j");
  for (const auto& h : c.evidence.headers) {
    EXPECT_NE(h.name, "set-cookie");
    EXPECT_NE(h.name, "cf-ray");
  }

  // The cut counts UTF-16 units and never splits a character.
  records::HeaderMap wide{{"via", {std::string(159, 'v') + "😀😀"}}};
  // 159 + 2 = 161 units would split the first emoji, so the cut falls back to 159.
  EXPECT_EQ(classifyResponse(probe(200, "<p>", wide)).evidence.headers[0].value,
            std::string(159, 'v') + "…");
}

TEST(Verdicts, AuditabilityAndCardTexts) {
  const std::pair<Verdict, std::pair<bool, bool>> expected[] = {
      {Verdict::Analyzable, {true, true}},
      {Verdict::Blocked, {false, false}},
      {Verdict::RateLimited, {false, false}},
      {Verdict::HttpError, {true, false}},
      {Verdict::InsecureCertificate, {false, false}},
      {Verdict::TransportFailure, {false, false}},
      {Verdict::UnreadableSource, {true, false}}};
  for (const auto& [verdict, flags] : expected) {
    // Only Analyzable analyzes the document. HttpError and UnreadableSource stay auditable but
    // unanalyzed.
    EXPECT_EQ(isAuditable(verdict), flags.first) << toString(verdict);
    EXPECT_EQ(documentAnalyzed(verdict), flags.second) << toString(verdict);
    EXPECT_TRUE(verdictTexts(verdict).label.complete());
    EXPECT_TRUE(verdictTexts(verdict).explanation.complete());
  }
  EXPECT_EQ(verdictTexts(Verdict::RateLimited).label.ar, "تحديدُ معدّل الطلبات");
  EXPECT_EQ(verdictTexts(Verdict::HttpError).explanation.en,
            "We received an error response (4xx/5xx), so this is not the site’s usual page. We "
            "report the code exactly as it came, and whatever was measured here was measured "
            "from that response alone.");

  Classification c;
  c.kind = Verdict::HttpError;
  c.evidence.status = 404;
  c.evidence.statusText = "Not Found";
  c.evidence.contentType = "text/html";
  // The left-to-right mark is removed from the final URL line, and the \x01 in the header value
  // becomes a space.
  c.evidence.finalUrl = "https://site.example/\u200emissing";
  c.evidence.headers = {{"server", "nginx\x01x"}};
  SourceState state = toSourceState(c);
  EXPECT_EQ(state.status, 404);
  EXPECT_FALSE(state.documentAnalyzed);
  auto lines = sourceEvidenceLines(state.evidence);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].en, "Status code: 404 Not Found");
  EXPECT_EQ(lines[0].ar, "رمز الاستجابة: 404 Not Found");
  EXPECT_EQ(lines[1].en, "Content type: text/html");
  EXPECT_EQ(lines[2].ar, "الرابط النهائي: https://site.example/missing");
  EXPECT_EQ(lines[3].en, "server: nginx x");
  // Header lines are not translated, so both languages carry the same text.
  EXPECT_EQ(lines[3].ar, lines[3].en);
}

TEST(ClassifyResponseCommand, ReadsAProbeRecordFromTheBridge) {
  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  Json probeJson = records::toJson(probe(429, "<p>", {{"retry-after", {"30"}}}));
  auto outcome = dispatcher.invoke("classify_response", Json{{"probe", probeJson}}, context);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The verdict serializes as "rate-limited", and retry-after is among the shown headers.
  EXPECT_EQ(outcome.value["kind"], "rate-limited");
  EXPECT_EQ(outcome.value["evidence"]["headers"][0]["name"], "retry-after");

  // A missing or mistyped probe is rejected by the bridge before classification, with the messages
  // below.
  auto missing = dispatcher.invoke("classify_response", Json::object(), context);
  EXPECT_TRUE(missing.rejectedByBridge);
  EXPECT_EQ(missing.error, "command classify_response missing required key probe");

  auto bad = dispatcher.invoke("classify_response", Json{{"probe", Json{{"ok", "yes"}}}}, context);
  EXPECT_TRUE(bad.rejectedByBridge);
  EXPECT_EQ(bad.error.rfind("invalid args `probe` for command `classify_response`: ", 0), 0u)
      << bad.error;
}

}  // namespace
}  // namespace qaymora::engine

namespace qaymora::engine {
namespace {

TEST(ExtractPageFactsCommand, UsesThePublishedIndicators) {
  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  Json args = {{"html", "<title>x</title><p>Page not found — 404</p>"},
               {"pageUrl", "https://site.example/missing"},
               {"currentYear", 2025}};
  auto outcome = dispatcher.invoke("extract_page_facts", args, context);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The command uses the published soft-404 indicators, and an https pageUrl sets pageIsHttps.
  EXPECT_EQ(outcome.value["text"]["soft404IndicatorsFound"],
            Json::parse(R"(["page not found","404"])"));
  EXPECT_EQ(outcome.value["truncated"], false);
  EXPECT_EQ(outcome.value["mixed"]["pageIsHttps"], true);

  // Null html and pageUrl still succeed with ok false, and the truncated flag is passed through.
  Json none = {{"html", nullptr}, {"pageUrl", nullptr}, {"currentYear", 2025}, {"truncated", true}};
  auto empty = dispatcher.invoke("extract_page_facts", none, context);
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value["ok"], false);
  EXPECT_EQ(empty.value["truncated"], true);

  // currentYear is required; html must be a string when given.
  auto noYear = dispatcher.invoke("extract_page_facts", Json{{"html", "<p>"}}, context);
  EXPECT_TRUE(noYear.rejectedByBridge);
  EXPECT_EQ(noYear.error, "command extract_page_facts missing required key currentYear");
  auto badHtml =
      dispatcher.invoke("extract_page_facts", Json{{"html", 5}, {"currentYear", 2025}}, context);
  EXPECT_TRUE(badHtml.rejectedByBridge);
  EXPECT_EQ(badHtml.error,
            "invalid args `html` for command `extract_page_facts`: invalid type: integer `5`, "
            "expected a string");
}

}  // namespace
}  // namespace qaymora::engine
