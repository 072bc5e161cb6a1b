// The speed rule set: what can be known about page speed without a browser — the estimated time
// to first byte, the document's weight, and the markup causes of slow rendering.
#include <cmath>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/page_facts.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::rules {

namespace {

using engine::evidenceItem;
using engine::Finding;
using engine::measuredMetric;
using engine::RuleOutcome;
using engine::Status;

// Each rule id is used for every status its rule can produce. Ready, unavailable, pass and issue
// findings all carry the same id.
constexpr std::string_view kTtfb = "spd-ttfb-slow";
constexpr std::string_view kHeavy = "spd-page-heavy";
constexpr std::string_view kLegacy = "spd-images-legacy-format";
constexpr std::string_view kDimensions = "spd-images-no-dimensions";
constexpr std::string_view kLazy = "spd-no-lazy-loading";
constexpr std::string_view kBlockingCss = "spd-render-blocking-css";
constexpr std::string_view kBlockingJs = "spd-render-blocking-js";

// RuleTexts for the seven rules. texts() fills this struct by position, so the order of its
// rule(...) calls must match the member order here. If the two orders drifted apart, each rule
// would silently carry another rule's wording.
struct Texts {
  RuleTexts ttfb, heavy, legacy, dimensions, lazy, blockingCss, blockingJs;
};

// The policy reason has no field of its own. withPolicyReason folds it into the description, and
// the remaining four texts are moved into RuleTexts in the order title, description,
// recommendation, subject, location.
RuleTexts rule(LocalizedText title, LocalizedText description, LocalizedText reason,
               LocalizedText recommendation, LocalizedText subject, LocalizedText location) {
  return RuleTexts{std::move(title), withPolicyReason(description, reason),
                   std::move(recommendation), std::move(subject), std::move(location)};
}

// A function-local static, so the texts are built once on the first call and that construction is
// thread-safe under C++11. Every later call returns a reference to the same object, which stays
// valid for the rest of the program.
const Texts& texts() {
  static const Texts t{
      rule({"الخادم بطيء في أول بايت", "The server is slow to first byte"},
           {"لا يُرسم شيء قبل وصول أول بايت، فزمن أول بايت سقفٌ لكل رقم سرعة آخر. وإذا بطؤ فالسبب "
            "المعتاد عملُ الخادم (الاستعلامات والتوليد وغياب التخزين المؤقت) لا الشبكة.",
            "Nothing can be painted before the first byte arrives, so the time to first byte "
            "caps every other speed figure. When it is slow, the usual cause is work on the "
            "server (queries, rendering, missing caching), not the network."},
           {"المقياس الوحيد من مقاييس Google الذي يُقاس هنا فعلاً، وهو حصّة الخادم من LCP",
            "the only Google metric genuinely measured here, and the server component of LCP"},
           {"اقرأ المراحل الأربع في صيغة المقياس: بطء انتظار الخادم يشير إلى الاستعلامات والتخزين "
            "المؤقت في الخلفية، وبطء DNS أو المصافحة يشير إلى البنية التحتية (مزوّد DNS وإنهاء TLS "
            "وبُعد الخادم). والمقتطف يعرض التخزين المؤقت للصفحة كاملةً في nginx.",
            "Read the four phases in the metric's formula: a slow server wait points to queries "
            "and backend caching, a slow DNS lookup or handshake to the infrastructure (DNS "
            "provider, TLS termination, distance to the server). The snippet shows full-page "
            "caching in nginx."},
           {"زمن أول بايت", "Time to first byte"},
           {"HTTP · توقيت الاستجابة", "HTTP · response timing"}),
      rule({"مستند HTML ثقيل", "Heavy HTML document"},
           {"هذا وزن مستند HTML وحده — البايتات التي يحتاجها المتصفح قبل أن يقرأ الصفحة. ولا تُجلب "
            "الصور ولا أوراق الأنماط ولا السكربتات، فالوزن الكلي للصفحة غير مقيس.",
            "This is the weight of the HTML document alone — the bytes a browser needs before it "
            "can read the page. Images, stylesheets and scripts are not fetched, so the total "
            "page weight is not measured."},
           {"لا نرى إلا جزءاً من وزن الصفحة، فدرجةٌ أعلى تضخّمه",
            "only part of the page weight is seen, so a higher severity would inflate it"},
           {"ابحث عن الأسباب المعتادة: صور مضمّنة بعناوين `data:`، وCSS أو JavaScript سطري ضخم، "
            "وقوائم طويلة تُرسل كاملةً بدل تقسيمها إلى صفحات أو تحميلها عند الطلب.",
            "Look for the usual causes: images embedded as `data:` addresses, huge inline CSS or "
            "JavaScript, and long lists sent whole instead of paginated or loaded on demand."},
           {"حجم متن المستند", "Document body size"},
           {"HTTP · متن الاستجابة", "HTTP · response body"}),
      rule({"الصور كلها بصيغ قديمة", "Every image uses a legacy format"},
           {"صيغة WebP أصغر من JPEG بنحو 30% بالجودة نفسها، وAVIF أصغر منها. ولا تُدان صفحة تحمل "
            "الصيغتين القديمة والحديثة معاً، لأن `<picture>` بمصادر حديثة واحتياطي JPEG هو "
            "التطبيق الصحيح؛ وإنما تُدان الصفحة التي تخلو من أي صيغة حديثة.",
            "WebP is about 30% smaller than JPEG at the same quality, and AVIF smaller still. A "
            "page carrying both legacy and modern formats is not condemned, because a "
            "`<picture>` with modern sources and a JPEG fallback is the correct implementation; "
            "only a page with no modern format at all is."},
           {"تحسينٌ لا عيب", "an optimisation, not a defect"},
           {"حوّل الصور إلى WebP على الأقل، وإلى AVIF حيث أمكن، وقدّمها داخل `<picture>` مع "
            "احتياطي JPEG للمتصفحات القديمة.",
            "Convert the images to WebP at least, and to AVIF where possible, and serve them "
            "inside `<picture>` with a JPEG fallback for older browsers."},
           {"صيغ الصور", "Image formats"}, locSame("<img> · src / <source> · srcset")),
      rule({"صور بلا أبعاد معلنة", "Images without declared dimensions"},
           {"من دون `width` و`height` لا يحجز المتصفح مكاناً للصورة، فيقفز ما تحتها من محتوى حين "
            "تصل. ولا نقيس إزاحة التخطيط (CLS) نفسها هنا، بل سببها الأول.",
            "Without `width` and `height` the browser reserves no space for an image, so the "
            "content below it jumps when the image arrives. Layout shift (CLS) itself is not "
            "measured here; its primary cause is."},
           {"السبب الأول لإزاحة التخطيط", "the primary cause of layout shift"},
           {"أعطِ كل `<img>` خاصيتَي `width` و`height` بقيمهما الحقيقية (ويبقى لـCSS أن يغيّر "
            "حجمها)، أو احجز المساحة بـ`aspect-ratio` في CSS.",
            "Give every `<img>` its real `width` and `height` attributes (CSS can still resize "
            "it), or reserve the space with `aspect-ratio` in CSS."},
           {"صور بلا أبعاد", "Images without dimensions"}, locSame("<img> · width / height")),
      rule({"لا تحميل كسول للصور", "No lazy loading for images"},
           {"من دون التحميل الكسول تتنافس الصور كلها على عرض النطاق دفعةً واحدة، حتى البعيدة أسفل "
            "الصفحة. ولا يُحكم على صفحة فيها أقل من خمس صور: فالصورة الوحيدة عادةً صورة الواجهة، "
            "وتحميلها كسولاً يؤخّر LCP.",
            "Without lazy loading every image competes for bandwidth at once, even those far "
            "down the page. A page with fewer than five images is not judged: a lone image is "
            "usually the hero, and lazy-loading it would delay LCP."},
           {"تحسينٌ مشروط قد يضرّ علاجُه بصورة LCP",
            "a conditional optimisation whose remedy harms the LCP image"},
           {"أضف `loading=\"lazy\"` إلى الصور الواقعة أسفل الجزء الظاهر فقط، وامنح صورة الواجهة "
            "`fetchpriority=\"high\"` بدلاً منه.",
            "Add `loading=\"lazy\"` only to the images below the fold, and give the hero image "
            "`fetchpriority=\"high\"` instead."},
           {"التحميل الكسول للصور", "Lazy image loading"}, locSame("<img> · loading")),
      rule({"أوراق أنماط كثيرة تحجب الرسم", "Too many render-blocking stylesheets"},
           {"لا يُرسم شيء حتى تصل كل ورقة أنماط حاجبة في `<head>`. والحدّ المعلن ورقتان لا واحدة، "
            "لأن العلاج نفسه يُبقي ورقةً حاجبة واحدة للأنماط الحرجة.",
            "Nothing is painted until every blocking stylesheet in `<head>` has arrived. The "
            "declared floor is two sheets, not one, because the remedy itself keeps one blocking "
            "sheet for the critical styles."},
           {"الآلية مؤكّدة وإن لم يُقَس أثرها (FCP)",
            "the mechanism is certain even though its magnitude (FCP) is not measured"},
           {"أبقِ ورقة أنماط حاجبة واحدة لتنسيق الجزء الظاهر، وأجّل البقية (`media=\"print\" "
            "onload=\"this.media='all'\"` أو `rel=\"preload\"`). ولا تؤجّل CSS كله أبداً، وإلا "
            "ظهرت الصفحة لحظةً بلا تنسيق.",
            "Keep one blocking stylesheet for the above-the-fold styling and defer the rest "
            "(`media=\"print\" onload=\"this.media='all'\"` or `rel=\"preload\"`). Never defer "
            "all CSS, or the page flashes unstyled."},
           {"أوراق أنماط تحجب الرسم", "Render-blocking stylesheets"},
           locSame("<head> · <link rel=\"stylesheet\">")),
      rule({"سكربت في `<head>` يحجب التحليل", "A script in `<head>` blocks parsing"},
           {"السكربت في `<head>` بلا `defer` ولا `async` يوقف المحلّل حتى يُجلب ويُنفَّذ، فتبقى "
            "الصفحة فارغة في أثناء ذلك.",
            "A script in `<head>` without `defer` or `async` stops the parser until it has been "
            "fetched and executed, and the page stays blank meanwhile."},
           {"الآلية مؤكّدة، وهو أكثر عيوب الأداء شيوعاً في التدقيقات التجارية",
            "the mechanism is certain, and it is the most common performance defect in "
            "commercial audits"},
           {"أضف `defer` خياراً آمناً افتراضياً. وتحقّق أولاً من السكربتات السطرية التي تعتمد على "
            "متغيّر عام يعرّفه الملف المؤجَّل، ومن `document.write`: فكلاهما ينكسر مع التأجيل.",
            "Add `defer` as the safe default. Check first for inline scripts that depend on a "
            "global the deferred file defines, and for `document.write`: both break under "
            "deferral."},
           {"سكربتات تحجب التحليل", "Render-blocking scripts"}, locSame("<head> · <script>")),
  };
  return t;
}

// Plain decimal digits with no grouping, so the same text fits both languages. For example, 1234
// becomes "1234".
std::string count(std::int64_t n) {
  return std::to_string(n);
}

// Joins the samples with " , " and clips only the joined whole, so one long sample can push later
// ones out. For example, {"a.png", "b.png"} becomes "a.png , b.png" before clipping. Callers test
// that the list is non-empty before calling.
std::string joinSamples(const std::vector<std::string>& samples) {
  std::string out;
  for (const auto& s : samples) {
    if (!out.empty()) out += " , ";
    out += s;
  }
  return clipEvidence(out);
}

// The reason used by the two rules that need the HTTP probe, time to first byte and page weight,
// when ctx.probe.ok is false.
LocalizedText noTimingsReason() {
  return {"لم تصلنا استجابة HTTP، فلا توقيتات ولا متن نقيسه",
          "No HTTP response reached us, so there are no timings and no body to measure"};
}

LocalizedText notParsedReason(const engine::DomFacts& dom) {
  return withDetail({"تعذّر تحليل المستند", "The document could not be parsed"}, dom.parseError);
}

// A figure the analysis should have computed but did not: never read as zero.
LocalizedText missingFigure(const LocalizedText& figure) {
  // The same sentence is appended to the Arabic and the English name of the figure. The caller
  // passes only the name of the missing count.
  return {figure.ar + " لم يُحسب في تحليل المستند، والرقم الغائب لا يُقرأ صفراً",
          figure.en +
              " was not computed by the document analysis, and a missing figure is "
              "never read as zero"};
}

// The unavailable finding of a rule whose reference is fixed, carrying that reference.
Finding unavailableWithReference(std::string_view ruleId, const RuleTexts& t, LocalizedText reason,
                                 std::string reference) {
  // Used by the rules that carry a Core Web Vitals reference. Their unavailable finding then keeps
  // the same standardRef as their pass or issue finding. The single metric sits under kMeasureKey,
  // labelled with the rule's subject and holding the reason.
  RuleOutcome o = startOutcome(ruleId, t, Status::Unavailable);
  o.standardRef = std::move(reference);
  o.metrics.push_back(engine::unavailableMetric(engine::kMeasureKey, t.subject, std::move(reason)));
  return engine::buildFinding(std::move(o));
}

// Composes time to first byte from four measured phases and grades the sum against ctx.limits. Any
// missing phase yields Unavailable rather than a partial sum, because a partial sum would look
// faster than reality.
Finding ttfbSlow(const engine::EvaluationContext& ctx) {
  const RuleTexts& t = texts().ttfb;
  // Computed once so the unavailable lambda and the graded outcome cite the identical reference.
  const std::string reference = engine::cwvStandardRef("ttfb");
  auto unavailable = [&](LocalizedText reason) {
    return unavailableWithReference(kTtfb, t, std::move(reason), reference);
  };
  // The checks run from the broadest failure to the narrowest. First no response at all, then no
  // wait time, then missing diagnostic phases, then a missing handshake.
  if (!ctx.probe.ok) return unavailable(noTimingsReason());
  const records::TimingFacts& timing = ctx.probe.timing;
  if (!timing.ttfbMs) {
    return unavailable({"لم تكتمل مرحلة الطلب، فلا زمن لأول بايت",
                        "The request phase did not complete, so there is no time to first byte"});
  }
  // Both phases are required. Summing with either one absent would undercount the total.
  if (!timing.dnsMs || !timing.connectMs) {
    return unavailable(
        {"لم تكتمل المرحلتان التشخيصيتان (DNS أو الاتصال)، والمجموع الناقص جزءاً يبدو أسرع من "
         "الحقيقة",
         "The diagnostic phases (DNS or connect) did not complete, and a sum missing a part "
         "reads faster than reality"});
  }
  // tls stays 0 only when no handshake was measured and the scheme is exactly "http". Any other
  // scheme, including an empty one, turns the missing handshake into Unavailable.
  std::int64_t tls = 0;
  if (timing.tlsHandshakeMs) {
    tls = *timing.tlsHandshakeMs;
  } else if (ctx.probe.tls.scheme != "http") {
    return unavailable(
        {"الاتصال https لكن مصافحة TLS لم تُقَس، فلا يُجمع زمن أول بايت من ثلاث مراحل من أربع",
         "The connection is https but the TLS handshake was not measured, so TTFB cannot be "
         "summed from three of four phases"});
  }
  // Each optional is dereferenced only after the checks above have confirmed it holds a value.
  const std::int64_t dns = *timing.dnsMs, connect = *timing.connectMs, wait = *timing.ttfbMs;
  // For example, DNS 20 + connect 30 + TLS 40 + wait 410 gives a total of 500 ms.
  const std::int64_t total = dns + connect + tls + wait;
  // The Arabic line opens with U+200F, the right-to-left mark, so it reads right to left even
  // though its first word is the Latin "DNS". Both languages spell out every phase and the sum.
  const LocalizedText formula{
      "\u200FDNS " + count(dns) + " + اتصال " + count(connect) + " + مصافحة TLS " + count(tls) +
          " + طلب حتى أول بايت " + count(wait) + " = " + count(total) +
          " مللي ثانية. المراحل الأربع كلها مقيسة، لكن على اتصالين مختلفين (تشخيصي وفعلي)، "
          "فالمجموع تركيبٌ لا قياسٌ على خطّ زمني واحد. والمرحلة الخامسة في التعريف المنشور، "
          "إقلاع عامل الخدمة (service worker)، لا تُقاس لأن المحرّك ليس متصفحاً.",
      "DNS " + count(dns) + " + connect " + count(connect) + " + TLS handshake " + count(tls) +
          " + request to first byte " + count(wait) + " = " + count(total) +
          " ms. All four phases are measured, but on two different connections (diagnostic and "
          "actual), so the sum is a composition rather than a single-timeline measurement. The "
          "fifth phase of the published definition, service-worker startup, is not measured "
          "because the engine is not a browser."};

  // The total is compared as a double. A total exactly equal to ttfbGoodMs passes, and one
  // millisecond more is an Issue.
  const double good = ctx.limits.ttfbGoodMs, poor = ctx.limits.ttfbPoorMs;
  const bool pass = static_cast<double>(total) <= good;
  RuleOutcome o = startOutcome(kTtfb, t, pass ? Status::Pass : Status::Issue);
  o.standardRef = reference;
  // The total is reported as estimated, because its phases come from two connections. The server
  // wait alone is reported as measured.
  o.metrics.push_back(engine::estimatedMetric(engine::kMeasureKey, static_cast<double>(total),
                                              t.subject, "ms", formula));
  o.metrics.push_back(measuredMetric("serverWait", static_cast<double>(wait),
                                     {"ومنه انتظار الخادم", "Of which server wait"}, "ms"));
  // The band is added only on an Issue. With limits of, say, good 800 and poor 1800: a total of
  // 1200 is "needs improvement", and 2000 is "poor", since only totals above poor reach that band.
  if (!pass) {
    o.evidence.push_back(evidenceItem(
        "observedBand", {"النطاق المرصود", "Observed band"},
        static_cast<double>(total) <= poor ? "يحتاج تحسيناً | needs improvement" : "سيّئ | poor"));
  }
  // The thresholds and the percentile basis are attached whatever the verdict, so a pass also
  // shows what it was judged against.
  o.evidence.push_back(
      evidenceItem("publishedThresholds", {"العتبات المنشورة", "Published thresholds"},
                   "good ≤ " + formatPlainNumber(good) + " ms · poor > " + formatPlainNumber(poor) +
                       " ms · p" + std::to_string(engine::cwvDocument().percentileBasis)));
  return engine::buildFinding(std::move(o));
}

// Grades the size of the received HTML body alone against ctx.limits.htmlMaxKb. Without a response
// or a measured size, the result is Unavailable.
Finding pageHeavy(const engine::EvaluationContext& ctx) {
  const RuleTexts& t = texts().heavy;
  if (!ctx.probe.ok) return unavailableFinding(kHeavy, t, noTimingsReason());
  const auto& bytes = ctx.probe.timing.bodyBytes;
  if (!bytes) {
    return unavailableFinding(
        kHeavy, t, {"لم يُقَس حجم المتن المستلَم", "The received body size was not measured"});
  }
  // Rounded to one decimal kB for display only. For example, 150000 bytes / 1024 = 146.48…, times
  // 10 is 1464.8, which rounds to 1465, and dividing by 10 gives 146.5.
  const double kb = std::round(static_cast<double>(*bytes) / 1024.0 * 10.0) / 10.0;
  // The limit is converted to bytes in 64-bit arithmetic. The verdict compares raw bytes, so
  // rounding kb can never flip it, and a body of exactly htmlMaxKb × 1024 bytes passes.
  const std::int64_t limitBytes = static_cast<std::int64_t>(ctx.limits.htmlMaxKb) * 1024;
  const bool heavy = *bytes > limitBytes;
  RuleOutcome o = startOutcome(kHeavy, t, heavy ? Status::Issue : Status::Pass);
  o.metrics.push_back(measuredMetric(engine::kMeasureKey, kb, t.subject, "kB"));
  // The size is added as evidence only on an Issue. The declared limit below is always attached.
  if (heavy) {
    o.evidence.push_back(evidenceItem("documentSize", {"حجم المستند", "Document size"},
                                      formatPlainNumber(kb) + " kB"));
  }
  o.evidence.push_back(evidenceItem(
      "declaredLimit", {"الحدّ المعلن (سياسة تارنكس)", "Declared limit (tarnix policy)"},
      std::to_string(ctx.limits.htmlMaxKb) + " kB"));
  return engine::buildFinding(std::move(o));
}

// Flags a page only when it has legacy-format images and no modern-format image at all. Mixed
// formats are treated as a correct fallback.
Finding legacyFormat(const engine::DomFacts& dom) {
  const RuleTexts& t = texts().legacy;
  if (!dom.ok) return unavailableFinding(kLegacy, t, notParsedReason(dom));
  const auto& legacy = dom.images.legacyFormatCount;
  const auto& modern = dom.images.modernFormatCount;
  // Both counts are required. A missing one is never read as zero, since that could turn into a
  // false pass or a false issue.
  if (!legacy || !modern) {
    return unavailableFinding(kLegacy, t,
                              missingFigure({"عدد الصور حسب الصيغة", "The image count by format"}));
  }
  // For example, 3 legacy and 0 modern is an Issue, while 3 legacy and 1 modern passes. A page
  // with no images passes too, because its legacy count is 0.
  const bool pass = *legacy == 0 || *modern > 0;
  RuleOutcome o = startOutcome(kLegacy, t, pass ? Status::Pass : Status::Issue);
  o.metrics.push_back(measuredMetric("legacyFormatImages", static_cast<double>(*legacy),
                                     {"صور بصيغ قديمة", "Legacy-format images"}, "count"));
  o.metrics.push_back(measuredMetric("modernFormatImages", static_cast<double>(*modern),
                                     {"صور بصيغ حديثة", "Modern-format images"}, "count"));
  // The three evidence branches mirror the verdict: no legacy image, both formats present (pass),
  // or only legacy (issue).
  if (*legacy == 0) {
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject,
                                      "(لا صورة بصيغة قديمة | no legacy-format image)"));
  } else if (*modern > 0) {
    o.evidence.push_back(
        evidenceItem("bothFormatsPresent", {"الصيغتان حاضرتان", "Both formats present"},
                     count(*modern) + " modern · " + count(*legacy) + " legacy fallback"));
  } else {
    o.evidence.push_back(evidenceItem("noModernFormatAll",
                                      {"لا صيغة حديثة إطلاقاً", "No modern format at all"},
                                      count(*legacy) + " legacy · 0 modern"));
  }
  return engine::buildFinding(std::move(o));
}

