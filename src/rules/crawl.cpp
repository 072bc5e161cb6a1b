// The crawl and link pillar: soft 404s, redirect chains, internal linking of the audited page,
// and what the polite crawl counted. A crawl figure is never invented: what was not counted is
// unavailable with the crawl's own reason.
#include <array>
#include <stdexcept>
#include <string>

#include "common/text.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/page_facts.hpp"
#include "records/probe_record.hpp"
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

// The order here, the order of kIds and the push order in evaluateCrawl must agree, since
// requireCatalogueOrder("crawl") checks the finished findings.
enum Rule {
  kSoft404,
  kRedirectChain,
  kNoInternalLinks,
  kDeadInternal,
  kDeadExternal,
  kOrphans,
  kRuleCount
};

constexpr std::string_view kIds[kRuleCount] = {
    "crawl-soft-404",           "crawl-redirect-chain-long", "crawl-no-internal-links",
    "crawl-dead-internal-link", "crawl-dead-external-link",  "crawl-orphan-page"};

LocalizedText compose(const LocalizedText& description, const LocalizedText& reason,
                      const LocalizedText& authority) {
  // Same assembly as in the content pillar: the policy-reason text, then the authority sentence,
  // with a period added in each language.
  LocalizedText d = withPolicyReason(description, reason);
  d.ar += " " + authority.ar + ".";
  d.en += " " + authority.en + ".";
  return d;
}

// Holds the rule texts together with two values read from the catalogue, so all three are built
// and cached together by texts().
struct CrawlTexts {
  std::array<RuleTexts, kRuleCount> rules;
  // Copied onto findings only for the soft-404 rule, through referenceOf.
  std::optional<std::string> soft404Ref;
  // Number of published soft-404 phrases searched, reported in the soft-404 evidence so a reader
  // knows how many were tried.
  std::size_t indicatorCount = 0;
};

