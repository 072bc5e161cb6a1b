/*
 * Classifies a probe's response into a verdict, gathers the evidence shown beside it, and supplies
 * the Arabic and English texts for each verdict and for the source card. classifyResponse builds
 * the evidence first, then checks in a fixed order: certificate, transport, 429, interception
 * signature, redirect, error status, missing HTML. isAuditable, documentAnalyzed and toSourceState
 * take their flags from the verdict table. plainHttpHint reads the same probe's TLS errors to
 * suggest an http address when a schemeless address received a non-TLS reply.
 */
#include "engine/verdicts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/text.hpp"
#include "engine/page_text.hpp"
#include "engine/url_rules.hpp"
#include "records/probe_record.hpp"

namespace qaymora::engine {

namespace {

// "The header": the first value, a missing header or an empty first value counting as absent.
const std::string* header(const records::ProbeRecord& probe, const std::string& name) {
  const std::string* value = probe.firstHeader(name);
  return value && !value->empty() ? value : nullptr;
}

bool isErrorStatus(std::int64_t status) {
  return status >= 400;
}

// Counts UTF-16 code units, with code points from U+10000 up taking two, and returns as soon as
// the limit is passed, so a long text is decoded only up to that point. With 3 units, "ab😀" uses
// 1+1+2 = 4 and returns true. The loop depends on nextCodePoint advancing i.
bool longerThanUnits(std::string_view text, std::size_t units) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    used += nextCodePoint(text, i) >= 0x10000 ? 2 : 1;
    if (used > units) return true;
  }
  return false;
}

// Checks for interception signs from the most direct to the least: a listed header, any header
// with the intercepting prefix, a server token on an error status, then a phrase in the start of
// the body. The first match wins and is returned as a label naming its source, e.g.
// "server:<token>+status:503".
std::optional<std::string> findSignature(const records::ProbeRecord& probe) {
  for (std::string_view name : kInterceptingHeaders) {
    if (header(probe, std::string(name))) return "header:" + std::string(name);
  }
  // The first name in probe.headers' iteration order that carries the prefix is the one reported.
  for (const auto& [name, values] : probe.headers) {
    if (name.rfind(kInterceptingHeaderPrefix, 0) == 0) return "header:" + name;
  }
  // status is dereferenced without a check; classifyResponse only calls this after returning
  // TransportFailure for a probe without a status.
  const std::int64_t status = *probe.status;
  const bool error = isErrorStatus(status);
  // Server tokens count only on error statuses, so a successful page served by a matching server
  // is not flagged by its server header alone.
  if (error) {
    if (const std::string* server = header(probe, "server")) {
      std::string lowered = text::lower(*server);
      for (std::string_view token : kInterceptingServerTokens) {
        if (lowered.find(token) != std::string::npos) {
          return "server:" + std::string(token) + "+status:" + std::to_string(status);
        }
      }
    }
  }
  if (probe.html) {
    const std::string& body = *probe.html;
    // Only the window is ever decoded: a long successful page is not read at all.
    const bool shortBody = !longerThanUnits(body, kBodyWindowUnits);
    // Phrases are searched only on error responses or short successful bodies, so a long 200 page
    // that merely mentions a phrase is not taken for an interception page. The label's tail,
    // either the status or "short-body", records which case matched.
    if (error || shortBody) {
      std::string lowered = text::lower(truncateUtf16(body, kBodyWindowUnits));
      for (std::string_view phrase : kInterceptingBodyPhrases) {
        if (lowered.find(phrase) != std::string::npos) {
          return "body:" + std::string(phrase) + "+" +
                 (error ? "status:" + std::to_string(status) : std::string("short-body"));
        }
      }
    }
  }
  return std::nullopt;
}

// A value longer than the limit in UTF-16 units is cut to the limit and gets "…" appended, so a
// shown value can be one unit longer than the limit.
std::string cutValue(const std::string& value) {
  if (utf16Length(value) <= kShownValueLimit) return value;
  return truncateUtf16(value, kShownValueLimit) + "…";
}