// Counts the images lacking width and height. The finding cites the CLS reference whatever its
// status.
Finding noDimensions(const engine::DomFacts& dom) {
  const RuleTexts& t = texts().dimensions;
  const std::string reference = engine::cwvStandardRef("cls");
  auto unavailable = [&](LocalizedText reason) {
    return unavailableWithReference(kDimensions, t, std::move(reason), reference);
  };
  if (!dom.ok) return unavailable(notParsedReason(dom));
  const auto& total = dom.images.total;
  const auto& sized = dom.images.withDimensions;
  if (!total || !sized) {
    return unavailable(missingFigure({"عدد الصور ذات الأبعاد", "The count of sized images"}));
  }
  // A page with no images is Unavailable, not Pass, so a pass always means images were actually
  // examined.
  if (*total == 0) {
    return unavailable(
        {"لا صور في المستند، فالقاعدة لا تنطبق — والحكم بـ«نجاح» يوحي بأننا فحصنا صوراً",
         "The document has no images, so the rule does not apply — ruling \"pass\" would "
         "imply we examined images"});
  }
  // For example, 8 images with 5 sized gives missing = 3, an Issue. Only a missing count of 0
  // passes.
  const std::int64_t missing = *total - *sized;
  RuleOutcome o = startOutcome(kDimensions, t, missing == 0 ? Status::Pass : Status::Issue);
  o.standardRef = reference;
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, static_cast<double>(missing), t.subject, "count"));
  o.metrics.push_back(measuredMetric("totalImages", static_cast<double>(*total),
                                     {"مجموع الصور", "Total images"}, "count"));
  // The evidence is the all-sized message on a pass. Otherwise it is the sample of unsized images
  // when the analysis collected one, or just the missing count.
  if (missing == 0) {
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject,
                                      "كل الصور الـ" + count(*total) + " تحمل أبعاداً | all " +
                                          count(*total) + " images carry dimensions"));
  } else if (!dom.images.withoutDimensionsSamples.empty()) {
    o.evidence.push_back(evidenceItem("sampleImages", {"عيّنة من الصور", "Sample of images"},
                                      joinSamples(dom.images.withoutDimensionsSamples)));
  } else {
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject, count(missing)));
  }
  return engine::buildFinding(std::move(o));
}