CrawlTexts buildTexts() {
  // Only the soft-404 rule cites the published-criterion authority; the other five use the
  // own-policy sentence below.
  const LocalizedText google{
      "أساس الحكم: معيار منشور من Google، والرابط في حقل المرجع — لا اجتهاد منا",
      "Authority: a criterion published by Google, with the link in the reference field — not "
      "our own judgement"};
  const LocalizedText ownPolicy{
      "أساس الحكم: سياسة تارنكس الداخلية المعلَنة — لا معيار خارجي وراء هذا الرقم",
      "Authority: Tarnix's own disclosed policy — no external standard is behind this figure"};
  CrawlTexts t;
  auto& r = t.rules;
  r[kSoft404] = RuleTexts{
      {"صفحة غير موجودة تُعيد 200 بدل 404", "A nonexistent page returns 200 instead of 404"},
      compose({"صفحة الخطأ التي تُقدَّم بالحالة 200 يُزحف إليها مرة بعد مرة وتبقى في الفهرس. "
               "وصفحة البحث الفارغة المشروعة التي تقول «لا نتائج» هي أيضاً خطأ 404 زائف بتعريف "
               "Google، ولذلك تنقل الأدلة العبارة المطابقة حرفياً ليحكم القارئ؛ ولا نضمن إلا "
               "العبارات المنشورة، باللغتين",
               "An error page served with status 200 is crawled again and again and stays in the "
               "index. A legitimate empty search page saying \"no results\" is also a soft 404 by "
               "Google's definition, so the evidence quotes the matching phrase verbatim for the "
               "reader to judge; only published phrases, in two languages, are vouched for"},
              {"يهدر ميزانية الزحف ويُبقي عنواناً ميتاً في الفهرس، لكنه لا يُنزل الصفحات السليمة "
               "ولا يؤذي الزائر",
               "it wastes crawl budget and keeps a dead address in the index, but it neither "
               "demotes sound pages nor harms a visitor"},
              google),
      {"أعِد من الخادم رمز 404 حقيقياً (أو 410 إن زالت الصفحة نهائياً)؛ وفي PHP يجب إرسال رمز "
       "الحالة صراحةً قبل أي مُخرَج.",
       "Return a real 404 from the server (or 410 when the page is gone for good); in PHP the "
       "status code must be sent explicitly, before any output."},
      {"رمز حالة الصفحة", "Page status code"},
      LocalizedText{"HTTP · رمز الحالة / <body> · النص المرئي",
                    "HTTP · status / <body> · visible text"}};
  r[kRedirectChain] = RuleTexts{
      {"سلسلة تحويلات أطول من حدّنا المعلَن",
       "The redirect chain is longer than our disclosed limit"},
      compose({"كل قفزة رحلة ذهاب وإياب كاملة قبل أن يصل أي محتوى. والحدّ المعلَن قفزتان — "
               "تحويل مشروع شائع واحد وتوحيد www — أما العلاج فقفزة واحدة",
               "Every hop is a full round trip before any content arrives. The disclosed limit "
               "is two hops — one common legitimate redirect plus the www canonicalisation — "
               "while the cure is a single hop"},
              {"أرضية تسامح لا عتبة إدانة: لا شيء ينكسر",
               "a floor of tolerance, not a threshold of condemnation: nothing breaks"},
              ownPolicy),
      {"أرسل تحويلاً 301 واحداً مباشرةً إلى الوجهة النهائية، وعالج كل تركيبات المضيف والمخطّط "
       "في كتلة server واحدة.",
       "Send one 301 straight to the final destination, handling every host and scheme "
       "combination in a single server block."},
      {"عدد قفزات التحويل", "Number of redirect hops"},
      LocalizedText{"HTTP · سلسلة التحويلات", "HTTP · redirect chain"}};
  r[kNoInternalLinks] = RuleTexts{
      {"لا روابط داخلية في صفحة لها روابط", "A page that carries links, none of them internal"},
      compose({"الروابط الداخلية هي طريق الزواحف عبر الموقع وطريق توزيع وزن الترتيب. والصفحة "
               "التي كل روابطها خارجية أو mailto جزيرة معزولة؛ أما الصفحة الخالية من الروابط "
               "كلياً فلا نحكم عليها، لأن الصفحة الفارغة وهيكل التطبيق الذي تبني السكربتات "
               "روابطه يبدوان متماثلين",
               "Internal links are how crawlers move through a site and how ranking weight is "
               "shared. A page whose links are all external or mailto is an island; a page with "
               "no links at all is not judged, because an empty page and an app shell whose "
               "links are built by scripts read the same"},
              {"تخسر الجزيرة الوزن الموروث لكنها تبقى مفهرسة",
               "the island loses inherited weight but stays indexed"},
              ownPolicy),
      {"اربط الصفحة ببقية الموقع: من قائمة التنقل، ومن نصّ المحتوى إلى الصفحات ذات الصلة.",
       "Link the page into the site: from the navigation, and from relevant body text to "
       "related pages."},
      {"عدد الروابط الداخلية", "Number of internal links"},
      locSame("<body> · <a href>")};
  r[kDeadInternal] = RuleTexts{
      {"روابط داخلية ميتة في الموقع", "Dead internal links across the site"},
      compose({"الميت هو 404 أو 410 فقط. أما الأجوبة 403 و429 و5xx فتُعدّ وتُذكر في الأدلة ولا "
               "تُدان أبداً — فالـ500 قد يزول، والـ403 قد يكون جداراً نارياً يحجب الزاحف وحده، "
               "والـ429 يعني أن الزحف كان أسرع مما ينبغي. ويُقرأ الرقم قياساً إلى مقامه، أي "
               "الروابط المفحوصة، لا إلى الموقع كله",
               "Dead means 404 or 410 only. Answers 403, 429 and 5xx are counted and named in the "
               "evidence but never condemned — a 500 may heal, a 403 may be a firewall blocking "
               "only the crawler, a 429 means the crawl was too fast. The figure reads against "
               "its denominator, the links checked, not against the whole site"},
              {"نقرة ضائعة وطلب زحف ضائع، وكلاهما على حساب الموقع",
               "a wasted click and a wasted crawl request, both charged to the site"},
              ownPolicy),
      {"حوّل كل رابط ميت إلى بديله بتحويل 301 بدل حذف الرابط؛ ولا تحذفه إلا إذا لم يكن للصفحة "
       "بديل.",
       "Send each dead address to its replacement with a 301 redirect rather than deleting the "
       "link; remove the link only when nothing replaces the page."},
      {"عدد الروابط الداخلية الميتة", "Number of dead internal links"},
      LocalizedText{"الموقع · الروابط الداخلية", "Site · internal links"}};
  r[kDeadExternal] = RuleTexts{
      {"روابط خارجية ميتة", "Dead external links"},
      compose({"الرابط الخارجي الميت عطلُ غيرك معروضاً على موقعك. ولا نطلب الروابط الخارجية "
               "هنا — ففحصها يقتضي احترام robots.txt لكل مضيف آخر، وطلبها بلا استئذان تجاوز — "
               "فيبقى الرقم «لم يُفحص» لا «صفر»",
               "A dead external link is somebody else's failure shown on this site. External "
               "links are never requested here — checking them would require honouring each "
               "other host's robots.txt, and requesting without permission is trespass — so the "
               "figure stays \"not examined\", never \"zero\""},
              {"العطل لخادم آخر وقد يعود للعمل",
               "the failure belongs to another server and may return"},
              ownPolicy),
      {"استبدل المرجع الميت أو احذفه، وأضف rel=\"noopener noreferrer\" إلى كل رابط "
       "target=\"_blank\".",
       "Replace or remove the dead reference, and add rel=\"noopener noreferrer\" to every "
       "target=\"_blank\" link."},
      {"عدد الروابط الخارجية الميتة", "Number of dead external links"},
      LocalizedText{"الموقع · الروابط الخارجية", "Site · external links"}};
  r[kOrphans] = RuleTexts{
      {"صفحات يتيمة لا رابط داخلي إليها", "Orphan pages with no internal link pointing at them"},
      compose({"الصفحة اليتيمة موجودة في خريطة الموقع ولا يشير إليها أي رابط في بنية الموقع. "
               "واكتشافها يحتاج زحفاً يقارن ما أُعلن بما رُصد",
               "An orphan page is present in the sitemap but linked from nowhere in the site's "
               "structure. Finding one needs a crawl that compares what was declared with what "
               "was observed"},
              {"إذ لا يُوصل إليها إلا عبر خريطة الموقع، فقد تبقى خارج الفهرس",
               "reached only through the sitemap, the page may stay out of the index"},
              ownPolicy),
      {"اربط كل صفحة يتيمة من قائمة التنقل أو من نصّ ذي صلة — أو أزلها من خريطة الموقع إن لم "
       "يكن يُراد العثور عليها.",
       "Link each orphan page from the navigation or from relevant body text — or drop it from "
       "the sitemap if it is not meant to be found."},
      {"عدد الصفحات اليتيمة", "Number of orphan pages"},
      LocalizedText{"الموقع · بنية الروابط", "Site · link structure"}};

  // A missing catalogue entry throws std::logic_error on the first call to texts(), so no crawl
  // rule is evaluated without the soft-404 reference and indicator count; the source URL is copied
  // as stored, present or not.
  const engine::SeoRule* entry = engine::seoRule("soft-404");
  if (!entry)
    throw std::logic_error("crawl-soft-404 rests on the soft-404 entry, which is missing");
  t.soft404Ref = entry->sourceUrl;
  t.indicatorCount = engine::soft404Indicators().size();
  return t;
}