// Hidden names are skipped first. A header is then kept only if it is on the show list or has the
// intercepting prefix, and its first value is non-empty; only that first value is shown, cut by
// cutValue. The size check counts kept headers, so at most kShownHeaderLimit are returned.
std::vector<HeaderPair> shownHeaders(const records::ProbeRecord& probe) {
  std::vector<HeaderPair> shown;
  for (const auto& [name, values] : probe.headers) {
    if (shown.size() >= kShownHeaderLimit) break;
    if (std::find(kHiddenHeaders.begin(), kHiddenHeaders.end(), name) != kHiddenHeaders.end()) {
      continue;
    }
    bool allowed =
        std::find(kShownHeaders.begin(), kShownHeaders.end(), name) != kShownHeaders.end() ||
        name.rfind(kInterceptingHeaderPrefix, 0) == 0;
    if (!allowed || values.empty() || values.front().empty()) continue;
    shown.push_back({name, cutValue(values.front())});
  }
  return shown;
}

// Status, status text, final URL and certificate error are copied as they are. The content type
// goes through header(), so an empty value stays unset.
SourceEvidence evidenceOf(const records::ProbeRecord& probe) {
  SourceEvidence e;
  e.status = probe.status;
  e.statusText = probe.statusText;
  e.finalUrl = probe.finalUrl;
  if (const std::string* type = header(probe, "content-type")) e.contentType = *type;
  e.certificateError = probe.tls.verifyError;
  e.headers = shownHeaders(probe);
  return e;
}

}  // namespace

// Order matters here. A certificate error on https wins even when a response arrived, and a
// missing status ends as TransportFailure before findSignature would dereference it. A 429 wins
// over a signature but still keeps it as evidence. A 3xx status that reaches this point counts as
// a transport failure. For example, a 503 with a matching server token is Blocked, without one it
// is HttpError, and a 200 with no HTML is UnreadableSource.
Classification classifyResponse(const records::ProbeRecord& probe) {
  Classification c;
  c.evidence = evidenceOf(probe);
  if (probe.tls.scheme == "https" && probe.tls.verifyError) {
    c.kind = Verdict::InsecureCertificate;
    return c;
  }
  if (!probe.ok || !probe.status) {
    c.kind = Verdict::TransportFailure;
    return c;
  }
  const std::int64_t status = *probe.status;
  std::optional<std::string> signature = findSignature(probe);
  if (status == 429) {
    c.kind = Verdict::RateLimited;
    c.evidence.signature = std::move(signature);
  } else if (signature) {
    c.kind = Verdict::Blocked;
    c.evidence.signature = std::move(signature);
  } else if (status >= 300 && status <= 399) {
    c.kind = Verdict::TransportFailure;
  } else if (status < 200 || status >= 400) {
    c.kind = Verdict::HttpError;
  } else if (!probe.html) {
    c.kind = Verdict::UnreadableSource;
  } else {
    c.kind = Verdict::Analyzable;
  }
  return c;
}

// Both flags come from the verdict table through verdictTexts, which falls back to entry 5 for a
// value the table does not list.
bool isAuditable(Verdict v) {
  return verdictTexts(v).auditable;
}
bool documentAnalyzed(Verdict v) {
  return verdictTexts(v).documentAnalyzed;
}

SourceState toSourceState(const Classification& c) {
  SourceState s;
  s.verdict = c.kind;
  s.status = c.evidence.status;
  s.documentAnalyzed = documentAnalyzed(c.kind);
  s.evidence = c.evidence;
  return s;
}

