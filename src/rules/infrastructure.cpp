// The infrastructure pillar: how the server delivers the audited document (the redirect of the
// plain-HTTP variant, compression, caching, the HTTP version) and whether a security.txt
// disclosure channel is published.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/evaluation_context.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::rules {

namespace {

using engine::evidenceItem;
using engine::EvidenceItem;
using engine::Finding;
using engine::measuredMetric;
using engine::RuleOutcome;
using engine::Status;

// Judges how the server delivers the audited document, using five rules that read one
// EvaluationContext: the probe record (scheme, final URL, redirect chain, headers, body sizes,
// HTTP version) and the crawl facts about security.txt. Each rule first checks that the probe has
// a usable response. It answers "unavailable" whenever its evidence is absent or contradicts
// itself, and only otherwise sets Pass or Issue with evidence items and metrics. The rule texts
// are function-local statics built on first use and shared by reference. evaluateInfrastructure
// runs the rules in a fixed order and has that order checked against the catalogue, so kPillar
// names the pillar for that check.
constexpr std::string_view kPillar = "infrastructure";

// Built once on the first call as a function-local static and returned by reference, so every
// finding of this rule shares the same texts for the program's lifetime; the other text builders
// below follow the same pattern.
const RuleTexts& redirectTexts() {
  static const RuleTexts t{
      {"نسخة HTTP لا تُحوَّل إلى HTTPS", "The HTTP variant does not redirect to HTTPS"},
      {"الزائر الذي يكتب العنوان بلا مخطّط يصل إلى النسخة غير المشفّرة؛ ومن دون تحويل دائم يبقى "
       "ذلك الطلب الأول مكشوفاً، ولا يتعلّم المتصفح HSTS إلا بعد زيارة آمنة أولى.",
       "A visitor who types the address without a scheme lands on the unencrypted variant; "
       "without a permanent redirect that first request stays exposed, and HSTS is only learned "
       "after a first secure visit."},
      {"أجب عن كل طلب HTTP بتحويل دائم 301 إلى العنوان نفسه عبر HTTPS (لا 302)، ثم أضف HSTS.",
       "Answer every HTTP request with a permanent 301 redirect to the same address over HTTPS "
       "(not a 302), then add HSTS."},
      {"سلسلة التحويل", "Redirect chain"},
      locSame("HTTP header · Location")};
  return t;
}

// The explanation and the policy line are passed as a pair to withPolicyReason, as in the cache,
// version and security.txt texts.
const RuleTexts& compressionTexts() {
  static const RuleTexts t{
      {"المستند يُسلَّم بلا ضغط", "The document is delivered uncompressed"},
      withPolicyReason(
          {"من دون ضغط يُنزّل الزائر نحو ثلاثة أضعاف البايتات. وتقيس القاعدة من جهتين: ترويسة "
           "Content-Encoding كما أُرسلت تماماً، وحجم المتن على السلك مقابل حجمه بعد فكّ الترميز؛ "
           "فلا يُحكم على قياسات متناقضة، ولا تُدان استجابة بلا متن قابل للقياس، والقيمة identity "
           "ليست ضغطاً.",
           "Without compression visitors download about three times the bytes. The rule "
           "measures from two directions: the Content-Encoding header exactly as sent, and the "
           "body size on the wire against its size after decoding; contradictory measurements "
           "are not judged, a response with no measurable body is not condemned, and identity is "
           "not compression."},
          {"سياسة تارنكس: الضغط يوفّر نحو 70% من وزن النصوص، لكنه تحسين لا عيب",
           "Tarnix policy: compression saves about 70% of text weight, but it is an "
           "optimisation, not a flaw"}),
      {"فعّل gzip على الأقل لكل الأنواع النصية (HTML وCSS وJavaScript وJSON وSVG)، وBrotli حيث "
       "يدعمه الخادم.",
       "Enable gzip at least for every text type (HTML, CSS, JavaScript, JSON, SVG), and Brotli "
       "where the server supports it."},
      {"ترميز المحتوى", "Content encoding"},
      locSame("HTTP header · Content-Encoding")};
  return t;
}

const RuleTexts& cacheTexts() {
  static const RuleTexts t{
      {"المستند بلا سياسة تخزين معلنة", "The document declares no caching policy"},
      withPolicyReason(
          {"من دون Cache-Control أو Expires يخمّن المتصفح مدة صلاحية المستند، فتتصرّف الزيارات "
           "المتكررة على نحو غير متوقّع؛ ولا يُقاس هنا إلا المستند نفسه لا ملفاته الثابتة.",
           "Without Cache-Control or Expires the browser guesses how long the document stays "
           "fresh, so repeat visits behave unpredictably; only the document is measured here, "
           "not its static assets."},
          {"سياسة تارنكس: غياب سياسة التخزين لا يُبطئ الزيارة الأولى ولا يعطّل وظيفة",
           "Tarnix policy: a missing caching policy neither slows the first visit nor breaks a "
           "function"}),
      {"أرسل Cache-Control: no-cache للمستند مع إعادة التحقّق عبر ETag أو Last-Modified، وسنةً مع "
       "immutable للملفات التي تحمل بصمة في أسمائها (max-age=31536000, immutable).",
       "Send Cache-Control: no-cache for the document, revalidated through ETag or "
       "Last-Modified, and a year with immutable for fingerprinted files (max-age=31536000, "
       "immutable)."},
      {"سياسة التخزين المؤقت", "Caching policy"},
      locSame("HTTP header · Cache-Control")};
  return t;
}

const RuleTexts& versionTexts() {
  static const RuleTexts t{
      {"الخادم يفاوض HTTP/1.1 فقط", "The server negotiates HTTP/1.1 only"},
      withPolicyReason(
          {"يمرّر HTTP/2 طلبات كثيرة معاً عبر اتصال واحد، بينما يصفّها HTTP/1.1 واحداً بعد آخر؛ "
           "ولا يُقاس إلا عبر HTTPS، لأن HTTP/2 يُتفاوض عليه عبر ALPN في مصافحة TLS ولا يُعرض على "
           "اتصال غير مشفّر.",
           "HTTP/2 multiplexes many requests over one connection, where HTTP/1.1 queues them; it "
           "is measured over HTTPS only, because HTTP/2 is negotiated through ALPN in the TLS "
           "handshake and is not offered over plaintext."},
          {"سياسة تارنكس: تعدّد الإرسال يخفض زمن الانتظار، لكن الموقع يعمل عبر HTTP/1.1 رغم ذلك",
           "Tarnix policy: multiplexing lowers latency, but the site still works over HTTP/1.1"}),
      {"فعّل HTTP/2 في كتلة الخادم (listen 443 ssl http2، أو http2 on)؛ وHTTP/3 فقط حيث تدعم "
       "نسخةُ الخادم بروتوكول QUIC.",
       "Enable HTTP/2 in the server block (listen 443 ssl http2, or http2 on); HTTP/3 only "
       "where the server build supports QUIC."},
      {"إصدار HTTP المتفاوض عليه", "Negotiated HTTP version"},
      locSame("HTTP · response version")};
  return t;
}

const RuleTexts& securityTxtTexts() {
  static const RuleTexts t{
      {"لا قناة معلنة للإبلاغ عن ثغرة", "No published channel for reporting a vulnerability"},
      withPolicyReason(
          {"يخبر ملف security.txt الباحثين أين يبلّغون عمّا يجدونه. ويُجلب عند فتح جلسة الزحف من "
           "الموضعين كليهما: موضع RFC 9116 (/.well-known/security.txt) ثم الموضع القديم "
           "/security.txt؛ ولا يُدان الموقع إلا إذا أجاب أحدهما إجابةً مقروءة، والملف الذي لا "
           "يحمل سطر Contact واحداً ليس قناة إبلاغ.",
           "A security.txt file tells researchers where to report what they find. It is fetched "
           "when the crawl session opens, at both locations: the RFC 9116 one "
           "(/.well-known/security.txt) and then the legacy /security.txt; the site is condemned "
           "only when one of them answered readably, and a file without a single Contact line is "
           "not a disclosure channel."},
          {"سياسة تارنكس: قناة إبلاغ، لا ثغرة يتعرّض لها الزوار",
           "Tarnix policy: a disclosure channel, not a flaw visitors are exposed to"}),
      {"انشر ملفاً وفق RFC 9116 في /.well-known/security.txt يحمل سطر Contact واحداً على الأقل "
       "وحقل Expires.",
       "Publish an RFC 9116 file at /.well-known/security.txt with at least one Contact line and "
       "an Expires field."},
      {"ملف security.txt", "security.txt"},
      locSame("/.well-known/security.txt")};
  return t;
}

// Wraps an Arabic/English label pair into the LocalizedText that evidenceItem expects, so each
// call site can pass two literals.
EvidenceItem item(std::string_view key, const char* ar, const char* en, std::string value) {
  return evidenceItem(key, {ar, en}, std::move(value));
}

// Byte counts become a double metric with unit "B"; the conversion is exact for any count below
// 2^53.
engine::Metric bytes(std::string_view key, const char* ar, const char* en, std::int64_t value) {
  return measuredMetric(key, static_cast<double>(value), {ar, en}, "B");
}

bool startsWithHttps(std::string_view url) {
  return url.size() >= 8 && equalsIgnoreAsciiCase(url.substr(0, 8), "https://");
}

// Only a probe that began on plain http can be judged, because only then was the HTTP variant
// actually requested; the verdict rests on where the chain ended.
Finding httpsRedirect(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "infra-https-redirect";
  const RuleTexts& t = redirectTexts();
  const records::ProbeRecord& probe = ctx.probe;
  if (!responseUsable(probe)) return unavailableFinding(id, t, noResponseReason());
  // The scheme is compared exactly and case-sensitively; any value other than "http", including
  // "https", ends in unavailable.
  if (probe.tls.scheme != "http") {
    return unavailableFinding(
        id, t,
        {"بدأ التدقيق من HTTPS، فلم تُطلب نسخة HTTP قط ولم نرصد هل يحوّلها الخادم — والحكم على "
         "ذلك يحتاج طلباً ثانياً",
         "The audit started at HTTPS, so the HTTP variant was never requested and we did not "
         "observe whether the server redirects it — deciding that needs a second request"});
  }
  // Without a final URL there is no end point to test for https, so the rule cannot decide.
  if (!probe.finalUrl) {
    return unavailableFinding(id, t,
                              {"لم يصل عنوان نهائي، فلا يمكن قراءة سلسلة التحويل",
                               "No final URL arrived, so the redirect chain cannot be read"});
  }
  std::vector<std::string> hops;
  hops.reserve(probe.redirectChain.size());
  for (const auto& hop : probe.redirectChain) {
    hops.push_back(std::to_string(hop.status) + " → " + hop.location.value_or("?"));
  }
  // When the chain is empty (the http request was answered directly), the hops item shows kNotSent
  // instead of an empty string.
  std::vector<EvidenceItem> ev{
      item("finalUrl", "العنوان النهائي", "Final URL", clipEvidence(*probe.finalUrl)),
      item("redirectHops", "قفزات التحويل", "Redirect hops",
           hops.empty() ? std::string(kNotSent) : clipEvidence(joinTexts(hops, " , ")))};
  // The verdict depends on the final URL's scheme alone, not on the hop status codes: a chain of
  // 302s that ends on https still passes.
  const bool secure = startsWithHttps(*probe.finalUrl);
  RuleOutcome o = startOutcome(id, t, secure ? Status::Pass : Status::Issue);
  o.evidence = std::move(ev);
  if (secure) {
    // The observatory reference key follows the outcome: a pass cites the redirection-to-https
    // case.
    o.standardRef = observatoryRef(id, "redirection-to-https");
  } else {
    // An empty chain means no redirect happened at all ("redirection-missing"), while a non-empty
    // chain means the redirects ended somewhere other than https.
    o.standardRef =
        observatoryRef(id, hops.empty() ? "redirection-missing" : "redirection-not-to-https");
    // The hop count is recorded only on an Issue. For a single 301 to another http address, it is
    // 1.
    o.metrics.push_back(measuredMetric("redirectHopCount", static_cast<double>(hops.size()),
                                       {"قفزات التحويل", "Redirect hops"}, "count"));
  }
  return engine::buildFinding(std::move(o));
}

// Combines the Content-Encoding header with the wire and decoded body sizes, so that neither
// measure alone decides compression.
Finding compression(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "infra-compression-missing";
  const RuleTexts& t = compressionTexts();
  const records::ProbeRecord& probe = ctx.probe;
  if (!responseUsable(probe)) return unavailableFinding(id, t, noResponseReason());
  const auto& wireBytes = probe.timing.wireBytes;
  const auto& bodyBytes = probe.timing.bodyBytes;
  // A missing size, or a decoded size of zero, makes the rule unavailable; the zero check also
  // keeps the share division below from dividing by zero.
  if (!wireBytes || !bodyBytes || *bodyBytes == 0) {
    return unavailableFinding(
        id, t,
        {"لم يصل متن قابل للقياس: استجابة بلا محتوى (204 أو 304)، أو ترميز تعذّر على بوابتنا فكّه "
         "وسببه مذكور بين أخطاء السبر — فلا شيء يُضغط ولا دليل يُدان به",
         "No measurable body arrived: a contentless response (204 or 304), or an encoding our "
         "gateway could not decode whose reason is reported among the probe errors — so there "
         "is nothing to compress and no evidence to condemn"});
  }
  const std::int64_t wire = *wireBytes;
  const std::int64_t body = *bodyBytes;
  const std::string* header = firstHeader(probe, "content-encoding");
  std::vector<std::string> codings;
  if (header) {
    std::size_t start = 0;
    // Splits the header on commas, trims each token, and drops empty tokens and any
    // case-insensitive "identity". For example, "gzip, identity" leaves ["gzip"], "identity"
    // leaves nothing, and "br," yields "br" plus an empty trailing token that is skipped. The `<=`
    // bound lets that trailing empty piece be read before the npos break.
    while (start <= header->size()) {
      std::size_t comma = header->find(',', start);
      std::string token = trim(std::string_view(*header).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!token.empty() && !equalsIgnoreAsciiCase(token, "identity")) codings.push_back(token);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // The kept codings are rejoined with ", ", so an empty result means no real compression was
  // named, whether the header was absent or only said identity.
  const std::string encoding = joinTexts(codings, ", ");
  const std::string w = std::to_string(wire), b = std::to_string(body);
  // No coding but different sizes (for example 1200 bytes on the wire against 1000 decoded) is a
  // contradiction, so no verdict is given. Equal sizes with no coding fall through to an Issue.
  if (encoding.empty() && wire != body) {
    return unavailableFinding(
        id, t,
        {"القياسان متناقضان: لا ترويسة Content-Encoding، ومع ذلك يختلف الحجمان (" + w +
             " بايت على السلك مقابل " + b + " بايت بعد فكّ الترميز) — ولا نحكم على دليلٍ يناقض نفسه",
         "The two measurements contradict each other: no Content-Encoding header, yet the sizes "
         "differ (" +
             w + " bytes on the wire against " + b +
             " bytes after decoding) — and we do not rule on evidence that disagrees with "
             "itself"});
  }
  // The saved amount is negative when the encoding enlarged the body. The share is rounded half up
  // with floor(x + 0.5): body 1000 and wire 300 give 700 saved, so 70.0 + 0.5 floors to 70; body 3
  // and wire 1 give 66.67 + 0.5, which floors to 67.
  const std::int64_t saved = body - wire;
  // Half up, as every rounded figure of the engine.
  const auto share = static_cast<std::int64_t>(
      std::floor(static_cast<double>(saved) / static_cast<double>(body) * 100.0 + 0.5));
  // These size items are built for both outcomes and appended after the subject item further down.
  std::vector<EvidenceItem> sizes{
      item("wireBodySize", "حجم المتن على السلك", "Body size on the wire", w + " B"),
      item("decodedBodySize", "حجم المتن بعد فكّ الترميز", "Body size after decoding", b + " B"),
      item("bytesSaved", "البايتات الموفَّرة بالترميز", "Bytes saved by the encoding",
           std::to_string(saved) + " B (" + std::to_string(share) + "%)")};
  // Any non-identity coding passes, whatever the saving; a named coding that saved nothing or grew
  // the body is still a Pass.
  RuleOutcome o = startOutcome(id, t, encoding.empty() ? Status::Issue : Status::Pass);
  if (encoding.empty()) {
    // A header that names no compression (identity) is shown as sent, not as missing.
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject,
                                      header ? headerEvidence(*header) : std::string(kNotSent)));
    // The uncompressed-size metric appears only on an Issue; the percentage metric appears only on
    // a Pass.
    o.metrics.push_back(bytes("uncompressedBodySize", "حجم المتن المسلَّم بلا ضغط",
                              "Body size delivered uncompressed", body));
  } else {
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject, clipEvidence(encoding)));
    o.metrics.push_back(measuredMetric("shareSaved", static_cast<double>(share),
                                       {"النسبة الموفَّرة بالترميز", "Share saved by the encoding"},
                                       "%"));
  }
  // Moving the size items to the end keeps the subject item first in the evidence list.
  o.evidence.insert(o.evidence.end(), std::make_move_iterator(sizes.begin()),
                    std::make_move_iterator(sizes.end()));
  return engine::buildFinding(std::move(o));
}