const CrawlTexts& texts() {
  // Built once on first use, with the same once-only and retry-after-throw behaviour as any
  // function-local static.
  static const CrawlTexts kTexts = buildTexts();
  return kTexts;
}

const LocalizedText& subject(Rule r) {
  return texts().rules[r].subject;
}

std::optional<std::string> referenceOf(Rule r) {
  // Only the soft-404 rule carries a reference; every other rule gets nullopt, and both
  // unavailable and decided use this function so the two paths set the field the same way.
  return r == kSoft404 ? texts().soft404Ref : std::nullopt;
}

Finding unavailable(Rule r, LocalizedText reason) {
  Finding f = unavailableFinding(kIds[r], texts().rules[r], std::move(reason));
  f.standardRef = referenceOf(r);
  return f;
}

Finding decided(Rule r, Status status, std::vector<EvidenceItem> evidence,
                std::vector<Metric> metrics,
                const std::optional<LocalizedText>& stoppedEarly = {}) {
  engine::RuleOutcome o = startOutcome(kIds[r], texts().rules[r], status);
  // A stopped-early note is appended to the description only when both languages are present;
  // crawlCount passes it through usable, and the other rules pass none.
  if (stoppedEarly && stoppedEarly->complete()) {
    o.description.ar += " " + stoppedEarly->ar;
    o.description.en += " " + stoppedEarly->en;
  }
  o.evidence = std::move(evidence);
  o.metrics = std::move(metrics);
  o.standardRef = referenceOf(r);
  return engine::buildFinding(std::move(o));
}