// Each entry holds the verdict, its two flags, then the title and explanation as Arabic/English
// pairs. Analyzable sets both flags, HttpError and UnreadableSource set only the first, and every
// other verdict sets neither.
const std::array<VerdictTexts, 7>& verdictTable() {
  static const std::array<VerdictTexts, 7> kTable = {{
      {Verdict::Analyzable,
       true,
       true,
       {"مستندٌ قابل للتحليل", "Analyzable document"},
       {"وصل مستند HTML وقُرئ، فكل ما في هذا التقرير مقاسٌ منه.",
        "An HTML document arrived and was read, so everything in this report is measured from "
        "it."}},
      {Verdict::Blocked,
       false,
       false,
       {"اعتراضٌ من طبقة حماية", "Intercepted by a protection layer"},
       {"الذي أجابنا ليس الموقع بل طبقة حمايةٍ أمامه (Cloudflare وأمثالها)، فالصفحة التي وصلتنا "
        "صفحةُ اعتراضٍ لا مستندك. لا نُصدر درجةً عن صفحةٍ ليست موقعك، ولا نحاول تجاوز الحماية أو "
        "التحايل عليها. هذا تحفّظٌ منّا لا حكمٌ على الموقع.",
        "What answered us was not the site but a protection layer in front of it (Cloudflare and "
        "similar), so the page we received is a challenge page, not your document. We do not "
        "score a page that is not your site, and we do not try to bypass or evade the "
        "protection. This is our caution, not a verdict on the site."}},
      {Verdict::RateLimited,
       false,
       false,
       {"تحديدُ معدّل الطلبات", "Rate limited"},
       {"أجاب الخادم بأن الطلبات أكثر من حدّه (HTTP 429). لا نعيد المحاولة تلقائياً ولا نتحايل على "
        "الحدّ — انتظر قليلاً ثم أعد التدقيق. هذا تحفّظٌ منّا لا حكمٌ على الموقع.",
        "The server answered that we exceeded its request rate (HTTP 429). We do not retry "
        "automatically and we do not circumvent the limit — wait a little, then run the audit "
        "again. This is our caution, not a verdict on the site."}},
      {Verdict::HttpError,
       true,
       false,
       {"خطأ HTTP من الخادم", "HTTP error from the server"},
       {"وصلتنا استجابةُ خطأٍ (4xx/5xx) فليست صفحة الموقع المعتادة. نبلّغ الرمز كما جاء، وما قيس "
        "من هذه الاستجابة يبقى مقاساً منها وحدها.",
        "We received an error response (4xx/5xx), so this is not the site’s usual page. We "
        "report the code exactly as it came, and whatever was measured here was measured from "
        "that response alone."}},
      {Verdict::InsecureCertificate,
       false,
       false,
       {"شهادة HTTPS غير موثوقة", "Untrusted HTTPS certificate"},
       {"شهادة HTTPS غير موثوقة، فلا نُصدر درجة أمان عن قناة يمكن اعتراضها. هذا تحفّظٌ منّا لا "
        "حكمٌ على الموقع.",
        "The HTTPS certificate is untrusted, so we do not issue a security score over a channel "
        "that can be intercepted. This is our caution, not a verdict on the site."}},
      {Verdict::TransportFailure,
       false,
       false,
       {"تعذّر إكمال الوصول", "Could not complete the request"},
       {"لم يستجب الموقع للسبر، أو انقطع الاتصال قبل استجابةٍ كاملة. تحقّق من الرابط ومن أنّ الموقع "
        "يعمل، ثم أعد المحاولة.",
        "The site did not answer the probe, or the connection broke before a complete response. "
        "Check the URL and that the site is up, then try again."}},
      {Verdict::UnreadableSource,
       true,
       false,
       {"مصدرٌ غير قابل للقراءة", "Unreadable source"},
       {"وصلتنا استجابةٌ ناجحة بلا مستند HTML يمكن تحليله (ملف PDF أو تغذية بيانات أو متنٌ فارغ). "
        "لا نخترع وقائع من مستندٍ لم نقرأه.",
        "We received a successful response with no HTML document to analyse (a PDF, a data feed, "
        "or an empty body). We do not invent facts from a document we never read."}},
  }};
  return kTable;
}

const VerdictTexts& verdictTexts(Verdict verdict) {
  for (const auto& entry : verdictTable()) {
    if (entry.verdict == verdict) return entry;
  }
  // Index 5 is the TransportFailure entry, so a value missing from the table would read as a
  // failed request.
  return verdictTable()[5];  // not reached: the table covers every verdict
}

// Arabic/English pairs in the member order of SourceCardTexts; the last five are the labels that
// sourceEvidenceLines puts in front of the evidence values.
const SourceCardTexts& sourceCardTexts() {
  static const SourceCardTexts kTexts{
      {"تعذّر الوصول إلى الموقع", "Could not reach the site"},
      {"تقريرٌ جزئي — ما وصلنا ليس مستند الموقع",
       "Partial report — what reached us is not the site document"},
      {"الموقع استجاب، لكن المستند الذي وصل لا يمكن تدقيقه. ما قيس أدناه مقاسٌ فعلاً من تلك "
       "الاستجابة، وما لم يصل لا حكم له — لا نجاحاً ولا مخالفة.",
       "The site responded, but the document that arrived cannot be audited. What is measured "
       "below was measured from that response alone, and what never arrived gets no verdict — "
       "neither pass nor issue."},
      {"رمز الاستجابة", "Status code"},
      {"نوع المحتوى", "Content type"},
      {"بصمة الاعتراض", "Interception signature"},
      {"سبب رفض الشهادة", "Certificate rejection reason"},
      {"الرابط النهائي", "Final URL"},
  };
  return kTexts;
}