// Takes the whole context because the image floor comes from ctx.limits. The rule applies only at
// or above that floor.
Finding noLazyLoading(const engine::EvaluationContext& ctx) {
  const RuleTexts& t = texts().lazy;
  const engine::DomFacts& dom = ctx.dom;
  if (!dom.ok) return unavailableFinding(kLazy, t, notParsedReason(dom));
  const auto& total = dom.images.total;
  if (!total) return unavailableFinding(kLazy, t, missingFigure({"عدد الصور", "The image count"}));
  // The floor is checked before the lazy count is read, so a page below it is Unavailable even
  // when that count is missing. With a floor of 5, 4 images is Unavailable and 5 images is judged.
  const std::int64_t floor = ctx.limits.lazyLoadingMinImages;
  if (*total < floor) {
    return unavailableFinding(
        kLazy, t,
        {"عدد الصور (" + count(*total) + ") دون الحدّ المعلن (" + count(floor) +
             ")، فالقاعدة لا تنطبق — وتحميل صورة الواجهة الوحيدة كسولاً يؤخّر LCP",
         "The image count (" + count(*total) + ") is below the declared floor (" + count(floor) +
             "), so the rule does not apply — giving a lone hero image lazy loading would delay "
             "LCP"});
  }
  // The lazy count is needed only once the floor is met.
  const auto& lazy = dom.images.withLazyLoading;
  if (!lazy) {
    return unavailableFinding(
        kLazy, t, missingFigure({"عدد الصور المحمَّلة كسولاً", "The count of lazy-loaded images"}));
  }
  // A single lazy image is enough to pass, for example 1 of 12. Only zero lazy images is an Issue.
  RuleOutcome o = startOutcome(kLazy, t, *lazy > 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, static_cast<double>(*lazy), t.subject, "count"));
  o.metrics.push_back(measuredMetric("totalImages", static_cast<double>(*total),
                                     {"مجموع الصور", "Total images"}, "count"));
  if (*lazy > 0) {
    o.evidence.push_back(evidenceItem(
        engine::kSubjectKey, t.subject,
        count(*lazy) + " / " + count(*total) + " صور تُحمَّل كسولاً | images lazy-loaded"));
  } else {
    o.evidence.push_back(evidenceItem("noImageLazyLoaded",
                                      {"لا صورة تُحمَّل كسولاً", "No image is lazy-loaded"},
                                      "0 / " + count(*total)));
  }
  return engine::buildFinding(std::move(o));
}