std::string num(std::int64_t n) {
  return std::to_string(n);
}

// "{n} {singular}" or "{n} {plural}".
std::string counted(std::int64_t n, std::string_view singular, std::string_view plural) {
  // Only exactly 1 takes the singular, so 0 reads "0 pages".
  return num(n) + " " + std::string(n == 1 ? singular : plural);
}

Metric countMetric(std::string_view key, std::int64_t value, const LocalizedText& label) {
  return measuredMetric(key, static_cast<double>(value), label, "count");
}

// ---- 1. soft 404 ------------------------------------------------------------------------------

std::string statusLine(const records::ProbeRecord& probe) {
  // Dereferences probe.status without checking it; soft404 calls this only after confirming a
  // status exists. Non-blank status text is trimmed and appended, and the whole line is clipped.
  std::string line = num(*probe.status);
  if (probe.statusText && !isBlank(*probe.statusText)) line += " " + trim(*probe.statusText);
  return clipEvidence(line);
}

Finding soft404(const engine::EvaluationContext& c) {
  const records::ProbeRecord& probe = c.probe;
  // Without a completed probe and a status code there is nothing to compare, so the rule is
  // unavailable rather than passing.
  if (!probe.ok || !probe.status) {
    return unavailable(kSoft404,
                       {"لم تصل استجابة HTTP برمز حالة، فلا شيء يُقارن بالرمزين المنشورين 404 "
                        "و410",
                        "No HTTP response with a status code arrived, so there is nothing to "
                        "compare against the two published codes 404 and 410"});
  }
  const std::int64_t status = *probe.status;
  const LocalizedText& statusLabel = subject(kSoft404);
  Metric statusMetric =
      measuredMetric(engine::kMeasureKey, static_cast<double>(status), statusLabel, "status");
  // 404 and 410 pass on the status alone, before the document is examined, so this holds even when
  // parsing failed.
  if (status == 404 || status == 410) {
    return decided(kSoft404, Status::Pass,
                   {evidenceItem(engine::kSubjectKey, statusLabel, statusLine(probe)),
                    evidenceItem("twoAcceptableCodes",
                                 {"الرمزان المقبولان", "The two acceptable codes"}, "404 · 410")},
                   {statusMetric});
  }
  // Any other status needs the parsed body to look for a not-found phrase; without it the rule
  // reports unavailable instead of guessing a Pass.
  if (!c.dom.ok) {
    const std::string s = num(status);
    return unavailable(
        kSoft404,
        {"الحالة " + s +
             " ليست 404 ولا 410، لكن المستند لم يُحلَّل، فلا نعرف هل يحمل متنه عبارة «غير "
             "موجود» — والحكم بلا متن تخمين",
         "Status " + s +
             " is neither 404 nor 410, but the document was not parsed, so we cannot know "
             "whether its body carries a \"not found\" phrase — ruling without the body would be "
             "guesswork"});
  }
  // Crawl context is gathered before the branch so it is appended on both the Issue and the Pass
  // path; "of N visited" is added only when the visit count is known.
  std::vector<EvidenceItem> crawlContext;
  if (c.crawl.soft404Pages) {
    std::string value = counted(*c.crawl.soft404Pages, "page", "pages");
    if (c.crawl.pagesVisited) value += " · of " + num(*c.crawl.pagesVisited) + " visited";
    crawlContext.push_back(evidenceItem("crawlPagesWithPhrase",
                                        {"من الزحف — صفحات مُزارة تحمل العبارة",
                                         "From the crawl — visited pages carrying the phrase"},
                                        std::move(value)));
  }
  const auto& found = c.dom.text.soft404IndicatorsFound;
  const LocalizedText searchedLabel{"المؤشرات المنشورة التي بُحث عنها",
                                    "Published indicators searched"};
  const std::string searched = num(static_cast<std::int64_t>(texts().indicatorCount));
  std::vector<EvidenceItem> evidence{
      evidenceItem(engine::kSubjectKey, statusLabel, statusLine(probe))};
  // Any matched indicator makes an Issue for every status other than 404 and 410, e.g. a 200 page
  // carrying one phrase; the Issue adds a second metric with the number of matches.
  if (!found.empty()) {
    evidence.push_back(evidenceItem("verbatimMatchingPhrases",
                                    {"العبارات المطابقة حرفياً", "Verbatim matching phrases"},
                                    joinClipped(found, " | ")));
    evidence.push_back(evidenceItem("indicatorsSearched", searchedLabel, searched));
    evidence.insert(evidence.end(), crawlContext.begin(), crawlContext.end());
    return decided(
        kSoft404, Status::Issue, std::move(evidence),
        {statusMetric, countMetric("matchingPhrases", static_cast<std::int64_t>(found.size()),
                                   {"العبارات المطابقة", "Matching phrases"})});
  }
  // On Pass, the searched count is annotated to say none of the indicators matched.
  evidence.push_back(evidenceItem("indicatorsSearched", searchedLabel,
                                  searched + " · لم تطابق واحدة | none matched"));
  evidence.insert(evidence.end(), crawlContext.begin(), crawlContext.end());
  return decided(kSoft404, Status::Pass, std::move(evidence), {statusMetric});
}

