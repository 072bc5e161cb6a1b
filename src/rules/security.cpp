// The security pillar: what the one probe response says about the site's defences (headers,
// cookies, the certificate) and what the audited page loads (external scripts, http resources).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "engine/evaluation_context.hpp"
#include "engine/page_facts.hpp"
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

// This pillar name is passed to requireCatalogueOrder. The pillar's catalogue must list the
// fourteen rule ids in the order evaluateSecurity calls them.
constexpr std::string_view kPillar = "security";

// ---- reading the headers ------------------------------------------------------------------

bool isAsciiSpace(char c) {
  // These are the ASCII whitespace characters used by the header parsers below: space, tab, LF, CR
  // and form feed. Vertical tab is not included.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Splits on every separator and keeps empty pieces: "a;;b" gives "a", "", "b", and "a;" ends with
// an empty piece. An empty text yields one empty piece, never an empty vector. The pieces are
// views into text, so text must outlive them.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    // On the last piece end is npos, which substr accepts as meaning to the end.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Splits on runs of ASCII whitespace and drops empty tokens, so a part with leading, trailing or
// doubled spaces still gives only its words.
std::vector<std::string_view> splitWhite(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isAsciiSpace(text[i]))
      ++i;
    std::size_t start = i;
    while (i < text.size() && !isAsciiSpace(text[i]))
      ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Trims ASCII whitespace at both ends by narrowing the view, without copying.
std::string_view trimAscii(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// The size check comes first, so substr never reaches past the end of the text.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equalsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

// One Content-Security-Policy value: directive names lower-cased, sources as written, the first
// occurrence of a repeated directive kept.
class CspPolicy {
 public:
  // Each ';'-separated part becomes one directive: its first whitespace token, lower-cased, is the
  // name, and the rest are the sources. Empty parts are skipped, and a name already seen is
  // ignored, so in "script-src a; script-src b" only a counts. Sources stay views into text, which
  // must outlive the policy; Facts passes the probe's own header string.
  explicit CspPolicy(std::string_view text) {
    for (std::string_view part : splitOn(text, ';')) {
      std::vector<std::string_view> tokens = splitWhite(part);
      if (tokens.empty()) continue;
      std::string name = asciiLower(tokens.front());
      if (find(name)) continue;
      directives_.push_back({std::move(name), {tokens.begin() + 1, tokens.end()}});
    }
  }

  // Matches the lower-cased name exactly, so callers pass lower-case names. Returns a pointer into
  // directives_, which is not modified after construction.
  const std::vector<std::string_view>* find(std::string_view name) const {
    for (const auto& d : directives_) {
      if (d.name == name) return &d.sources;
    }
    return nullptr;
  }

  // The directive's own sources, else (for any directive but default-src) those of
  // default-src; nullptr when neither is present, i.e. the directive is unrestricted.
  const std::vector<std::string_view>* effective(std::string_view name) const {
    if (const auto* own = find(name)) return own;
    // default-src has no fallback of its own, so a missing default-src is reported as
    // unrestricted.
    if (name == "default-src") return nullptr;
    return find("default-src");
  }

 private:
  struct Directive {
    std::string name;
    std::vector<std::string_view> sources;
  };
  // Directives are kept in first-seen order and searched linearly by find().
  std::vector<Directive> directives_;
};

// Matches a whole token case-insensitively. A null list, meaning an unrestricted directive,
// reports false, so cspUnsafe tests for null before calling this.
bool containsSource(const std::vector<std::string_view>* sources, std::string_view source) {
  if (!sources) return false;
  for (std::string_view s : *sources) {
    if (equalsIgnoreAsciiCase(s, source)) return true;
  }
  return false;
}

// An optionally signed decimal integer within ±(2^53 − 1), else nullopt.
std::optional<std::int64_t> safeInteger(std::string_view text) {
  // 2^53 − 1 is the largest integer a double represents exactly, and max-age later becomes a
  // double metric.
  constexpr std::int64_t kMaxSafe = (std::int64_t{1} << 53) - 1;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign or an empty text is unreadable: both "+" and "" give nullopt.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The limit is checked after every digit, so the value entering value * 10 never exceeds 2^53
    // − 1 and the int64 cannot overflow. "15768000" reads as 15768000, while a 17-digit number
    // stops as soon as it passes the limit.
    if (value > kMaxSafe) return std::nullopt;
  }
  return negative ? -value : value;
}

// Holds the parsed Strict-Transport-Security directives. maxAge is nullopt both when max-age is
// missing and when its value is not an integer within ±(2^53 − 1).
struct HstsDirectives {
  std::optional<std::int64_t> maxAge;  // nullopt: unreadable
  bool includeSubDomains = false;
  bool preload = false;
};

// Reads each ';'-separated directive after trimming it. The two flags match case-insensitively,
// either bare or followed by '='. Only the first part named max-age is read, even if its value is
// unreadable, so a later max-age never replaces it. A value in double quotes is unquoted:
// max-age="31536000"; includeSubDomains gives 31536000 with includeSubDomains true.
HstsDirectives readHsts(std::string_view header) {
  HstsDirectives out;
  bool maxAgeSeen = false;
  for (std::string_view raw : splitOn(header, ';')) {
    std::string_view part = trimAscii(raw);
    auto flag = [&](std::string_view name) {
      return equalsIgnoreAsciiCase(part, name) ||
             (startsWithIgnoreCase(part, name) && part.size() > name.size() &&
              part[name.size()] == '=');
    };
    if (flag("includeSubDomains")) out.includeSubDomains = true;
    if (flag("preload")) out.preload = true;
    std::size_t eq = part.find('=');
    // Parts without '=' carry no max-age. Once one max-age has been read, every later part is
    // checked only for the flags.
    if (eq == std::string_view::npos || maxAgeSeen) continue;
    if (!equalsIgnoreAsciiCase(trimAscii(part.substr(0, eq)), "max-age")) continue;
    maxAgeSeen = true;
    std::string_view value = trimAscii(part.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    out.maxAge = safeInteger(value);
  }
  return out;
}

// Reads six months in seconds from the Observatory hsts group. A group without that value throws
// std::logic_error rather than falling back to a default.
long long hstsFloor() {
  const engine::ObservatoryGroup* group = engine::observatoryGroup("hsts");
  if (!group || !group->sixMonthsInSeconds) {
    throw std::logic_error("security: the Observatory hsts group carries no sixMonthsInSeconds");
  }
  return *group->sixMonthsInSeconds;
}

// A cookie counts as a session cookie when it has no Expires and no positive Max-Age; a Max-Age of
// zero or below also counts.
bool isSessionCookie(const records::ProbeCookie& c) {
  return !c.expires && (!c.maxAge || *c.maxAge <= 0);
}

// What several rules share, read once per evaluation.
struct Facts {
  // The context must outlive Facts, because the fields below hold references and pointers into its
  // probe record.
  const engine::EvaluationContext& ctx;
  bool usable;
  // This is a reference into the probe's header map, or to the shared empty vector when the header
  // is absent.
  const std::vector<std::string>& cspValues;
  std::optional<CspPolicy> csp;  // exactly one value
  const std::string* hsts;
  bool hstsProtects = false;

  explicit Facts(const engine::EvaluationContext& c)
      : ctx(c),
        usable(responseUsable(c.probe)),
        cspValues(headerValues(c.probe, "content-security-policy")),
        hsts(firstHeader(c.probe, "strict-transport-security")) {
    // csp is parsed only when exactly one Content-Security-Policy header arrived. With none or
    // several it stays empty, and cspUnsafe reports several as unavailable.
    if (cspValues.size() == 1) csp.emplace(cspValues.front());
    // HSTS counts as protecting only with a readable max-age at or above the floor; an unreadable
    // or missing max-age reads as 0. hstsFloor is called only when the header is present, so its
    // throw can only surface then.
    if (hsts) hstsProtects = readHsts(*hsts).maxAge.value_or(0) >= hstsFloor();
  }
};

// ---- texts --------------------------------------------------------------------------------

LocalizedText policy(const LocalizedText& description, const LocalizedText& reason) {
  // Shorthand for withPolicyReason, used by the texts of rules whose description carries a policy
  // reason.
  return withPolicyReason(description, reason);
}

// Each texts function builds its RuleTexts once as a function-local static and returns a reference
// to it.
const RuleTexts& cspMissingTexts() {
  static const RuleTexts t{
      {"سياسة أمان المحتوى غير مفعّلة", "Content Security Policy not enabled"},
      {"من دون سياسة أمان للمحتوى تتحوّل أيّ ثغرة حقن في الموقع إلى تنفيذ شيفرة من مصدر يختاره "
       "المهاجم، إذ لا شيء يخبر المتصفح بالمصادر التي يُسمح له بتشغيل السكربتات منها.",
       "Without a Content Security Policy any injection flaw on the site becomes code execution "
       "from a source of the attacker's choosing: nothing tells the browser where scripts may "
       "come from."},
      {"ابدأ بسياسة صارمة في وضع المراقبة (Content-Security-Policy-Report-Only)، وراقب تقارير "
       "المخالفات أسبوعاً، ثم فعّلها؛ فالتفعيل المفاجئ يكسر الصفحات بصمت.",
       "Start with a strict policy in Report-Only mode (Content-Security-Policy-Report-Only), "
       "watch its violation reports for a week, then enforce it; enforcing abruptly breaks pages "
       "silently."},
      {"ترويسة CSP", "CSP header"},
      locSame("HTTP header · Content-Security-Policy")};
  return t;
}

// The recommendation's allowance for 'unsafe-inline' in style-src matches cspUnsafe, which passes
// that case under its own code.
const RuleTexts& cspUnsafeTexts() {
  static const RuleTexts t{
      {"سياسة CSP موجودة لكنها تسمح بالتنفيذ السطري", "CSP present but allows inline execution"},
      {"السياسة التي تسمح للسكربتات بـ'unsafe-inline' أو 'unsafe-eval' تُبطل غايتها: فالشيفرة "
       "المحقونة تعمل رغمها، ووجود الترويسة وحده ليس حماية.",
       "A policy that allows 'unsafe-inline' or 'unsafe-eval' for scripts defeats its own "
       "purpose: injected code still runs, so the header alone is not protection."},
      {"انقل الشيفرة السطرية إلى ملفات، أو اسمح لكل سكربت سطري برمز nonce أو ببصمة hash خاصة به. "
       "أمّا 'unsafe-inline' في style-src وحدها فمقبولة ولا تُعدّ مخالفة.",
       "Move inline code into files, or allow each inline script by its own nonce or hash. "
       "'unsafe-inline' in style-src alone is acceptable and is not flagged."},
      {"توجيهات CSP", "CSP directives"},
      locSame("HTTP header · Content-Security-Policy")};
  return t;
}

const RuleTexts& hstsMissingTexts() {
  static const RuleTexts t{
      {"النقل الصارم عبر HTTP غير مفعّل", "HTTP Strict Transport Security not enabled"},
      {"من دون HSTS يقبل المتصفح اتصالاً أوّل غير مشفّر، فيبقى الزوار عرضة لهجوم نزع التشفير "
       "(SSL stripping) حتى لو كان الموقع يحوّلهم إلى HTTPS.",
       "Without HSTS the browser accepts a first unencrypted connection, so visitors are exposed "
       "to SSL stripping even when the site redirects them to HTTPS."},
      {"أرسل ترويسة Strict-Transport-Security بقيمة max-age لا تقل عن ستة أشهر (15768000)، ولا "
       "تُضف includeSubDomains حتى يعمل كل نطاق فرعي عبر HTTPS.",
       "Send Strict-Transport-Security with a max-age of at least six months (15768000); leave "
       "out includeSubDomains until every subdomain works over HTTPS."},
      {"ترويسة HSTS", "HSTS header"},
      locSame("HTTP header · Strict-Transport-Security")};
  return t;
}

const RuleTexts& hstsShortTexts() {
  static const RuleTexts t{
      {"مدة HSTS أقصر من ستة أشهر", "HSTS max-age shorter than six months"},
      {"المدة القصيرة تجعل المتصفح ينسى السياسة بعد الزيارة الأولى بقليل، فيعود الطلب الأول غير "
       "المشفّر ممكناً؛ والحدّ الأدنى المنشور ستة أشهر.",
       "A short duration lets the browser forget the policy soon after the first visit, which "
       "reopens the unencrypted first request; the published floor is six months."},
      {"اجعل المدة سنة كاملة (max-age=31536000) متى صارت كل النطاقات الفرعية آمنة، وستة أشهر "
       "(15768000) في أدنى الأحوال.",
       "Use one year (max-age=31536000) once all subdomains are secure, and six months "
       "(15768000) at the very least."},
      {"مدة HSTS (max-age)", "HSTS max-age"},
      locSame("HTTP header · Strict-Transport-Security")};
  return t;
}

const RuleTexts& xfoTexts() {
  static const RuleTexts t{
      {"لا حماية من التأطير (Clickjacking)", "No clickjacking protection"},
      {"من دون حماية من التأطير يستطيع موقع آخر أن يعرض هذه الصفحة داخل إطار تحت أزراره ليخدع "
       "الزائر فينقر ما لم يقصده؛ ويُعدّ التوجيه frame-ancestors في CSP حمايةً أفضل من الترويسة.",
       "Without framing protection another site can show this page in a frame under its own "
       "buttons and trick visitors into clicking what they did not mean to; the CSP directive "
       "frame-ancestors counts as better protection than the header."},
      {"أضف frame-ancestors 'none' (أو 'self') إلى Content-Security-Policy، أو أرسل "
       "X-Frame-Options: SAMEORIGIN.",
       "Add frame-ancestors 'none' (or 'self') to the Content-Security-Policy, or send "
       "X-Frame-Options: SAMEORIGIN."},
      {"الحماية من التأطير", "Framing protection"},
      locSame("HTTP header · X-Frame-Options")};
  return t;
}

const RuleTexts& xctoTexts() {
  static const RuleTexts t{
      {"استنشاق نوع المحتوى غير ممنوع", "MIME sniffing not disabled"},
      {"من دون nosniff قد يخمّن المتصفح نوع الملف من محتواه، فيُنفَّذ ملفٌ مرفوع على أنه سكربت؛ "
       "والإصلاح سطر واحد بلا كلفة.",
       "Without nosniff the browser may guess a file's type from its content, so an uploaded "
       "file can be executed as a script; the fix is one line and costs nothing."},
      {"أرسل X-Content-Type-Options: nosniff مع كل استجابة.",
       "Send X-Content-Type-Options: nosniff on every response."},
      {"ترويسة X-Content-Type-Options", "X-Content-Type-Options header"},
      locSame("HTTP header · X-Content-Type-Options")};
  return t;
}

const RuleTexts& referrerTexts() {
  static const RuleTexts t{
      {"سياسة المُحيل تسرّب أكثر مما يلزم", "Referrer-Policy leaks more than necessary"},
      {"قيمة مثل unsafe-url ترسل العناوين كاملة، بما فيها معرّفات الجلسات، إلى كل موقع خارجي "
       "تربط به الصفحة أو تحمّل منه؛ أمّا غياب الترويسة فلا يُعدّ مخالفة، لأن عقوبته المنشورة صفر "
       "والمتصفحات تعتمد افتراضياً قيمة آمنة.",
       "A value such as unsafe-url sends full URLs, session identifiers included, to every "
       "external site the page links to or loads from; an absent header is not flagged, because "
       "its published penalty is zero and browsers default to a safe value."},
      {"أرسل Referrer-Policy: strict-origin-when-cross-origin أو same-origin.",
       "Send Referrer-Policy: strict-origin-when-cross-origin, or same-origin."},
      {"سياسة المُحيل (Referrer-Policy)", "Referrer-Policy"},
      locSame("HTTP header · Referrer-Policy")};
  return t;
}

const RuleTexts& cookieSecureTexts() {
  static const RuleTexts t{
      {"كعكات تُرسل بلا علامة Secure", "Cookies sent without the Secure flag"},
      {"الكعكة التي لا تحمل علامة Secure تُرسل عبر أي اتصال http غير مشفّر فيمكن قراءتها في "
       "الطريق؛ وكعكات الجلسة أشدّ الحالات عقوبة (−40).",
       "A cookie without the Secure flag travels over any plain http connection, where it can be "
       "read on the way; session cookies are the most heavily penalised case (−40)."},
      {"أضف السمة Secure إلى كل كعكة يضعها الموقع.",
       "Add the Secure attribute to every cookie the site sets."},
      {"كعكات بلا Secure", "Cookies without Secure"},
      locSame("HTTP header · Set-Cookie")};
  return t;
}

const RuleTexts& cookieHttpOnlyTexts() {
  static const RuleTexts t{
      {"كعكة جلسة تُقرأ من JavaScript", "Session cookie readable from JavaScript"},
      {"كعكة الجلسة التي لا تحمل HttpOnly يقرؤها أي سكربت في الصفحة، فتكفي ثغرة XSS واحدة "
       "لسرقة الجلسة؛ ولا تُفحص إلا كعكات الجلسة لأنها وحدها تحمل عقوبة منشورة (−30).",
       "A session cookie without HttpOnly can be read by any script on the page, so a single XSS "
       "flaw is enough to steal the session; only session cookies are examined because only they "
       "carry a published penalty (−30)."},
      {"ضع HttpOnly على كل كعكة جلسة.", "Set HttpOnly on every session cookie."},
      {"كعكات جلسة بلا HttpOnly", "Session cookies without HttpOnly"},
      locSame("HTTP header · Set-Cookie")};
  return t;
}

const RuleTexts& cookieSameSiteTexts() {
  static const RuleTexts t{
      {"كعكات بـSameSite=None", "Cookies set to SameSite=None"},
      {"الكعكة المضبوطة على SameSite=None تُرسل مع كل طلب قادم من موقع آخر، فتُضعف الحماية من "
       "تزوير الطلبات عبر المواقع (CSRF)؛ أمّا الكعكة التي بلا سمة SameSite فلا تُعدّ مخالفة لأن "
       "المتصفحات تعاملها على أنها Lax.",
       "A cookie set to SameSite=None travels with every cross-site request, which weakens "
       "protection against cross-site request forgery (CSRF); a cookie without a SameSite "
       "attribute is not flagged, since browsers treat it as Lax."},
      {"حوّل هذه الكعكات إلى SameSite=Lax ما لم يكن إرسالها عبر المواقع ضرورياً فعلاً.",
       "Switch these cookies to SameSite=Lax unless cross-site delivery is genuinely needed."},
      {"كعكات بـSameSite=None", "Cookies with SameSite=None"},
      locSame("HTTP header · Set-Cookie")};
  return t;
}

// The severity reason is appended through policy(), so the description reads "… (reason)." in each
// language.
const RuleTexts& serverTexts() {
  static const RuleTexts t{
      {"الخادم يُفصح عن رقم إصداره", "Server discloses its version number"},
      policy({"رقم الإصدار الدقيق يوفّر على المهاجم خطوة التخمين، إذ يدلّه مباشرة على الثغرات "
              "المعروفة لذلك الإصدار؛ أمّا اسم الخادم بلا رقم فلا يُعدّ مخالفة.",
              "An exact version number saves an attacker the guessing step, pointing straight at "
              "the known flaws of that release; a server name without a number is not flagged."},
             {"سياسة تارنكس، ولا جدول منشور: الإفصاح عن رقم الإصدار يسهّل استهداف ثغرة معروفة، "
              "لكنه ليس ثغرة بذاته",
              "Tarnix policy, no published table: disclosing a version number eases targeting a "
              "known flaw, but is not a flaw itself"}),
      {"أخفِ رقم الإصدار: server_tokens off في nginx، وServerTokens Prod في Apache، واحذف "
       "الترويستين X-Powered-By وX-AspNet-Version.",
       "Hide the version: server_tokens off in nginx, ServerTokens Prod in Apache, and drop the "
       "X-Powered-By and X-AspNet-Version headers."},
      {"الإفصاح عن إصدار الخادم", "Server version disclosure"},
      locSame("HTTP header · Server")};
  return t;
}

const RuleTexts& sriTexts() {
  static const RuleTexts t{
      {"سكربتات خارجية بلا بصمة سلامة", "External scripts without integrity hashes"},
      policy({"من دون بصمة السلامة (SRI) يعمل باسم الموقع أيُّ ملف عُدِّل أو اعتُرض لدى مزوّد "
              "خارجي؛ ولا تلزم البصمة حين تكون كل السكربتات من أصل الموقع نفسه (وتمنح Mozilla "
              "ذلك صفراً).",
              "Without Subresource Integrity a file changed or intercepted at an external "
              "provider runs in the site's name; it is not required when every script is "
              "same-origin (Mozilla scores that zero)."},
             {"سياسة تارنكس: القاعدة تمتد بين العقوبتين المنشورتين −50 (سكربتات خارجية عبر http) "
              "و−5 (عبر https)، واختيرت الدرجة المتوسطة لأن −5 هي الحالة الشائعة، والحالة الأسوأ "
              "تلتقطها القاعدة sec-mixed-content بدرجة عالية",
              "Tarnix policy: the rule spans the published −50 (external scripts over http) and "
              "−5 (over https); medium is taken because −5 is the common case, and the worst "
              "case is caught by sec-mixed-content at high severity"}),
      {"أضف السمتين integrity وcrossorigin=\"anonymous\" إلى كل سكربت خارجي، مع بصمة مولّدة من "
       "الملف نفسه الذي يُخدم.",
       "Add integrity and crossorigin=\"anonymous\" to every external script, with the hash "
       "generated from the very file that is served."},
      {"سكربتات خارجية بلا SRI", "External scripts without SRI"},
      locSame("<script src> · external")};
  return t;
}

const RuleTexts& certTexts() {
  static const RuleTexts t{
      {"شهادة TLS على وشك الانتهاء", "TLS certificate nearing expiry"},
      policy({"الشهادة المنتهية تحجب الموقع خلف تحذير المتصفح؛ ولا يُفحص هنا إلا اقتراب "
              "الانتهاء، لأن الشهادة المنتهية فعلاً تُفشل مصافحة السبر وتُبلَّغ خطأً قاتلاً لا "
              "سطراً في التقرير.",
              "An expired certificate closes the site behind a browser warning; only an upcoming "
              "expiry is checked here, because an already expired certificate fails the probe's "
              "handshake and is reported as a fatal error, not as a report line."},
             {"سياسة تارنكس: الموقع ما زال يعمل وموثوقاً، فهذا موعد صيانة، ونافذة التحذير حدٌّ "
              "قابل للضبط",
              "Tarnix policy: the site still works and is trusted, so this is a maintenance "
              "deadline, and the warning window is a tunable limit"}),
      {"اجعل التجديد آلياً عبر ACME، وراقب تاريخ الانتهاء حتى يُكتشف أي تجديد فاشل في وقته.",
       "Automate renewal with ACME and monitor the expiry date, so that a failed renewal is "
       "noticed in time."},
      {"الأيام المتبقية للشهادة", "Certificate days remaining"},
      locSame("TLS certificate")};
  return t;
}

const RuleTexts& mixedTexts() {
  static const RuleTexts t{
      {"موارد غير آمنة داخل صفحة آمنة", "Insecure resources inside a secure page"},
      policy({"المورد المحمّل عبر http داخل صفحة https يكسر ضمان التشفير، إذ يمكن قراءته أو "
              "استبداله في الطريق؛ أمّا الروابط النسبية للبروتوكول (//host/x) فلا تُعدّ مخالفة.",
              "An http resource inside an https page breaks the encryption guarantee, since it "
              "can be read or replaced on the way; protocol-relative links (//host/x) are not "
              "flagged."},
             {"سياسة تارنكس: المتصفحات الحديثة تحجب المحتوى المختلط النشط، فالسكربت المحمّل عبر "
              "http في صفحة https إمّا معطّل ظاهرياً وإمّا قابل للاعتراض",
              "Tarnix policy: modern browsers block active mixed content, so an http script on "
              "an https page is either visibly broken or open to interception"}),
      {"حوّل هذه العناوين إلى https أو إلى الصيغة النسبية للبروتوكول، واحذف ما لا يدعم https.",
       "Convert these links to https or to the protocol-relative form, and remove whatever does "
       "not support https."},
      {"موارد غير آمنة", "Insecure resources"},
      locSame("HTML · script/link/img/iframe/source")};
  return t;
}

// ---- helpers ------------------------------------------------------------------------------

EvidenceItem item(std::string_view key, const char* ar, const char* en, std::string value) {
  // Builds an evidence item from two literal label halves, Arabic then English.
  return evidenceItem(key, {ar, en}, std::move(value));
}

// Builds the evidence item under engine::kSubjectKey, labelled with the rule's subject, the same
// label its unavailable metric carries.
EvidenceItem subjectItem(const RuleTexts& t, std::string value) {
  return evidenceItem(engine::kSubjectKey, t.subject, std::move(value));
}

// Builds a count metric: the integer is converted to double and given the unit "count".
engine::Metric count(std::string_view key, const char* ar, const char* en, std::int64_t value) {
  return measuredMetric(key, static_cast<double>(value), {ar, en}, "count");
}

// The reason of a rule whose figure the page facts left null although the document was parsed.
LocalizedText missingFigure(std::string_view field) {
  return {"لم تحسم وقائع الصفحة قيمة " + std::string(field) + "، فلا حكم يُبنى عليها",
          "The page facts did not determine " + std::string(field) +
              ", so there is nothing to "
              "rule on"};
}

// All CSP values are joined with " ; " and then clipped as one string, so several policies show
// side by side within the limit.
std::string joinedPolicy(const std::vector<std::string>& values) {
  return clipEvidence(joinTexts(values, " ; "));
}

// Joins views without clipping; the frame-ancestors sources are clipped by the caller afterwards.
std::string joinViews(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Builds a decided finding. A code, when given, becomes the standard reference through
// observatoryRef, which throws if the catalogue entry does not list it; std::nullopt leaves the
// finding without a reference.
Finding decided(std::string_view id, const RuleTexts& t, Status status,
                std::optional<std::string_view> code, std::vector<EvidenceItem> evidence,
                std::vector<engine::Metric> metrics = {}) {
  RuleOutcome o = startOutcome(id, t, status);
  if (code) o.standardRef = observatoryRef(id, *code);
  o.evidence = std::move(evidence);
  o.metrics = std::move(metrics);
  return engine::buildFinding(std::move(o));
}

// ---- the rules ----------------------------------------------------------------------------

Finding cspMissing(const Facts& f) {
  // Reports an issue when no Content-Security-Policy header arrived and a pass otherwise, both
  // under the same Observatory code. A Report-Only policy is listed as extra evidence but does not
  // change the issue, since a report-only policy enforces nothing.
  constexpr std::string_view id = "sec-csp-missing";
  const RuleTexts& t = cspMissingTexts();
  // Every header rule first requires a usable response; without one it is unavailable with the
  // shared reason.
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  if (f.cspValues.empty()) {
    std::vector<EvidenceItem> ev{item("contentSecurityPolicyHeader",
                                      "ترويسة Content-Security-Policy",
                                      "Content-Security-Policy header", std::string(kNotSent))};
    if (const std::string* reportOnly =
            firstHeader(f.ctx.probe, "content-security-policy-report-only")) {
      ev.push_back(item("reportOnlyPolicyExists", "توجد سياسة في وضع المراقبة (Report-Only)",
                        "Report-Only policy exists", headerEvidence(*reportOnly)));
    }
    return decided(id, t, Status::Issue, "csp-not-implemented", std::move(ev));
  }
  // The pass shows every value, so several headers are all visible here even though cspUnsafe
  // declines to judge them.
  return decided(id, t, Status::Pass, "csp-not-implemented",
                 {subjectItem(t, joinedPolicy(f.cspValues))});
}

// Judges the single policy's script handling in a fixed order and stops at the first hit. The
// checks are: script-src or object-src unrestricted after the default-src fallback,
// 'unsafe-inline' in script-src, 'unsafe-eval', then the broad sources data:, https: or *. Only if
// script-src is clean does 'unsafe-inline' in style-src pass under its own code. Otherwise the
// pass code records whether default-src is exactly 'none'.
Finding cspUnsafe(const Facts& f) {
  constexpr std::string_view id = "sec-csp-unsafe-inline";
  const RuleTexts& t = cspUnsafeTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  if (f.cspValues.empty()) {
    return unavailableFinding(id, t,
                              {"لا سياسة CSP أصلاً — وغيابها مسجَّل في فحص sec-csp-missing",
                               "There is no CSP at all — its absence is recorded by the "
                               "sec-csp-missing check"});
  }
  // The effective policy of several headers is their intersection, which this rule does not
  // compute, so it stays unavailable; 2 headers give the reason with n = 2.
  if (f.cspValues.size() > 1) {
    std::string n = std::to_string(f.cspValues.size());
    return unavailableFinding(
        id, t,
        {"أرسل الخادم ترويسات CSP عددها " + n + "، والذي يسري تقاطعها لا اتحادها، فلن نخمّن",
         "The server sent " + n +
             " CSP headers; what applies is their intersection, not their union, so we will not "
             "guess"});
  }
  // f.csp holds a value here because Facts parses it exactly when one value arrived, the only case
  // left after the two checks above.
  const CspPolicy& csp = *f.csp;
  std::vector<EvidenceItem> ev{subjectItem(t, headerEvidence(f.cspValues.front()))};
  const auto* script = csp.effective("script-src");
  const auto* object = csp.effective("object-src");
  // A directive with neither its own sources nor a default-src is unrestricted. That is an issue
  // under the unsafe-inline code, and both names are listed when both are open.
  if (!script || !object) {
    std::vector<std::string> open;
    if (!script) open.emplace_back("script-src");
    if (!object) open.emplace_back("object-src");
    ev.push_back(item("unrestrictedDirective", "توجيه غير مقيّد", "Unrestricted directive",
                      joinTexts(open, ", ")));
    return decided(id, t, Status::Issue, "csp-implemented-with-unsafe-inline", std::move(ev));
  }
  // The checks use the effective list, so "default-src 'unsafe-inline'" with no script-src is
  // caught here too.
  if (containsSource(script, "'unsafe-inline'")) {
    ev.push_back(item("scriptSrc", "في script-src", "In script-src", "'unsafe-inline'"));
    return decided(id, t, Status::Issue, "csp-implemented-with-unsafe-inline", std::move(ev));
  }
  if (containsSource(script, "'unsafe-eval'")) {
    ev.push_back(item("scriptSrc", "في script-src", "In script-src", "'unsafe-eval'"));
    return decided(id, t, Status::Issue, "csp-implemented-with-unsafe-eval", std::move(ev));
  }
  std::vector<std::string> broad;
  // Only these exact tokens count as broad, compared case-insensitively; a wildcard host pattern
  // is a different token and does not match.
  for (std::string_view source : {"data:", "https:", "*"}) {
    if (containsSource(script, source)) broad.emplace_back(source);
  }
  if (!broad.empty()) {
    ev.push_back(item("overlyBroadScriptSrc", "مصادر واسعة أكثر مما ينبغي في script-src",
                      "Overly broad script-src sources", joinTexts(broad, ", ")));
    return decided(id, t, Status::Issue, "csp-implemented-with-unsafe-inline", std::move(ev));
  }
  // style-src is read with the default-src fallback. This pass is reached only when script-src
  // showed none of the problems above.
  if (containsSource(csp.effective("style-src"), "'unsafe-inline'")) {
    ev.push_back(item("styleSrcOnly", "محصورة في style-src — لا تُعدّ مخالفة",
                      "Confined to style-src — not flagged", "'unsafe-inline'"));
    return decided(id, t, Status::Pass, "csp-implemented-with-unsafe-inline-in-style-src-only",
                   std::move(ev));
  }
  // find is used rather than effective, because the none variant needs default-src itself to hold
  // exactly one source, 'none'. "default-src 'none'; script-src 'self'" passes with the none code.
  const auto* defaults = csp.find("default-src");
  bool defaultNone =
      defaults && defaults->size() == 1 && equalsIgnoreAsciiCase(defaults->front(), "'none'");
  return decided(id, t, Status::Pass,
                 defaultNone ? "csp-implemented-with-no-unsafe-default-src-none"
                             : "csp-implemented-with-no-unsafe",
                 std::move(ev));
}

// Judges only the header's presence; its max-age belongs to hstsShort. A missing header is an
// issue under one of two codes: the no-https code when the probe's scheme is plain http, where the
// header cannot be sent, and the ordinary not-implemented code otherwise.
Finding hstsMissing(const Facts& f) {
  constexpr std::string_view id = "sec-hsts-missing";
  const RuleTexts& t = hstsMissingTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  if (f.hsts) {
    return decided(id, t, Status::Pass, "hsts-not-implemented",
                   {subjectItem(t, headerEvidence(*f.hsts))});
  }
  std::vector<EvidenceItem> ev{item("strictTransportSecurityHeader",
                                    "ترويسة Strict-Transport-Security",
                                    "Strict-Transport-Security header", std::string(kNotSent))};
  // Any scheme other than "http" takes the ordinary code.
  if (f.ctx.probe.tls.scheme != "http") {
    return decided(id, t, Status::Issue, "hsts-not-implemented", std::move(ev));
  }
  // The outcome is built by hand rather than through decided() because the description gains a
  // sentence in each language.
  RuleOutcome o = startOutcome(id, t, Status::Issue);
  o.description.ar +=
      " والموقع هنا لا يخدم HTTPS أصلاً، فلا يمكن للترويسة أن تُرسل — وإصلاح هذا يسبق كل إصلاح "
      "أمني آخر.";
  o.description.en +=
      " This site does not serve HTTPS at all, so the header cannot be sent — and fixing that "
      "precedes every other security fix.";
  o.standardRef = observatoryRef(id, "hsts-not-implemented-no-https");
  o.evidence = std::move(ev);
  return engine::buildFinding(std::move(o));
}

// Unavailable without a header. With one, an unreadable max-age is an issue under the
// invalid-header code, and a readable one is compared with the six-month floor. max-age=86400 is
// below a 15768000 floor, so the issue carries both figures in seconds; a pass carries only the
// sent value.
Finding hstsShort(const Facts& f) {
  constexpr std::string_view id = "sec-hsts-short-maxage";
  const RuleTexts& t = hstsShortTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  if (!f.hsts) {
    return unavailableFinding(id, t,
                              {"الترويسة غائبة فلا مدة تُقاس — والمخالفة مسجَّلة في "
                               "sec-hsts-missing",
                               "The header is absent so there is no duration to measure — the "
                               "violation is recorded by sec-hsts-missing"});
  }
  HstsDirectives hsts = readHsts(*f.hsts);
  std::vector<EvidenceItem> ev{subjectItem(t, headerEvidence(*f.hsts))};
  // includeSubDomains and preload are informational evidence only; neither changes the status.
  if (hsts.includeSubDomains) {
    ev.push_back(item("includesSubdomains", "تشمل النطاقات الفرعية", "Includes subdomains",
                      "includeSubDomains"));
  }
  if (hsts.preload) {
    ev.push_back(item("requestsPreloadListInclusion", "تطلب الإدراج في قائمة التحميل المسبق",
                      "Requests preload list inclusion", "preload"));
  }
  if (!hsts.maxAge) return decided(id, t, Status::Issue, "hsts-header-invalid", std::move(ev));
  // The floor is read again here from the same Observatory group Facts uses for hstsProtects.
  const long long floor = hstsFloor();
  // A max-age equal to the floor passes; only a strictly smaller one is an issue.
  if (*hsts.maxAge < floor) {
    return decided(
        id, t, Status::Issue, "hsts-implemented-max-age-less-than-six-months", std::move(ev),
        {measuredMetric("sentMaxAge", static_cast<double>(*hsts.maxAge),
                        {"قيمة max-age المرسلة (ثوانٍ)", "Sent max-age (seconds)"}, "s"),
         measuredMetric("publishedFloor", static_cast<double>(floor),
                        {"الحدّ الأدنى المنشور (ثوانٍ)", "Published floor (seconds)"}, "s")});
  }
  return decided(id, t, Status::Pass, "hsts-implemented-max-age-at-least-six-months", std::move(ev),
                 {measuredMetric("sentMaxAge", static_cast<double>(*hsts.maxAge),
                                 {"max-age (ثوانٍ)", "max-age (seconds)"}, "s")});
}

// frame-ancestors in the single parsed CSP takes precedence and passes whatever X-Frame-Options
// says. Without it, a missing X-Frame-Options is an issue. A present one passes only for deny,
// sameorigin or a value starting with allow-from, after trimming and lower-casing.
Finding xfoMissing(const Facts& f) {
  constexpr std::string_view id = "sec-xfo-missing";
  const RuleTexts& t = xfoTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  // f.csp is empty when zero or several CSP headers arrived, so in those cases only
  // X-Frame-Options is consulted.
  if (f.csp) {
    if (const auto* ancestors = f.csp->find("frame-ancestors")) {
      // An empty source list blocks every framer, exactly as 'none' does.
      std::string value =
          ancestors->empty()
              ? std::string("(بلا مصادر — تعادل 'none' | no sources — same as 'none')")
              : clipEvidence(joinViews(*ancestors, " "));
      return decided(id, t, Status::Pass, "x-frame-options-implemented-via-csp",
                     {item("frameAncestorsCsp", "frame-ancestors في CSP", "frame-ancestors in CSP",
                           std::move(value))});
    }
  }
  const std::string* xfo = firstHeader(f.ctx.probe, "x-frame-options");
  if (!xfo) {
    return decided(id, t, Status::Issue, "x-frame-options-not-implemented",
                   {item("xFrameOptionsHeader", "ترويسة X-Frame-Options", "X-Frame-Options header",
                         std::string(kNotSent))});
  }
  // The value is trimmed and lower-cased first, so " DENY " passes as deny. rfind with position 0
  // works as a starts-with test.
  std::string value = asciiLower(trim(*xfo));
  bool valid = value == "deny" || value == "sameorigin" || value.rfind("allow-from", 0) == 0;
  return decided(id, t, valid ? Status::Pass : Status::Issue,
                 valid ? "x-frame-options-sameorigin-or-deny" : "x-frame-options-header-invalid",
                 {subjectItem(t, headerEvidence(*xfo))});
}

// Passes only when the first value, trimmed and lower-cased, is exactly nosniff. "nosniff; x" is
// an issue under the invalid-header code.
Finding xctoMissing(const Facts& f) {
  constexpr std::string_view id = "sec-xcto-missing";
  const RuleTexts& t = xctoTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  const std::string* xcto = firstHeader(f.ctx.probe, "x-content-type-options");
  if (!xcto) {
    return decided(id, t, Status::Issue, "x-content-type-options-not-implemented",
                   {subjectItem(t, std::string(kNotSent))});
  }
  bool nosniff = asciiLower(trim(*xcto)) == "nosniff";
  return decided(
      id, t, nosniff ? Status::Pass : Status::Issue,
      nosniff ? "x-content-type-options-nosniff" : "x-content-type-options-header-invalid",
      {subjectItem(t, headerEvidence(*xcto))});
}

// An absent header passes, as the rule's description states. Otherwise every comma-separated token
// of every value is matched against kKnown, and the last recognised one wins while unknown tokens
// are skipped. "unsafe-url, strict-origin-when-cross-origin" resolves to the latter and passes as
// private. No recognised token at all is an issue, with the joined values as evidence.
Finding referrerPolicy(const Facts& f) {
  constexpr std::string_view id = "sec-referrer-policy-unsafe";
  const RuleTexts& t = referrerTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  const auto& values = headerValues(f.ctx.probe, "referrer-policy");
  if (values.empty()) {
    return decided(id, t, Status::Pass, "referrer-policy-not-implemented",
                   {item("referrerPolicyHeader", "ترويسة Referrer-Policy", "Referrer-Policy header",
                         std::string(kNotSent))});
  }
  enum class Kind { Private, Neutral, Unsafe };
  struct Known {
    std::string_view token;
    Kind kind;
  };
  // The tokens fall into three groups: the private ones pass, no-referrer-when-downgrade passes
  // under its own code, and the origin-revealing ones are an issue.
  static constexpr Known kKnown[] = {
      {"no-referrer", Kind::Private},
      {"same-origin", Kind::Private},
      {"strict-origin", Kind::Private},
      {"strict-origin-when-cross-origin", Kind::Private},
      {"no-referrer-when-downgrade", Kind::Neutral},
      {"origin", Kind::Unsafe},
      {"origin-when-cross-origin", Kind::Unsafe},
      {"unsafe-url", Kind::Unsafe},
  };
  const Known* effective = nullptr;
  for (const std::string& value : values) {
    for (std::string_view raw : splitOn(value, ',')) {
      std::string token = asciiLower(trim(raw));
      for (const Known& k : kKnown) {
        // The inner loop keeps overwriting effective, so the last recognised token across all
        // values decides.
        if (k.token == token) effective = &k;
      }
    }
  }
  // With no recognised token the finding is an issue under the invalid-header code, and every
  // value, joined by ", ", is the evidence.
  if (!effective) {
    return decided(id, t, Status::Issue, "referrer-policy-header-invalid",
                   {subjectItem(t, headerEvidence(joinTexts(values, ", ")))});
  }
  // The evidence shows only the deciding token, not the whole header.
  std::vector<EvidenceItem> ev{subjectItem(t, std::string(effective->token))};
  switch (effective->kind) {
    case Kind::Unsafe:
      return decided(id, t, Status::Issue, "referrer-policy-unsafe", std::move(ev));
    case Kind::Private:
      return decided(id, t, Status::Pass, "referrer-policy-private", std::move(ev));
    case Kind::Neutral:
      // Neutral falls through to the pass after the switch.
      break;
  }
  return decided(id, t, Status::Pass, "referrer-policy-no-referrer-when-downgrade", std::move(ev));
}

// Collects names only, never cookie values, joined with ", " and clipped as one string.
std::string namesOf(const std::vector<const records::ProbeCookie*>& cookies) {
  std::vector<std::string> names;
  names.reserve(cookies.size());
  for (const auto* c : cookies)
    names.push_back(c->name);
  return clipEvidence(joinTexts(names, ", "));
}

// No cookies pass under the cookies-not-found code. Otherwise each cookie without Secure is
// collected, and the issue code is chosen by two facts: whether any of them is a session cookie,
// and whether Facts::hstsProtects holds. One insecure session cookie on a site whose max-age meets
// the floor gives the session variant marked as protected by hsts. The status is an issue either
// way.
Finding cookieSecure(const Facts& f) {
  constexpr std::string_view id = "sec-cookie-no-secure";
  const RuleTexts& t = cookieSecureTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  const auto& cookies = f.ctx.probe.cookies;
  if (cookies.empty()) {
    return decided(id, t, Status::Pass, "cookies-not-found",
                   {subjectItem(t, "(لا كعكات | no cookies)")});
  }
  std::vector<const records::ProbeCookie*> insecure;
  bool sessionAmongThem = false;
  // sessionAmongThem looks only at the insecure cookies; a secure session cookie does not set it.
  for (const auto& c : cookies) {
    if (c.secure) continue;
    insecure.push_back(&c);
    sessionAmongThem = sessionAmongThem || isSessionCookie(c);
  }
  const auto total = static_cast<std::int64_t>(cookies.size());
  if (insecure.empty()) {
    // When every cookie carries Secure, the result passes under one code with the total count.
    return decided(id, t, Status::Pass, "cookies-secure-with-httponly-sessions",
                   {subjectItem(t, "(كلها تحمل Secure | all carry Secure)")},
                   {count("cookiesFound", "الكعكات المرصودة", "Cookies found", total)});
  }
  std::string_view code =
      sessionAmongThem
          ? (f.hstsProtects ? "cookies-session-without-secure-flag-but-protected-by-hsts"
                            : "cookies-session-without-secure-flag")
          : (f.hstsProtects ? "cookies-without-secure-flag-but-protected-by-hsts"
                            : "cookies-without-secure-flag");
  return decided(id, t, Status::Issue, code,
                 {item("cookiesWithoutSecureNames", "كعكات بلا Secure (الأسماء فقط)",
                       "Cookies without Secure (names only)", namesOf(insecure))},
                 {count("cookiesWithoutSecure", "كعكات بلا Secure", "Cookies without Secure",
                        static_cast<std::int64_t>(insecure.size())),
                  count("cookiesTotal", "مجموع الكعكات", "Cookies in total", total)});
}

// Examines only session cookies, and all three outcomes share one code. No session cookie passes,
// all with HttpOnly passes with a count, and any without it is an issue listing their names
// against the session total. 3 session cookies with 1 lacking HttpOnly give counts of 1 and 3.
Finding cookieHttpOnly(const Facts& f) {
  constexpr std::string_view id = "sec-cookie-no-httponly";
  constexpr std::string_view code = "cookies-session-without-httponly-flag";
  const RuleTexts& t = cookieHttpOnlyTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  std::int64_t sessions = 0;
  std::vector<const records::ProbeCookie*> readable;
  for (const auto& c : f.ctx.probe.cookies) {
    if (!isSessionCookie(c)) continue;
    ++sessions;
    if (!c.httpOnly) readable.push_back(&c);
  }
  if (sessions == 0) {
    return decided(id, t, Status::Pass, code,
                   {subjectItem(t, "(لا كعكات جلسة | no session cookies)")});
  }
  if (readable.empty()) {
    return decided(id, t, Status::Pass, code,
                   {subjectItem(t, "(كلها تحمل HttpOnly | all carry HttpOnly)")},
                   {count("sessionCookies", "كعكات الجلسة", "Session cookies", sessions)});
  }
  return decided(
      id, t, Status::Issue, code,
      {item("sessionCookiesWithoutHttpOnlyNames", "كعكات جلسة بلا HttpOnly (الأسماء فقط)",
            "Session cookies without HttpOnly (names only)", namesOf(readable))},
      {count("sessionCookiesWithoutHttpOnly", "كعكات جلسة بلا HttpOnly",
             "Session cookies without HttpOnly", static_cast<std::int64_t>(readable.size())),
       count("sessionCookiesTotal", "مجموع كعكات الجلسة", "Session cookies in total", sessions)});
}

// Flags cookies whose SameSite equals "None" exactly, compared case-sensitively as stored in the
// probe record. A cookie with no SameSite attribute is not flagged.
Finding cookieSameSite(const Facts& f) {
  constexpr std::string_view id = "sec-cookie-no-samesite";
  constexpr std::string_view code = "cookies-samesite-flag-invalid";
  const RuleTexts& t = cookieSameSiteTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  const auto& cookies = f.ctx.probe.cookies;
  if (cookies.empty()) {
    return decided(id, t, Status::Pass, "cookies-not-found",
                   {subjectItem(t, "(لا كعكات | no cookies)")});
  }
  std::vector<const records::ProbeCookie*> none;
  for (const auto& c : cookies) {
    if (c.sameSite && *c.sameSite == "None") none.push_back(&c);
  }
  const auto total = static_cast<std::int64_t>(cookies.size());
  if (none.empty()) {
    return decided(id, t, Status::Pass, code,
                   {subjectItem(t, "(لا SameSite=None | no SameSite=None)")},
                   {count("cookiesFound", "الكعكات المرصودة", "Cookies found", total)});
  }
  return decided(id, t, Status::Issue, code,
                 {item("cookiesSameSiteNoneNames", "كعكات بـSameSite=None (الأسماء فقط)",
                       "Cookies with SameSite=None (names only)", namesOf(none))},
                 {count("cookiesSameSiteNone", "كعكات بـSameSite=None",
                        "Cookies with SameSite=None", static_cast<std::int64_t>(none.size())),
                  count("cookiesTotal", "مجموع الكعكات", "Cookies in total", total)});
}

// Digits, a dot and digits somewhere in the text (a version such as 2.4).
bool carriesVersion(std::string_view text) {
  // Scans every interior character for a dot with a digit on each side; texts under three
  // characters never enter the loop. "srv/2.4" is true, while "srv" and "v1." are false.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '.' && digit(text[i - 1]) && digit(text[i + 1])) return true;
  }
  return false;
}

// Looks at the first value of Server, X-Powered-By and X-AspNet-Version and keeps only those
// carrying a version, so a bare name is skipped. Any kept header makes an issue, with one evidence
// item per header. The rule cites no Observatory code, so decided gets std::nullopt.
Finding serverDisclosure(const Facts& f) {
  constexpr std::string_view id = "sec-server-disclosure";
  const RuleTexts& t = serverTexts();
  if (!f.usable) return unavailableFinding(id, t, noResponseReason());
  std::vector<EvidenceItem> ev;
  struct Disclosing {
    std::string_view name, key;
  };
  for (auto [name, key] :
       {Disclosing{"Server", "serverHeader"}, Disclosing{"X-Powered-By", "xPoweredByHeader"},
        Disclosing{"X-AspNet-Version", "xAspNetVersionHeader"}}) {
    // firstHeader lower-cases the display name for the lookup, so the same name serves as both
    // label and key.
    const std::string* value = firstHeader(f.ctx.probe, name);
    if (!value || !carriesVersion(*value)) continue;
    ev.push_back(evidenceItem(key, {"ترويسة " + std::string(name), std::string(name) + " header"},
                              headerEvidence(*value)));
  }
  if (ev.empty()) {
    return decided(id, t, Status::Pass, std::nullopt,
                   {subjectItem(t, "(لا رقم إصدار مُفصح | no version disclosed)")});
  }
  return decided(id, t, Status::Issue, std::nullopt, std::move(ev));
}

// Works from DOM script counts, not the probe, so it needs a parsed document. The order of checks
// decides the code. No external scripts passes, and undetermined cross-origin or integrity counts
// are unavailable. No cross-origin scripts passes, and integrity on at least as many scripts as
// are cross-origin passes. Otherwise the issue counts the shortfall: 3 cross-origin with 1
// carrying integrity gives missing 2, shown as 2 of 3.
Finding sriMissing(const Facts& f) {
  constexpr std::string_view id = "sec-sri-missing";
  const RuleTexts& t = sriTexts();
  const engine::DomFacts& dom = f.ctx.dom;
  if (!dom.ok) {
    return unavailableFinding(id, t,
                              {"تعذّر تحليل المستند، فعدد السكربتات الخارجية مجهول",
                               "The document could not be parsed, so the external script count "
                               "is unknown"});
  }
  const auto& s = dom.scripts;
  // A null external count is unavailable with the field name in the reason; zero is a real answer
  // and passes.
  if (!s.external) return unavailableFinding(id, t, missingFigure("scripts.external"));
  if (*s.external == 0) {
    return decided(id, t, Status::Pass, "sri-not-implemented-but-no-scripts-loaded",
                   {subjectItem(t, "(لا سكربتات خارجية | no external scripts)")});
  }
  if (!s.externalCrossOrigin || !s.withIntegrity) {
    return unavailableFinding(id, t,
                              {"لم يُحسم أصل كل سكربت خارجي ولا بصمته، فأيّ حكم سيكون تخميناً",
                               "Neither the origin nor the hash of every external script was "
                               "determined, so any verdict would be a guess"});
  }
  const std::int64_t crossOrigin = *s.externalCrossOrigin;
  const std::int64_t withHash = *s.withIntegrity;
  if (crossOrigin == 0) {
    return decided(
        id, t, Status::Pass, "sri-not-implemented-but-all-scripts-loaded-from-secure-origin",
        {subjectItem(t, "(كل السكربتات من الأصل نفسه | all same-origin)")},
        {count("externalScripts", "السكربتات الخارجية", "External scripts", *s.external)});
  }
  // This compares counts, not individual scripts: withHash at or above crossOrigin passes.
  if (withHash >= crossOrigin) {
    return decided(
        id, t, Status::Pass, "sri-implemented-and-external-scripts-loaded-securely",
        {subjectItem(t, "(كلها تحمل integrity | all carry integrity)")},
        {count("crossOriginScripts", "سكربتات من أصل آخر", "Cross-origin scripts", crossOrigin),
         count("carryingIntegrityHash", "تحمل بصمة integrity", "Carrying an integrity hash",
               withHash)});
  }
  const std::int64_t missing = crossOrigin - withHash;
  // pageIsHttps == true is false for an undetermined page, and a missing insecure-script count
  // reads as 0. Both must show http scripts on an https page to pick the not-loaded-securely code.
  bool overHttp = dom.mixed.pageIsHttps == true && dom.mixed.insecureScriptCount.value_or(0) > 0;
  std::vector<EvidenceItem> ev;
  if (!s.externalSamples.empty()) {
    ev.push_back(item("sampleSources", "عيّنة من المصادر", "Sample of sources",
                      clipEvidence(joinTexts(s.externalSamples, " , "))));
  }
  const std::string m = std::to_string(missing), n = std::to_string(crossOrigin);
  ev.push_back(subjectItem(
      t, "(بلا integrity: \u200F" + m + " من " + n + " | no integrity: " + m + " of " + n + ")"));
  return decided(
      id, t, Status::Issue,
      overHttp ? "sri-not-implemented-and-external-scripts-not-loaded-securely"
               : "sri-not-implemented-but-external-scripts-loaded-securely",
      std::move(ev),
      {count("externalScriptsWithoutHash", "سكربتات خارجية بلا بصمة",
             "External scripts without a hash", missing),
       count("crossOriginScripts", "سكربتات من أصل آخر", "Cross-origin scripts", crossOrigin)});
}

// A text counts only when it is present and not blank.
bool nonBlank(const std::optional<std::string>& text) {
  return text && !isBlank(*text);
}

// An IP literal is a bracketed host, any host containing a colon, or a non-empty host made only of
// digits and dots; an empty host is not one.
bool isIpLiteral(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  if (host.find(':') != std::string_view::npos) return true;
  if (host.empty()) return false;
  for (char c : host) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

// Does the handshake's name appear in the certificate's DNS names? Exact, or a "*." entry
// covering exactly one label; the first matching entry decides.
std::string sanAnswer(std::string_view host, const std::vector<std::string>& sans) {
  if (isIpLiteral(host)) {
    return "الاسم عنوان IP والقائمة تحمل أسماء DNS — فلا سؤال يُجاب | the name is an IP address "
           "and the list carries DNS names";
  }
  if (sans.empty()) {
    return "لا أسماء DNS بديلة في الشهادة | the certificate carries no alternative DNS names";
  }
  for (const std::string& raw : sans) {
    std::string_view entry = raw;
    // Blank entries are skipped, so they can never match.
    if (isBlank(entry)) continue;
    if (equalsIgnoreAsciiCase(entry, host)) {
      return "نعم — مطابقة تامة (" + raw + ") | yes — exact match";
    }
    // In the wildcard test, "*.b.c" against host "a.b.c" gives dot = 5 − 3 − 1 = 1, label "a" and
    // a matching suffix, so it matches. "x.a.b.c" fails because its label "x.a" holds a dot, and
    // "b.c" fails the length check.
    if (entry.size() > 2 && entry.substr(0, 2) == "*.") {
      std::string_view suffix = entry.substr(2);
      if (host.size() > suffix.size() + 1) {
        std::size_t dot = host.size() - suffix.size() - 1;
        std::string_view label = host.substr(0, dot);
        if (host[dot] == '.' && equalsIgnoreAsciiCase(host.substr(dot + 1), suffix) &&
            !label.empty() && label.find('.') == std::string_view::npos) {
          return "نعم — عبر بدلٍ في (" + raw + ") | yes — via the wildcard in";
        }
      }
    }
  }
  return "لم نجده بقاعدتنا: مطابقة تامة أو بدلٌ يغطي جزءاً واحداً | not found under our rule: "
         "exact, or a wildcard covering one label";
}

// Builds the certificate items only when a handshake recorded the host it measured; otherwise the
// list is empty. Blank fields are left out, the SAN question is always answered, and each chain
// certificate becomes one item numbered from 1, reading subject ← issuer with optional self-issued
// and expiry notes.
std::vector<EvidenceItem> certificateEvidence(const records::TlsFacts& tls) {
  std::vector<EvidenceItem> ev;
  if (!tls.measuredHost) return ev;
  const std::string& host = *tls.measuredHost;
  if (!isBlank(host))
    ev.push_back(item("namePresentedHandshake", "الاسم المقدَّم في المصافحة",
                      "Name presented in the handshake", host));
  // The SANs are joined with " , " and clipped for display, while sanAnswer reads the unclipped
  // list.
  std::string sans = joinTexts(tls.sansDomains, " , ");
  if (!isBlank(sans))
    ev.push_back(item("alternativeDnsNames", "أسماء DNS البديلة", "Alternative DNS names",
                      clipEvidence(sans)));
  ev.push_back(item("nameInSanList", "هل يظهر الاسم في قائمة SAN؟",
                    "Does the name appear in the SAN list?", sanAnswer(host, tls.sansDomains)));
  if (nonBlank(tls.serial))
    ev.push_back(item("serialNumber", "الرقم التسلسلي", "Serial number", *tls.serial));
  if (nonBlank(tls.signatureAlgorithm)) {
    ev.push_back(item("signatureAlgorithm", "خوارزمية التوقيع (OID)", "Signature algorithm (OID)",
                      *tls.signatureAlgorithm));
  }
  // The key item appears when either the algorithm or the bit size is known, with a placeholder
  // when the algorithm is missing.
  if (nonBlank(tls.publicKeyAlgorithm) || tls.publicKeyBits) {
    std::string key = nonBlank(tls.publicKeyAlgorithm)
                          ? *tls.publicKeyAlgorithm
                          : std::string("(خوارزمية لم تُقرأ | algorithm not read)");
    if (tls.publicKeyBits) key += " · " + std::to_string(*tls.publicKeyBits) + " bit";
    ev.push_back(item("publicKey", "المفتاح العام (OID)", "Public key (OID)", std::move(key)));
  }
  if (nonBlank(tls.sha256Fingerprint)) {
    ev.push_back(
        item("sha256Fingerprint", "بصمة SHA-256", "SHA-256 fingerprint", *tls.sha256Fingerprint));
  }
  for (std::size_t i = 0; i < tls.chain.size(); ++i) {
    const records::ChainCertificate& c = tls.chain[i];
    std::string value =
        (nonBlank(c.subject) ? *c.subject
                             : std::string("(بلا موضوع مقروء | no readable subject)")) +
        " ← " +
        (nonBlank(c.issuer) ? *c.issuer : std::string("(بلا مُصدِر مقروء | no readable issuer)"));
    // selfIssued is optional, and only an explicit true adds the note.
    if (c.selfIssued == true) value += " · ذاتية الإصدار | self-issued";
    if (nonBlank(c.notAfter)) value += " · تنتهي " + *c.notAfter + " | expires " + *c.notAfter;
    const std::string k = std::to_string(i + 1);
    ev.push_back(evidenceItem(engine::nthKey("chainCertificate", i + 1),
                              {"شهادة السلسلة " + k, "Chain certificate " + k}, std::move(value)));
  }
  return ev;
}

// Checks in order: the https scheme, a handshake, verification, then a known expiry, and each
// failure is unavailable. Once decided, days at or below the configured warning window are an
// issue carrying both figures, and more days pass with only the remaining count. A window of 30
// makes 30 days an issue and 31 a pass.
Finding certRenewal(const Facts& f) {
  constexpr std::string_view id = "sec-cert-renewal";
  const RuleTexts& t = certTexts();
  const records::TlsFacts& tls = f.ctx.probe.tls;
  // Empty unless a handshake named its host; carried by every outcome, unavailable ones too.
  std::vector<EvidenceItem> certificate = certificateEvidence(tls);
  // Certificate evidence rides along on the unavailable outcomes too, except the no-handshake
  // case, where it is empty anyway.
  if (tls.scheme != "https") {
    return unavailableFinding(id, t,
                              {"الموقع لا يخدم HTTPS، فلا شهادة تُفحص — راجع ركيزة البنية التحتية",
                               "The site does not serve HTTPS, so there is no certificate to "
                               "examine — see the infrastructure pillar"},
                              std::move(certificate));
  }
  if (!tls.measuredHost) {
    return unavailableFinding(id, t,
                              {"لم تجرِ مصافحة TLS، فلم تُقرأ أي شهادة — راجع أخطاء الاتصال "
                               "(DNS/TCP)",
                               "No TLS handshake occurred, so no certificate was read — see the "
                               "connection errors (DNS/TCP)"});
  }
  // A certificate that failed verification is not judged for expiry. The reason is the verifier's
  // error, or a fixed phrase when that error is blank.
  if (!tls.verified) {
    const bool known = nonBlank(tls.verifyError);
    return unavailableFinding(
        id, t,
        {"لم تجتز الشهادة التحقّق: " + (known ? *tls.verifyError : std::string("بلا سبب مذكور")),
         "The certificate did not verify: " +
             (known ? *tls.verifyError : std::string("no reason given"))},
        std::move(certificate));
  }
  if (!tls.daysRemaining) {
    return unavailableFinding(id, t,
                              {"لم يتوفّر تاريخ انتهاء الشهادة من المصافحة",
                               "The certificate expiry date was not available from the handshake"},
                              std::move(certificate));
  }
  std::vector<EvidenceItem> ev{
      item("issuer", "المُصدِر", "Issuer",
           nonBlank(tls.issuer) ? *tls.issuer : std::string("(غير معروف | unknown)"))};
  if (nonBlank(tls.notAfter))
    ev.push_back(item("expiresAt", "تنتهي في", "Expires at", *tls.notAfter));
  // Issuer and expiry lead the evidence, and the certificate items are moved in after them.
  ev.insert(ev.end(), std::make_move_iterator(certificate.begin()),
            std::make_move_iterator(certificate.end()));
  const std::int64_t days = *tls.daysRemaining;
  // The window comes from the run's limits, not the catalogue, so it can differ between
  // evaluations.
  const int window = f.ctx.limits.certExpiryWarnDays;
  engine::Metric remaining = measuredMetric("daysRemaining", static_cast<double>(days),
                                            {"الأيام المتبقية", "Days remaining"}, "days");
  if (days <= window) {
    return decided(id, t, Status::Issue, std::nullopt, std::move(ev),
                   {std::move(remaining),
                    measuredMetric("warningWindow", window,
                                   {"نافذة التحذير (سياسة)", "Warning window (policy)"}, "days")});
  }
  return decided(id, t, Status::Pass, std::nullopt, std::move(ev), {std::move(remaining)});
}

// Needs a parsed page known to be https: an undetermined or plain-http page is unavailable, as is
// a missing insecure-resource count. Zero explicit http resources pass; otherwise the issue
// reports the count and how many of them are scripts. Protocol-relative links are noted as
// evidence but never counted.
Finding mixedContent(const Facts& f) {
  constexpr std::string_view id = "sec-mixed-content";
  const RuleTexts& t = mixedTexts();
  const engine::DomFacts& dom = f.ctx.dom;
  if (!dom.ok) {
    return unavailableFinding(
        id, t,
        withDetail({"تعذّر تحليل المستند", "The document could not be parsed"}, dom.parseError));
  }
  const auto& m = dom.mixed;
  // pageIsHttps has three states, and nullopt and false each get their own unavailable reason.
  if (!m.pageIsHttps) {
    return unavailableFinding(
        id, t,
        {"لم يُحسم هل الصفحة نفسها آمنة", "Whether the page itself is secure was not determined"});
  }
  if (!*m.pageIsHttps) {
    return unavailableFinding(id, t,
                              {"الصفحة نفسها لا تُخدم عبر HTTPS، فلا ينطبق عليها المحتوى المختلط "
                               "— وأصل المشكلة من شأن ركيزة البنية التحتية",
                               "The page itself is not served over HTTPS, so mixed content does "
                               "not apply — the root problem belongs to the infrastructure "
                               "pillar"});
  }
  if (!m.insecureResourceCount) {
    return unavailableFinding(id, t, missingFigure("mixed.insecureResourceCount"));
  }
  const std::int64_t insecure = *m.insecureResourceCount;
  std::vector<EvidenceItem> ev;
  // The evidence prefers sample resources; when no samples were kept, the subject item carries the
  // count.
  if (insecure == 0) {
    ev.push_back(subjectItem(t, "(لا مورد http صريح | no explicit http resource)"));
  } else if (!m.insecureSamples.empty()) {
    ev.push_back(item("sampleResources", "عيّنة من الموارد", "Sample of resources",
                      clipEvidence(joinTexts(m.insecureSamples, " , "))));
  } else {
    ev.push_back(subjectItem(t, std::to_string(insecure)));
  }
  if (m.protocolRelativeCount.value_or(0) > 0) {
    ev.push_back(item("protocolRelativeLinks", "روابط نسبية للبروتوكول (لا تُعدّ مخالفة)",
                      "Protocol-relative links (not flagged)",
                      std::to_string(*m.protocolRelativeCount)));
  }
  if (insecure == 0) return decided(id, t, Status::Pass, std::nullopt, std::move(ev));
  // A missing insecure-script count reads as 0 in the second metric.
  return decided(id, t, Status::Issue, std::nullopt, std::move(ev),
                 {count("insecureResources", "موارد غير آمنة", "Insecure resources", insecure),
                  count("insecureScripts", "منها سكربتات", "Of which scripts",
                        m.insecureScriptCount.value_or(0))});
}

}  // namespace

// Builds Facts once so that every rule shares one reading of CSP and HSTS, then runs the fourteen
// rules in catalogue order. requireCatalogueOrder throws if the list drifts from the catalogue.
// Facts holds references into context, so it must not outlive it.
std::vector<Finding> evaluateSecurity(const engine::EvaluationContext& context) {
  const Facts facts(context);
  std::vector<Finding> findings;
  findings.reserve(14);
  findings.push_back(cspMissing(facts));
  findings.push_back(cspUnsafe(facts));
  findings.push_back(hstsMissing(facts));
  findings.push_back(hstsShort(facts));
  findings.push_back(xfoMissing(facts));
  findings.push_back(xctoMissing(facts));
  findings.push_back(referrerPolicy(facts));
  findings.push_back(cookieSecure(facts));
  findings.push_back(cookieHttpOnly(facts));
  findings.push_back(cookieSameSite(facts));
  findings.push_back(serverDisclosure(facts));
  findings.push_back(sriMissing(facts));
  findings.push_back(certRenewal(facts));
  findings.push_back(mixedContent(facts));
  requireCatalogueOrder(kPillar, findings);
  return findings;
}

}  // namespace qaymora::rules
