// The fix library: one copyable cure per rule, in Arabic and English. The Arabic variant
// translates the comments and the sample text; the code is the same in both.
#include "rules/fix_library.hpp"

#include <map>
#include <stdexcept>
#include <vector>

#include "common/text.hpp"

namespace qaymora::rules {

// Builds a LocalizedText whose Arabic and English slots hold the same text, for a snippet written
// in a syntax that needs no translation, such as a single header line. It runs while the library
// is being built. Any throw here escapes through buildLibrary into the first call of library(),
// fixLibrary or findFix, so a badly written entry stops the program at first use instead of
// leaving a partly filled library.
LocalizedText snipSame(std::string_view text) {
  // Rejects any snippet that isBlank reports as blank, so an entry cannot have nothing to copy in
  // both languages at once. The message names this function but not the rule, because the rule id
  // is not passed in.
  if (isBlank(text)) throw std::logic_error("snipSame: blank snippet");
  // When containsArabicBlock finds Arabic, one shared string would give Arabic text to English
  // readers, so the entry must use both() with a translated pair. The message quotes up to the
  // first 60 bytes of the snippet so the entry can be found; substr returns the whole view when
  // the snippet is shorter.
  if (containsArabicBlock(text)) {
    throw std::logic_error(
        "snipSame: the snippet holds Arabic letters, so it must be written as a pair: " +
        std::string(text.substr(0, 60)));
  }
  // Copies the view twice into owning strings, so the entry does not depend on how long the
  // argument lives. The Arabic slot comes first, in the same order both() uses.
  return LocalizedText{std::string(text), std::string(text)};
}

namespace {

// Pairs an Arabic and an English text in that order, copying each into an owning string. Unlike
// snipSame it checks nothing. An empty string or swapped arguments pass through unnoticed, so the
// argument order at each call site is the only thing that puts Arabic in the first slot.
LocalizedText both(std::string_view ar, std::string_view en) {
  return LocalizedText{std::string(ar), std::string(en)};
}

// Assembles every entry in a fixed order by section: security, seo, speed, responsive, crawl,
// content, infrastructure, compliance, accessibility. fixLibrary exposes exactly this order. It
// returns the vector by value, and library() calls it once and indexes the result. Rule ids are
// not checked here, so a duplicate only shows up when library() builds the index.
std::vector<FixEntry> buildLibrary() {
  std::vector<FixEntry> v;
  // 72 is the number of add calls below, counted section by section: 14 security, 13 seo, 7 speed,
  // 4 responsive, 6 crawl, 3 content, 5 infrastructure, 4 compliance and 16 accessibility. With
  // the exact count the vector does not reallocate while it fills. If an entry is added without
  // raising this number, the only cost is one reallocation.
  v.reserve(72);
  // Appends one entry to v, which the lambda captures by reference. Its parameter order (id, lang,
  // appliesTo, snippet, autoFixable) differs from the braced FixEntry order below (id, lang,
  // autoFixable, appliesTo, snippet). If FixEntry gains or reorders fields, the initializer must
  // follow the struct, not the lambda. autoFixable defaults to false, so only entries that pass
  // true explicitly are marked that way.
  auto add = [&](std::string_view id, std::string_view lang, LocalizedText appliesTo,
                 LocalizedText snippet, bool autoFixable = false) {
    // appliesTo and snippet arrive by value, so moving them into the entry avoids a second copy of
    // each long text. After this line the lambda's own copies are moved-from and must not be read.
    v.push_back(FixEntry{id, lang, autoFixable, std::move(appliesTo), std::move(snippet)});
  };

  // ---- security -------------------------------------------------------------------------

  add("sec-csp-missing", "nginx",
      both("لخادم nginx داخل كتلة server (أو location) التي تقدّم صفحاتك. انشر السياسة أولاً "
           "بصيغة Content-Security-Policy-Report-Only، فالسياسة المُلزِمة التي تحجب سكربتاً تكسر "
           "الصفحة بصمت.",
           "For nginx, inside the server block (or location) that serves your pages. Roll it "
           "out as Content-Security-Policy-Report-Only first: an enforced policy that blocks a "
           "script breaks the page silently."),
      both(R"SNIP(# سياسة أمان المحتوى — داخل كتلة server.
# الطريقة: ابدأ كل توجيه جلب من 'none' على نسخة تجريبية، ثم افتح فقط ما ينكسر
# (راقب وحدة تحكم المتصفح والتقارير). السطر أدناه هو النتيجة المعتادة لموقع يقدّم موارده بنفسه.
# الأسبوع الأول: أرسل القيمة نفسها في Content-Security-Policy-Report-Only ثم ألزِم بها.
add_header Content-Security-Policy "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'; media-src 'self'; worker-src 'self'; manifest-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'" always;)SNIP",
           R"SNIP(# Content Security Policy — inside the server block.
# Method: on a test copy, start every fetch directive at 'none', then open only what breaks
# (watch the browser console and the reports). The line below is the usual result for a site
# that serves its own resources.
# First week: send the same value as Content-Security-Policy-Report-Only, then enforce it.
add_header Content-Security-Policy "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'; media-src 'self'; worker-src 'self'; manifest-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'" always;)SNIP"));

  // The same sample nonce appears in the header and on the script tag because the browser runs the
  // inline script only when the two match. Pasting the snippet unchanged would therefore ship one
  // fixed value, which the appliesTo text says defeats the protection. Worked number for the
  // stated minimum: 128 bits are 16 bytes, and base64 of 16 bytes is ceil(16/3) × 4 = 24
  // characters, two of them padding.
  add("sec-csp-unsafe-inline", "html",
      both("حين تحتاج الصفحة سكربتاً سطرياً لا مفرّ منه. يجب أن يولّد الخادم قيمة nonce عشوائية "
           "جديدة لكل استجابة؛ والقيمة الثابتة تُبطل الحماية.",
           "When the page needs an inline script it cannot avoid. The server must generate a "
           "fresh random nonce for every response; a fixed value defeats the protection."),
      both(
          R"SNIP(<!-- يولّد الخادم nonce عشوائياً جديداً لكل استجابة (128 بت على الأقل، بترميز base64)
     ويرسله في الترويسة:
     Content-Security-Policy: script-src 'self' 'nonce-R4nd0mV4lu3PerResp0nse'; object-src 'none'; base-uri 'self'
     ثم احذف 'unsafe-inline' و'unsafe-eval' من script-src. -->
<script nonce="R4nd0mV4lu3PerResp0nse">
  window.dataLayer = window.dataLayer || [];
</script>

<!-- والأفضل: انقل الشيفرة السطرية إلى ملف يُقدَّم من أصل موقعك -->
<script src="/assets/app.js" defer></script>)SNIP",
          R"SNIP(<!-- The server generates a fresh random nonce for every response (at least 128 bits,
     base64) and sends it in the header:
     Content-Security-Policy: script-src 'self' 'nonce-R4nd0mV4lu3PerResp0nse'; object-src 'none'; base-uri 'self'
     Then remove 'unsafe-inline' and 'unsafe-eval' from script-src. -->
<script nonce="R4nd0mV4lu3PerResp0nse">
  window.dataLayer = window.dataLayer || [];
</script>

<!-- Better still: move the inline code into a file served from your own origin -->
<script src="/assets/app.js" defer></script>)SNIP"));