// ---- 2. redirect chain ------------------------------------------------------------------------

Finding redirectChain(const engine::EvaluationContext& c) {
  const auto& chain = c.probe.redirectChain;
  // Hops are the entries of the recorded redirect chain, so a direct answer with no redirects
  // gives 0 hops.
  const auto hops = static_cast<std::int64_t>(chain.size());
  const std::int64_t limit = c.limits.redirectChainMaxHops;

  std::vector<Metric> metrics{measuredMetric(engine::kMeasureKey, static_cast<double>(hops),
                                             subject(kRedirectChain), "hops")};
  std::vector<EvidenceItem> hopEvidence;
  // With zero hops there is no chain-time metric and no hop evidence; only the limit item is
  // reported.
  if (hops > 0) {
    const LocalizedText timeLabel{"زمن السلسلة حتى آخر تحويل", "Chain time to the last redirect"};
    std::optional<std::size_t> decreasing;
    // Finds the first place where a cumulative stamp drops below its predecessor; the loop stops
    // at the first one.
    for (std::size_t i = 1; i < chain.size() && !decreasing; ++i) {
      if (chain[i].elapsedMs < chain[i - 1].elapsedMs) decreasing = i;
    }
    // A drop makes chainTime an unavailable metric naming the two stamps, e.g. 120 then 80 gives
    // "120 then 80", instead of reporting a figure.
    if (decreasing) {
      const std::string previous = num(chain[*decreasing - 1].elapsedMs);
      const std::string next = num(chain[*decreasing].elapsedMs);
      metrics.push_back(engine::unavailableMetric(
          "chainTime", timeLabel,
          {"الطوابع التراكمية للسلسلة ليست غير متناقصة (" + previous + " ثم " + next +
               ") — فالبيانات تخالف عقد elapsedMs التراكمي، ولا زمن يمكن ضمانه",
           "The chain's cumulative stamps are not non-decreasing (" + previous + " then " + next +
               ") — the data violates the cumulative elapsedMs contract, so no time can be "
               "vouched for"}));
    } else {
      // Stamps are cumulative, so the last hop's stamp is the whole chain time.
      metrics.push_back(measuredMetric("chainTime", static_cast<double>(chain.back().elapsedMs),
                                       timeLabel, "ms"));
    }
    std::string observed, timeline;
    // Each hop's time is its stamp minus the previous one, starting from 0: stamps 120 and 300
    // read "120 ms" then "180 ms".
    std::int64_t previousStamp = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const auto& hop = chain[i];
      if (i) {
        observed += " | ";
        timeline += " + ";
      }
      observed += num(hop.status) + " → " + hop.url;
      timeline += num(hop.status) + " بعد " + num(hop.elapsedMs - previousStamp) + " ms";
      previousStamp = hop.elapsedMs;
    }
    hopEvidence.push_back(evidenceItem("observedHops", {"القفزات المرصودة", "Observed hops"},
                                       clipEvidence(observed)));
    hopEvidence.push_back(evidenceItem("hopTimeline",
                                       {"الخط الزمني للقفزات (مشتقّ من الطوابع التراكمية)",
                                        "Hop timeline (derived from cumulative stamps)"},
                                       clipEvidence(timeline)));
  }
  const EvidenceItem limitItem = evidenceItem("disclosedLimit", {"الحدّ المعلَن", "Disclosed limit"},
                                              "≤ " + num(limit) + " hops · tarnix-policy");

  // Scans every probe error for the redirect-cap kind; any one match is enough.
  bool hitCap = false;
  for (const auto& error : c.probe.errors)
    hitCap = hitCap || error.kind == "too-many-redirects";
  // Hitting the cap is an Issue whatever the hop count and whether or not the probe completed, and
  // it is checked before both the limit and the completeness guard.
  if (hitCap) {
    std::vector<EvidenceItem> evidence{evidenceItem(
        "clientCap", {"سقف العميل", "Client cap"},
        "توقّف السبر عند سقف التحويلات (too-many-redirects)، فالسلسلة تجاوزته — وهذا دليل مقاس "
        "لا سلسلة ناقصة | the probe stopped at its redirect cap, so the chain exceeded it — "
        "measured evidence, not an incomplete chain")};
    evidence.insert(evidence.end(), hopEvidence.begin(), hopEvidence.end());
    evidence.push_back(limitItem);
    return decided(kRedirectChain, Status::Issue, std::move(evidence), std::move(metrics));
  }
  // Being over the limit is also decided before the completeness check, because a chain that may
  // be cut short but is already too long can only be longer. With limit 2 and 3 hops, the excess
  // reads "1 hop".
  if (hops > limit) {
    std::vector<EvidenceItem> evidence = hopEvidence;
    evidence.push_back(evidenceItem("amountOverLimit", {"مقدار التجاوز", "Amount over the limit"},
                                    counted(hops - limit, "hop", "hops")));
    evidence.push_back(limitItem);
    return decided(kRedirectChain, Status::Issue, std::move(evidence), std::move(metrics));
  }
  // Only a Pass needs a completed probe, because a chain cut short by an abort can look short
  // without being so.
  if (!c.probe.ok) {
    return unavailable(kRedirectChain,
                       {"لم يكتمل السبر، فقد تكون سلسلة التحويلات المرصودة مبتورة بسبب التوقّف "
                        "نفسه — والحكم بأنها «قصيرة» يتطلّب سلسلة رأينا نهايتها",
                        "The probe did not complete, so the observed redirect chain may be "
                        "truncated by the abort itself — and a verdict of \"short\" requires a "
                        "chain whose end we saw"});
  }
  std::vector<EvidenceItem> evidence = hopEvidence;
  evidence.push_back(limitItem);
  // The crawl's chain count is reported only on the Pass path, with the links-checked denominator
  // when that is known.
  if (c.crawl.redirectChains) {
    std::string value = counted(*c.crawl.redirectChains, "chain", "chains");
    if (c.crawl.linksChecked) value += " · of " + num(*c.crawl.linksChecked) + " links checked";
    evidence.push_back(evidenceItem("crawlChains",
                                    {"من الزحف — سلاسل بين الطلبات التي أجاب عنها الخادم",
                                     "From the crawl — chains among requests the server answered"},
                                    std::move(value)));
  }
  return decided(kRedirectChain, Status::Pass, std::move(evidence), std::move(metrics));
}