// Either header being present is enough to pass, and its value is not parsed, so even a
// Cache-Control of no-store passes. Both headers are always shown, with kNotSent standing in for
// an absent one.
Finding cachePolicy(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "infra-cache-policy-missing";
  const RuleTexts& t = cacheTexts();
  if (!responseUsable(ctx.probe)) return unavailableFinding(id, t, noResponseReason());
  const std::string* cacheControl = firstHeader(ctx.probe, "cache-control");
  const std::string* expires = firstHeader(ctx.probe, "expires");
  RuleOutcome o = startOutcome(id, t, cacheControl || expires ? Status::Pass : Status::Issue);
  o.evidence = {item("cacheControlHeader", "ترويسة Cache-Control", "Cache-Control header",
                     cacheControl ? headerEvidence(*cacheControl) : std::string(kNotSent)),
                item("expiresHeader", "ترويسة Expires", "Expires header",
                     expires ? headerEvidence(*expires) : std::string(kNotSent))};
  return engine::buildFinding(std::move(o));
}

// A verdict needs a reported version, a final URL, and a final URL on https, checked in that
// order. Each missing piece gives its own unavailable reason, because HTTP/2 is only offered over
// TLS.
Finding httpVersion(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "infra-http-version-legacy";
  const RuleTexts& t = versionTexts();
  const records::ProbeRecord& probe = ctx.probe;
  if (!responseUsable(probe)) return unavailableFinding(id, t, noResponseReason());
  if (!probe.httpVersion) {
    return unavailableFinding(id, t,
                              {"لم تحمل الاستجابة إصدار HTTP مُبلَّغاً عنه",
                               "The response carried no reported HTTP version"});
  }
  if (!probe.finalUrl) {
    return unavailableFinding(
        id, t,
        {"لم يصل عنوان نهائي، فلا نعرف هل جاءت الاستجابة الأخيرة عبر TLS — والتفاوض على HTTP/2 "
         "يحتاج ALPN في المصافحة",
         "No final URL arrived, so we cannot tell whether the last response came over TLS — and "
         "negotiating HTTP/2 needs ALPN in the handshake"});
  }
  if (!startsWithHttps(*probe.finalUrl)) {
    return unavailableFinding(
        id, t,
        {"جاءت الاستجابة الأخيرة عبر http غير مشفّر، وHTTP/2 يُتفاوض عليه عبر ALPN أثناء مصافحة "
         "TLS — فإدانته هناك اتهامٌ للموقع بشيء لا تطلبه المتصفحات أصلاً",
         "The final response came over plaintext http, and HTTP/2 is negotiated via ALPN during "
         "the TLS handshake — condemning it there would accuse the site of something browsers "
         "never ask for"});
  }
  const std::string& version = *probe.httpVersion;
  // The match is exact and case-sensitive on the full string, so "HTTP/2" without ".0", or a
  // lowercase "http/2.0", matches neither list and is not judged.
  const bool modern = version == "HTTP/2.0" || version == "HTTP/3.0";
  const bool legacy = version == "HTTP/0.9" || version == "HTTP/1.0" || version == "HTTP/1.1";
  if (!modern && !legacy) {
    // A blank version gets a fixed message, so that an empty value never appears inside the quotes
    // of the second message.
    if (isBlank(version)) {
      return unavailableFinding(
          id, t,
          {"أبلغت الاستجابة عن إصدار HTTP فارغ، ولا نحكم على قيمة إصدار لم نتحقّق من معناها",
           "The response reported an empty HTTP version, and we make no ruling on a version "
           "value whose meaning we have not verified"});
    }
    // The unknown value is clipped before being quoted in both languages, so an oversized version
    // string cannot swell the reason.
    const std::string shown = clipEvidence(version);
    return unavailableFinding(
        id, t,
        {"أبلغت الاستجابة عن إصدار HTTP «" + shown +
             "»، ولا نحكم على قيمة إصدار لم نتحقّق من معناها",
         "The response reported the HTTP version \"" + shown +
             "\", and we make no ruling on a version value whose meaning we have not verified"});
  }
  // Only the three pre-HTTP/2 strings reach Issue; HTTP/2.0 and HTTP/3.0 pass. The version is
  // shown exactly as reported, since it matched a known literal.
  RuleOutcome o = startOutcome(id, t, modern ? Status::Pass : Status::Issue);
  o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject, version));
  return engine::buildFinding(std::move(o));
}