  // Three header lines step up in commitment, and only the first is active; the stronger two stay
  // commented so the user turns them on deliberately. Worked numbers: 15768000 s ÷ 86400 s per day
  // = 182.5 days, the six months the comment names, and 31536000 ÷ 86400 = 365 days. The trailing
  // "always" makes nginx add the header on error responses too, not only on success and redirect
  // codes.
  add("sec-hsts-missing", "nginx",
      both("في كتلة server الخاصة بـHTTPS وحدها، فالمتصفحات تتجاهل الترويسة عبر HTTP. لا تُضف "
           "includeSubDomains قبل أن يعمل كل نطاق فرعي عبر HTTPS.",
           "In the HTTPS server block only: browsers ignore the header over plain HTTP. Do not "
           "add includeSubDomains before every subdomain works over HTTPS."),
      both(R"SNIP(# في كتلة server الخاصة بـHTTPS. الحدّ الأدنى: ستة أشهر.
add_header Strict-Transport-Security "max-age=15768000" always;

# بعد أن يعمل كل نطاق فرعي عبر HTTPS: سنة كاملة مع النطاقات الفرعية.
# add_header Strict-Transport-Security "max-age=31536000; includeSubDomains" always;

# قائمة التحميل المسبق (hstspreload.org) تشترط سنة وincludeSubDomains وpreload.
# تحذير: الإدراج في القائمة لا رجعة فيه عملياً — الإزالة تستغرق شهوراً،
# ويجب أن يبقى كل نطاق فرعي على HTTPS إلى الأبد.
# add_header Strict-Transport-Security "max-age=31536000; includeSubDomains; preload" always;)SNIP",
           R"SNIP(# In the HTTPS server block. Minimum: six months.
add_header Strict-Transport-Security "max-age=15768000" always;

# Once every subdomain works over HTTPS: a full year, subdomains included.
# add_header Strict-Transport-Security "max-age=31536000; includeSubDomains" always;

# The preload list (hstspreload.org) requires a year, includeSubDomains and preload.
# Warning: preloading is practically irreversible — removal takes months,
# and every subdomain must stay on HTTPS for good.
# add_header Strict-Transport-Security "max-age=31536000; includeSubDomains; preload" always;)SNIP"));

  // Offers one replacement line at 31536000 seconds (365 days) rather than the six-month floor, so
  // a user raising a short value ends on the stronger figure. The appliesTo text asks for an edit
  // of the existing line, since two Strict-Transport-Security headers would conflict. Its trigger,
  // less than six months, means a max-age below 15768000.
  add("sec-hsts-short-maxage", "nginx",
      both("حين تُرسَل الترويسة بمدة أقصر من ستة أشهر. ارفع المدة في السطر الموجود ولا تُضف "
           "سطراً ثانياً، فالترويستان المتعارضتان تُربكان المتصفح.",
           "When the header is sent with less than six months. Raise the duration in the "
           "existing line rather than adding a second one: two conflicting headers confuse the "
           "browser."),
      both(R"SNIP(# ارفع max-age: سنة (31536000) بعد تأمين كل النطاقات الفرعية،
# وستة أشهر (15768000) في أدنى الأحوال.
add_header Strict-Transport-Security "max-age=31536000" always;)SNIP",
           R"SNIP(# Raise max-age: a year (31536000) once every subdomain is secure,
# six months (15768000) at the very least.
add_header Strict-Transport-Security "max-age=31536000" always;)SNIP"));

  // The active line uses the CSP directive frame-ancestors 'none', which refuses framing by every
  // page, the site's own included. The X-Frame-Options SAMEORIGIN line stays commented for older
  // browsers or for same-site framing. A site already sending the full policy from sec-csp-missing
  // has frame-ancestors there, which is why the appliesTo text asks to merge rather than send a
  // second header.
  add("sec-xfo-missing", "nginx",
      both("لكل صفحة لا يُراد تضمينها في إطار موقع آخر. إن كانت سياسة CSP تُرسَل أصلاً فأضف "
           "frame-ancestors إليها بدل ترويسة ثانية.",
           "For every page that should not be framed by another site. If a CSP is already sent, "
           "add frame-ancestors to it instead of sending a second header."),
      both(
          R"SNIP(# الخيار الأفضل: التوجيه frame-ancestors في سياسة CSP (تدعمه كل المتصفحات الحديثة).
# إن كنت ترسل Content-Security-Policy أصلاً فأضفه إليها بدل ترويسة ثانية.
add_header Content-Security-Policy "frame-ancestors 'none'" always;

# البديل (للمتصفحات القديمة، أو للسماح بالتأطير من صفحات موقعك وحدها):
# add_header X-Frame-Options "SAMEORIGIN" always;)SNIP",
          R"SNIP(# The better option: the frame-ancestors directive of the CSP (every modern browser).
# If you already send a Content-Security-Policy, add it there instead of a second header.
add_header Content-Security-Policy "frame-ancestors 'none'" always;

# The alternative (older browsers, or framing by your own pages only):
# add_header X-Frame-Options "SAMEORIGIN" always;)SNIP"));

  // A single header line with no Arabic in it, so snipSame stores the same text for both
  // languages. Adding an Arabic comment to this snippet would make snipSame throw, and the entry
  // would have to switch to both(). nosniff tells browsers to keep to the declared content type
  // instead of guessing another.
  add("sec-xcto-missing", "nginx",
      both("سطر واحد في كتلة server يسري على كل الاستجابات، بلا أثر جانبي على الصفحات السليمة.",
           "One line in the server block, applied to every response, with no side effect on "
           "sound pages."),
      snipSame(R"SNIP(add_header X-Content-Type-Options "nosniff" always;)SNIP"));

  // The same one-line shape as the entry above, built with snipSame for the same reason.
  // strict-origin-when-cross-origin sends the full address within the origin and only the origin
  // to other sites. It sends nothing when a link leads from HTTPS to HTTP. That is why it replaces
  // unsafe-url and origin-when-cross-origin.
  add("sec-referrer-policy-unsafe", "nginx",
      both("حين تُرسَل قيمة تسرّب العنوان الكامل (unsafe-url أو origin-when-cross-origin). استبدل "
           "السطر الموجود ولا تُضف سطراً ثانياً.",
           "When a value that leaks the full address is sent (unsafe-url, "
           "origin-when-cross-origin). Replace the existing line rather than adding another."),
      snipSame(R"SNIP(add_header Referrer-Policy "strict-origin-when-cross-origin" always;)SNIP"));

  // The snippet is a raw Set-Cookie header, hence the "txt" language tag rather than a server
  // syntax. It contains no Arabic, so snipSame shares it. The line combines Secure with HttpOnly
  // and SameSite=Lax, so this one example also meets the two cookie entries that follow.
  add("sec-cookie-no-secure", "txt",
      both("شكل ترويسة Set-Cookie كما ينبغي أن يرسلها تطبيقك لكل كعكة؛ اضبطها في إعدادات الجلسات "
           "لإطار العمل لا في الخادم وحده.",
           "The Set-Cookie header as your application should send it for every cookie; set it "
           "in your framework's session settings, not only in the server."),
      snipSame(
          R"SNIP(Set-Cookie: session_id=8f3a9c2e71b4; Path=/; Secure; HttpOnly; SameSite=Lax)SNIP"));

  // Contrasts two cookies. The session cookie has neither Expires nor Max-Age, so it ends with the
  // browser session, and it carries HttpOnly. The preference cookie omits HttpOnly so scripts can
  // read it, and its Max-Age of 31536000 seconds keeps it for 365 days. The pair uses both()
  // because the explanatory comments are translated.
  add("sec-cookie-no-httponly", "txt",
      both("لكعكات الجلسة خاصة. لا تُعفِ من HttpOnly إلا كعكة يجب أن يقرأها JavaScript فعلاً، "
           "ولا تضع فيها معرّفاً.",
           "For session cookies above all. Exempt from HttpOnly only a cookie that JavaScript "
           "must really read, and never put an identifier in it."),
      both(
          R"SNIP(# كعكة جلسة (بلا Expires ولا Max-Age): تُبعدها HttpOnly عن JavaScript،
# فلا تقرؤها ثغرة XSS.
Set-Cookie: session_id=8f3a9c2e71b4; Path=/; Secure; HttpOnly; SameSite=Lax

# وحدها الكعكة التي يجب أن تقرأها السكربتات (تفضيل في الواجهة مثلاً)
# تُترك بلا HttpOnly — ولا تحمل معرّفاً أبداً.
Set-Cookie: ui_theme=dark; Path=/; Max-Age=31536000; Secure; SameSite=Lax)SNIP",
          R"SNIP(# A session cookie (no Expires, no Max-Age): HttpOnly keeps it away from JavaScript,
# so an XSS flaw cannot read it.
Set-Cookie: session_id=8f3a9c2e71b4; Path=/; Secure; HttpOnly; SameSite=Lax

# Only a cookie that scripts must read (a display preference, for example)
# goes without HttpOnly — and it never holds an identifier.
Set-Cookie: ui_theme=dark; Path=/; Max-Age=31536000; Secure; SameSite=Lax)SNIP"));

  // The Set-Cookie line is identical to the one in the two entries above; only the comments
  // explaining Strict, Lax and None change between languages. The snippet describes None only
  // together with Secure, matching the appliesTo text, so a user copying it cannot pick None
  // alone.
  add("sec-cookie-no-samesite", "txt",
      both("حين تُضبط كعكة على SameSite=None دون حاجة حقيقية إلى إرسالها عبر المواقع. أبقِ None "
           "لحالات الطرف الثالث الفعلية وحدها، مقرونة بـSecure.",
           "When a cookie is set to SameSite=None without a genuine need to send it across "
           "sites. Keep None for real third-party cases only, always with Secure."),
      both(
          R"SNIP(# تحدّد SameSite هل تُرسَل الكعكة مع الطلبات القادمة من مواقع أخرى:
#   Strict — لا تُرسَل عبر المواقع أبداً (ولا حتى عند اتباع رابط إلى موقعك).
#   Lax    — تُرسَل عند التنقّل برابط في الصفحة العليا، لا مع النماذج والإطارات
#            والطلبات الخلفية القادمة من مواقع أخرى. هذا هو الخيار الافتراضي السليم.
#   None   — تُرسَل مع كل طلب عبر المواقع، وتشترط Secure.
#            أبقِها لحاجة طرف ثالث حقيقية فقط (أداة مضمَّنة، تسجيل دخول موحّد).
Set-Cookie: session_id=8f3a9c2e71b4; Path=/; Secure; HttpOnly; SameSite=Lax)SNIP",
          R"SNIP(# SameSite decides whether the cookie travels with requests coming from other sites:
#   Strict — never sent across sites (not even when a link leads into your site).
#   Lax    — sent on top-level navigation by link, not with forms, frames or
#            background requests from other sites. The sound default.
#   None   — sent with every cross-site request, and requires Secure.
#            Keep it for a genuine third-party need only (an embedded widget, single sign-on).
Set-Cookie: session_id=8f3a9c2e71b4; Path=/; Secure; HttpOnly; SameSite=Lax)SNIP"));

  // Only server_tokens off is live nginx syntax. The Apache and PHP lines are commented with #, so
  // the snippet can be pasted into an nginx http block without failing the configuration check.
  // server_tokens off removes the version number from the Server header and error pages; the
  // header itself still names nginx.
  add("sec-server-disclosure", "nginx",
      both("في إعداد nginx الرئيسي (كتلة http)؛ وأسطر Apache وPHP معلّقة للمرجع لأنها تُكتب في "
           "ملفاتها الخاصة.",
           "In the main nginx configuration (the http block); the Apache and PHP lines are "
           "commented out for reference because they belong in their own files."),
      both(R"SNIP(# nginx — في كتلة http:
server_tokens off;

# Apache — في httpd.conf أو apache2.conf (ليست صيغة nginx، وهي هنا للمرجع):
# ServerTokens Prod
# ServerSignature Off

# PHP — في php.ini لإسقاط ترويسة X-Powered-By:
# expose_php = Off)SNIP",
           R"SNIP(# nginx — in the http block:
server_tokens off;

# Apache — in httpd.conf or apache2.conf (not nginx syntax, shown for reference):
# ServerTokens Prod
# ServerSignature Off

# PHP — in php.ini, to drop the X-Powered-By header:
# expose_php = Off)SNIP"));

  // The integrity value comes from running the command in the comment, which pipes the exact file
  // through a SHA-384 digest and then base64. Worked number: SHA-384 gives 48 bytes, and 48 ÷ 3 ×
  // 4 = 64 base64 characters with no padding, so a correct value is "sha384-" followed by 64
  // characters. crossorigin="anonymous" makes the fetch a CORS request, which integrity checking
  // on another origin requires.
  add("sec-sri-missing", "html",
      both("لكل سكربت يُحمَّل من أصل آخر (شبكة توزيع محتوى أو مزوّد خارجي). ثبّت رقم الإصدار في "
           "العنوان، فالملف الذي يتغيّر يكسر البصمة.",
           "For every script loaded from another origin (a CDN or an outside provider). Pin the "
           "version in the address: a file that changes breaks the hash."),
      both(R"SNIP(<!-- احسب بصمة الملف نفسه الذي تحمّله:
     curl -s https://cdn.example.com/lib/widget-3.2.1.min.js | openssl dgst -sha384 -binary | openssl base64 -A
     وضع الناتج بعد "sha384-" في الخاصية integrity. -->
<script src="https://cdn.example.com/lib/widget-3.2.1.min.js"
        integrity="sha384-PASTE_THE_BASE64_HASH_HERE"
        crossorigin="anonymous"></script>)SNIP",
           R"SNIP(<!-- Compute the hash of the exact file you load:
     curl -s https://cdn.example.com/lib/widget-3.2.1.min.js | openssl dgst -sha384 -binary | openssl base64 -A
     and put the result after "sha384-" in the integrity attribute. -->
<script src="https://cdn.example.com/lib/widget-3.2.1.min.js"
        integrity="sha384-PASTE_THE_BASE64_HASH_HERE"
        crossorigin="anonymous"></script>)SNIP"));

  // The cron schedule 17 3,15 * * * fires at 03:17 and 15:17 every day, the twice daily the
  // comment names. --deploy-hook runs only after a certificate has actually been renewed, so nginx
  // reloads only then. The two ssl_ lines point into the live directory, whose paths stay the same
  // across renewals, so nginx needs a reload but no edit.
  add("sec-cert-renewal", "nginx",
      both("لشهادات ACME (مثل Let's Encrypt عبر certbot). مهمة التجديد في crontab معلّقة هنا "
           "للمرجع؛ وسطرا الشهادة يبقيان في كتلة server لأن المسار لا يتغيّر بعد التجديد.",
           "For ACME certificates (Let's Encrypt through certbot, for example). The renewal job "
           "belongs in crontab and is shown commented; the certificate lines stay in the server "
           "block because the path does not change on renewal."),
      both(
          R"SNIP(# تجديد آلي (ACME، عبر certbot مثلاً) مرتين يومياً، مع إعادة تحميل nginx بعد كل تجديد.
# في الملف /etc/cron.d/certbot-renew:
#   17 3,15 * * * root certbot renew --quiet --deploy-hook "systemctl reload nginx"
# جرّبه مرة يدوياً: certbot renew --dry-run
# وراقب تاريخ الانتهاء بأداة مراقبة تنبّهك قبل 30 يوماً.

# في كتلة server — المسار ثابت، والملفات تتجدّد تحته:
ssl_certificate     /etc/letsencrypt/live/example.com/fullchain.pem;
ssl_certificate_key /etc/letsencrypt/live/example.com/privkey.pem;)SNIP",
          R"SNIP(# Automated renewal (ACME, through certbot for example) twice a day, reloading nginx
# after each renewal. In /etc/cron.d/certbot-renew:
#   17 3,15 * * * root certbot renew --quiet --deploy-hook "systemctl reload nginx"
# Try it once by hand: certbot renew --dry-run
# And watch the expiry date with a monitor that warns you 30 days ahead.

# In the server block — the path stays the same, the files are renewed beneath it:
ssl_certificate     /etc/letsencrypt/live/example.com/fullchain.pem;
ssl_certificate_key /etc/letsencrypt/live/example.com/privkey.pem;)SNIP"));

  // Shows each insecure reference before and after. The outside script moves to https, while the
  // site's own image becomes a relative path, which takes the page's scheme.
  // upgrade-insecure-requests appears only in a comment, as the stopgap the appliesTo text
  // describes, because it rewrites requests without changing the markup.
  add("sec-mixed-content", "html",
      both("لكل مورد يُحمَّل بعنوان http:// داخل صفحة https. إن لم يدعم المورد HTTPS فاستبدله أو "
           "احذفه؛ والترقية الآلية شبكة أمان مؤقتة لا علاج.",
           "For every resource loaded with an http:// address inside an https page. If the "
           "resource does not support HTTPS, replace or remove it; automatic upgrading is a "
           "temporary safety net, not the cure."),
      both(
          R"SNIP(<!-- قبل: مورد http داخل صفحة https (يُحجَب أو يمكن اعتراضه) -->
<script src="http://cdn.example.com/app.js"></script>
<img src="http://example.com/images/logo.png" alt="شعار الموقع">

<!-- بعد: عنوان https، أو مسار نسبي لملفات موقعك -->
<script src="https://cdn.example.com/app.js"></script>
<img src="/images/logo.png" alt="شعار الموقع">

<!-- شبكة أمان ريثما تُنهي التنظيف، في ترويسة CSP: upgrade-insecure-requests -->)SNIP",
          R"SNIP(<!-- Before: an http resource inside an https page (blocked, or open to interception) -->
<script src="http://cdn.example.com/app.js"></script>
<img src="http://example.com/images/logo.png" alt="Site logo">

<!-- After: an https address, or a relative path for your own files -->
<script src="https://cdn.example.com/app.js"></script>
<img src="/images/logo.png" alt="Site logo">

<!-- A safety net while you finish cleaning up, in the CSP header: upgrade-insecure-requests -->)SNIP"));

  // ---- seo ------------------------------------------------------------------------------

  add("seo-title-missing", "html",
      both("في <head> لكل صفحة، بعنوان يختلف من صفحة إلى أخرى. لا تكرّر عنواناً واحداً في قالب "
           "الموقع كله.",
           "In the <head> of every page, with a title that differs from page to page. Do not "
           "repeat one title across the whole site template."),
      both(R"SNIP(<head>
  <!-- عنوان واحد غير فارغ لكل صفحة، مختلف بين الصفحات: الكلمة الأساسية أولاً واسم الموقع آخراً -->
  <title>حقائب جلدية مصنوعة يدوياً — متجر المثال</title>
</head>)SNIP",
           R"SNIP(<head>
  <!-- One non-empty title per page, distinct across pages: main keyword first, site name last -->
  <title>Handmade leather bags — Example Store</title>
</head>)SNIP"));

  // The appliesTo text gives the rule's range as 30 to 65 characters, yet the snippet aims at 50
  // to 60 because results cut titles by pixel width near 600px. Worked example: a 70-character
  // title triggers the rule and a 55-character one passes. An Arabic title of 55 characters can
  // still be cut, since its glyphs are wider, which is why the Arabic comment advises aiming
  // lower.
  add("seo-title-length", "html",
      both("حين يقصر العنوان عن 30 حرفاً أو يتجاوز 65. الأرقام إرشاد صناعي، والعنوان العربي يبلغ "
           "حدّ العرض بأحرف أقل.",
           "When the title is under 30 or over 65 characters. The figures are industry guidance, "
           "and an Arabic title reaches the width limit with fewer characters."),
      both(
          R"SNIP(<!-- الهدف 50–60 حرفاً: تقتطع نتائج البحث العنوان بحسب عرضه بالبكسل (نحو 600px)
     لا بعدد أحرفه، والحروف العربية أعرض، فاقصد أقل. الكلمة الأساسية أولاً والعلامة آخراً. -->
<title>افحص أمان موقعك وسرعته وظهوره في البحث بنقرة | قيمورة</title>)SNIP",
          R"SNIP(<!-- Aim for 50–60 characters: results truncate titles by pixel width (about 600px),
     not by a character count; Arabic glyphs are wider, so aim lower there.
     Main keyword first, brand last. -->
<title>Audit your website's security, speed and SEO | Qaymora</title>)SNIP"));

  // Worked count: the English sample description is 133 characters, inside the 120 to 160 the
  // comment asks for, and it ends on the call to click the comment requires. Each page needs its
  // own text, so this sample shows the length and shape to copy, not words to reuse site-wide.
  add("seo-meta-description", "html",
      both("في <head> لكل صفحة، بوصف خاص بها. لا يؤثّر في الترتيب، بل في رغبة القارئ في النقر.",
           "In the <head> of every page, with a description of its own. It does not affect "
           "ranking, only whether the reader wants to click."),
      both(R"SNIP(<!-- 120–160 حرفاً، فريد لكل صفحة، ينتهي بدعوة إلى النقر -->
<meta name="description" content="حقائب جلدية تُقصّ وتُخاط يدوياً في ورشتنا، مع توصيل مجاني وضمان خمس سنوات على الخياطة والمقابض. تصفّح المجموعة الجديدة اليوم.">)SNIP",
           R"SNIP(<!-- 120–160 characters, unique per page, ending with a call to click -->
<meta name="description" content="Handmade leather bags cut and stitched in our workshop, with free delivery and a five-year warranty. Browse the new collection today.">)SNIP"));

  // Places the h1 inside main so that it opens the main content. Its wording stays close to the
  // title in seo-title-missing without copying the full title and store name.
  add("seo-h1-missing", "html",
      both("في بداية المحتوى الرئيسي لكل صفحة. اجعله قريباً من عنوان title لا نسخة حرفية منه.",
           "At the start of the main content of every page. Keep it close to the title, not a "
           "literal copy of it."),
      both(R"SNIP(<main>
  <!-- عنوان h1 واحد يعلن موضوع الصفحة -->
  <h1>حقائب جلدية مصنوعة يدوياً</h1>
  <p>تُقصّ كل حقيبة وتُخاط في ورشتنا من جلد مدبوغ نباتياً.</p>
</main>)SNIP",
           R"SNIP(<main>
  <!-- One h1 stating the topic of the page -->
  <h1>Handmade leather bags</h1>
  <p>Every bag is cut and stitched in our workshop from vegetable-tanned leather.</p>
</main>)SNIP"));

  // Keeps one h1 and moves each section heading to h2, one level below it, so the outline skips no
  // level; heading-order-skip checks the same rule. Visual size moves to CSS because the heading
  // level no longer sets it.
  add("seo-h1-multiple", "html",
      both("حين يحمل القالب أكثر من h1 (الشعار والعنوان معاً مثلاً). أبقِ واحداً وحوّل الباقي إلى "
           "h2 ونسّق الحجم في CSS.",
           "When the template carries more than one h1 (the logo and the heading, for example). "
           "Keep one, turn the rest into h2 and set the size in CSS."),
      both(R"SNIP(<!-- عنوان h1 واحد، والعناوين الرئيسية الأخرى h2 دون قفز في المستويات -->
<h1>حقائب جلدية مصنوعة يدوياً</h1>
<section>
  <h2>حقائب الكتف</h2>
  <p>تصاميم يومية تتّسع لحاسوب محمول.</p>
</section>
<section>
  <h2>المحافظ</h2>
  <p>محافظ نحيفة بجيوب للبطاقات.</p>
</section>)SNIP",
           R"SNIP(<!-- One h1; the other main headings become h2, without skipping levels -->
<h1>Handmade leather bags</h1>
<section>
  <h2>Shoulder bags</h2>
  <p>Everyday designs with room for a laptop.</p>
</section>
<section>
  <h2>Wallets</h2>
  <p>Slim wallets with card pockets.</p>
</section>)SNIP"));

  // One absolute link pointing at the page itself, without tracking parameters. When a page has
  // sorted or tracked variants, each variant carries this same href, so search engines fold all of
  // them onto one address.
  add("seo-canonical-missing", "html",
      both("في <head> لكل صفحة، بعنوانها هي. إن كانت للصفحة نسخ بمعاملات تتبّع أو ترتيب فكلها تشير "
           "إلى العنوان النظيف نفسه.",
           "In the <head> of every page, with its own address. When a page has copies with "
           "tracking or sorting parameters, they all point at the same clean address."),
      both(
          R"SNIP(<!-- وسم واحد فقط، بعنوان مطلق يشير إلى الصفحة نفسها (https، بلا معاملات تتبّع) -->
<link rel="canonical" href="https://www.example.com/bags/leather-tote">)SNIP",
          R"SNIP(<!-- Exactly one, absolute, pointing at the page itself (https, no tracking parameters) -->
<link rel="canonical" href="https://www.example.com/bags/leather-tote">)SNIP"));

  // Shows both the line to delete and the deliberate case to keep, with its reason written beside
  // it, so a reader can tell an intended noindex from an accidental one. Deleting is asked for
  // rather than editing, and an X-Robots-Tag header set by the server can still carry noindex that
  // the markup does not show.
  add("seo-noindex-present", "html",
      both("على كل صفحة يُراد ظهورها في البحث. افحص أيضاً ترويسة X-Robots-Tag في إعداد الخادم، "
           "فقد تحمل noindex دون أن يظهر في الشيفرة.",
           "On every page meant to appear in search. Also check the X-Robots-Tag header in the "
           "server configuration: it can carry noindex without any trace in the markup."),
      both(R"SNIP(<!-- احذف هذا السطر كاملاً من الصفحات التي يُراد ظهورها في البحث
     (تعديل قيمته لا يكفي؛ وافحص ترويسة X-Robots-Tag كذلك): -->
<meta name="robots" content="noindex, nofollow">

<!-- الحالة المقصودة تبقى، ومعها سببها مكتوباً بجانبها: -->
<!-- noindex مقصود: صفحة تأكيد الطلب الداخلية، لا يُراد ظهورها في البحث -->
<meta name="robots" content="noindex">)SNIP",
           R"SNIP(<!-- Remove this line entirely from pages meant to appear in search
     (editing its value is not enough; check the X-Robots-Tag header too): -->
<meta name="robots" content="noindex, nofollow">

<!-- The deliberate case stays, with its reason written beside it: -->
<!-- noindex on purpose: internal order-confirmation page, not meant for search -->
<meta name="robots" content="noindex">)SNIP"));

  // The group opens with Allow: / and disallows only two internal paths. Crawlers apply the most
  // specific matching rule under RFC 9309, so /admin/ and /cart/ stay blocked while everything
  // else stays open. The Sitemap line links this entry to seo-sitemap-missing. The two variants
  // differ only in the first comment line, which is why both() is used.
  add("seo-robots-txt", "txt",
      both("في جذر الموقع (/robots.txt). اقصر Disallow على المسارات الداخلية؛ فسطر Disallow: / "
           "وحده يحجب الموقع كله.",
           "At the site root (/robots.txt). Keep Disallow to internal paths: a lone "
           "Disallow: / blocks the whole site."),
      both(R"SNIP(# robots.txt في جذر الموقع (RFC 9309)
User-agent: *
Allow: /
Disallow: /admin/
Disallow: /cart/

Sitemap: https://www.example.com/sitemap.xml)SNIP",
           R"SNIP(# robots.txt at the site root (RFC 9309)
User-agent: *
Allow: /
Disallow: /admin/
Disallow: /cart/

Sitemap: https://www.example.com/sitemap.xml)SNIP"));

  // The XML contains no Arabic, so snipSame shares it between the languages; any translated
  // comment added here would make it throw when the library is built. A single url element is
  // shown, and the appliesTo text asks for one per canonical page, which matches the address rule
  // of seo-canonical-missing.
  add("seo-sitemap-missing", "xml",
      both("في /sitemap.xml، بعنوان لكل صفحة قانونية وتاريخ lastmod صادق. أعلنه في robots.txt "
           "وأرسله عبر Search Console.",
           "At /sitemap.xml, with one url per canonical page and a truthful lastmod. Declare it "
           "in robots.txt and submit it in Search Console."),
      snipSame(R"SNIP(<?xml version="1.0" encoding="UTF-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <url>
    <loc>https://www.example.com/</loc>
    <lastmod>2026-09-01</lastmod>
    <changefreq>weekly</changefreq>
    <priority>1.0</priority>
  </url>
</urlset>)SNIP"));

  // The JSON-LD sits in a script element of type application/ld+json, which browsers do not
  // execute. name and contactType are translated in the Arabic variant while url, logo and
  // telephone stay the same. Each variant must be valid JSON on its own, so both() holds two
  // complete blocks.
  add("seo-schema-missing", "json",
      both("في <head> الصفحة الرئيسية غالباً. اختر النوع الذي يطابق نشاطك فعلاً (Organization أو "
           "LocalBusiness أو Product…)؛ فالنوع الخاطئ أسوأ من غيابه.",
           "Usually in the <head> of the home page. Choose the type that genuinely matches the "
           "business (Organization, LocalBusiness, Product…): a wrong type is worse than none."),
      both(
          R"SNIP(<!-- النوع الذي يطابق النشاط فعلاً؛ والنوع الخاطئ أسوأ من غيابه -->
<script type="application/ld+json">
{
  "@context": "https://schema.org",
  "@type": "Organization",
  "name": "متجر المثال",
  "url": "https://www.example.com/",
  "logo": "https://www.example.com/images/logo.png",
  "contactPoint": {
    "@type": "ContactPoint",
    "telephone": "+1-202-555-0147",
    "contactType": "خدمة العملاء",
    "availableLanguage": ["ar", "en"]
  }
}
</script>)SNIP",
          R"SNIP(<!-- The type that genuinely matches the business; a wrong type is worse than none -->
<script type="application/ld+json">
{
  "@context": "https://schema.org",
  "@type": "Organization",
  "name": "Example Store",
  "url": "https://www.example.com/",
  "logo": "https://www.example.com/images/logo.png",
  "contactPoint": {
    "@type": "ContactPoint",
    "telephone": "+1-202-555-0147",
    "contactType": "customer service",
    "availableLanguage": ["ar", "en"]
  }
}
</script>)SNIP"));

  // The comment shows four usual faults in one line: an unquoted key, single quotes, a // comment
  // and a trailing comma. It then gives a block that parses. Any one of these faults makes the
  // whole block fail to parse, which is why the appliesTo text says the entire block is dropped,
  // not only the bad field.
  add("seo-schema-invalid-json", "json",
      both("لكل كتلة application/ld+json لا تُحلَّل. مرّرها على مدقّق JSON قبل النشر؛ فالكتلة "
           "المعطوبة تُهمَل كلها بصمت.",
           "For every application/ld+json block that fails to parse. Run it through a JSON "
           "validator before publishing: a broken block is silently discarded whole."),
      both(
          R"SNIP(<!-- JSON صارم: علامات تنصيص مزدوجة حول كل مفتاح وكل نص، بلا تعليقات، بلا فاصلة زائدة.
     خطأ:  { name: 'متجر المثال', // اسم المتجر
             "url": "https://www.example.com/", }
     صواب: -->
<script type="application/ld+json">
{
  "@context": "https://schema.org",
  "@type": "WebSite",
  "name": "متجر المثال",
  "url": "https://www.example.com/"
}
</script>)SNIP",
          R"SNIP(<!-- Strict JSON: double quotes around every key and every string, no comments,
     no trailing comma.
     Wrong:  { name: 'Example Store', // shop name
               "url": "https://www.example.com/", }
     Right: -->
<script type="application/ld+json">
{
  "@context": "https://schema.org",
  "@type": "WebSite",
  "name": "Example Store",
  "url": "https://www.example.com/"
}
</script>)SNIP"));

  // Worked ratio: 1200 ÷ 630 ≈ 1.9:1, the wide preview shape. Declaring og:image:width and
  // og:image:height lets the sharing service lay out the preview before it fetches the image.
  // Every address is absolute because the page is read by another site's service, which cannot
  // resolve relative paths against this site.
  add("seo-og-missing", "html",
      both("في <head> لكل صفحة قابلة للمشاركة. العناوين مطلقة، والصورة 1200×630 بحجم معقول حتى "
           "تظهر المعاينة الكبيرة.",
           "In the <head> of every shareable page. Absolute addresses, and a 1200×630 image of "
           "reasonable weight so the large preview appears."),
      both(R"SNIP(<!-- الوسوم الأربعة الأساسية بعناوين مطلقة، وصورة 1200×630 -->
<meta property="og:title" content="حقائب جلدية مصنوعة يدوياً — متجر المثال">
<meta property="og:description" content="حقائب تُقصّ وتُخاط يدوياً في ورشتنا.">
<meta property="og:image" content="https://www.example.com/images/og-cover-1200x630.jpg">
<meta property="og:image:width" content="1200">
<meta property="og:image:height" content="630">
<meta property="og:url" content="https://www.example.com/bags/">
<meta property="og:type" content="website">)SNIP",
           R"SNIP(<!-- The four basic tags with absolute addresses, and a 1200×630 image -->
<meta property="og:title" content="Handmade leather bags — Example Store">
<meta property="og:description" content="Bags cut and stitched by hand in our workshop.">
<meta property="og:image" content="https://www.example.com/images/og-cover-1200x630.jpg">
<meta property="og:image:width" content="1200">
<meta property="og:image:height" content="630">
<meta property="og:url" content="https://www.example.com/bags/">
<meta property="og:type" content="website">)SNIP"));

  // Only twitter:card is needed. The title, description and image fall back to the Open Graph tags
  // of seo-og-missing when absent, which is why they are marked optional. summary_large_image
  // selects the large preview that the 1200×630 image there is sized for.
  add("seo-twitter-card-missing", "html",
      both("في <head> بجانب وسوم Open Graph. يكفي twitter:card وحده، إذ ترجع X إلى Open Graph في "
           "الباقي.",
           "In the <head>, beside the Open Graph tags. twitter:card alone is enough: X falls "
           "back to Open Graph for the rest."),
      both(R"SNIP(<meta name="twitter:card" content="summary_large_image">
<!-- اختيارية: ترجع X إلى وسوم Open Graph عند غيابها -->
<meta name="twitter:title" content="حقائب جلدية مصنوعة يدوياً">
<meta name="twitter:description" content="حقائب تُقصّ وتُخاط يدوياً في ورشتنا.">
<meta name="twitter:image" content="https://www.example.com/images/og-cover-1200x630.jpg">)SNIP",
           R"SNIP(<meta name="twitter:card" content="summary_large_image">
<!-- Optional: X falls back to the Open Graph tags when these are absent -->
<meta name="twitter:title" content="Handmade leather bags">
<meta name="twitter:description" content="Bags cut and stitched by hand in our workshop.">
<meta name="twitter:image" content="https://www.example.com/images/og-cover-1200x630.jpg">)SNIP"));

  // ---- speed ----------------------------------------------------------------------------

  add("spd-ttfb-slow", "nginx",
      both("حين يكون nginx وكيلاً أمام تطبيق (PHP أو Node أو غيرهما). الصفحات الشخصية للمستخدم "
           "المسجّل لا تُخزَّن: تتجاوزها كعكة الجلسة.",
           "When nginx is a proxy in front of an application (PHP, Node or another). Personal "
           "pages of a signed-in user are not cached: the session cookie bypasses the cache."),
      both(R"SNIP(# 1) في كتلة http: منطقة تخزين للصفحات الكاملة.
proxy_cache_path /var/cache/nginx/pages levels=1:2 keys_zone=pages:10m max_size=1g inactive=60m use_temp_path=off;

# في كتلة server التي تمرّر الطلبات إلى التطبيق:
location / {
    proxy_pass http://127.0.0.1:8080;
    proxy_cache pages;
    proxy_cache_valid 200 301 10m;
    proxy_cache_use_stale error timeout updating http_500 http_502 http_503 http_504;
    proxy_cache_lock on;
    # لا تخزين لصفحات المستخدم المسجّل
    proxy_cache_bypass $cookie_session_id;
    proxy_no_cache $cookie_session_id;
    add_header X-Cache-Status $upstream_cache_status always;
}

# 2) ثم قدّم الملفات الثابتة (الصور وCSS وJS) من شبكة توزيع محتوى قريبة من الزوار.
# 3) ثم افحص الخلفية: فعّل سجلّ الاستعلامات البطيئة في قاعدة البيانات
#    (MySQL مثلاً: slow_query_log = 1 و long_query_time = 0.2) وعالج أسوأها أولاً.)SNIP",
           R"SNIP(# 1) In the http block: a cache zone for whole pages.
proxy_cache_path /var/cache/nginx/pages levels=1:2 keys_zone=pages:10m max_size=1g inactive=60m use_temp_path=off;

# In the server block that passes requests to the application:
location / {
    proxy_pass http://127.0.0.1:8080;
    proxy_cache pages;
    proxy_cache_valid 200 301 10m;
    proxy_cache_use_stale error timeout updating http_500 http_502 http_503 http_504;
    proxy_cache_lock on;
    # No caching for signed-in users' pages
    proxy_cache_bypass $cookie_session_id;
    proxy_no_cache $cookie_session_id;
    add_header X-Cache-Status $upstream_cache_status always;
}

# 2) Then serve static files (images, CSS, JS) from a CDN close to your visitors.
# 3) Then audit the backend: turn on the database's slow-query log
#    (MySQL, for example: slow_query_log = 1 and long_query_time = 0.2) and fix the worst first.)SNIP"));

  // Three separate causes of HTML weight, each with its remedy. A data: image moves to its own
  // file; base64 inflates bytes by a third, so a 30 kB image takes about 40 kB inside the HTML.
  // Inline CSS and JS move to cacheable files, and long lists are split into pages. Moved files
  // stop counting toward the 200 kB HTML limit even though they are still downloaded.
  add("spd-page-heavy", "html",
      both("حين يتجاوز مستند HTML وحده 200 كيلوبايت. ابحث في مصدر الصفحة عن data: والكتل "
           "السطرية الطويلة والقوائم المرسلة كاملة.",
           "When the HTML document alone exceeds 200 kB. Search the page source for data:, long "
           "inline blocks and lists sent whole."),
      both(
          R"SNIP(<!-- 1) صور مضمَّنة بعناوين data: ← ملفات مستقلة تُخزَّن مؤقتاً ويمكن تحميلها كسولاً -->
<!-- قبل: <img src="data:image/png;base64,iVBORw0KGgo…"> -->
<img src="/images/banner.webp" width="1200" height="400" alt="مجموعة الربيع">

<!-- 2) CSS أو JS سطري ضخم ← ملفات خارجية يخزّنها المتصفح مرة واحدة -->
<link rel="stylesheet" href="/assets/site.css">
<script src="/assets/app.js" defer></script>

<!-- 3) قوائم طويلة تُرسَل كاملة ← تقسيم إلى صفحات (أو «تحميل المزيد» عند الطلب) -->
<nav aria-label="الصفحات">
  <a href="/products?page=2">الصفحة التالية</a>
</nav>)SNIP",
          R"SNIP(<!-- 1) Images embedded as data: addresses → separate files, cached and lazy-loadable -->
<!-- Before: <img src="data:image/png;base64,iVBORw0KGgo…"> -->
<img src="/images/banner.webp" width="1200" height="400" alt="Spring collection">

<!-- 2) Huge inline CSS or JS → external files the browser caches once -->
<link rel="stylesheet" href="/assets/site.css">
<script src="/assets/app.js" defer></script>

<!-- 3) Long lists sent whole → split into pages (or "load more" on request) -->
<nav aria-label="Pages">
  <a href="/products?page=2">Next page</a>
</nav>)SNIP"));

  // Worked shell expansion: for f=images/photo.jpg, ${f%.*} strips the shortest suffix starting at
  // the last dot, giving images/photo. The outputs are therefore images/photo.webp and
  // images/photo.avif beside the original. Originals are kept because the img inside picture is
  // the fallback for browsers that support neither new format. AVIF is listed as the smaller
  // option and WebP as the wider one.
  add("spd-images-legacy-format", "txt",
      both("أوامر طرفية تُشغَّل على مجلد الصور (تحتاج cwebp من libwebp وavifenc من libavif 1.0 "
           "فأحدث). أبقِ الأصل احتياطاً داخل <picture>.",
           "Shell commands run over the image folder (they need cwebp from libwebp and avifenc "
           "from libavif 1.0 or later). Keep the original as the fallback inside <picture>."),
      both(R"SNIP(# WebP بجودة 82 لكل صور JPEG وPNG في المجلد (الأداة cwebp من libwebp):
for f in images/*.jpg images/*.jpeg images/*.png; do cwebp -q 82 "$f" -o "${f%.*}.webp"; done

# AVIF أصغر حجماً (الأداة avifenc من libavif 1.0 فأحدث):
for f in images/*.jpg images/*.jpeg images/*.png; do avifenc -q 60 "$f" "${f%.*}.avif"; done

# ثم قدّمها داخل <picture> مع الأصل احتياطاً:
# <picture>
#   <source srcset="photo.avif" type="image/avif">
#   <source srcset="photo.webp" type="image/webp">
#   <img src="photo.jpg" width="800" height="600" alt="وصف الصورة">
# </picture>)SNIP",
           R"SNIP(# WebP at quality 82 for every JPEG and PNG in the folder (cwebp, from libwebp):
for f in images/*.jpg images/*.jpeg images/*.png; do cwebp -q 82 "$f" -o "${f%.*}.webp"; done

# AVIF, smaller still (avifenc, from libavif 1.0 or later):
for f in images/*.jpg images/*.jpeg images/*.png; do avifenc -q 60 "$f" "${f%.*}.avif"; done

# Then serve them inside <picture>, with the original as the fallback:
# <picture>
#   <source srcset="photo.avif" type="image/avif">
#   <source srcset="photo.webp" type="image/webp">
#   <img src="photo.jpg" width="800" height="600" alt="Description of the photo">
# </picture>)SNIP"));

  // width and height give the browser the ratio before the file arrives. With img { max-width:
  // 100%; height: auto }, an 800×600 image in a 400px column renders at 400×300, and that box is
  // reserved up front so later content does not jump. The .hero rule instead fixes a 16:9 box with
  // aspect-ratio and crops the image to fill it with object-fit: cover.
  add("spd-images-no-dimensions", "html",
      both("لكل <img> في الصفحة، بالأبعاد الحقيقية للملف. تبقى الصورة مرنة العرض بقاعدة CSS، "
           "فالخاصيتان تحجزان النسبة لا الحجم الثابت.",
           "For every <img> on the page, with the file's real dimensions. The image stays fluid "
           "through CSS: the attributes reserve the ratio, not a fixed size."),
      both(
          R"SNIP(<!-- العرض والارتفاع الحقيقيان: يحجز المتصفح المساحة قبل وصول الصورة -->
<img src="/images/product.webp" width="800" height="600" alt="حقيبة جلدية بنية من الأمام">

<!-- عرض مرن: أبقِ الخاصيتين ودع CSS يحجّم الصورة -->
<style>
  img { max-width: 100%; height: auto; }
  .hero img { width: 100%; aspect-ratio: 16 / 9; object-fit: cover; }
</style>)SNIP",
          R"SNIP(<!-- Real width and height: the browser reserves the space before the image arrives -->
<img src="/images/product.webp" width="800" height="600" alt="Brown leather bag, front view">

<!-- Fluid width: keep the attributes and let CSS scale the image -->
<style>
  img { max-width: 100%; height: auto; }
  .hero img { width: 100%; aspect-ratio: 16 / 9; object-fit: cover; }
</style>)SNIP"));

  // Splits images by position. The hero gets fetchpriority="high" and no loading attribute, so it
  // starts downloading at once. Gallery images get loading="lazy" and are fetched only as they
  // near the viewport. Making the hero lazy would delay the largest paint, the LCP named in the
  // appliesTo text.
  add("spd-no-lazy-loading", "html",
      both("للصور أسفل الجزء الظاهر أول الصفحة. لا تجعل صورة الواجهة كسولة: فذلك يؤخّر LCP.",
           "For the images below the first screen. Never make the hero image lazy: that delays "
           "LCP."),
      both(
          R"SNIP(<!-- صورة الواجهة (أعلى الصفحة): تحميل فوري بأولوية جلب عالية -->
<img src="/images/hero.webp" width="1200" height="600" alt="المجموعة الجديدة من الحقائب" fetchpriority="high">

<!-- الصور في أسفل الصفحة: تحميل كسول -->
<img src="/images/gallery-1.webp" width="400" height="300" alt="حقيبة كتف سوداء" loading="lazy">
<img src="/images/gallery-2.webp" width="400" height="300" alt="محفظة جلدية نحيفة" loading="lazy">)SNIP",
          R"SNIP(<!-- The hero image (top of the page): loaded at once, with high fetch priority -->
<img src="/images/hero.webp" width="1200" height="600" alt="The new collection of bags" fetchpriority="high">

<!-- Images further down the page: lazy loading -->
<img src="/images/gallery-1.webp" width="400" height="300" alt="Black shoulder bag" loading="lazy">
<img src="/images/gallery-2.webp" width="400" height="300" alt="Slim leather wallet" loading="lazy">)SNIP"));

  // A stylesheet with media="print" does not block rendering on screen, and onload then sets media
  // to all so it applies once downloaded. The noscript copy covers pages without JavaScript, where
  // media would never switch. critical.css stays blocking so the first screen is styled at first
  // paint. A strict CSP blocks the inline onload handler, hence the advice to switch media from a
  // script file.
  add("spd-render-blocking-css", "html",
      both("حين يحمّل <head> أكثر من ورقتَي أنماط حاجبتين. أبقِ الأنماط الحرجة حاجبة ولا تؤجّل CSS "
           "كله، وإلا ظهرت الصفحة بلا تنسيق لحظةً.",
           "When the <head> loads more than two blocking stylesheets. Keep the critical styles "
           "blocking and never defer all CSS, or the page flashes unstyled."),
      both(R"SNIP(<head>
  <!-- الأنماط الحرجة (الجزء الظاهر أول الصفحة) تبقى حاجبة: ورقة صغيرة واحدة أو أنماط مضمَّنة -->
  <link rel="stylesheet" href="/assets/critical.css">

  <!-- الباقي يُحمَّل دون حجب الرسم: media="print" ثم يُبدَّل عند اكتمال التحميل
       (مع سياسة CSP صارمة بدّله من ملف سكربت بدل onload) -->
  <link rel="stylesheet" href="/assets/site.css" media="print" onload="this.media='all'">
  <noscript><link rel="stylesheet" href="/assets/site.css"></noscript>
</head>)SNIP",
           R"SNIP(<head>
  <!-- Critical styles (the first screen) stay blocking: one small sheet, or inline styles -->
  <link rel="stylesheet" href="/assets/critical.css">

  <!-- The rest loads without blocking paint: media="print", switched once loaded
       (with a strict CSP, switch it from a script file instead of onload) -->
  <link rel="stylesheet" href="/assets/site.css" media="print" onload="this.media='all'">
  <noscript><link rel="stylesheet" href="/assets/site.css"></noscript>
</head>)SNIP"));

  // defer keeps document order, so app.js may depend on earlier deferred files. async runs each
  // script whenever it arrives, so it suits only independent tags like the analytics one. An
  // inline script that reads a global from a deferred library runs before that library does, which
  // is the breakage the closing comment describes.
  add("spd-render-blocking-js", "html",
      both("لكل <script src> في <head> بلا defer ولا async. اختبر الصفحة بعد التغيير: السكربتات "
           "السطرية المعتمدة على مكتبة مؤجَّلة تنكسر.",
           "For every <script src> in the <head> without defer or async. Test the page after the "
           "change: inline scripts relying on a deferred library break."),
      both(
          R"SNIP(<!-- defer: يُنزَّل بالتوازي ويُنفَّذ بالترتيب بعد اكتمال التحليل — الخيار الآمن افتراضياً -->
<script src="/assets/app.js" defer></script>

<!-- async: يُنفَّذ فور وصوله وبأي ترتيب — للسكربتات المستقلة وحدها -->
<script src="https://analytics.example.com/tag.js" async></script>

<!-- انتبه: السكربتات السطرية التي تستعمل متغيّراً عاماً لمكتبة مؤجَّلة، وdocument.write،
     تنكسر عند التأجيل — انقلها إلى الملف المؤجَّل نفسه. -->)SNIP",
          R"SNIP(<!-- defer: downloads in parallel, runs in order once parsing is done — the safe default -->
<script src="/assets/app.js" defer></script>

<!-- async: runs as soon as it arrives, in any order — for independent scripts only -->
<script src="https://analytics.example.com/tag.js" async></script>

<!-- Watch out: inline scripts that use a global of a deferred library, and document.write,
     break under deferral — move them into the deferred file itself. -->)SNIP"));

  // ---- responsive -----------------------------------------------------------------------

  add("rsp-viewport-missing", "html",
      both("في <head> لكل صفحة. وسم قياسي يصلح لأي موقع، ولذلك يمكن تطبيقه آلياً.",
           "In the <head> of every page. A standard tag that suits any site, which is why it can "
           "be applied automatically."),
      snipSame(R"SNIP(<meta name="viewport" content="width=device-width, initial-scale=1">)SNIP"),
      true);

  // One of exactly two entries that pass true for autoFixable; the other is rsp-viewport-missing
  // just above. Both end in the same standard viewport tag, which fits any page. Worked zoom case:
  // maximum-scale=1 caps zoom at 100%, below the 200% the comment requires, which is why it is
  // listed among the mistakes.
  add("rsp-viewport-no-device-width", "html",
      both("استبدل وسم viewport الموجود بهذا. إن كان العرض المثبّت مقصوداً لتخطيط قديم فعالجه في CSS "
           "لا في الوسم.",
           "Replace the existing viewport tag with this one. If a pinned width is deliberate for "
           "a legacy layout, fix it in CSS, not in the tag."),
      both(R"SNIP(<!-- أخطاء شائعة:
     width=1024          يثبّت عرض سطح المكتب، فتُصغَّر الصفحة كلها
     user-scalable=no    يمنع التكبير
     maximum-scale=1     يحدّ التكبير دون 200% المطلوبة
     الصواب: -->
<meta name="viewport" content="width=device-width, initial-scale=1">)SNIP",
           R"SNIP(<!-- Common mistakes:
     width=1024          pins a desktop width, so the whole page is scaled down
     user-scalable=no    forbids zooming
     maximum-scale=1     caps zoom below the required 200%
     Correct: -->
<meta name="viewport" content="width=device-width, initial-scale=1">)SNIP"),
      true);

  // Worked grid at a 16px root. minmax(min(16rem, 100%), 1fr) asks for columns of at least 256px.
  // A 900px container fits three of them (3 × 256 + 2 × 16 gap = 800 ≤ 900, while four would need
  // 1072). A 200px container gets one column because min() lowers the minimum to 100%. The layout
  // becomes a row at 48em, 768px at a 16px default size.
  add("rsp-no-responsive-technique", "css",
      both("في ورقة الأنماط الرئيسية. ابدأ بنقطة توقّف واحدة وشبكة مرنة، وافحص الأوراق الخارجية "
           "يدوياً فنحن لا نجلبها.",
           "In the main stylesheet. Start with one breakpoint and a fluid grid, and check the "
           "external sheets by hand: we do not fetch them."),
      both(
          R"SNIP(/* شبكة مرنة: أكبر عدد من الأعمدة بعرض 16rem يتّسع له العرض، وعمود واحد على الشاشات الضيقة */
.cards {
  display: grid;
  grid-template-columns: repeat(auto-fit, minmax(min(16rem, 100%), 1fr));
  gap: 1rem;
}

/* نقطة توقّف واحدة للتخطيط المحيط */
.layout {
  display: flex;
  flex-direction: column;
  gap: 1rem;
}
@media (min-width: 48em) {
  .layout {
    flex-direction: row;
  }
  .layout > aside {
    flex: 0 0 18rem;
  }
})SNIP",
          R"SNIP(/* A fluid grid: as many 16rem columns as fit, one column on narrow screens */
.cards {
  display: grid;
  grid-template-columns: repeat(auto-fit, minmax(min(16rem, 100%), 1fr));
  gap: 1rem;
}

/* One breakpoint for the surrounding layout */
.layout {
  display: flex;
  flex-direction: column;
  gap: 1rem;
}
@media (min-width: 48em) {
  .layout {
    flex-direction: row;
  }
  .layout > aside {
    flex: 0 0 18rem;
  }
})SNIP"));

  // The check width is 320px. At a 16px default the one-column breakpoint of 40em is 640px, so a
  // 320px screen gets one grid column instead of three. The wrapper caps at 72rem (1152px) and
  // uses box-sizing: border-box. Its 1rem side padding therefore stays inside width: 100% instead
  // of adding 32px of sideways overflow.
  add("rsp-reflow-manual", "css",
      both("بعد أن تفتح الصفحة بعرض 320px وتجد تمريراً أفقياً. الحاوية ثابتة العرض والجدول العريض "
           "هما السببان المعتادان.",
           "After you open the page at 320px wide and find horizontal scrolling. A fixed-width "
           "container and a wide table are the usual causes."),
      both(R"SNIP(/* الفحص: بعرض 320px يجب ألا تتمرّر الصفحة أفقياً (WCAG 1.4.10).
   المتّهمان المعتادان: حاوية بعرض ثابت، وجدول عريض. */

/* الحاوية: حدّ أقصى بدل عرض ثابت */
.wrapper {
  width: 100%;
  max-width: 72rem;
  margin-inline: auto;
  padding-inline: 1rem;
  box-sizing: border-box;
}

/* الجدول العريض: يتمرّر داخل صندوقه لا الصفحة كلها */
.table-scroll {
  overflow-x: auto;
}

/* الكلمات والعناوين الطويلة تلتفّ بدل أن تفيض */
body {
  overflow-wrap: break-word;
}

/* الشبكة: عدة أعمدة على الشاشات العريضة، وعمود واحد في العروض الضيقة */
.grid {
  display: grid;
  grid-template-columns: repeat(3, 1fr);
  gap: 1rem;
}
@media (max-width: 40em) {
  .grid {
    grid-template-columns: 1fr;
  }
})SNIP",
           R"SNIP(/* The check: at 320px wide the page must not scroll sideways (WCAG 1.4.10).
   The usual suspects: a fixed-width container and a wide table. */

/* The wrapper: a maximum instead of a fixed width */
.wrapper {
  width: 100%;
  max-width: 72rem;
  margin-inline: auto;
  padding-inline: 1rem;
  box-sizing: border-box;
}

/* A wide table scrolls inside its own box, not the whole page */
.table-scroll {
  overflow-x: auto;
}

/* Long words and addresses wrap instead of overflowing */
body {
  overflow-wrap: break-word;
}

/* The grid: several columns on wide screens, one column at narrow widths */
.grid {
  display: grid;
  grid-template-columns: repeat(3, 1fr);
  gap: 1rem;
}
@media (max-width: 40em) {
  .grid {
    grid-template-columns: 1fr;
  }
})SNIP"));

  // ---- crawl ----------------------------------------------------------------------------

  add("crawl-soft-404", "nginx",
      both("حين تُجيب صفحة غير موجودة بـ200. لا تكتب =200 بعد error_page ولا تحوّل الأخطاء إلى "
           "الصفحة الرئيسية؛ فكلاهما يصنع خطأ 404 زائفاً.",
           "When a missing page answers 200. Do not write =200 after error_page and do not "
           "redirect errors to the home page: both create a soft 404."),
      both(R"SNIP(# صفحة خطأ مخصّصة تحتفظ بالحالة 404
# (بلا "=200" بعد error_page، وبلا تحويل إلى الصفحة الرئيسية).
error_page 404 /404.html;
location = /404.html {
    internal;
}

# تطبيق PHP خلف nginx: يعرض nginx صفحته حين يُجيب التطبيق بـ404.
location ~ \.php$ {
    fastcgi_intercept_errors on;
    include fastcgi_params;
    fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;
    fastcgi_pass unix:/run/php/php-fpm.sock;
}

# وفي التطبيق نفسه أرسل الحالة صراحةً حين لا يوجد السجلّ المطلوب:
#   http_response_code(404);)SNIP",
           R"SNIP(# A custom error page that keeps the 404 status
# (no "=200" after error_page, and no redirect to the home page).
error_page 404 /404.html;
location = /404.html {
    internal;
}

# A PHP application behind nginx: nginx shows its page when the application answers 404.
location ~ \.php$ {
    fastcgi_intercept_errors on;
    include fastcgi_params;
    fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;
    fastcgi_pass unix:/run/php/php-fpm.sock;
}

# And in the application, send the status explicitly when the record does not exist:
#   http_response_code(404);)SNIP"));

  // The first server block catches plain HTTP for both names, and the second catches HTTPS on the
  // bare name. Each answers with one 301 straight to the www HTTPS host plus the request URI, so
  // the four hops of the wrong example become one. The www HTTPS block that serves the pages is
  // left as it is.
  add("crawl-redirect-chain-long", "nginx",
      both("حين تمرّ نسخ العنوان (بـwww وبدونها، http وhttps) بعدة قفزات قبل الصفحة. اجمعها كلها "
           "في تحويل 301 واحد إلى العنوان النهائي.",
           "When the variants of the address (with and without www, http and https) go through "
           "several hops before the page. Send them all to the final address in one 301."),
      both(R"SNIP(# خطأ — أربع قفزات قبل الصفحة:
#   http://example.com/ → http://www.example.com/ → https://www.example.com/
#   → https://www.example.com/index.html → https://www.example.com/home
# صواب — كل نسخة تبلغ العنوان النهائي بتحويل 301 واحد:
server {
    listen 80;
    listen [::]:80;
    server_name example.com www.example.com;
    return 301 https://www.example.com$request_uri;
}
server {
    listen 443 ssl;
    listen [::]:443 ssl;
    server_name example.com;
    ssl_certificate     /etc/letsencrypt/live/example.com/fullchain.pem;
    ssl_certificate_key /etc/letsencrypt/live/example.com/privkey.pem;
    return 301 https://www.example.com$request_uri;
})SNIP",
           R"SNIP(# Wrong — four hops before the page:
#   http://example.com/ → http://www.example.com/ → https://www.example.com/
#   → https://www.example.com/index.html → https://www.example.com/home
# Right — every variant reaches the final address in one 301:
server {
    listen 80;
    listen [::]:80;
    server_name example.com www.example.com;
    return 301 https://www.example.com$request_uri;
}
server {
    listen 443 ssl;
    listen [::]:443 ssl;
    server_name example.com;
    ssl_certificate     /etc/letsencrypt/live/example.com/fullchain.pem;
    ssl_certificate_key /etc/letsencrypt/live/example.com/privkey.pem;
    return 301 https://www.example.com$request_uri;
})SNIP"));

  // Plain anchors with real href values, which crawlers can follow, unlike buttons that open pages
  // through script. The nav carries aria-label so it can be told apart from other nav landmarks,
  // as a11y-landmarks-missing explains.
  add("crawl-no-internal-links", "html",
      both("في قالب الموقع، لتظهر في كل صفحة. روابط HTML عادية بعناوين حقيقية، لا أزرار تفتح "
           "الصفحات بـJavaScript.",
           "In the site template, so it appears on every page. Plain HTML links with real "
           "addresses, not buttons that open pages through JavaScript."),
      both(R"SNIP(<nav aria-label="القائمة الرئيسية">
  <ul>
    <li><a href="/">الرئيسية</a></li>
    <li><a href="/products/">المنتجات</a></li>
    <li><a href="/about/">من نحن</a></li>
    <li><a href="/contact/">تواصل معنا</a></li>
  </ul>
</nav>)SNIP",
           R"SNIP(<nav aria-label="Main menu">
  <ul>
    <li><a href="/">Home</a></li>
    <li><a href="/products/">Products</a></li>
    <li><a href="/about/">About us</a></li>
    <li><a href="/contact/">Contact</a></li>
  </ul>
</nav>)SNIP"));

  // Gives two remedies in order of preference: point the link at the current address, or, when
  // outside sites still link to the old one, keep a 301 for it in nginx. The location = form
  // matches that exact path only, so the redirect cannot catch neighbouring addresses.
  add("crawl-dead-internal-link", "html",
      both("لكل رابط داخلي يُجيب بـ4xx أو 5xx. صحّح الرابط في مصدره، وأبقِ تحويل 301 للعناوين "
           "القديمة التي تشير إليها مواقع أخرى.",
           "For every internal link answering 4xx or 5xx. Fix the link at its source, and keep a "
           "301 for old addresses that other sites link to."),
      both(R"SNIP(<!-- حدّث الرابط إلى العنوان الحالي للصفحة: -->
<a href="/products/leather-tote">الحقيبة الجلدية الكبيرة</a>

<!-- أو، إن كانت مواقع أخرى تشير إلى العنوان القديم، حوّله بـ301 (في nginx):
     location = /old-products/tote { return 301 /products/leather-tote; } -->)SNIP",
           R"SNIP(<!-- Update the link to the page's current address: -->
<a href="/products/leather-tote">Large leather tote</a>

<!-- Or, when other sites link to the old address, redirect it with a 301 (in nginx):
     location = /old-products/tote { return 301 /products/leather-tote; } -->)SNIP"));

  // Besides replacing the dead target, the snippet adds rel="noopener noreferrer" to a
  // target="_blank" link. noopener keeps the new tab from getting a window.opener handle to this
  // page, and noreferrer also withholds the Referer header.
  add("crawl-dead-external-link", "html",
      both("لكل رابط خارجي لم يعد يعمل. ابحث عن المصدر في موقعه الجديد أو في أرشيف، أو احذف "
           "الرابط.",
           "For every external link that no longer works. Look for the source at its new "
           "location or in an archive, or remove the link."),
      both(R"SNIP(<!-- استبدل المصدر الميت بمصدر حيّ (أو احذف الرابط)؛
     وأضف rel="noopener noreferrer" إلى الروابط التي تُفتح في لسان جديد -->
<a href="https://www.example.org/report-2026" target="_blank" rel="noopener noreferrer">التقرير السنوي</a>)SNIP",
           R"SNIP(<!-- Replace the dead source with a live one (or remove the link);
     add rel="noopener noreferrer" to links opening a new tab -->
<a href="https://www.example.org/report-2026" target="_blank" rel="noopener noreferrer">Annual report</a>)SNIP"));

  // An orphan is a page listed in the sitemap that no internal link reaches, so the remedy is an
  // anchor pointing at it. The snippet shows one from the navigation and one from a related page's
  // text, both with the same href, so either one is enough.
  add("crawl-orphan-page", "html",
      both("لكل صفحة في خريطة الموقع لا يشير إليها رابط داخلي. إن كانت الصفحة لم تعد لازمة فاحذفها "
           "من الخريطة بدل ربطها.",
           "For every page in the sitemap that no internal link points to. If the page is no "
           "longer needed, drop it from the sitemap instead of linking it."),
      both(R"SNIP(<!-- من القائمة: -->
<nav aria-label="الأدلة">
  <a href="/guides/leather-care">دليل العناية بالجلد</a>
</nav>

<!-- أو من نصّ صفحة ذات صلة: -->
<p>حافظ على ليونة حقيبتك باتباع <a href="/guides/leather-care">دليل العناية بالجلد</a>.</p>)SNIP",
           R"SNIP(<!-- From the navigation: -->
<nav aria-label="Guides">
  <a href="/guides/leather-care">Leather care guide</a>
</nav>

<!-- Or from the text of a related page: -->
<p>Keep your bag supple with our <a href="/guides/leather-care">leather care guide</a>.</p>)SNIP"));

  // ---- content --------------------------------------------------------------------------

  add("content-thin", "html",
      both("لصفحة يُراد لها أن تتصدّر البحث. كل قسم يضيف معلومة جديدة يبحث عنها الزائر؛ والحشو "
           "بالكلمات المكرّرة هزال من نوع آخر.",
           "For a page meant to rank. Each section adds new information a visitor looks for; "
           "padding with repeated keywords is thin content of another kind."),
      both(R"SNIP(<!-- أضف أقساماً تحمل معلومات جديدة — لا كلمات مفتاحية مكرّرة -->
<article>
  <h1>حقيبة جلدية مصنوعة يدوياً</h1>
  <p>ما هي ولمن صُنعت، في جملتين أو ثلاث.</p>
  <section>
    <h2>الخامات والصنعة</h2>
    <p>أي جلد، ومن أين يأتي، وكيف يُقصّ ويُخاط.</p>
  </section>
  <section>
    <h2>المقاسات والاستعمال</h2>
    <p>الأبعاد، وما تتّسع له، ومقارنة بالطرازات الأخرى.</p>
  </section>
  <section>
    <h2>العناية والضمان</h2>
    <p>طريقة التنظيف، وما يشمله الضمان ومدّته.</p>
  </section>
  <section>
    <h2>أسئلة يطرحها العملاء</h2>
    <p>أجوبة حقيقية عن الأسئلة التي يتلقّاها فريق الدعم.</p>
  </section>
</article>)SNIP",
           R"SNIP(<!-- Add sections that carry new information — not repeated keywords -->
<article>
  <h1>Handmade leather tote</h1>
  <p>What it is and who it is for, in two or three sentences.</p>
  <section>
    <h2>Materials and making</h2>
    <p>Which leather, where it comes from, how it is cut and stitched.</p>
  </section>
  <section>
    <h2>Sizes and use</h2>
    <p>Measurements, what fits inside, a comparison with the other models.</p>
  </section>
  <section>
    <h2>Care and warranty</h2>
    <p>How to clean it, what the warranty covers and for how long.</p>
  </section>
  <section>
    <h2>Questions customers ask</h2>
    <p>Real answers to the questions your support team receives.</p>
  </section>
</article>)SNIP"));

  // Worked count for the English sample. The "before" paragraph is one sentence of 37 words, well
  // past the 20-word average in the appliesTo text. The "after" paragraph splits it into three
  // sentences of 11, 10 and 12 words, an average of 11. The Arabic pair shows the same split.
  add("content-sentences-long", "html",
      both(
          "حين يتجاوز متوسط الجملة 20 كلمة. اقطع عند أداة الربط الثانية، واجعل في الفقرة جملتين أو "
          "ثلاثاً.",
          "When the average sentence runs past 20 words. Cut at the second conjunction, and "
          "keep two or three sentences per paragraph."),
      both(R"SNIP(<!-- قبل: جملة واحدة طويلة -->
<p>حقائبنا التي نقصّها ونخيطها يدوياً في ورشتنا من جلد مدبوغ نباتياً نشتريه من مدبغة عائلية تأتي مع ضمان لمدة خمس سنوات يشمل الخياطة والمقابض والقطع المعدنية التي تُركَّب عليها.</p>

<!-- بعد: جمل قصيرة، جملتان أو ثلاث في الفقرة -->
<p>نقصّ كل حقيبة ونخيطها يدوياً في ورشتنا. الجلد مدبوغ نباتياً ويأتينا من مدبغة عائلية. ولكل حقيبة ضمان خمس سنوات على الخياطة والمقابض والقطع المعدنية.</p>)SNIP",
           R"SNIP(<!-- Before: one long sentence -->
<p>Our bags, which are cut and stitched by hand in our workshop using vegetable-tanned leather that we source from a family tannery, come with a five-year warranty that covers the seams, the handles and the metal fittings.</p>

<!-- After: short sentences, two or three per paragraph -->
<p>We cut and stitch every bag by hand in our workshop. The leather is vegetable-tanned and comes from a family tannery. Each bag carries a five-year warranty on the seams, handles and fittings.</p>)SNIP"));

  // The span starts with a year written into the HTML, so the footer still shows a year when
  // scripting is off. The inline script replaces only the span's text with the current year from
  // the visitor's clock, leaving the start of the range untouched. The server-side alternative in
  // the comment depends on neither script nor the visitor's clock.
  add("content-copyright-outdated", "html",
      both("في تذييل القالب. اطبع السنة من الخادم إن أمكن؛ والسكربت حلّ لمواقع HTML الثابتة، "
           "وللمدى يُحدَّث الحدّ الأعلى وحده.",
           "In the footer of the template. Print the year on the server where you can; the "
           "script is for static HTML sites, and for a range only the upper bound changes."),
      both(R"SNIP(<footer>
  <p>© 2019–<span id="copyright-year">2026</span> متجر المثال. جميع الحقوق محفوظة.</p>
  <script>
    document.getElementById('copyright-year').textContent = new Date().getFullYear();
  </script>
</footer>
<!-- والأفضل أن تُطبع السنة في الخادم، ففي PHP مثلاً: <?= date('Y') ?> -->)SNIP",
           R"SNIP(<footer>
  <p>© 2019–<span id="copyright-year">2026</span> Example Store. All rights reserved.</p>
  <script>
    document.getElementById('copyright-year').textContent = new Date().getFullYear();
  </script>
</footer>
<!-- Better still, print the year on the server, in PHP for example: <?= date('Y') ?> -->)SNIP"));

  // ---- infrastructure -------------------------------------------------------------------

  add("infra-https-redirect", "nginx",
      both("كتلة server مستقلة للمنفذ 80 تحوّل كل طلب إلى HTTPS بتحويل دائم واحد، بعد التأكد من أن "
           "الموقع يعمل عبر HTTPS.",
           "A separate server block for port 80 that sends every request to HTTPS in one "
           "permanent redirect, once the site is confirmed to work over HTTPS."),
      both(R"SNIP(# HTTP العادي يُجيب بتحويل دائم واحد إلى HTTPS
server {
    listen 80;
    listen [::]:80;
    server_name example.com www.example.com;
    return 301 https://$host$request_uri;
})SNIP",
           R"SNIP(# Plain HTTP answers with one permanent redirect to HTTPS
server {
    listen 80;
    listen [::]:80;
    server_name example.com www.example.com;
    return 301 https://$host$request_uri;
})SNIP"));

  // gzip_min_length 256 skips bodies under 256 bytes, where compression gains little. gzip_vary
  // adds Vary: Accept-Encoding so caches keep compressed and plain copies apart. gzip_proxied any
  // also compresses replies to requests that came through a proxy. text/html is absent from
  // gzip_types because nginx compresses it whenever gzip is on. Brotli stays commented out because
  // it needs a module that not every build has.
  add("infra-compression-missing", "nginx",
      both("في كتلة http. يكفي gzip وحده؛ وأسطر Brotli معلّقة لأنها تحتاج الوحدة ngx_brotli التي "
           "لا تأتي مع كل إصدار من nginx.",
           "In the http block. gzip alone is enough; the Brotli lines are commented out because "
           "they need the ngx_brotli module, which not every nginx build ships."),
      both(
          R"SNIP(# gzip للأنواع النصية (كتلة http). يُضغط text/html دائماً متى فُعّل gzip.
gzip on;
gzip_comp_level 5;
gzip_min_length 256;
gzip_vary on;
gzip_proxied any;
gzip_types text/plain text/css text/xml application/javascript application/json application/xml application/rss+xml image/svg+xml;

# Brotli حيث تتوفّر الوحدة ngx_brotli (تُحمَّل بـload_module في أعلى nginx.conf):
# brotli on;
# brotli_comp_level 5;
# brotli_types text/plain text/css text/xml application/javascript application/json application/xml image/svg+xml;)SNIP",
          R"SNIP(# gzip for text types (http block). text/html is always compressed once gzip is on.
gzip on;
gzip_comp_level 5;
gzip_min_length 256;
gzip_vary on;
gzip_proxied any;
gzip_types text/plain text/css text/xml application/javascript application/json application/xml application/rss+xml image/svg+xml;

# Brotli where the ngx_brotli module is installed (load_module at the top of nginx.conf):
# brotli on;
# brotli_comp_level 5;
# brotli_types text/plain text/css text/xml application/javascript application/json application/xml image/svg+xml;)SNIP"));

  // Worked match: the regex needs a dot, eight or more hex digits, a dot and a listed extension.
  // app.3f9a1c2e.js matches and gets max-age 31536000 (365 days) with immutable, while app.js
  // falls through to location /. There, no-cache means stored but revalidated on every visit. ~*
  // makes the match case-insensitive, so 3F9A1C2E qualifies too.
  add("infra-cache-policy-missing", "nginx",
      both("في كتلة server. التخزين الطويل للملفات ذات البصمة في اسمها وحدها؛ فالملف الذي يتغيّر "
           "محتواه دون اسمه يبقى قديماً لدى الزوار سنة.",
           "In the server block. Long caching is only for files with a fingerprint in their "
           "name: a file whose content changes without its name stays stale for visitors for a "
           "year."),
      both(
          R"SNIP(# الملفات ذات البصمة في اسمها (app.3f9a1c2e.js و site.8b2e4d1a.css): سنة، وimmutable
location ~* "\.[0-9a-f]{8,}\.(css|js|mjs|woff2|webp|avif|png|jpg|svg)$" {
    add_header Cache-Control "public, max-age=31536000, immutable" always;
}

# مستند HTML: يُخزَّن لكن يُعاد التحقق منه في كل زيارة
location / {
    add_header Cache-Control "no-cache" always;
    try_files $uri $uri/ =404;
})SNIP",
          R"SNIP(# Files with a fingerprint in their name (app.3f9a1c2e.js, site.8b2e4d1a.css): a year, immutable
location ~* "\.[0-9a-f]{8,}\.(css|js|mjs|woff2|webp|avif|png|jpg|svg)$" {
    add_header Cache-Control "public, max-age=31536000, immutable" always;
}

# The HTML document: stored, but revalidated on every visit
location / {
    add_header Cache-Control "no-cache" always;
    try_files $uri $uri/ =404;
})SNIP"));

  // Uses the separate http2 on directive rather than the http2 parameter on listen; the comment
  // quotes the older form for earlier builds. The HTTP/3 lines stay commented because listen …
  // quic needs QUIC support and open UDP port 443. The Alt-Svc header's ma=86400 would let
  // browsers remember the h3 endpoint for one day.
  add("infra-http-version-legacy", "nginx",
      both("في كتلة server الخاصة بـHTTPS. الصيغة http2 on تخصّ nginx 1.25.1 فأحدث؛ وأسطر HTTP/3 "
           "معلّقة لأنها تتطلّب بناءً يدعم QUIC وفتح المنفذ 443 لـUDP.",
           "In the HTTPS server block. The http2 on form is for nginx 1.25.1 and later; the "
           "HTTP/3 lines are commented out because they need a build with QUIC support and UDP "
           "port 443 open."),
      both(R"SNIP(server {
    # HTTP/2 (nginx 1.25.1 فأحدث؛ في الإصدارات الأقدم: listen 443 ssl http2;)
    listen 443 ssl;
    listen [::]:443 ssl;
    http2 on;

    # HTTP/3 حيث بُني nginx بدعم QUIC (الوحدة http_v3_module):
    # listen 443 quic reuseport;
    # listen [::]:443 quic reuseport;
    # add_header Alt-Svc 'h3=":443"; ma=86400' always;

    server_name example.com;
    ssl_certificate     /etc/letsencrypt/live/example.com/fullchain.pem;
    ssl_certificate_key /etc/letsencrypt/live/example.com/privkey.pem;
})SNIP",
           R"SNIP(server {
    # HTTP/2 (nginx 1.25.1 and later; on older builds: listen 443 ssl http2;)
    listen 443 ssl;
    listen [::]:443 ssl;
    http2 on;

    # HTTP/3 where nginx is built with QUIC support (the http_v3_module):
    # listen 443 quic reuseport;
    # listen [::]:443 quic reuseport;
    # add_header Alt-Svc 'h3=":443"; ma=86400' always;

    server_name example.com;
    ssl_certificate     /etc/letsencrypt/live/example.com/fullchain.pem;
    ssl_certificate_key /etc/letsencrypt/live/example.com/privkey.pem;
})SNIP"));

  // Follows the RFC 9116 field set, where Expires is required. The appliesTo text asks to keep
  // Expires less than a year ahead and to renew it before it passes. Canonical repeats the file's
  // own address, so a copy served from somewhere else can be recognised as such.
  add("infra-security-txt-missing", "txt",
      both("يُقدَّم في /.well-known/security.txt عبر HTTPS. جدّد Expires قبل حلوله، وأبقه على أقل "
           "من سنة إلى الأمام.",
           "Served at /.well-known/security.txt over HTTPS. Renew Expires before it passes, and "
           "keep it less than a year ahead."),
      both(R"SNIP(# يُقدَّم في https://www.example.com/.well-known/security.txt (RFC 9116)
Contact: mailto:security@example.com
Expires: 2027-06-30T23:59:59Z
Preferred-Languages: ar, en
Canonical: https://www.example.com/.well-known/security.txt
Policy: https://www.example.com/security-policy)SNIP",
           R"SNIP(# Served at https://www.example.com/.well-known/security.txt (RFC 9116)
Contact: mailto:security@example.com
Expires: 2027-06-30T23:59:59Z
Preferred-Languages: ar, en
Canonical: https://www.example.com/.well-known/security.txt
Policy: https://www.example.com/security-policy)SNIP"));

  // ---- compliance -----------------------------------------------------------------------

  add("cmp-privacy-policy-missing", "html",
      both("في تذييل كل صفحة. الرابط وحده لا يكفي: يجب أن تصف الصفحة ما تجمعه فعلاً، وصياغتها "
           "شأن مستشار قانوني يعرف بلدك.",
           "In the footer of every page. The link alone is not enough: the page must describe "
           "what you really collect, and its wording is for counsel who knows your "
           "jurisdiction."),
      both(R"SNIP(<footer>
  <nav aria-label="روابط قانونية">
    <a href="/privacy">سياسة الخصوصية</a>
  </nav>
</footer>)SNIP",
           R"SNIP(<footer>
  <nav aria-label="Legal links">
    <a href="/privacy">Privacy policy</a>
  </nav>
</footer>)SNIP"));

  // A single anchor meant to sit beside the privacy link from cmp-privacy-policy-missing in the
  // same footer, not a whole footer of its own.
  add("cmp-terms-missing", "html",
      both("بجانب رابط الخصوصية في التذييل، لكل موقع يبيع أو يقدّم خدمة أو يفتح حسابات.",
           "Beside the privacy link in the footer, for any site that sells, provides a service "
           "or opens accounts."),
      both(R"SNIP(<!-- بجانب رابط الخصوصية في التذييل -->
<a href="/terms">الشروط والأحكام</a>)SNIP",
           R"SNIP(<!-- Beside the privacy link in the footer -->
<a href="/terms">Terms and conditions</a>)SNIP"));

  // The address element holds the contact details. The tel: href has no spaces, so a phone can
  // dial it as written, while the visible text keeps the readable grouping. Only the street line
  // is translated; the mailto: and tel: links are the same in both variants.
  add("cmp-contact-missing", "html",
      both("في تذييل كل صفحة. عنصر address لبيانات التواصل الخاصة بالموقع أو صاحبه، وروابط mailto: "
           "وtel: ليتمكّن الهاتف من الاتصال مباشرة.",
           "In the footer of every page. An address element for the contact details of the site "
           "or its owner, with mailto: and tel: links so a phone can dial directly."),
      both(R"SNIP(<footer>
  <address>
    متجر المثال، 12 شارع النموذج، المدينة<br>
    <a href="mailto:hello@example.com">hello@example.com</a> ·
    <a href="tel:+12025550147">+1 202 555 0147</a>
  </address>
</footer>)SNIP",
           R"SNIP(<footer>
  <address>
    Example Store, 12 Sample Street, Springfield<br>
    <a href="mailto:hello@example.com">hello@example.com</a> ·
    <a href="tel:+12025550147">+1 202 555 0147</a>
  </address>
</footer>)SNIP"));

  // The reject button comes first and is a button like accept, so rejecting takes the same single
  // press as accepting. role="dialog" with aria-labelledby and aria-describedby gives the box a
  // name and description for screen readers. The data-consent values only mark each choice, and
  // whatever reads them must also hold back non-essential cookies until accept is chosen.
  add("cmp-cookie-consent-missing", "html",
      both(
          "حين يضع الموقع كعكات غير ضرورية (تحليلات أو إعلانات). لا تُكتب تلك الكعكات قبل الموافقة، "
          "والرفض بسهولة القبول نفسها.",
          "When the site sets non-essential cookies (analytics, advertising). Those cookies are "
          "not written before consent, and rejecting is exactly as easy as accepting."),
      both(
          R"SNIP(<!-- لا تُكتب الكعكات غير الضرورية إلا بعد «قبول»؛ و«رفض» بسهولة «قبول» نفسها، لا مجرد إغلاق -->
<div role="dialog" aria-labelledby="consent-title" aria-describedby="consent-text">
  <h2 id="consent-title">ملفات الارتباط في هذا الموقع</h2>
  <p id="consent-text">نستعمل كعكات ضرورية لتشغيل الموقع، وبموافقتك نستعمل كعكات تحليلات لتحسينه. <a href="/privacy#cookies">التفاصيل</a></p>
  <button type="button" data-consent="reject">رفض غير الضروري</button>
  <button type="button" data-consent="accept">قبول الكل</button>
  <button type="button" data-consent="settings">اختيار</button>
</div>)SNIP",
          R"SNIP(<!-- Non-essential cookies are written only after "Accept"; "Reject" is as easy as "Accept", not a mere close -->
<div role="dialog" aria-labelledby="consent-title" aria-describedby="consent-text">
  <h2 id="consent-title">Cookies on this site</h2>
  <p id="consent-text">We use essential cookies to run the site and, with your consent, analytics cookies to improve it. <a href="/privacy#cookies">Details</a></p>
  <button type="button" data-consent="reject">Reject non-essential</button>
  <button type="button" data-consent="accept">Accept all</button>
  <button type="button" data-consent="settings">Choose</button>
</div>)SNIP"));

  // ---- accessibility --------------------------------------------------------------------

  add("html-lang-missing", "html",
      both("على الوسم الجذري لكل صفحة. لغة الصفحة الغالبة على <html>، وكل مقطع بلغة أخرى يحمل lang "
           "وdir خاصّين به.",
           "On the root element of every page. The page's dominant language goes on <html>, and "
           "each passage in another language carries its own lang and dir."),
      both(R"SNIP(<!DOCTYPE html>
<!-- لغة الصفحة الغالبة واتجاهها على العنصر الجذري -->
<html lang="ar" dir="rtl">
<head>
  <meta charset="utf-8">
  <title>متجر المثال</title>
</head>
<body>
  <!-- المقطع المكتوب بلغة أخرى يحمل lang (وdir) خاصّين به -->
  <p>نرحّب بزوّارنا بعبارة <span lang="en" dir="ltr">Welcome to Example Store</span> على واجهة المتجر.</p>
</body>
</html>)SNIP",
           R"SNIP(<!DOCTYPE html>
<!-- The page's dominant language and its direction on the root element -->
<html lang="ar" dir="rtl">
<head>
  <meta charset="utf-8">
  <title>متجر المثال</title>
</head>
<body>
  <!-- A passage in another language carries its own lang (and dir) -->
  <p>نرحّب بزوّارنا بعبارة <span lang="en" dir="ltr">Welcome to Example Store</span> على واجهة المتجر.</p>
</body>
</html>)SNIP"));

  // The link sits off screen at top: -3rem and moves to top: 1rem when focused, so keyboard users
  // see it on their first Tab. tabindex="-1" on main lets the fragment jump move focus into it
  // without adding main to the Tab order. inset-inline-start puts the link on the right in a
  // right-to-left page and on the left otherwise.
  add("a11y-skip-link-missing", "html",
      both("أول عنصر يُبلغ بالتركيز في <body>، ويشير إلى معرّف موجود فعلاً. يبقى مخفياً حتى يبلغه "
           "التركيز بلوحة المفاتيح.",
           "The first focusable element in <body>, pointing at an id that really exists. It stays "
           "hidden until the keyboard focus reaches it."),
      both(R"SNIP(<body>
  <!-- أول عنصر يُبلغ بالتركيز في الصفحة -->
  <a class="skip-link" href="#main-content">تخطَّ إلى المحتوى الرئيسي</a>
  <header>…</header>
  <nav aria-label="القائمة الرئيسية">…</nav>
  <main id="main-content" tabindex="-1">
    …
  </main>
  <style>
    /* مخفي خارج الشاشة، ويظهر حين يبلغه التركيز */
    .skip-link { position: absolute; inset-inline-start: 1rem; top: -3rem; padding: 0.5rem 1rem; background: #1f2937; color: #ffffff; z-index: 1000; }
    .skip-link:focus { top: 1rem; }
  </style>
</body>)SNIP",
           R"SNIP(<body>
  <!-- The first focusable element on the page -->
  <a class="skip-link" href="#main-content">Skip to main content</a>
  <header>…</header>
  <nav aria-label="Main menu">…</nav>
  <main id="main-content" tabindex="-1">
    …
  </main>
  <style>
    /* Off screen, shown when the focus reaches it */
    .skip-link { position: absolute; inset-inline-start: 1rem; top: -3rem; padding: 0.5rem 1rem; background: #1f2937; color: #ffffff; z-index: 1000; }
    .skip-link:focus { top: 1rem; }
  </style>
</body>)SNIP"));

  // header, nav, main and footer carry implicit landmark roles, so no role attribute is added. The
  // two nav elements get different aria-label values, so a screen reader's list of landmarks can
  // tell the main menu from the footer links.
  add("a11y-landmarks-missing", "html",
      both("في قالب الصفحة. الوسوم الدلالية تحمل أدوارها، فلا حاجة إلى role مكرّر؛ وتُميَّز عناصر nav "
           "المتعدّدة بـaria-label.",
           "In the page template. Semantic tags carry their roles, so no redundant role is "
           "needed; several nav elements are told apart with aria-label."),
      both(R"SNIP(<body>
  <header>
    <a href="/">متجر المثال</a>
  </header>
  <nav aria-label="القائمة الرئيسية">…</nav>
  <main>
    <h1>…</h1>
  </main>
  <nav aria-label="روابط التذييل">…</nav>
  <footer>…</footer>
</body>
<!-- بلا role="banner" أو "main" على هذه الوسوم: فالعناصر تحمل أدوارها أصلاً.
     وتُميَّز عناصر nav المتعدّدة بـaria-label. -->)SNIP",
           R"SNIP(<body>
  <header>
    <a href="/">Example Store</a>
  </header>
  <nav aria-label="Main menu">…</nav>
  <main>
    <h1>…</h1>
  </main>
  <nav aria-label="Footer links">…</nav>
  <footer>…</footer>
</body>
<!-- No role="banner" or "main" on these tags: the elements already carry their roles.
     Several nav elements are told apart with aria-label. -->)SNIP"));

  // The indentation mirrors the outline: each h3 sits under an h2, and the closing comment shows
  // the forbidden jump from h2 straight to h4. Sizes are left to CSS, so a heading that should
  // look smaller never needs a deeper level.
  add("heading-order-skip", "html",
      both("حيث يقفز التسلسل مستوى أو أكثر. اختر المستوى بحسب موقع القسم في البنية، والحجم في CSS.",
           "Wherever the sequence skips one level or more. Choose the level by the section's "
           "place in the structure, and the size in CSS."),
      both(
          R"SNIP(<!-- كل مستوى يلي الذي فوقه؛ والحجم شأن CSS لا مستوى العنوان -->
<h1>حقائب جلدية مصنوعة يدوياً</h1>
  <h2>حقائب الكتف</h2>
    <h3>الحقيبة الكلاسيكية الكبيرة</h3>
    <h3>حقيبة المدينة</h3>
  <h2>المحافظ</h2>
<!-- خطأ: <h2> يليه <h4> مباشرة -->)SNIP",
          R"SNIP(<!-- Each level follows the one above it; size belongs in CSS, not in the heading level -->
<h1>Handmade leather bags</h1>
  <h2>Shoulder bags</h2>
    <h3>The classic tote</h3>
    <h3>The city satchel</h3>
  <h2>Wallets</h2>
<!-- Wrong: an <h2> followed directly by an <h4> -->)SNIP"));

  // The two images cover both cases. A content image gets alt text stating what it conveys in
  // context. A decorative divider gets alt="", present but empty, which screen readers skip. The
  // rule reports an alt attribute that is absent, so an empty alt is not the same as none.
  add("img-alt-missing", "html",
      both("لكل <img> بلا خاصية alt. صف ما تنقله الصورة في سياقها لا مظهرها وحده؛ والصورة الزخرفية "
           "تأخذ alt فارغاً لا غائباً.",
           "For every <img> without an alt attribute. Describe what the image conveys in its "
           "context, not just how it looks; a decorative image gets an empty alt, not a missing "
           "one."),
      both(R"SNIP(<!-- صورة محتوى: يقول alt ما تنقله الصورة -->
<img src="/images/tote-brown.webp" width="800" height="600" alt="حقيبة جلدية بنية بمقبضين">

<!-- صورة زخرفية: alt فارغ، فتتخطّاها قارئات الشاشة -->
<img src="/images/divider.svg" width="600" height="20" alt="">)SNIP",
           R"SNIP(<!-- A content image: alt says what the image conveys -->
<img src="/images/tote-brown.webp" width="800" height="600" alt="Brown leather tote bag with two handles">

<!-- A decorative image: an empty alt, so screen readers skip it -->
<img src="/images/divider.svg" width="600" height="20" alt="">)SNIP"));

  // Shows three labelling methods in order of preference: label for matching the input's id, a
  // label wrapping the field, and aria-label on a search box with no room for visible text. It
  // ends with a field that has a real label and a placeholder showing only an example format. The
  // autocomplete tokens email and tel let browsers fill those fields.
  add("form-input-unlabeled", "html",
      both("لكل حقل يحتاج تسمية. يُفضَّل label ظاهر؛ وaria-label حين لا يتّسع المكان لنصّ ظاهر. "
           "النص النائب مثال لا تسمية.",
           "For every field that needs a label. A visible label is best; aria-label when there "
           "is no room for visible text. A placeholder is an example, not a label."),
      both(R"SNIP(<!-- 1) label for مع id -->
<label for="email">البريد الإلكتروني</label>
<input type="email" id="email" name="email" autocomplete="email">

<!-- 2) label يغلّف الحقل -->
<label>
  رقم الهاتف
  <input type="tel" name="phone" autocomplete="tel">
</label>

<!-- 3) aria-label حين لا يتّسع المكان لنص ظاهر (حقل بحث بجانب زرّه) -->
<input type="search" name="q" aria-label="ابحث في المتجر">
<button type="submit">بحث</button>

<!-- النص النائب مثال، لا تسمية أبداً -->
<label for="postcode">الرمز البريدي</label>
<input type="text" id="postcode" name="postcode" placeholder="مثلاً 12345">)SNIP",
           R"SNIP(<!-- 1) label for with id -->
<label for="email">Email address</label>
<input type="email" id="email" name="email" autocomplete="email">

<!-- 2) A label wrapping the field -->
<label>
  Phone number
  <input type="tel" name="phone" autocomplete="tel">
</label>

<!-- 3) aria-label when there is no room for visible text (a search field beside its button) -->
<input type="search" name="q" aria-label="Search the store">
<button type="submit">Search</button>

<!-- A placeholder is an example, never the label -->
<label for="postcode">Postal code</label>
<input type="text" id="postcode" name="postcode" placeholder="e.g. 12345">)SNIP"));

  // Worked ratio: 560×315 is 16:9, since 560 ÷ 16 = 35 and 35 × 9 = 315. The title names both the
  // content and its length, so it says more than "video". loading="lazy" defers the embed in the
  // same way as the off-screen images in spd-no-lazy-loading.
  add("a11y-iframe-no-title", "html",
      both("لكل <iframe> (فيديو أو خريطة أو أداة مضمَّنة). العنوان يقول ما في الإطار، لا «إطار» أو "
           "«فيديو» وحدها.",
           "For every <iframe> (a video, a map, an embedded widget). The title says what is in "
           "the frame, not just \"frame\" or \"video\"."),
      both(
          R"SNIP(<!-- عنوان يقول ما في الإطار، وتحميل كسول إن كان أسفل الصفحة -->
<iframe src="https://video.example.com/embed/abc123"
        title="فيديو: كيف تعتني بحقيبتك الجلدية (3 دقائق)"
        width="560" height="315" loading="lazy" allowfullscreen></iframe>)SNIP",
          R"SNIP(<!-- A title saying what is in the frame, and lazy loading when it sits further down -->
<iframe src="https://video.example.com/embed/abc123"
        title="Video: how to care for your leather bag (3 minutes)"
        width="560" height="315" loading="lazy" allowfullscreen></iframe>)SNIP"));

  // The div version needs all three additions at once. Without role="button" it is announced as
  // plain text, and without tabindex="0" it cannot take focus. Without the keydown handler,
  // keyboard users cannot press it. preventDefault on Space stops the page from scrolling when the
  // key activates the control. The real button gets all of this built in.
  add("a11y-clickable-without-role", "html",
      both("لكل عنصر يحمل onclick وليس زراً ولا رابطاً. الزر الحقيقي هو العلاج؛ والبديل بـdiv يحتاج "
           "الأمور الثلاثة معاً.",
           "For every element carrying onclick that is neither a button nor a link. A real "
           "button is the cure; the div alternative needs all three additions together."),
      both(R"SNIP(<!-- العلاج: زر حقيقي (الدور والتركيز ومفتاحا Enter والمسافة مدمجة فيه) -->
<button type="button" class="card-toggle">عرض التفاصيل</button>

<!-- حين لا مفرّ من div فقط: الدور وtabindex ومعالج لوحة المفاتيح -->
<div role="button" tabindex="0" class="card-toggle"
     onclick="toggleDetails(this)"
     onkeydown="if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); toggleDetails(this); }">
  عرض التفاصيل
</div>)SNIP",
           R"SNIP(<!-- The cure: a real button (role, focus, Enter and Space come built in) -->
<button type="button" class="card-toggle">Show details</button>

<!-- Only when a div cannot be avoided: the role, tabindex and a key handler -->
<div role="button" tabindex="0" class="card-toggle"
     onclick="toggleDetails(this)"
     onkeydown="if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); toggleDetails(this); }">
  Show details
</div>)SNIP"));

  // Shows three ways a button gets an accessible name: its own text, aria-label on an icon-only
  // button, or aria-labelledby pointing at other text. The svg icons carry aria-hidden and
  // focusable="false", so they add nothing to the name and take no Tab stop. The hidden span still
  // supplies the name, because aria-labelledby reads hidden elements.
  add("a11y-button-no-name", "html",
      both("لكل زر بلا نص مقروء (أزرار الأيقونات خاصة). الاسم يصف الفعل، ولا تكتب "
           "aria-label=\"button\" أبداً.",
           "For every button without readable text (icon buttons above all). The name describes "
           "the action; never write aria-label=\"button\"."),
      both(R"SNIP(<!-- زر نصّي: نصّه اسمه -->
<button type="submit">إرسال الرسالة</button>

<!-- زر أيقونة: aria-label يصف الفعل، والأيقونة مخفية عن قارئ الشاشة -->
<button type="button" aria-label="إغلاق النافذة">
  <svg aria-hidden="true" focusable="false" width="16" height="16"><use href="#icon-close"></use></svg>
</button>

<!-- أو اسم مأخوذ من نص آخر عبر aria-labelledby -->
<span id="cart-label" hidden>فتح سلة المشتريات</span>
<button type="button" aria-labelledby="cart-label">
  <svg aria-hidden="true" focusable="false" width="16" height="16"><use href="#icon-cart"></use></svg>
</button>)SNIP",
           R"SNIP(<!-- A text button: its text is its name -->
<button type="submit">Send message</button>

<!-- An icon button: aria-label describes the action, the icon is hidden from screen readers -->
<button type="button" aria-label="Close the dialog">
  <svg aria-hidden="true" focusable="false" width="16" height="16"><use href="#icon-close"></use></svg>
</button>

<!-- Or a name taken from other text through aria-labelledby -->
<span id="cart-label" hidden>Open the shopping cart</span>
<button type="button" aria-labelledby="cart-label">
  <svg aria-hidden="true" focusable="false" width="16" height="16"><use href="#icon-cart"></use></svg>
</button>)SNIP"));

  // caption names the table. th with scope="col" heads each column, and th with scope="row" heads
  // the region row, so a screen reader can announce the matching row and column headings with each
  // cell.
  add("a11y-table-no-header", "html",
      both("لجداول البيانات. وجداول التخطيط يُستبدل بها CSS؛ فإن بقي أحدها فأضف إليه "
           "role=\"presentation\".",
           "For data tables. Layout tables are replaced by CSS; where one must stay, mark it "
           "role=\"presentation\"."),
      both(R"SNIP(<table>
  <caption>مدد التوصيل حسب المنطقة</caption>
  <thead>
    <tr>
      <th scope="col">المنطقة</th>
      <th scope="col">عادي</th>
      <th scope="col">سريع</th>
    </tr>
  </thead>
  <tbody>
    <tr>
      <th scope="row">الشمال</th>
      <td>3–5 أيام</td>
      <td>يوم واحد</td>
    </tr>
  </tbody>
</table>)SNIP",
           R"SNIP(<table>
  <caption>Delivery times by region</caption>
  <thead>
    <tr>
      <th scope="col">Region</th>
      <th scope="col">Standard</th>
      <th scope="col">Express</th>
    </tr>
  </thead>
  <tbody>
    <tr>
      <th scope="row">North</th>
      <td>3–5 days</td>
      <td>1 day</td>
    </tr>
  </tbody>
</table>)SNIP"));

  // A before-and-after on the same href. "Click here" says nothing about the target when a screen
  // reader lists links on their own, while "Read the leather care guide" does.
  add("link-text-nondescriptive", "html",
      both("لكل رابط نصّه عبارة عامة («اضغط هنا»، «المزيد»). يجب أن يُفهم الرابط من نصّه وحده، فقارئ "
           "الشاشة قد يسرد الروابط منفصلة عن سياقها.",
           "For every link whose text is a generic phrase (\"click here\", \"more\"). The link "
           "must make sense from its text alone: a screen reader may list links apart from their "
           "context."),
      both(R"SNIP(<!-- خطأ: النص لا يعني شيئاً خارج سياقه -->
<a href="/guides/leather-care">اضغط هنا</a>

<!-- صواب: النص يقول إلى أين يقود الرابط -->
<a href="/guides/leather-care">اقرأ دليل العناية بالجلد</a>)SNIP",
           R"SNIP(<!-- Wrong: the text means nothing out of context -->
<a href="/guides/leather-care">Click here</a>

<!-- Right: the text says where the link leads -->
<a href="/guides/leather-care">Read the leather care guide</a>)SNIP"));

  // Ratios use (L1 + 0.05) ÷ (L2 + 0.05), with white's relative luminance at 1. Worked checks:
  // #dc2626 at 4.83 clears the 4.5 normal-text threshold by 0.33, while #9ca3af at 2.54 fails even
  // the 3:1 large-text threshold, hence its warning. The hero overlay lays 55% black over any
  // photo, so the white text keeps its contrast whatever the image.
  add("a11y-contrast-manual", "css",
      both("في متغيّرات الألوان للموقع. النسب محسوبة بمعادلة W3C مقابل الأبيض؛ فإن كانت خلفيتك غير "
           "بيضاء فأعد حسابها بمدقّق تباين.",
           "In the site's colour variables. The ratios are computed with the W3C formula "
           "against white; if your background is not white, recompute them with a contrast "
           "checker."),
      both(
          R"SNIP(/* ألوان النص ونسبة تباين كل منها مع الأبيض (#ffffff) بمعادلة W3C.
   WCAG 1.4.3: 4.5:1 على الأقل للنص العادي، و3:1 للنص الكبير. */
:root {
  --text-main: #1f2937;    /* 14.68:1 — نص المتن */
  --text-danger: #dc2626;  /* 4.83:1 — رسائل الخطأ */
  --text-link: #2563eb;    /* 5.17:1 — الروابط */
  --text-muted: #9ca3af;   /* 2.54:1 — راسب: لا يصلح للنص */
}
body {
  color: var(--text-main);
  background: #ffffff;
}
a {
  color: var(--text-link);
}
.error {
  color: var(--text-danger);
}

/* نص فوق صورة: طبقة داكنة تحته تحفظ التباين أياً كانت الصورة */
.hero {
  position: relative;
  background: url("/images/hero.webp") center / cover;
}
.hero::before {
  content: "";
  position: absolute;
  inset: 0;
  background: rgb(0 0 0 / 0.55);
}
.hero > * {
  position: relative;
  color: #ffffff;
})SNIP",
          R"SNIP(/* Text colours and the contrast ratio of each against white (#ffffff), W3C formula.
   WCAG 1.4.3: at least 4.5:1 for normal text, 3:1 for large text. */
:root {
  --text-main: #1f2937;    /* 14.68:1 — body text */
  --text-danger: #dc2626;  /* 4.83:1 — error messages */
  --text-link: #2563eb;    /* 5.17:1 — links */
  --text-muted: #9ca3af;   /* 2.54:1 — fails: not for text */
}
body {
  color: var(--text-main);
  background: #ffffff;
}
a {
  color: var(--text-link);
}
.error {
  color: var(--text-danger);
}

/* Text over a photo: a dark layer beneath keeps the contrast whatever the image */
.hero {
  position: relative;
  background: url("/images/hero.webp") center / cover;
}
.hero::before {
  content: "";
  position: absolute;
  inset: 0;
  background: rgb(0 0 0 / 0.55);
}
.hero > * {
  position: relative;
  color: #ffffff;
})SNIP"));

  // Applies the 3:1 non-text threshold. The field border #6b7280 at 4.83:1, the button border at
  // 14.68:1 and the focus outline at 5.17:1 all clear it, while #d1d5db at 1.47:1 falls below half
  // of it. Every ratio assumes a white neighbour, so on a grey panel each must be recomputed
  // against that grey.
  add("a11y-non-text-contrast-manual", "css",
      both("لحدود الحقول والأزرار ومؤشر التركيز. النسب محسوبة مقابل الأبيض؛ فالمعتبر هو اللون "
           "المجاور فعلاً للعنصر.",
           "For field borders, button borders and the focus indicator. The ratios are computed "
           "against white; what counts is the colour actually next to the element."),
      both(
          R"SNIP(/* WCAG 1.4.11: 3:1 مقابل اللون المجاور للحدود والأيقونات ومؤشرات التركيز */
input,
select,
textarea {
  border: 1px solid #6b7280; /* 4.83:1 مع الأبيض */
}
button {
  border: 2px solid #1f2937; /* 14.68:1 مع الأبيض */
}
:focus-visible {
  outline: 3px solid #2563eb; /* 5.17:1 مع الأبيض */
  outline-offset: 2px;
}
/* باهت أكثر من اللازم: #d1d5db يعطي 1.47:1 — لا يراه كثيرون */)SNIP",
          R"SNIP(/* WCAG 1.4.11: 3:1 against the adjacent colour for borders, icons and focus indicators */
input,
select,
textarea {
  border: 1px solid #6b7280; /* 4.83:1 on white */
}
button {
  border: 2px solid #1f2937; /* 14.68:1 on white */
}
:focus-visible {
  outline: 3px solid #2563eb; /* 5.17:1 on white */
  outline-offset: 2px;
}
/* Too faint: #d1d5db gives 1.47:1 — many users cannot see it */)SNIP"));

  // With the default content-box sizing, min-width and min-height apply to the content area and
  // the 4px padding adds 8px on each axis. Even a target with tiny content is therefore at least
  // 32×32 px, above the 24px WCAG 2.5.8 floor. The 8px gap keeps neighbouring toolbar targets
  // apart so one press cannot land on two.
  add("a11y-target-size-manual", "css",
      both("لأزرار الأيقونات والروابط الصغيرة في القوائم وأشرطة الأدوات. كبّر مساحة النقر بالحشو لا "
           "الرسم نفسه.",
           "For icon buttons and small links in menus and toolbars. Enlarge the hit area with "
           "padding, not the drawing itself."),
      both(
          R"SNIP(/* WCAG 2.5.8: كل هدف 24×24 بكسل CSS على الأقل مساحةً للنقر (الحشو يُحتسب)؛
   و44px أريح على شاشات اللمس. */
.icon-button {
  min-width: 24px;
  min-height: 24px;
  padding: 4px;
  display: inline-flex;
  align-items: center;
  justify-content: center;
}

/* الأيقونات الصغيرة داخل السطر: وسّع مساحة النقر لا الرسم */
.toolbar a {
  display: inline-block;
  min-width: 24px;
  min-height: 24px;
  padding: 4px;
}

/* تباعد بين الأهداف المتجاورة في القوائم وأشرطة الأدوات */
.toolbar {
  display: flex;
  gap: 8px;
})SNIP",
          R"SNIP(/* WCAG 2.5.8: every target at least 24×24 CSS pixels as a hit area (padding counts);
   44px is more comfortable on touch screens. */
.icon-button {
  min-width: 24px;
  min-height: 24px;
  padding: 4px;
  display: inline-flex;
  align-items: center;
  justify-content: center;
}

/* Small inline icons: enlarge the hit area, not the drawing */
.toolbar a {
  display: inline-block;
  min-width: 24px;
  min-height: 24px;
  padding: 4px;
}

/* Spacing between adjacent targets in menus and toolbars */
.toolbar {
  display: flex;
  gap: 8px;
})SNIP"));

  // Worked values at a 16px font: line-height 1.5 gives 24px lines, letter-spacing 0.12em adds
  // 1.92px per letter, word-spacing 0.16em adds 2.56px per space, and a 2em paragraph margin is
  // 32px. These rules apply only inside .text-spacing-test, so they affect nothing outside a test.
  // The .card change from a fixed height to min-height is the part meant to stay.
  add("a11y-text-spacing-manual", "css",
      both("لاختبار الصفحة بالقيم الأربع ولإصلاح ما ينقطع. قاعدة الاختبار للفحص وحده لا للنشر؛ "
           "والإصلاح الدائم min-height بدل الارتفاع الثابت.",
           "For testing the page at the four values and fixing what gets cut. The test rule is "
           "for checking only, not for production; the lasting fix is min-height instead of a "
           "fixed height."),
      both(R"SNIP(/* القيم الأربع المنشورة (مضاعفات حجم الخط)، WCAG 1.4.12.
   طبّقها بإضافة لفرض الأنماط وتحقّق من أن شيئاً لا ينقطع ولا يتراكب: */
.text-spacing-test * {
  line-height: 1.5 !important;
  letter-spacing: 0.12em !important;
  word-spacing: 0.16em !important;
}
.text-spacing-test p {
  margin-bottom: 2em !important;
}

/* الحاويات التي تحمل نصاً: min-height لا ارتفاع ثابت */
.card {
  min-height: 12rem; /* بدل height: 12rem */
})SNIP",
           R"SNIP(/* The four published values (multiples of the font size), WCAG 1.4.12.
   Apply them with a style-override extension and check that nothing is cut or overlaps: */
.text-spacing-test * {
  line-height: 1.5 !important;
  letter-spacing: 0.12em !important;
  word-spacing: 0.16em !important;
}
.text-spacing-test p {
  margin-bottom: 2em !important;
}

/* Containers holding text: min-height, never a fixed height */
.card {
  min-height: 12rem; /* instead of height: 12rem */
})SNIP"));

  // :focus-visible draws a 3px outline 2px from the element when the browser treats the focus as
  // keyboard-driven. :focus:not(:focus-visible) removes the ring only for focus that does not
  // match, such as a mouse click. Keyboard focus therefore keeps a visible indicator, unlike the
  // blanket *:focus rule shown as wrong.
  add("a11y-focus-visible-manual", "css",
      both("في ورقة الأنماط العامة. ابحث عن outline: none وoutline: 0 واحذفهما أو عوّضهما بمؤشر "
           "ظاهر.",
           "In the global stylesheet. Search for outline: none and outline: 0 and remove them or "
           "replace them with a visible indicator."),
      both(R"SNIP(/* لا تحذف المؤشر دون بديل:
   خطأ ← *:focus { outline: none; } */

/* تركيز لوحة المفاتيح: إطار واضح مع فسحة، يظهر عند استعمال لوحة المفاتيح */
:focus-visible {
  outline: 3px solid #2563eb;
  outline-offset: 2px;
}

/* نقرات الفأرة بلا إطار، وتركيز لوحة المفاتيح يبقى ظاهراً */
:focus:not(:focus-visible) {
  outline: none;
})SNIP",
           R"SNIP(/* Never remove the indicator without a replacement:
   wrong → *:focus { outline: none; } */

/* Keyboard focus: a clear outline with a gap, shown when the keyboard is used */
:focus-visible {
  outline: 3px solid #2563eb;
  outline-offset: 2px;
}

/* Mouse clicks get no ring, keyboard focus stays visible */
:focus:not(:focus-visible) {
  outline: none;
})SNIP"));

  // v holds all 72 entries in section order at this point and leaves by move or copy elision, not
  // by copying each long text.
  return v;
}

// Pairs the entries with an index from rule id to position. The index stores positions rather than
// pointers, so it needs no adjustment however the vector's storage is handed over.
struct Library {
  // Kept in buildLibrary order. fixLibrary hands out a view of this vector directly, so that order
  // is what callers iterate.
  std::vector<FixEntry> entries;
  // Keys view each entry's ruleId, and values are positions in entries. Ordering is byte-wise
  // string comparison, and the transparent std::less<> lets find accept any type comparable with
  // string_view. Lookup takes logarithmic time in the entry count.
  std::map<std::string_view, std::size_t, std::less<>> index;
};

// Builds the library on first call and returns the same object afterwards. C++ makes concurrent
// first calls wait for a single initialization. If buildLibrary or the duplicate check throws, the
// static stays uninitialized and the next call retries the whole build, so a bad entry keeps
// throwing on every call rather than yielding an empty library.
const Library& library() {
  static const Library lib = [] {
    Library l;
    // The entries are complete before any index key is taken. The vector is never changed
    // afterwards, so the string_view keys keep viewing the same data.
    l.entries = buildLibrary();
    for (std::size_t i = 0; i < l.entries.size(); ++i) {
      // emplace returns a pair whose second member is false when the key is already present, and
      // in that case the first entry's position is kept. Worked example: two add calls both named
      // "sec-xcto-missing" make this throw "fix library: entry sec-xcto-missing appears twice" on
      // the first call of library().
      if (!l.index.emplace(l.entries[i].ruleId, i).second) {
        throw std::logic_error("fix library: entry " + std::string(l.entries[i].ruleId) +
                               " appears twice");
      }
    }
    // Returning l moves the vector, which hands over its heap buffer without moving the elements.
    // Index keys that view entry data stay valid in the static.
    return l;
  }();
  // The reference refers to a function-local static, so it stays valid until static destruction at
  // program exit.
  return lib;
}

}  // namespace

// Returns a non-owning view of all entries in build order, without copying. Like library(), its
// first call may throw if an entry is invalid or duplicated.
std::span<const FixEntry> fixLibrary() {
  return library().entries;
}

// Looks up an exact, case-sensitive rule id and returns the entry, or nullptr when no entry has
// that id. For example, findFix("sec-xcto") returns nullptr because only full ids such as
// "sec-xcto-missing" are keys. A returned pointer stays valid until program exit, since the
// entries are never modified.
const FixEntry* findFix(std::string_view ruleId) {
  const Library& lib = library();
  auto it = lib.index.find(ruleId);
  // Converts the stored position back into an address in entries, so the map itself holds no
  // pointers into the vector.
  return it == lib.index.end() ? nullptr : &lib.entries[it->second];
}

}  // namespace qaymora::rules