// ---- 3. internal links of the audited page ----------------------------------------------------

Finding noInternalLinks(const engine::EvaluationContext& c) {
  // This rule reads only the parsed document, so a parse failure leaves it unavailable with the
  // parse error as detail.
  if (!c.dom.ok) {
    return unavailable(kNoInternalLinks,
                       withDetail({"لم يُحلَّل المستند، فلا روابط تُعدّ",
                                   "The document was not parsed, so there are no links to count"},
                                  c.dom.parseError));
  }
  const engine::LinkFacts& links = c.dom.links;
  // An unmeasured total is unavailable, which keeps the per-kind counts from being read as zeros.
  if (!links.total) {
    return unavailable(kNoInternalLinks,
                       {"لم يُقَس عدد الروابط في تحليل المستند، فلا نقرأ توزيعاً على أنواع لم تُعدّ",
                        "The link count was not measured from the document analysis, so we do not "
                        "read a distribution over kinds that were never counted"});
  }
  // A page with no anchors at all is unavailable rather than an Issue, matching the rule's
  // description that such a page is not judged.
  if (*links.total == 0) {
    return unavailable(
        kNoInternalLinks,
        {"لا يحمل HTML المُسلَّم أي وسم رابط إطلاقاً. فقد تكون الصفحة جزيرة حقاً، أو هيكل تطبيق "
         "تُبنى روابطه في المتصفح بعد قراءتنا الساكنة — ولا نستطيع التمييز بينهما دون تنفيذ "
         "JavaScript",
         "The delivered HTML carries no anchor tag at all. The page may genuinely be an island, "
         "or it may be an app shell whose links are built in the browser after our static read — "
         "and we cannot tell the two apart without executing JavaScript"});
  }
  const engine::LinkKindCounts& k = links.byKind;
  std::vector<Metric> metrics{
      countMetric(engine::kMeasureKey, k.internal, subject(kNoInternalLinks)),
      countMetric("totalLinks", *links.total, {"مجموع الروابط", "Total links"})};
  std::vector<EvidenceItem> evidence{evidenceItem(
      "measuredLinkDistribution", {"توزيع الروابط المقيس", "Measured link distribution"},
      clipEvidence("internal " + num(k.internal) + " · external " + num(k.external) +
                   " · fragment " + num(k.fragment) + " · mailto " + num(k.mailto) + " · tel " +
                   num(k.tel) + " · javascript " + num(k.javascript) + " · empty " + num(k.empty) +
                   " · total " + num(*links.total)))};
  // An Issue needs at least one link with none internal, e.g. three external links and one mailto.
  // The distribution evidence lists every kind, so the reader sees what the links were.
  if (k.internal == 0) {
    return decided(kNoInternalLinks, Status::Issue, std::move(evidence), std::move(metrics));
  }
  // Internal samples are shown only on a Pass, where internal links exist.
  if (!links.internalSamples.empty()) {
    evidence.push_back(evidenceItem("sampleInternalLinks",
                                    {"عيّنة من الروابط الداخلية", "Sample of internal links"},
                                    joinClipped(links.internalSamples, " | ")));
  }
  return decided(kNoInternalLinks, Status::Pass, std::move(evidence), std::move(metrics));
}