// Emits one line for each evidence field that is present, in a fixed order: status with its text,
// content type, signature, certificate error, final URL. It then adds one line for each shown
// header. Every value passes through cleanSiteText. Header lines have no label to translate, so
// the same text fills both languages. For example, status 403 with text "Forbidden" gives "Status
// code: 403 Forbidden".
std::vector<LocalizedText> sourceEvidenceLines(const SourceEvidence& e) {
  const SourceCardTexts& t = sourceCardTexts();
  std::vector<LocalizedText> lines;
  auto line = [&](const LocalizedText& label, const std::string& value) {
    std::string clean = cleanSiteText(value);
    lines.push_back({label.ar + ": " + clean, label.en + ": " + clean});
  };
  if (e.status) {
    std::string value = std::to_string(*e.status);
    if (e.statusText && !e.statusText->empty()) value += " " + *e.statusText;
    line(t.statusLabel, value);
  }
  if (e.contentType) line(t.contentTypeLabel, *e.contentType);
  if (e.signature) line(t.signatureLabel, *e.signature);
  if (e.certificateError) line(t.certificateLabel, *e.certificateError);
  if (e.finalUrl) line(t.finalUrlLabel, *e.finalUrl);
  for (const auto& h : e.headers) {
    std::string text = cleanSiteText(h.name) + ": " + cleanSiteText(h.value);
    lines.push_back({text, text});
  }
  return lines;
}

namespace {

// OpenSSL's words for a reply whose first bytes are not a TLS record.
bool notTlsReply(std::string_view text) {
  const std::string lower = asciiLower(text);
  return lower.find("wrong version number") != std::string::npos ||
         lower.find("packet length too long") != std::string::npos;
}

}  // namespace

// Offers a hint only when the address was typed without a scheme, the probe used https, and either
// the verify error or a tls-phase error reads as a non-TLS reply. The suggestion keeps the typed
// host, path and query, and names the port explicitly. For example, typed "example.org:8080/a"
// leads to http on port 8080 with path "/a".
std::optional<SourceHint> plainHttpHint(std::string_view typedText,
                                        const records::ProbeRecord& probe) {
  if (typedWithScheme(typedText) || probe.tls.scheme != "https") return std::nullopt;
  bool notTls = probe.tls.verifyError && notTlsReply(*probe.tls.verifyError);
  for (const auto& e : probe.errors)
    notTls = notTls || (e.phase == "tls" && notTlsReply(e.message));
  if (!notTls) return std::nullopt;
  auto tried = normalizeToUrl(typedText);
  if (!tried) return std::nullopt;
  // The port that answered: the one typed, or 443 when none was.
  const std::string port = tried->port().empty() ? std::string("443") : tried->port();
  // Rebuilt through normalizeUrl so the suggestion passes the same checks and gets the same
  // canonical form as a typed address; if that fails, no hint is given.
  auto http = normalizeUrl("http://" + tried->hostname() + ":" + port + tried->pathname() +
                           tried->search());
  if (!http) return std::nullopt;
  SourceHint hint;
  hint.kind = "plain-http";
  hint.url = *http;
  hint.text = {"الخادم على المنفذ " + port +
                   " ردّ على مصافحة HTTPS بما ليس TLS، والأرجح أنه يخدم HTTP عادياً بلا تشفير. كُتب "
                   "العنوان بلا مخطّط فجرّبناه عبر HTTPS؛ جرّب بدلاً منه " +
                   *http,
               "The server on port " + port +
                   " answered the HTTPS handshake with something that is not TLS, most likely "
                   "plain HTTP. The address was typed without a scheme, so HTTPS was tried; try " +
                   *http + " instead"};
  return hint;
}

// The localized text goes through its own toJson overload, so it holds both languages.
Json toJson(const SourceHint& hint) {
  Json out = Json::object();
  out["kind"] = hint.kind;
  out["url"] = hint.url;
  out["text"] = toJson(hint.text);
  return out;
}

// Only the verdict name and the evidence are written.
Json toJson(const Classification& c) {
  Json out = Json::object();
  out["kind"] = toString(c.kind);
  out["evidence"] = toJson(c.evidence);
  return out;
}

}  // namespace qaymora::engine