// Counts the render-blocking stylesheets and grades them against the configurable
// ctx.limits.renderBlockingCssMax.
Finding blockingCss(const engine::EvaluationContext& ctx) {
  const RuleTexts& t = texts().blockingCss;
  const engine::DomFacts& dom = ctx.dom;
  if (!dom.ok) return unavailableFinding(kBlockingCss, t, notParsedReason(dom));
  const auto& blocking = dom.style.renderBlocking;
  if (!blocking) {
    return unavailableFinding(
        kBlockingCss, t,
        missingFigure({"عدد أوراق الأنماط الحاجبة", "The count of blocking stylesheets"}));
  }
  // The comparison is strictly greater than. With a maximum of 2, two blocking sheets pass and
  // three are an Issue.
  const bool issue = *blocking > ctx.limits.renderBlockingCssMax;
  RuleOutcome o = startOutcome(kBlockingCss, t, issue ? Status::Issue : Status::Pass);
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, static_cast<double>(*blocking), t.subject, "count"));
  // The sample of sheets, or failing that the bare count, is added only on an Issue. The declared
  // limit is attached in every case.
  if (issue) {
    if (!dom.style.renderBlockingSamples.empty()) {
      o.evidence.push_back(evidenceItem("sampleSheets", {"عيّنة من الأوراق", "Sample of sheets"},
                                        joinSamples(dom.style.renderBlockingSamples)));
    } else {
      o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject, count(*blocking)));
    }
  }
  o.evidence.push_back(evidenceItem(
      "declaredLimit", {"الحدّ المعلن (سياسة تارنكس)", "Declared limit (tarnix policy)"},
      "≤ " + std::to_string(ctx.limits.renderBlockingCssMax)));
  return engine::buildFinding(std::move(o));
}