// ---- 4 to 6. what the crawl counted -----------------------------------------------------------

std::vector<EvidenceItem> coverageEvidence(const engine::CrawlFacts& crawl) {
  // Each item is added only when its figure is present; the request count rides only on the
  // links-checked item, and error samples appear only alongside an error count.
  std::vector<EvidenceItem> out;
  if (crawl.pagesVisited) {
    std::string value =
        num(*crawl.pagesVisited) + (*crawl.pagesVisited == 1 ? " page visited" : " pages visited");
    if (crawl.maxPages) value += " · cap " + num(*crawl.maxPages);
    if (crawl.depthReached) value += " · depth " + num(*crawl.depthReached);
    out.push_back(evidenceItem(engine::kCrawlCoverageKey, {"تغطية الزحف", "Crawl coverage"},
                               std::move(value)));
  }
  if (crawl.linksChecked) {
    std::string value = num(*crawl.linksChecked);
    if (crawl.requestsSent) value += " · " + num(*crawl.requestsSent) + " requests sent";
    out.push_back(evidenceItem(
        "linksAnswered",
        {"روابط أجاب عنها الخادم (المقام)", "Links the server answered (the denominator)"},
        std::move(value)));
  }
  if (crawl.minIntervalMs) {
    out.push_back(evidenceItem("minimumHostInterval",
                               {"أدنى فاصل بين طلبين إلى المضيف نفسه",
                                "Minimum interval between two requests to the same host"},
                               num(*crawl.minIntervalMs) + " ms"));
  }
  if (crawl.errorInternal) {
    out.push_back(evidenceItem("errorLinks",
                               {"روابط أعادت رمز خطأ غير 404/410 (لا تُعدّ ميتة)",
                                "Links returning an error code other than 404/410 (not counted "
                                "dead)"},
                               num(*crawl.errorInternal)));
    if (!crawl.errorLinkSamples.empty()) {
      out.push_back(evidenceItem("sampleErrorLinks",
                                 {"عيّنة من روابط الخطأ", "Sample of error links"},
                                 joinClipped(crawl.errorLinkSamples, " | ")));
    }
  }
  return out;
}

// Returns either the argument itself or a shared empty optional, so a text missing one language
// counts as absent; the result refers to the argument, which must outlive its use.
const std::optional<LocalizedText>& usable(const std::optional<LocalizedText>& text) {
  static const std::optional<LocalizedText> kNone;
  return text && text->complete() ? text : kNone;
}

