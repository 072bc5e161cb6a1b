// The SEO pillar: whether search engines can find, index and present the audited page. Every
// rule rests on one entry of the SEO standards table, cites its published source when it has
// one, and ends its description with that entry's authority in words.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "common/text.hpp"
#include "common/url.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/page_facts.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::rules {

namespace {

using engine::EvidenceItem;
using engine::evidenceItem;
using engine::Finding;
using engine::measuredMetric;
using engine::Metric;
using engine::Status;

// Each enumerator indexes kIds, the prose table and the built texts, and kRuleCount sizes all
// three. evaluateSeo appends findings in this same order, and requireCatalogueOrder then checks
// that order against the catalogue, so reordering or inserting a rule means changing all of them
// together.
enum Rule {
  kTitleMissing,
  kTitleLength,
  kMetaDescription,
  kH1Missing,
  kH1Multiple,
  kCanonical,
  kNoindex,
  kRobotsTxt,
  kSitemap,
  kSchemaMissing,
  kSchemaInvalid,
  kOpenGraph,
  kTwitterCard,
  kRuleCount
};

// Ids are matched to rules by position only, so each string must sit at its enumerator's index.
// buildTexts looks every id up with engine::findRule. An id absent from the catalogue makes the
// first texts() call throw std::logic_error. Some ids are narrower than their rule:
// "seo-canonical-missing" also covers relative and duplicated canonicals.
constexpr std::string_view kIds[kRuleCount] = {
    "seo-title-missing",       "seo-title-length",      "seo-meta-description",    "seo-h1-missing",
    "seo-h1-multiple",         "seo-canonical-missing", "seo-noindex-present",     "seo-robots-txt",
    "seo-sitemap-missing",     "seo-schema-missing",    "seo-schema-invalid-json", "seo-og-missing",
    "seo-twitter-card-missing"};

// Bilingual placeholder used as an evidence value wherever nothing was observed: an absent tag, a
// blank title, an empty key list or an unknown status.
constexpr std::string_view kAbsent = "(غير موجود | absent)";

// The authority of a standards entry, in words.
LocalizedText authorityText(std::string_view authority) {
  // Maps the entry's authority code to a bilingual sentence that buildTexts appends to every
  // description; matching is exact and case-sensitive.
  if (authority == "google-published") {
    return {"موثّق في Google Search Central، والرابط المنشور في حقل المرجع",
            "documented in Google Search Central, with the published link in the reference field"};
  }
  if (authority == "w3c-spec") {
    return {"مواصفة على مسار التقييس (RFC/W3C) لا اجتهاد منا",
            "a standards-track specification (RFC/W3C), not our own judgement"};
  }
  if (authority == "industry") {
    return {"إرشاد صناعي شائع **لا قاعدة منشورة من Google**، ويُعرض بهذه الصفة",
            "common industry guidance, **not a rule published by Google**, disclosed as such"};
  }
  if (authority == "tarnix-policy") {
    return {"سياسة تارنكس الداخلية المعلَنة، لا رقم منسوب إلى جهة خارجية",
            "Tarnix's own disclosed policy, not a figure attributed to any external body"};
  }
  // Any code other than the four above stops text building. Because buildTexts runs inside
  // texts()'s static initializer, the exception surfaces from the first rule evaluated, not when
  // the data is loaded.
  throw std::logic_error("SEO standards: unknown authority \"" + std::string(authority) + "\"");
}

// Hand-written wording of one rule, filled positionally in the order title, description,
// recommendation, subject, policyReason, location.
struct Prose {
  LocalizedText title, description, recommendation, subject;
  // When present, buildTexts appends it to the description in parentheses, ahead of the authority
  // sentence.
  std::optional<LocalizedText> policyReason;  // absent when the entry publishes the severity
  // A view onto a string literal, so it stays valid for the program's lifetime; buildTexts passes
  // it through locSame.
  std::string_view location;
};

// What each rule says; the composed description and the reference come from its entry.
std::array<Prose, kRuleCount> prose() {
  // Default-constructed. Every Rule index is assigned below, and an index left out would yield
  // empty texts rather than an error.
  std::array<Prose, kRuleCount> p;
  // Aggregate order matters: the sixth member is the optional policy reason, and swapping it with
  // the subject would still compile only if both were LocalizedText.
  p[kTitleMissing] = {
      {"الصفحة بلا عنوان واحد غير فارغ", "The page has no single non-empty title"},
      {"العنوان هو السطر الأزرق في نتائج البحث وأثقل إشارة نصية في الصفحة. فإن غاب أو فرغ أو "
       "تكرّر استعاضت Google عنه بنصّ من عندها، وقد تندمج الصفحات المتشابهة في نتيجة واحدة",
       "The title is the blue line in search results and the heaviest textual signal on the "
       "page. When it is missing, empty or duplicated, Google substitutes text of its own and "
       "similar pages may collapse into one result"},
      {"اجعل لكل صفحة عنصر <title> واحداً غير فارغ، يختلف بين الصفحات، ويبدأ بموضوع الصفحة.",
       "Give every page exactly one non-empty <title>, distinct across pages, leading with the "
       "page's topic."},
      {"وسم العنوان title", "The title tag"},
      LocalizedText{"تُعيد Google كتابة العنوان الغائب، فيقع الضرر على نسبة النقر لا على الظهور، "
                    "بخلاف noindex",
                    "Google rewrites a missing title, so the damage lands on click-through, not "
                    "on visibility, unlike noindex"},
      "<head> · <title>"};
  // The figures written in this text are literals. titleLength itself judges against c.limits, so
  // changing a limit does not change this sentence.
  p[kTitleLength] = {
      {"طول العنوان خارج المجال المقبول", "The title length is outside the acceptable range"},
      {"نميّز بين مجالين: المجال المقبول (30–65 حرفاً) الذي تُدين القاعدة ما خرج عنه، والمجال "
       "الأمثل (50–60) الذي يُذكر فقط — فالعنوان ذو الخمسة والأربعين حرفاً ليس عيباً",
       "Two ranges are kept apart: the acceptable range (30–65 characters), outside which the "
       "rule condemns, and the ideal range (50–60), which is only reported — a 45-character "
       "title is not a defect"},
      {"استهدف 50–60 حرفاً لاتينياً، وأقلّ من ذلك بالعربية لأن حروفها أعرض؛ وضع الكلمة المفتاحية "
       "أولاً واسم الموقع آخراً.",
       "Aim for 50–60 Latin characters, fewer in Arabic because its glyphs are wider; put the "
       "keyword first and the site name last."},
      {"طول العنوان بالمحارف", "Title length in characters"},
      LocalizedText{"العنوان الخارج عن المجال يُقتطع في العرض أو يقصر عن التعريف بالصفحة، ولا "
                    "تضيع الفهرسة؛ والمرجع إرشاد صناعي",
                    "a title outside the range is truncated in display or too short to describe "
                    "the page, while indexing is not lost; the basis is industry guidance"},
      "<head> · <title>"};
  // The wording presents only the upper truncation limit as a defect. That matches
  // metaDescription, which issues only above descriptionMax or when the description is absent.
  p[kMetaDescription] = {
      {"الوصف التعريفي مفقود أو أطول من حدّ الاقتطاع",
       "The meta description is missing or longer than the truncation limit"},
      {"الوصف التعريفي هو نصّ المقتطف تحت العنوان في النتائج، ويُقطع بعد 165 حرفاً في منتصف "
       "كلمة. ولا حدّ أدنى صارماً: فالوصف ذو التسعين حرفاً دون المثالي لا معيب",
       "The meta description is the snippet text under the title in results, and beyond 165 "
       "characters it is cut mid-word. There is no hard floor: a 90-character description is "
       "below the ideal, not broken"},
      {"اكتب وصفاً من 120–160 حرفاً ينتهي بدعوة إلى الفعل، وفريداً لكل صفحة.",
       "Write 120–160 characters ending with a call to action, unique to each page."},
      {"طول الوصف بالمحارف", "Description length in characters"},
      LocalizedText{"الوصف ليس عامل ترتيب، والرهان على نسبة النقر وحدها",
                    "the description is not a ranking factor; only click-through is at stake"},
      "<head> · meta[name=description]"};
  p[kH1Missing] = {
      {"لا عنوان h1 في الصفحة", "The page carries no h1 heading"},
      {"عنوان h1 هو ما تأخذه محركات البحث وقارئات الشاشة موضوعاً للصفحة",
       "The h1 is what search engines and screen readers take as the topic of the page"},
      {"أضف عنوان h1 واحداً قريباً من معنى العنوان title لا نسخة منه.",
       "Add one h1 close to the title in meaning, but not a copy of it."},
      {"عدد وسوم h1", "Number of h1 tags"},
      LocalizedText{"تخسر الصفحة إشارة بنيوية لا يعوّضها العنوان title وحده",
                    "the page loses a structural signal that the title alone does not replace"},
      "<body> · <h1>"};
  // Paired with kH1Missing, both rules read the same h1 count, and each declines to rule on the
  // case the other owns.
  p[kH1Multiple] = {
      {"أكثر من h1 واحد في الصفحة", "The page carries more than one h1"},
      {"عنوانان رئيسيان يعلنان موضوعين. ولا تحكم القاعدة حين يغيب h1 كلياً: فتلك حالة قاعدة "
       "غياب h1",
       "Two main headings announce two topics. The rule does not rule when there is no h1 at "
       "all: that case belongs to the missing-h1 rule"},
      {"أبقِ عنوان h1 واحداً وأنزل البقية إلى h2 دون تخطّي مستويات العناوين.",
       "Keep one h1 and demote the others to h2, without skipping heading levels."},
      {"عدد وسوم h1", "Number of h1 tags"},
      LocalizedText{"أجاز HTML5 يوماً عدة عناوين h1، فهذه توصية لا مخالفة للمواصفة",
                    "HTML5 once allowed several h1 elements, so this is a recommendation, not a "
                    "violation of the standard"},
      "<body> · <h1>"};
  p[kCanonical] = {
      {"الرابط القانوني canonical غائب أو نسبي أو مكرّر",
       "The canonical link is missing, relative, or duplicated"},
      {"وسم canonical الغائب أو النسبي أو المكرّر لا يؤدي غرضه — ومع التعدّد تتجاهلها Google "
       "كلها. أما canonical المشير إلى نطاق آخر فقد يكون نشراً مشتركاً مقصوداً، فلا نحكم عليه",
       "A canonical tag that is absent, relative or duplicated fails its purpose — with several, "
       "Google ignores all of them. A canonical on another domain may be deliberate syndication "
       "and is not judged"},
      {"ضع رابط canonical واحداً في head، بعنوان مطلق يبدأ بـhttps:// ويشير إلى الصفحة نفسها.",
       "Put exactly one canonical link in the head, with an absolute https:// URL pointing at "
       "the page itself."},
      {"الرابط القانوني canonical", "The canonical link"},
      LocalizedText{"تتوزّع إشارات الترتيب على النسخ المكرّرة وقد تُفهرَس النسخة الخطأ",
                    "ranking signals split across the duplicates and the wrong copy may be "
                    "indexed"},
      "<head> · link[rel=canonical]"};
  // The only entry with std::nullopt as its policy reason, so its description goes straight from
  // the text to the authority sentence with no parenthesis.
  p[kNoindex] = {
      {"الصفحة محجوبة عن الفهرسة بـnoindex", "The page is blocked from indexing by noindex"},
      {"أخطر نتائج تحسين البحث: صفحة متقنة لا تظهر في النتائج أبداً. ونفحص القناتين كلتيهما: "
       "وسم meta robots وترويسة X-Robots-Tag، ويحجب فيهما noindex وكذلك none الذي يعني "
       "noindex, nofollow",
       "The most severe SEO finding: a perfect page that is never listed. Both channels are "
       "checked: the meta robots tag and the X-Robots-Tag header, where noindex blocks and so "
       "does none, which means noindex, nofollow"},
      {"احذف التوجيه كلياً — فتعديل قيمته لا يكفي. وإن كان مقصوداً على صفحة داخلية فأبقه مع "
       "تعليق يشرح السبب.",
       "Remove the directive entirely — editing its value is not enough. When it is deliberate "
       "on an internal page, keep it with a comment saying why."},
      {"توجيهات الفهرسة", "Indexing directives"},
      std::nullopt,
      "<head> · meta[name=robots] / HTTP header · X-Robots-Tag"};
  // The three outcomes described here correspond to robotsTxt's branches on robotsTxtAllowsCrawl
  // and robotsTxtFound.
  p[kRobotsTxt] = {
      {"ملف robots.txt يحجب الزحف", "robots.txt blocks crawling"},
      {"قاعدة Disallow تحجب الوصول قبل أن يُحكم على أي محتوى. وغياب الملف ليس مخالفة — فالغياب "
       "وفق RFC 9309 يعني السماح الكامل — بل نجاح صريح. ويُطلب الملف فعلاً عند فتح جلسة الزحف: "
       "الجواب 4xx أو المتن الكامل الذي لا يحجب الجذر نجاح، والحجب المقروء مخالفة، والملف الذي "
       "لم يُقرأ قطّ لا يُقاس",
       "A Disallow rule blocks access before any content is judged. The absence of the file is "
       "not a violation — under RFC 9309 absence means everything is allowed — and gives an "
       "explicit pass. The file is really requested when the crawl session opens: a 4xx answer "
       "or a complete body that does not block the root passes, a block that was read is an "
       "issue, and a file that was never read cannot be measured"},
      {"قدّم robots.txt من جذر الموقع، واقصر Disallow على المسارات الداخلية، وأعلن خريطة الموقع "
       "في آخر الملف.",
       "Serve robots.txt from the site root, restrict Disallow to internal paths, and declare "
       "the sitemap at the end of the file."},
      {"ملف robots.txt", "The robots.txt file"},
      LocalizedText{"لا يميّز القياس حجب الموقع كله من حجب مسار واحد أو وكيل واحد، فأعلى درجات "
                    "الخطورة تجاوزٌ لما قيس",
                    "the measurement cannot tell a site-wide block from a block of one path or "
                    "one user agent, so the top severity would be overreach"},
      "/robots.txt"};
  // Describes sitemap's split between unavailable, when sitemapAnswered is false or absent, and
  // Issue, when sitemapFound is false.
  p[kSitemap] = {
      {"لا خريطة موقع معلَنة", "No sitemap is declared"},
      {"خريطة الموقع تسرد كل صفحة يُراد فهرستها. ونطلبها فعلاً — الموضع المعلن في robots.txt "
       "أولاً ثم /sitemap.xml — ولا تُدين القاعدة إلا إذا أجاب ذلك الموضع بـ4xx أو بمتن كامل "
       "بلا عنصر <loc> واحد؛ أما الحجب في robots.txt أو الجواب 5xx أو رفض النقل أو المتن "
       "المقتطع فمعناها أننا لم نرَ",
       "A sitemap lists every page meant to be indexed. It is really requested — the location "
       "declared in robots.txt first, then /sitemap.xml — and the rule condemns only when that "
       "location answered 4xx or with a complete body without a single <loc>; a robots.txt "
       "block, a 5xx answer, a transport refusal or a capped body mean we did not see it"},
      {"انشر /sitemap.xml ثابتاً، وأعلنه في robots.txt، وأرسله عبر Search Console، واجعل كل "
       "lastmod صادقاً.",
       "Publish a stable /sitemap.xml, declare it in robots.txt, submit it in Search Console, "
       "and keep every lastmod truthful."},
      {"خريطة الموقع", "The sitemap"},
      LocalizedText{"غيابها يُبطئ الاكتشاف ولا يمنع الفهرسة",
                    "its absence slows discovery but does not prevent indexing"},
      "/sitemap.xml"};
  // Together with kSchemaInvalid it partitions on the parse-error count. With errors, this rule
  // stands aside and the other issues. With no errors and no types, this one issues and the other
  // stands aside.
  p[kSchemaMissing] = {
      {"لا بيانات منظّمة JSON‑LD", "No JSON-LD structured data"},
      {"البيانات المنظّمة تُخبر محرّك البحث بماهية الصفحة. ولا تحكم القاعدة حين توجد كتل "
       "يتعذّر تحليلها: فتلك تحكم عليها قاعدتها الخاصة",
       "Structured data tells the search engine what kind of thing the page is. The rule does "
       "not rule when blocks exist but fail to parse: those are judged by their own rule"},
      {"أضف كتلة application/ld+json بالنوع الذي يطابق النشاط حقاً — فالنوع الخطأ أسوأ من "
       "لا شيء.",
       "Add an application/ld+json block with the type that genuinely matches the business — a "
       "wrong type is worse than none."},
      {"أنواع JSON-LD المرصودة", "Observed JSON-LD types"},
      LocalizedText{"فرصة ضائعة لا عيب", "a missed opportunity, not a fault"},
      "<script type=\"application/ld+json\">"};
  p[kSchemaInvalid] = {
      {"كتلة JSON‑LD غير قابلة للتحليل", "A JSON-LD block cannot be parsed"},
      {"كتلة JSON-LD المعطوبة تُهمَل كاملة بينما يظنّها صاحبها فاعلة، وهذا أسوأ من غيابها. ولا "
       "تحكم القاعدة حين تخلو الصفحة من الكتل",
       "A broken JSON-LD block is discarded whole while its author believes it live, which is "
       "worse than having none. The rule does not rule when the page has no blocks"},
      {"تحقّق من كل كتلة بمدقّق JSON: بلا تعليقات ولا فاصلة زائدة في الختام، وكل مفتاح وكل قيمة "
       "نصية بين علامتي تنصيص مزدوجتين.",
       "Validate every block with a JSON checker: no comments, no trailing commas, every key "
       "and every string value in double quotes."},
      {"كتل JSON-LD التي تعذّر تحليلها", "JSON-LD blocks that failed to parse"},
      LocalizedText{"أساس المعيار نفسه يقول إن الكتلة المعطوبة أسوأ من غيابها",
                    "the entry's own basis says a broken block is worse than none"},
      "<script type=\"application/ld+json\">"};
  // The tag list named in the recommendation is prose only. openGraph checks whatever
  // engine::seoList("open-graph", "required") returns.
  p[kOpenGraph] = {
      {"وسوم Open Graph ناقصة", "The Open Graph tags are incomplete"},
      {"وسوم Open Graph هي ما تقرؤه الشبكات الاجتماعية عند مشاركة الرابط. وقائمة الوسوم "
       "المطلوبة مأخوذة من بيانات المعايير لا من الشيفرة",
       "Open Graph tags are what social networks read when the link is shared. The list of "
       "required tags comes from the standards data, not from code"},
      {"أضف الوسوم الأساسية الأربعة — og:title وog:description وog:image وog:url — بعناوين "
       "مطلقة وصورة مقاسها 1200×630.",
       "Add the four basic tags — og:title, og:description, og:image, og:url — with absolute "
       "URLs and a 1200×630 image."},
      {"وسوم Open Graph", "Open Graph tags"},
      LocalizedText{"يؤثّر في المشاركة لا في الترتيب", "it affects sharing, not ranking"},
      "<head> · meta[property^=\"og:\"]"};
  // Card tags are checked against engine::seoList("twitter-card", "required"). The
  // summary_large_image value named here is only compared, never enforced.
  p[kTwitterCard] = {
      {"لا وسوم Twitter/X Card", "No Twitter/X Card tags"},
      {"وسوم البطاقة تحدّد شكل المنشور على X. والخطورة معلوماتية لأن المنصة ترجع إلى وسوم Open "
       "Graph",
       "Card tags shape how a post looks on X. The severity is info because the platform falls "
       "back to the Open Graph tags"},
      {"أضف twitter:card بالقيمة summary_large_image مع صورة مقاسها 1200×630؛ والوسوم الثلاثة "
       "الأخرى (العنوان والوصف والصورة) اختيارية.",
       "Add twitter:card with the value summary_large_image and a 1200×630 image; the other "
       "three tags (title, description, image) are optional."},
      {"وسوم بطاقة X", "X card tags"},
      LocalizedText{"ترجع X إلى Open Graph، فلا يضيع إلا شكل البطاقة",
                    "X falls back to Open Graph, so only the card's layout is lost"},
      "<head> · meta[name^=\"twitter:\"]"};
  // Returned by value. buildTexts calls this once, inside the static initialisation of texts().
  return p;
}

// Finished texts for one rule plus its optional source link, which unavailable and decided copy
// onto every finding.
struct SeoTexts {
  RuleTexts texts;
  std::optional<std::string> standardRef;
};

// Runs once per process through texts(). It joins each rule's prose with its catalogue and
// standards entry and throws std::logic_error if any rule lacks an entry.
std::array<SeoTexts, kRuleCount> buildTexts() {
  const std::array<Prose, kRuleCount> all = prose();
  std::array<SeoTexts, kRuleCount> out;
  for (int r = 0; r < kRuleCount; ++r) {
    const Prose& p = all[r];
    // findRule may return null for an unknown id. In that case entry stays null and the check
    // below reports it as having no standards entry.
    const engine::RuleSpec* catalogued = engine::findRule(kIds[r]);
    const engine::SeoRule* entry = catalogued ? engine::seoRule(catalogued->seoEntry) : nullptr;
    if (!entry) {
      throw std::logic_error(std::string(kIds[r]) + " rests on no SEO standards entry");
    }
    // The description, the policy reason when the severity is declared, then the authority.
    LocalizedText description = p.description;
    // Composition example in English: "A sitemap lists … did not see it (its absence slows
    // discovery but does not prevent indexing). Authority: documented in … reference field." Rules
    // without a policy reason skip the parenthesis.
    if (p.policyReason) {
      description.ar += " (" + p.policyReason->ar + ")";
      description.en += " (" + p.policyReason->en + ")";
    }
    // Called after the policy reason is added so the authority sentence always ends the
    // description; it throws for an unknown authority code.
    LocalizedText authority = authorityText(entry->authority);
    description.ar += ". أساس الحكم: " + authority.ar + ".";
    description.en += ". Authority: " + authority.en + ".";
    // locSame receives the single location string so both languages share it.
    out[r].texts = RuleTexts{p.title, std::move(description), p.recommendation, p.subject,
                             locSame(p.location)};
    // The source link comes from the standards entry, not the prose, so editing the data changes
    // the reference without touching this file.
    out[r].standardRef = entry->sourceUrl;
  }
  return out;
}

// A function-local static is initialised once and thread-safely under C++11. If buildTexts throws,
// the static stays uninitialised and the next call tries again.
const std::array<SeoTexts, kRuleCount>& texts() {
  static const std::array<SeoTexts, kRuleCount> kTexts = buildTexts();
  return kTexts;
}

// Subject label of a rule, reused as the label of subject evidence and of measurement metrics.
const LocalizedText& subject(Rule r) {
  return texts()[r].texts.subject;
}

// Wraps unavailableFinding and then attaches the rule's standardRef, so findings that reach no
// verdict still cite their source.
Finding unavailable(Rule r, LocalizedText reason, std::vector<EvidenceItem> evidence = {}) {
  Finding f = unavailableFinding(kIds[r], texts()[r].texts, std::move(reason), std::move(evidence));
  f.standardRef = texts()[r].standardRef;
  return f;
}

// Builds a decided outcome from the rule's texts and chosen status, then attaches evidence,
// metrics and the source link before engine::buildFinding. Evidence and metrics are moved, so
// callers must not reuse them.
Finding decided(Rule r, Status status, std::vector<EvidenceItem> evidence,
                std::vector<Metric> metrics = {}) {
  engine::RuleOutcome o = startOutcome(kIds[r], texts()[r].texts, status);
  o.evidence = std::move(evidence);
  o.metrics = std::move(metrics);
  o.standardRef = texts()[r].standardRef;
  return engine::buildFinding(std::move(o));
}

// Evidence keyed by engine::kSubjectKey and labelled with the rule's own subject, the main
// observed value of a finding.
EvidenceItem subjectItem(Rule r, std::string value) {
  return evidenceItem(engine::kSubjectKey, subject(r), std::move(value));
}

// Integer counts are stored as double with unit "count". Counts far beyond 2^53 would lose
// precision, which page-sized counts do not approach.
Metric countMetric(std::string_view key, std::int64_t value, const LocalizedText& label) {
  return measuredMetric(key, static_cast<double>(value), label, "count");
}

// Decimal text of an integer, used to build evidence strings and range labels such as "50–60".
std::string num(std::int64_t n) {
  return std::to_string(n);
}

// The shared reason given to every page rule when the document failed to parse. withDetail adds
// the parser's message, and the suffix explains why no tag could be read.
LocalizedText documentNotParsed(const engine::DomFacts& dom) {
  LocalizedText reason =
      withDetail({"تعذّر تحليل المستند", "The document could not be parsed"}, dom.parseError);
  reason.ar += "، فلا وسم يمكن قراءته";
  reason.en += ", so no tag can be read";
  return reason;
}

// Builds the reason for crawl rules that have no figure. A skip reason is added only when
// complete() holds, giving, for example, "The crawl facts carry no figure for the sitemap — <skip
// reason>, so …".
LocalizedText noCrawlFigure(const engine::CrawlFacts& crawl, LocalizedText what) {
  if (crawl.skipReason && crawl.skipReason->complete()) {
    what.ar += " — " + crawl.skipReason->ar;
    what.en += " — " + crawl.skipReason->en;
  }
  return {"لا تحمل وقائع الزحف رقماً عن " + what.ar + "، فلا شيء يُبنى عليه حكم: لا نحكم فيما لم نره",
          "The crawl facts carry no figure for " + what.en +
              ", so there is nothing to rest a verdict on: we do not decide what we did not see"};
}

// Plain join with no clipping, unlike joinClipped. An empty list yields an empty string, and one
// item yields that item with no separator.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// ---- rules ---------------------------------------------------------------------------------

Finding titleMissing(const engine::EvaluationContext& c) {
  // Decision order: no tag count means unavailable. A single non-blank title passes. Anything else
  // issues.
  const engine::HeadFacts& h = c.dom.head;
  // A missing count means the tags were not counted, which differs from a count of zero: the rule
  // does not guess.
  if (!h.titleTagCount) {
    return unavailable(kTitleMissing,
                       missingFigureReason({"عدد وسوم title", "the number of title tags"}));
  }
  const LocalizedText countLabel{"عدد وسوم title", "Number of title tags"};
  // A title that is present but only whitespace counts as absent here, just as in titleLength.
  const bool hasTitle = h.title && !isBlank(*h.title);
  std::vector<Metric> metrics{countMetric("titleTagCount", *h.titleTagCount, countLabel)};
  // Both conditions are needed. Example: two <title> tags reading "Home" give hasTitle true with
  // count 2, so the rule issues. One tag that is blank issues with kAbsent as the subject.
  if (hasTitle && *h.titleTagCount <= 1) {
    return decided(kTitleMissing, Status::Pass,
                   {subjectItem(kTitleMissing, clipEvidence(*h.title))}, std::move(metrics));
  }
  // The issue carries both the title seen, or the placeholder, and the raw tag count, so a reader
  // can tell duplication from emptiness.
  return decided(
      kTitleMissing, Status::Issue,
      {subjectItem(kTitleMissing, hasTitle ? clipEvidence(*h.title) : std::string(kAbsent)),
       evidenceItem("tagCount", {"عدد الوسوم", "Number of tags"}, num(*h.titleTagCount))},
      std::move(metrics));
}

// Absence is left to titleMissing. This rule measures only a title that exists, against the two
// ranges taken from c.limits.
Finding titleLength(const engine::EvaluationContext& c) {
  const engine::HeadFacts& h = c.dom.head;
  // Returning unavailable rather than an issue keeps one defect from being reported twice.
  if (!h.title || isBlank(*h.title)) {
    return unavailable(kTitleLength,
                       {"لا عنوان في الصفحة نقيس طوله — والحكم على الغياب مكانه قاعدة «لا عنوان "
                        "واحد»",
                        "The page has no title whose length we could measure — the judgement on "
                        "absence lives in the \"no single title\" rule"});
  }
  // The title text exists but its length figure was not produced. The length is not recomputed
  // here, because the measured figure, not the text, is judged.
  if (!h.titleLength) {
    return unavailable(kTitleLength, missingFigureReason({"طول العنوان", "the title length"}));
  }
  const auto& l = c.limits;
  const std::int64_t length = *h.titleLength;
  // The length is stored under engine::kMeasureKey in "chars", labelled with this rule's subject.
  std::vector<Metric> metrics{measuredMetric(engine::kMeasureKey, static_cast<double>(length),
                                             subject(kTitleLength), "chars")};
  // Shared by both evidence items below, for example "50–60".
  const std::string ideal = num(l.titleIdealMin) + "–" + num(l.titleIdealMax);
  std::vector<EvidenceItem> evidence{
      subjectItem(kTitleLength, clipEvidence(*h.title)),
      evidenceItem("twoDeclaredRanges", {"المجالان المعلَنان", "The two declared ranges"},
                   "acceptable " + num(l.titleMin) + "–" + num(l.titleMax) + " · ideal " + ideal)};
  // Only the acceptable range condemns. With limits 30–65, a 70-character title issues "longer
  // than acceptable" and a 25-character one issues "shorter than acceptable". Both bounds are
  // inclusive.
  if (length < l.titleMin || length > l.titleMax) {
    evidence.push_back(
        evidenceItem("verdict", {"الحكم", "Verdict"},
                     length < l.titleMin ? "shorter than acceptable" : "longer than acceptable"));
    return decided(kTitleLength, Status::Issue, std::move(evidence), std::move(metrics));
  }
  // Example with ideal 50–60: a 45-character title falls inside 30–65 and so passes, but gains an
  // "acceptable but outside ideal" note reading "45 chars · ideal 50–60".
  if (length < l.titleIdealMin || length > l.titleIdealMax) {
    evidence.push_back(
        evidenceItem("acceptableButOutsideIdeal",
                     {"مقبول لكنه خارج المجال الأمثل", "Acceptable but outside the ideal band"},
                     num(length) + " chars · ideal " + ideal));
  }
  return decided(kTitleLength, Status::Pass, std::move(evidence), std::move(metrics));
}

// Unlike titleLength, absence here is decided directly as an issue, since no other rule owns a
// missing description.
Finding metaDescription(const engine::EvaluationContext& c) {
  const engine::HeadFacts& h = c.dom.head;
  // A blank content attribute is treated the same as a missing tag.
  if (!h.metaDescription || isBlank(*h.metaDescription)) {
    return decided(kMetaDescription, Status::Issue,
                   {subjectItem(kMetaDescription, std::string(kAbsent))});
  }
  // Reached only with a non-blank description, so a missing figure means it was not measured, and
  // the rule stays unavailable.
  if (!h.metaDescriptionLength) {
    return unavailable(kMetaDescription,
                       missingFigureReason({"طول الوصف التعريفي", "the description length"}));
  }
  const auto& l = c.limits;
  const std::int64_t length = *h.metaDescriptionLength;
  const std::string ideal = num(l.descriptionIdealMin) + "–" + num(l.descriptionIdealMax);
  std::vector<Metric> metrics{measuredMetric(engine::kMeasureKey, static_cast<double>(length),
                                             subject(kMetaDescription), "chars")};
  std::vector<EvidenceItem> evidence{
      subjectItem(kMetaDescription, clipEvidence(*h.metaDescription)),
      evidenceItem("declaredLimits", {"الحدود المعلَنة", "The declared limits"},
                   "truncation at " + num(l.descriptionMax) + " · ideal " + ideal)};
  // Only the truncation limit condemns. With descriptionMax 165, a 170-character description
  // issues and a 165-character one passes.
  if (length > l.descriptionMax) {
    return decided(kMetaDescription, Status::Issue, std::move(evidence), std::move(metrics));
  }
  // Below-ideal lengths pass with a note: with an ideal minimum of 120, a 90-character description
  // passes and records "90 chars · ideal 120–160". Lengths between the ideal maximum and
  // descriptionMax pass with no note.
  if (length < l.descriptionIdealMin) {
    evidence.push_back(evidenceItem("belowIdealAcceptable",
                                    {"دون المثالي — مقبول", "Below ideal — acceptable"},
                                    num(length) + " chars · ideal " + ideal));
  }
  return decided(kMetaDescription, Status::Pass, std::move(evidence), std::move(metrics));
}

// Slot 0 of headingCounts is read as the h1 count. An empty vector means headings were not
// counted, reported as nullopt rather than zero.
std::optional<std::int64_t> h1Count(const engine::DomFacts& dom) {
  if (dom.structure.headingCounts.empty()) return std::nullopt;
  return dom.structure.headingCounts[0];
}

// Shared pass for both h1 rules. Callers call it only after h1Count returned a positive count,
// which is why the count is dereferenced unchecked. Only the first h1 text is shown, or an empty
// clip when no texts were captured.
Finding singleH1Pass(Rule r, const engine::DomFacts& dom) {
  const auto& texts = dom.structure.h1Texts;
  return decided(
      r, Status::Pass,
      {evidenceItem("mainHeadingText",
                    {"نصّ العنوان الرئيسي المرصود", "The text of the observed main heading"},
                    clipEvidence(texts.empty() ? std::string() : texts.front()))},
      {countMetric(engine::kMeasureKey, *h1Count(dom), subject(r))});
}

// Passes for any positive count, including three h1s. Multiplicity is left to h1Multiple.
Finding h1Missing(const engine::EvaluationContext& c) {
  auto count = h1Count(c.dom);
  if (!count) return unavailable(kH1Missing, missingFigureReason({"عدد وسوم h1", "the h1 count"}));
  // Zero is a measured absence, so this issues with a zero metric instead of standing aside.
  if (*count == 0) {
    return decided(kH1Missing, Status::Issue, {subjectItem(kH1Missing, std::string(kAbsent))},
                   {countMetric(engine::kMeasureKey, 0, subject(kH1Missing))});
  }
  return singleH1Pass(kH1Missing, c.dom);
}

Finding h1Multiple(const engine::EvaluationContext& c) {
  auto count = h1Count(c.dom);
  if (!count) return unavailable(kH1Multiple, missingFigureReason({"عدد وسوم h1", "the h1 count"}));
  // A zero count is h1Missing's case, so this rule returns unavailable rather than a pass.
  if (*count == 0) {
    return unavailable(kH1Multiple,
                       {"لا عنوان h1 في المستند أصلاً، فلا معنى للسؤال عن تعدّده — والحكم على "
                        "الغياب مكانه قاعدة «لا عنوان h1»",
                        "There is no h1 in the document at all, so its multiplicity is moot — the "
                        "judgement on absence lives in the \"no h1 heading\" rule"});
  }
  // Exactly one h1 reuses the shared pass, so both rules show identical evidence for the normal
  // page.
  if (*count == 1) return singleH1Pass(kH1Multiple, c.dom);
  // Blank headings are dropped from the listing. If every h1 is blank, the evidence falls back to
  // the bare count, for example "2".
  std::vector<std::string> kept;
  for (const auto& text : c.dom.structure.h1Texts) {
    if (!isBlank(text)) kept.push_back(text);
  }
  return decided(kH1Multiple, Status::Issue,
                 {evidenceItem("observedMainHeadings",
                               {"العناوين الرئيسية المرصودة", "Observed main headings"},
                               kept.empty() ? num(*count) : joinClipped(kept, " | "))},
                 {countMetric(engine::kMeasureKey, *count, subject(kH1Multiple))});
}

// A scheme: a letter, then letters, digits, "+", "." or "-", then ":".
bool hasScheme(std::string_view href) {
  auto isAlpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  if (href.empty() || !isAlpha(href[0])) return false;
  for (std::size_t i = 1; i < href.size(); ++i) {
    char ch = href[i];
    if (ch == ':') return true;
    if (!isAlpha(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '.' && ch != '-') {
      return false;
    }
  }
  return false;
}

// Lower case without one leading "www.", the form both sides are compared in.
std::string comparableHost(std::string_view host) {
  std::string h = asciiLower(host);
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

// Checks run in a fixed order: absent, duplicated, relative, unparsable, other host, then pass.
// The first match decides, so a relative href that also appears twice is reported as duplicated.
Finding canonical(const engine::EvaluationContext& c) {
  const engine::HeadFacts& h = c.dom.head;
  // Whitespace-only hrefs trim to empty and are treated exactly like a missing tag.
  const std::string href = h.canonicalHref ? trim(*h.canonicalHref) : std::string();
  if (href.empty()) {
    return decided(kCanonical, Status::Issue, {subjectItem(kCanonical, std::string(kAbsent))});
  }
  // The count is optional. When it is unknown, a duplicate cannot be detected, and the checks
  // continue on the single href read.
  if (h.canonicalCount && *h.canonicalCount > 1) {
    return decided(kCanonical, Status::Issue, {subjectItem(kCanonical, clipEvidence(href))},
                   {countMetric("numberCanonicalTags", *h.canonicalCount,
                                {"عدد وسوم canonical", "Number of canonical tags"})});
  }
  if (!hasScheme(href)) {
    // A "//host/path" href fails hasScheme because it starts with "/". It is singled out only to
    // pick the more precise reason text.
    const bool protocolRelative = href.rfind("//", 0) == 0;
    return decided(
        kCanonical, Status::Issue,
        {subjectItem(kCanonical, clipEvidence(href)),
         evidenceItem("reason", {"السبب", "Reason"},
                      protocolRelative ? "protocol-relative — Google requires an absolute URL"
                                       : "relative — Google requires an absolute URL")});
  }
  // Only hrefs that already look absolute reach the parser. A parse failure is treated as
  // unreadable input, not as a defect.
  auto parsed = url::parse(href);
  if (!parsed) {
    const std::string shown = quotedSiteValue(href);
    return unavailable(kCanonical,
                       {"تعذّر تحليل العنوان: «" + shown + "» — ولا نحكم على قيمة لم نستطع قراءتها",
                        "The URL cannot be parsed: \"" + shown +
                            "\" — we do not rule on a value we could not read"});
  }
  const std::string host = comparableHost(parsed->hostname());
  const std::string domain = comparableHost(c.domain);
  // A different host returns unavailable, not an issue, because cross-domain canonicals are
  // deliberately left unjudged. The host is shown as kAbsent when the parsed URL has none.
  if (host != domain) {
    const std::string shownHost = host.empty() ? std::string(kAbsent) : clipEvidence(host);
    return unavailable(
        kCanonical,
        {"يشير canonical إلى «" + shownHost + "» والنطاق المدقَّق «" + domain +
             "». وقد يكون ذلك نشراً مشتركاً مقصوداً — وهو مشروع — أو خطأً، ولا يستطيع HTML "
             "الساكن التمييز بينهما",
         "The canonical points at \"" + shownHost + "\" while the audited domain is \"" + domain +
             "\". That may be deliberate syndication — which is legitimate — or a mistake, and "
             "static HTML cannot tell the two apart"});
  }
  std::vector<EvidenceItem> evidence{subjectItem(kCanonical, clipEvidence(href))};
  // The pass records the tag count only when it was measured. Duplicates were already turned away
  // above, so it reads 1 when present.
  if (h.canonicalCount) {
    evidence.push_back(
        evidenceItem("tagCount", {"عدد الوسوم", "Number of tags"}, num(*h.canonicalCount)));
  }
  return decided(kCanonical, Status::Pass, std::move(evidence));
}

// A directive value blocks indexing when one of its comma-separated tokens is exactly noindex or
// none (which the robots meta tag defines as noindex, nofollow).
bool blocksIndexing(std::string_view value) {
  // Splits on commas and compares each trimmed, lower-cased token exactly. "index, NoIndex "
  // blocks, while "noindex-x" and "max-snippet:0" do not.
  std::size_t start = 0;
  // Using <= lets the final segment after the last comma be checked. When end reaches size, start
  // becomes size + 1 and the loop stops. An empty value is one empty token and never blocks.
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string token = asciiLower(trim(value.substr(start, end - start)));
    if (token == "noindex" || token == "none") return true;
    start = end + 1;
  }
  return false;
}

// Two channels, the parsed meta tag and the HTTP header. A block seen in either is decisive even
// when the other was unread. A clean result passes only when both were read.
Finding noindex(const engine::EvaluationContext& c) {
  const bool parsed = c.dom.ok;
  const bool usable = c.probe.ok;
  // With neither channel, nothing at all can be read, so there is no partial verdict to offer.
  if (!parsed && !usable) {
    return unavailable(kNoindex,
                       {"لا مستند محلَّل ولا استجابة HTTP، فلا قناة واحدة تُقرأ منها توجيهات "
                        "الفهرسة",
                        "Neither a parsed document nor an HTTP response, so there is no single "
                        "channel from which indexing directives could be read"});
  }
  // Fetched before the channel checks because the pass evidence below also lists these values.
  const auto& headerValues = rules::headerValues(c.probe, "X-Robots-Tag");
  std::vector<EvidenceItem> blocking;
  // The meta channel counts only when the document parsed, so a stale metaRobots value from a
  // failed parse is never consulted.
  if (parsed && c.dom.head.metaRobots && blocksIndexing(*c.dom.head.metaRobots)) {
    blocking.push_back(evidenceItem("subject.metaRobots", subject(kNoindex),
                                    clipEvidence("meta[name=robots] = " + *c.dom.head.metaRobots)));
  }
  if (usable) {
    std::size_t n = 0;
    for (const auto& value : headerValues) {
      if (blocksIndexing(value)) {
        // Each blocking header value gets its own numbered key through engine::nthKey, so several
        // X-Robots-Tag lines keep distinct evidence entries.
        blocking.push_back(evidenceItem(engine::nthKey("subject.xRobotsTag", ++n),
                                        subject(kNoindex),
                                        clipEvidence("X-Robots-Tag = " + value)));
      }
    }
  }
  if (!blocking.empty()) {
    // The metric counts blocking values, not distinct channels. A blocking meta tag plus two
    // blocking header lines gives 3.
    const auto n = static_cast<std::int64_t>(blocking.size());
    return decided(kNoindex, Status::Issue, std::move(blocking),
                   {countMetric("blockingChannelsObserved", n,
                                {"القنوات الحاجبة المرصودة", "Blocking channels observed"})});
  }
  // Both unavailable branches are reached only when nothing blocked, so an unread channel could
  // still hide a noindex.
  if (!usable) {
    return unavailable(
        kNoindex, {"قُرئت قناة واحدة من اثنتين (الوسم دون الترويسة، إذ لم تصل استجابة HTTP) "
                   "— ويبقى noindex في القناة الأخرى ممكناً",
                   "Only one of two channels was read (the tag but not the header, since no "
                   "HTTP response arrived) — a noindex in the other channel remains possible"});
  }
  if (!parsed) {
    return unavailable(kNoindex,
                       {"قُرئت قناة واحدة من اثنتين (الترويسة دون الوسم، إذ تعذّر تحليل المستند) "
                        "— ويبقى noindex في القناة الأخرى ممكناً",
                        "Only one of two channels was read (the header but not the tag, since the "
                        "document could not be parsed) — a noindex in the other channel remains "
                        "possible"});
  }
  // Reached only with both channels read and neither blocking. The placeholder stands in for an
  // absent tag or for no header lines.
  return decided(
      kNoindex, Status::Pass,
      {evidenceItem(
           "metaRobotsTag", {"الوسم meta[name=robots]", "The meta[name=robots] tag"},
           c.dom.head.metaRobots ? clipEvidence(*c.dom.head.metaRobots) : std::string(kAbsent)),
       evidenceItem(
           "xRobotsTagHeader", {"الترويسة X-Robots-Tag", "The X-Robots-Tag header"},
           headerValues.empty() ? std::string(kAbsent) : joinClipped(headerValues, " , "))});
}

// robotsTxtAllowsCrawl is optional: absent means the file was never read, false means it blocks,
// and true passes. robotsTxtFound only chooses the wording of the pass.
Finding robotsTxt(const engine::EvaluationContext& c) {
  const engine::CrawlFacts& crawl = c.crawl;
  if (!crawl.robotsTxtAllowsCrawl) {
    return unavailable(kRobotsTxt,
                       noCrawlFigure(crawl, {"قواعد الزحف المنشورة في robots.txt",
                                             "the crawl rules published in robots.txt"}));
  }
  // The dereference is safe because the empty case returned above.
  if (!*crawl.robotsTxtAllowsCrawl) {
    return decided(kRobotsTxt, Status::Issue,
                   {subjectItem(kRobotsTxt,
                                "(الملف موجود ويحجب هذا الزحف | the file exists and blocks this "
                                "crawl)")});
  }
  // Comparing the optional with false holds only when it is engaged and false. An unknown
  // robotsTxtFound falls through to the "file exists and allows crawling" pass.
  if (crawl.robotsTxtFound == false) {
    return decided(kRobotsTxt, Status::Pass,
                   {subjectItem(kRobotsTxt,
                                "(لا ملف robots.txt — وغيابه يعني السماح الكامل وفق RFC 9309 | no "
                                "robots.txt — absence means everything is allowed per RFC 9309)")});
  }
  return decided(kRobotsTxt, Status::Pass,
                 {subjectItem(kRobotsTxt,
                              "(الملف موجود ويسمح بالزحف | the file exists and allows crawling)")});
}

// Both optionals must be engaged before anything is decided. An answered request then decides by
// sitemapFound alone: true passes and false issues.
Finding sitemap(const engine::EvaluationContext& c) {
  const engine::CrawlFacts& crawl = c.crawl;
  if (!crawl.sitemapFound || !crawl.sitemapAnswered) {
    return unavailable(kSitemap, noCrawlFigure(crawl, {"خريطة الموقع", "the sitemap"}));
  }
  // A request that got no usable answer is the tool's blind spot, so it stays unavailable however
  // sitemapFound reads.
  if (!*crawl.sitemapAnswered) {
    return unavailable(
        kSitemap,
        {"طلبنا الملف فلم يصلنا جوابٌ يُستنتج منه النشر — منعٌ في robots.txt أو رفض نقل أو إلغاء "
         "أو عطل خادم أو متنٌ تجاوز سقف القراءة. وهذا الغياب غيابُ أداتنا لا غيابُ الموقع، فلا "
         "ندين ما لم نره",
         "We requested the file and received no answer from which publication could be inferred "
         "— forbidden by robots.txt, transport refusal, cancellation, a server error, or a body "
         "over the read cap. That absence is our tool’s, not the site’s, so we do not condemn "
         "what we did not see"});
  }
  // The evidence shows the URL actually requested and its HTTP status. Either falls back to
  // kAbsent when unknown or blank.
  std::vector<EvidenceItem> evidence{
      subjectItem(kSitemap, crawl.sitemapUrl && !isBlank(*crawl.sitemapUrl)
                                ? clipEvidence(*crawl.sitemapUrl)
                                : std::string(kAbsent)),
      evidenceItem("responseStatus", {"حالة الاستجابة", "Response status"},
                   crawl.sitemapStatus ? num(*crawl.sitemapStatus) : std::string(kAbsent))};
  // Reached only when the request answered. sitemapFound then means a <loc> was seen in a complete
  // body, and false means a 4xx or an empty list.
  return decided(kSitemap, *crawl.sitemapFound ? Status::Pass : Status::Issue, std::move(evidence));
}

// The parse-error count gates this rule. Without it, an apparent absence of types could be hidden
// breakage.
Finding schemaMissing(const engine::EvaluationContext& c) {
  const engine::SocialFacts& s = c.dom.social;
  if (!s.jsonLdParseErrors) {
    return unavailable(kSchemaMissing,
                       missingFigureReason({"عدد كتل JSON-LD المعطوبة",
                                            "the number of JSON-LD blocks that failed to parse"}));
  }
  // A broken block keeps this rule from ruling even beside valid types: it is judged by its own
  // rule, and this one does not speak over it.
  if (*s.jsonLdParseErrors > 0) {
    const std::string n = num(*s.jsonLdParseErrors);
    return unavailable(kSchemaMissing,
                       {"تعذّر تحليل " + n +
                            " من كتل JSON-LD، فلا نعرف أفي داخلها نوع صالح — والكتلة المعطوبة "
                            "تحكم عليها قاعدتها الخاصة",
                        n + " JSON-LD blocks failed to parse, so we cannot know whether a valid "
                            "type is inside — the broken block is judged by its own rule"});
  }
  // The type list counts recognised types. Two blocks with one type each give 2, and that number
  // becomes the metric on a pass.
  const auto types = static_cast<std::int64_t>(s.jsonLdTypes.size());
  if (types > 0) {
    return decided(kSchemaMissing, Status::Pass,
                   {subjectItem(kSchemaMissing, joinClipped(s.jsonLdTypes, " , "))},
                   {countMetric(engine::kMeasureKey, types, subject(kSchemaMissing))});
  }
  // Reached only with zero parse errors and no types, the one case this rule condemns.
  return decided(kSchemaMissing, Status::Issue, {subjectItem(kSchemaMissing, std::string(kAbsent))},
                 {countMetric(engine::kMeasureKey, 0, subject(kSchemaMissing))});
}

// The inverse partner of schemaMissing over the same two figures. Errors above zero issue here.
// Zero errors with no types returns unavailable. Zero errors with types passes with a metric of 0.
Finding schemaInvalid(const engine::EvaluationContext& c) {
  const engine::SocialFacts& s = c.dom.social;
  if (!s.jsonLdParseErrors) {
    return unavailable(kSchemaInvalid,
                       missingFigureReason({"عدد كتل JSON-LD المعطوبة",
                                            "the number of JSON-LD blocks that failed to parse"}));
  }
  const std::int64_t errors = *s.jsonLdParseErrors;
  // Example: two broken blocks beside a valid "Organization" block issue with subject "2", and the
  // valid types are listed as mitigating evidence, not as a pass.
  if (errors > 0) {
    std::vector<EvidenceItem> evidence{subjectItem(kSchemaInvalid, num(errors))};
    if (!s.jsonLdTypes.empty()) {
      evidence.push_back(evidenceItem("validTypes",
                                      {"أنواع صالحة رغم العطب", "Valid types despite the breakage"},
                                      joinClipped(s.jsonLdTypes, " , ")));
    }
    return decided(kSchemaInvalid, Status::Issue, std::move(evidence),
                   {countMetric(engine::kMeasureKey, errors, subject(kSchemaInvalid))});
  }
  // No errors and no types means no blocks at all, which schemaMissing judges.
  if (s.jsonLdTypes.empty()) {
    return unavailable(kSchemaInvalid,
                       {"لا يحمل المستند أي كتلة JSON-LD أصلاً، فلا معنى للسؤال عن صلاحيتها — "
                        "والحكم على الغياب مكانه قاعدة «لا بيانات منظّمة»",
                        "The document carries no JSON-LD blocks at all, so their validity is moot "
                        "— the judgement on absence lives in the \"no structured data\" rule"});
  }
  const std::string n = num(static_cast<std::int64_t>(s.jsonLdTypes.size()));
  return decided(kSchemaInvalid, Status::Pass,
                 {subjectItem(kSchemaInvalid, "(كل الكتل صالحة: " + n +
                                                  " نوع | all blocks parse: " + n + " types)")},
                 {countMetric(engine::kMeasureKey, 0, subject(kSchemaInvalid))});
}

// Keys of the observed tags that do not carry the exact lower-case prefix, at most five.
std::vector<std::string> oddKeys(const engine::OrderedTextMap& tags, std::string_view prefix) {
  // The prefix match is case-sensitive, so "OG:title" is odd. Collection stops growing at five
  // keys, though the loop still visits every tag.
  std::vector<std::string> odd;
  for (const auto& [key, value] : tags) {
    if (key.rfind(prefix, 0) != 0 && odd.size() < 5) odd.push_back(key);
  }
  return odd;
}

const std::string* tagValue(const engine::OrderedTextMap& tags, std::string_view key) {
  // Linear scan returning the first key that matches exactly. The pointer aims into the caller's
  // map and stays valid only while that map does.
  for (const auto& [k, v] : tags) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::vector<std::string> missingTags(const engine::OrderedTextMap& tags,
                                     const std::vector<std::string>& names) {
  // A name counts as missing when no tag carries it or its value is blank. The result keeps the
  // order of the requested names.
  std::vector<std::string> missing;
  for (const auto& name : names) {
    const std::string* v = tagValue(tags, name);
    if (!v || isBlank(*v)) missing.push_back(name);
  }
  return missing;
}

std::string observedKeys(const engine::OrderedTextMap& tags) {
  if (tags.empty()) return std::string(kAbsent);
  std::vector<std::string> keys;
  // Keys are copied and then sorted, so the listing is alphabetical whatever order the tags were
  // observed in.
  for (const auto& [k, v] : tags)
    keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return joinClipped(keys, " , ");
}

// Shared labels, so Open Graph and card findings present missing and observed tags identically.
const LocalizedText kMissingTags{"الوسوم الناقصة", "Missing tags"};
const LocalizedText kObservedTags{"الوسوم المرصودة", "Observed tags"};

// Odd keys come first: an unrecognised shape returns unavailable before any required tag is looked
// for. Otherwise, required tags from the standards data decide between issue and pass.
Finding openGraph(const engine::EvaluationContext& c) {
  const auto& og = c.dom.social.og;
  auto odd = oddKeys(og, "og:");
  if (!odd.empty()) {
    const std::string keys = quotedSiteValue(joinClipped(odd, " , "));
    return unavailable(kOpenGraph,
                       {"رُصدت وسوم Open Graph بمفاتيح لا تبدأ بالبادئة «og:» — وهو شكل لا نعرفه، "
                        "فلا نوجّه اتهاماً: " +
                            keys,
                        "Open Graph tags were observed under keys without the \"og:\" prefix — a "
                        "shape we do not recognise, so we make no accusation: " +
                            keys});
  }
  // The required list is read from the standards data on each evaluation, so adding a name there
  // changes the verdict with no code change.
  auto missing = missingTags(og, engine::seoList("open-graph", "required"));
  if (!missing.empty()) {
    const auto n = static_cast<std::int64_t>(missing.size());
    return decided(kOpenGraph, Status::Issue,
                   {evidenceItem("missingTags", kMissingTags, joined(missing, " , ")),
                    evidenceItem("observedTags", kObservedTags, observedKeys(og))},
                   {countMetric("missingTagCount", n, kMissingTags)});
  }
  // The stored numbers are cast to integers before printing, so 1200.0 shows as "1200" and a
  // fractional value would be truncated.
  const std::string size =
      num(static_cast<std::int64_t>(engine::seoNumber("open-graph", "recommendedImage.width"))) +
      "×" +
      num(static_cast<std::int64_t>(engine::seoNumber("open-graph", "recommendedImage.height")));
  return decided(kOpenGraph, Status::Pass,
                 {evidenceItem("observedTags", kObservedTags, observedKeys(og)),
                  evidenceItem("recommendedImageSize",
                               {"مقاس الصورة الموصى به", "Recommended image size"}, size)});
}

// Same shape as openGraph. After the required tags are present, shortfalls in the recommended list
// and a card value other than the preferred one are only noted: the rule still passes.
Finding twitterCard(const engine::EvaluationContext& c) {
  const auto& twitter = c.dom.social.twitter;
  auto odd = oddKeys(twitter, "twitter:");
  if (!odd.empty()) {
    const std::string keys = quotedSiteValue(joinClipped(odd, " , "));
    return unavailable(kTwitterCard,
                       {"رُصدت وسوم البطاقة بمفاتيح لا تبدأ بالبادئة «twitter:» — وهو شكل لا "
                        "نعرفه، فلا نوجّه اتهاماً: " +
                            keys,
                        "Card tags were observed under keys without the \"twitter:\" prefix — a "
                        "shape we do not recognise, so we make no accusation: " +
                            keys});
  }
  // Held by reference because its first entry is read again below as the card type tag.
  const auto& required = engine::seoList("twitter-card", "required");
  auto missing = missingTags(twitter, required);
  if (!missing.empty()) {
    return decided(kTwitterCard, Status::Issue,
                   {evidenceItem("missingTags", kMissingTags, joined(missing, " , ")),
                    evidenceItem("observedTags", kObservedTags, observedKeys(twitter))});
  }
  // Reached only after missingTags found every required tag present and non-blank. It requires at
  // least one required entry, and reads the first as the card type.
  const std::string card = trim(*tagValue(twitter, required.front()));
  std::vector<EvidenceItem> evidence{subjectItem(kTwitterCard, clipEvidence(card))};
  // Recommended tags that are absent or blank are listed without condemnation and do not change
  // the status.
  auto absentRecommended = missingTags(twitter, engine::seoList("twitter-card", "recommended"));
  if (!absentRecommended.empty()) {
    evidence.push_back(
        evidenceItem("absentRecommendations",
                     {"توصيات غائبة — بلا إدانة", "Absent recommendations — no condemnation"},
                     joined(absentRecommended, " , ")));
  }
  // std::get throws std::bad_variant_access if the standards field does not hold a string.
  const auto& preferred =
      std::get<std::string>(engine::seoField("twitter-card", "preferredCardValue"));
  // The comparison is exact after trimming, so "Summary_Large_Image" differs from a lower-case
  // preferred value and is recorded as a mismatch.
  if (card != preferred) {
    evidence.push_back(evidenceItem(
        "cardValue", {"قيمة البطاقة مقابل المفضّلة", "Card value versus the preferred one"},
        clipEvidence(card) + " ≠ " + preferred));
  }
  return decided(kTwitterCard, Status::Pass, std::move(evidence));
}

}  // namespace

// Returns exactly kRuleCount findings in enum order. Rules that read the parsed document go
// through page, and the three that can work without it are called directly.
std::vector<Finding> evaluateSeo(const engine::EvaluationContext& context) {
  std::vector<Finding> findings;
  findings.reserve(kRuleCount);
  const bool parsed = context.dom.ok;
  // Built only when parsing failed, so one reason object serves every page rule.
  const LocalizedText notParsed = parsed ? LocalizedText{} : documentNotParsed(context.dom);
  // When the document did not parse, page skips the rule function entirely and records it as
  // unavailable with the shared reason, so those rules never see an unparsed DOM.
  auto page = [&](Rule r, Finding (*rule)(const engine::EvaluationContext&)) {
    findings.push_back(parsed ? rule(context) : unavailable(r, notParsed));
  };
  page(kTitleMissing, titleMissing);
  page(kTitleLength, titleLength);
  page(kMetaDescription, metaDescription);
  page(kH1Missing, h1Missing);
  page(kH1Multiple, h1Multiple);
  page(kCanonical, canonical);
  // noindex is called directly because it can still rule from the HTTP header when the document
  // failed to parse.
  findings.push_back(noindex(context));
  // robotsTxt and sitemap read only crawl facts, so a parse failure does not affect them.
  findings.push_back(robotsTxt(context));
  findings.push_back(sitemap(context));
  page(kSchemaMissing, schemaMissing);
  page(kSchemaInvalid, schemaInvalid);
  page(kOpenGraph, openGraph);
  page(kTwitterCard, twitterCard);
  // Checks the findings against the catalogue's order for the "seo" pillar. A call order that
  // drifts from the enum fails here rather than in later processing.
  requireCatalogueOrder("seo", findings);
  return findings;
}

}  // namespace qaymora::rules