// Any parser-blocking script in the head is an Issue. Unlike the stylesheet rule, no configurable
// limit applies.
Finding blockingJs(const engine::DomFacts& dom) {
  const RuleTexts& t = texts().blockingJs;
  if (!dom.ok) return unavailableFinding(kBlockingJs, t, notParsedReason(dom));
  const auto& blocking = dom.scripts.renderBlocking;
  if (!blocking) {
    return unavailableFinding(
        kBlockingJs, t,
        missingFigure({"عدد السكربتات الحاجبة", "The count of parsing-blocking scripts"}));
  }
  // The verdict rests on renderBlocking alone, so one blocking script is already an Issue.
  RuleOutcome o = startOutcome(kBlockingJs, t, *blocking == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, static_cast<double>(*blocking), t.subject, "count"));
  // The total script count is optional extra context. Its absence adds no metric, but it does not
  // make the rule Unavailable the way a missing renderBlocking count does.
  if (dom.scripts.total) {
    o.metrics.push_back(measuredMetric("totalScripts", static_cast<double>(*dom.scripts.total),
                                       {"مجموع السكربتات", "Total scripts"}, "count"));
  }
  // The evidence is the no-blocking message, a sample of external sources, or just the blocking
  // count, in that order of preference.
  if (*blocking == 0) {
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject,
                                      "(لا سكربت يحجب التحليل | no parsing-blocking script)"));
  } else if (!dom.scripts.externalSamples.empty()) {
    // The samples are the document's first external scripts, blocking or not.
    o.evidence.push_back(evidenceItem("sampleSources", {"عيّنة من المصادر", "Sample of sources"},
                                      joinSamples(dom.scripts.externalSamples)));
  } else {
    o.evidence.push_back(evidenceItem(engine::kSubjectKey, t.subject, count(*blocking)));
  }
  return engine::buildFinding(std::move(o));
}

}  // namespace

// Runs the seven speed rules and returns one finding for each. A rule whose inputs are missing
// still contributes an Unavailable finding rather than being left out.
std::vector<Finding> evaluateSpeed(const engine::EvaluationContext& context) {
  std::vector<Finding> findings;
  // Seven push_back calls follow, so reserving seven avoids any reallocation.
  findings.reserve(7);
  findings.push_back(ttfbSlow(context));
  findings.push_back(pageHeavy(context));
  findings.push_back(legacyFormat(context.dom));
  findings.push_back(noDimensions(context.dom));
  findings.push_back(noLazyLoading(context));
  findings.push_back(blockingCss(context));
  findings.push_back(blockingJs(context.dom));
  // The order of the push_back calls above is what this check receives under the "speed" name.
  // Reordering those calls changes what it is given.
  requireCatalogueOrder("speed", findings);
  return findings;
}

}  // namespace qaymora::rules