Finding crawlCount(Rule r, const engine::CrawlFacts& crawl,
                   const std::optional<std::int64_t>& count,
                   const std::optional<LocalizedText>& ownReason,
                   const std::vector<std::string>& samples, const LocalizedText& sampleLabel,
                   std::optional<EvidenceItem> extra = std::nullopt) {
  // An absent count never becomes zero: it is unavailable, with the reason chosen from the crawl's
  // own facts.
  if (!count) {
    std::optional<LocalizedText> reason;
    // An attempted crawl prefers the rule's own reason and falls back to the crawl's stopped-early
    // note; a crawl that never ran uses its skip reason.
    if (crawl.attempted) {
      reason = usable(ownReason) ? usable(ownReason) : usable(crawl.stoppedEarly);
    } else {
      reason = usable(crawl.skipReason);
    }
    // When no usable reason exists, the fallback text points at the input preparer, not at the
    // site.
    return unavailable(r, reason ? *reason
                                 : LocalizedText{"لم تصلنا وقائع زحف ولا سبب لغيابها — وهذا عطل "
                                                 "في مُعِدّ المدخلات لا في الموقع",
                                                 "Neither crawl facts nor a reason for their "
                                                 "absence reached us — a fault in the input "
                                                 "preparer, not in the site"});
  }
  // Evidence order is samples, then the optional extra item, then the shared coverage items.
  std::vector<EvidenceItem> evidence;
  if (!samples.empty())
    evidence.push_back(evidenceItem("samples", sampleLabel, joinClipped(samples, " | ")));
  if (extra) evidence.push_back(std::move(*extra));
  auto coverage = coverageEvidence(crawl);
  evidence.insert(evidence.end(), coverage.begin(), coverage.end());
  // Zero passes and any positive count is an Issue; a usable stopped-early note is appended to the
  // description, so a count from a partial crawl is flagged as such.
  return decided(r, *count == 0 ? Status::Pass : Status::Issue, std::move(evidence),
                 {countMetric(engine::kMeasureKey, *count, subject(r))},
                 usable(crawl.stoppedEarly));
}

}  // namespace

// Where each sampled dead link was found: "page → link", in the samples' order.
std::optional<EvidenceItem> deadLinkPages(const engine::CrawlFacts& crawl) {
  // Pairs are formed only when there is one source per sample and at least one sample; otherwise
  // no page evidence is attached, since indexes would not line up.
  if (crawl.deadLinkSources.size() != crawl.deadLinkSamples.size() ||
      crawl.deadLinkSamples.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> pairs;
  for (std::size_t i = 0; i < crawl.deadLinkSamples.size(); ++i) {
    // Each side is clipped on its own before joining, so one long address cannot crowd out its
    // partner.
    pairs.push_back(clipEvidence(crawl.deadLinkSources[i]) + " → " +
                    clipEvidence(crawl.deadLinkSamples[i]));
  }
  return evidenceItem("deadLinkPages",
                      {"الصفحة التي وُجد فيها كل رابط ميت (الصفحة → الرابط)",
                       "The page each dead link was found on (page → link)"},
                      joinTexts(pairs, " | "));
}

// Unlike the content pillar, there is no document guard here: soft404 and noInternalLinks check
// the parse themselves, and redirectChain and the crawl counts do not use the document.
std::vector<Finding> evaluateCrawl(const engine::EvaluationContext& context) {
  const engine::CrawlFacts& crawl = context.crawl;
  std::vector<Finding> findings;
  findings.reserve(kRuleCount);
  findings.push_back(soft404(context));
  findings.push_back(redirectChain(context));
  findings.push_back(noInternalLinks(context));
  // Only the dead-internal rule has no rule-specific reason, so when its count is missing it
  // relies on the crawl's stopped-early or skip reason.
  findings.push_back(crawlCount(
      kDeadInternal, crawl, crawl.deadInternal, std::nullopt, crawl.deadLinkSamples,
      {"عيّنة من الروابط الداخلية الميتة", "Sample of dead internal links"}, deadLinkPages(crawl)));
  // The external rule passes no samples and its own reason, which is preferred whenever its count
  // is absent after an attempted crawl.
  findings.push_back(
      crawlCount(kDeadExternal, crawl, crawl.deadExternal, crawl.externalLinksReason, {},
                 {"عيّنة من الروابط الخارجية الميتة", "Sample of dead external links"}));
  findings.push_back(crawlCount(kOrphans, crawl, crawl.orphanPages, crawl.orphanReason,
                                crawl.orphanSamples,
                                {"عيّنة من الصفحات اليتيمة", "Sample of orphan pages"}));
  requireCatalogueOrder("crawl", findings);
  return findings;
}

}  // namespace qaymora::rules