// Reads only crawl facts gathered when the session opened; the probe is checked just for a usable
// response.
Finding securityTxt(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "infra-security-txt-missing";
  const RuleTexts& t = securityTxtTexts();
  if (!responseUsable(ctx.probe)) return unavailableFinding(id, t, noResponseReason());
  const engine::CrawlFacts& crawl = ctx.crawl;
  // If either optional fact is missing, no lookup result exists. The crawl's own skip reason is
  // preferred, with the fixed no-session text used only when none was given.
  if (!crawl.securityTxtFound || !crawl.securityTxtAnswered) {
    return unavailableFinding(
        id, t,
        crawl.skipReason ? *crawl.skipReason
                         : LocalizedText{"لم تُفتح جلسة زحف، فلم يُطلب الملف من أيّ من الموضعين",
                                         "No crawl session was opened, so the file was never "
                                         "requested at either location"});
  }
  // A lookup that ran but got no readable answer from either location is not held against the
  // site.
  if (!*crawl.securityTxtAnswered) {
    return unavailableFinding(
        id, t,
        {"طلبنا الملف من الموضعين ولم تصلنا إجابة مقروءة — منعٌ في robots.txt، أو رفضُ نقل، أو "
         "إلغاءٌ أثناء الجلب، أو ملفٌّ يتجاوز سقف القراءة. وهذا الغياب يعود إلى أداتنا لا إلى "
         "الموقع، فلا ندين ما لم نره",
         "We requested the file at both locations and no readable answer reached us — a "
         "robots.txt disallow, a transport refusal, a cancellation mid-fetch, or a file beyond "
         "the reading cap. This absence belongs to our tooling, not to the site, so we do not "
         "condemn what we did not see"});
  }
  // Pass or Issue depends only on securityTxtFound. The contact list does not change the status;
  // it only adds evidence and a metric on a found file.
  const bool found = *crawl.securityTxtFound;
  RuleOutcome o = startOutcome(id, t, found ? Status::Pass : Status::Issue);
  // A missing or blank path and a missing status code are each shown as kNotSent.
  o.evidence = {evidenceItem(engine::kSubjectKey, t.subject,
                             crawl.securityTxtPath && !isBlank(*crawl.securityTxtPath)
                                 ? clipEvidence(*crawl.securityTxtPath)
                                 : std::string(kNotSent)),
                item("responseStatus", "حالة الاستجابة", "Response status",
                     crawl.securityTxtStatus ? std::to_string(*crawl.securityTxtStatus)
                                             : std::string(kNotSent))};
  if (found) {
    const auto& contacts = crawl.securityTxtContacts;
    o.metrics.push_back(measuredMetric(
        "numberDeclaredContactChannels", static_cast<double>(contacts.size()),
        {"عدد قنوات التواصل المعلنة", "Number of declared contact channels"}, "count"));
    // A found file with zero contacts still records a metric of 0, and shows an absent Contact
    // line instead of an empty joined list.
    if (contacts.empty()) {
      o.evidence.push_back(
          item("contactLine", "سطر Contact", "Contact line", std::string(kNotSent)));
    } else {
      o.evidence.push_back(item("declaredContactChannels", "قنوات التواصل المعلنة",
                                "Declared contact channels",
                                clipEvidence(joinTexts(contacts, " , "))));
    }
  }
  return engine::buildFinding(std::move(o));
}

}  // namespace

// The five rules run in a fixed order, and the reserve matches that count. requireCatalogueOrder
// compares this order with the catalogue's order for the pillar before the findings are returned,
// so a new rule must be pushed in its catalogue position.
std::vector<Finding> evaluateInfrastructure(const engine::EvaluationContext& context) {
  std::vector<Finding> findings;
  findings.reserve(5);
  findings.push_back(httpsRedirect(context));
  findings.push_back(compression(context));
  findings.push_back(cachePolicy(context));
  findings.push_back(httpVersion(context));
  findings.push_back(securityTxt(context));
  requireCatalogueOrder(kPillar, findings);
  return findings;
}

}  // namespace qaymora::rules
