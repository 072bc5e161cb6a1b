// The compliance pillar: the published obligations a visitor can see on the audited page (a
// privacy policy, terms, a contact channel) and the cookies the server sets. A technical audit,
// not legal advice: where the answer rests on what cannot be measured, a person is asked.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "common/url.hpp"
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

// The pillar's name, which evaluateCompliance passes to requireCatalogueOrder together with the
// four findings.
constexpr std::string_view kPillar = "compliance";
// Caps how many cookies are listed by name in the evidence. With 13 cookies, 10 are printed and a
// tail saying "3 more not printed" is appended; the count metric still reports all 13.
constexpr std::size_t kCookiesPrinted = 10;

// Description, the policy reason in parentheses, and the authority every rule of the pillar
// rests on.
LocalizedText describe(const LocalizedText& description, const LocalizedText& reason) {
  // Built once on first call and then shared by every description of the pillar, so each rule ends
  // with the same authority sentence.
  static const LocalizedText kAuthority{
      "المرجعية: سياسة تارنكس المعلنة نفسها — بياناتنا لا تحمل جدولاً بالتشريعات، فلا نسمّي "
      "قانوناً بعينه ولا نصدر حكماً في وضعك. هذا التقرير تدقيق تقني، وما يفرضه القانون عليك "
      "سؤالٌ لمستشار قانوني يعرف الولاية القضائية التي تخضع لها",
      "Authority: Tarnix's own disclosed policy — our data carries no table of statutes, so we "
      "name no specific law and issue no ruling on your situation. This report is a technical "
      "audit; what the law requires of you is a question for counsel who knows your "
      "jurisdiction"};
  // Each language is assembled on its own as "description (reason). authority.". The source texts
  // carry no final period, so one is added here.
  return {description.ar + " (" + reason.ar + "). " + kAuthority.ar + ".",
          description.en + " (" + reason.en + "). " + kAuthority.en + "."};
}

// One footer location shared by the privacy, terms and contact texts. The function-local static
// keeps the returned reference valid for the life of the program.
const LocalizedText& footerLocation() {
  static const LocalizedText l{"<body> · في التذييل عادةً", "<body> · usually the footer"};
  return l;
}

// Built on first call and returned by reference, so each evaluation reuses the same texts. Its
// description promises a condemnation only on a measured data-processing signal, which
// privacyPolicy enforces.
const RuleTexts& privacyTexts() {
  static const RuleTexts t{
      {"لا إعلان لسياسة خصوصية في الصفحة المفحوصة",
       "No privacy policy announcement on the audited page"},
      describe(
          {"يسأل الزائر عمّا يحدث لبياناته. وتبحث القاعدة عن رابط أو نص يعلن سياسة الخصوصية في "
           "الصفحة المفحوصة وحدها: فقد تكون السياسة موجودة دون رابط إليها من هنا، لكن مكان هذه "
           "الروابط هو التذييل المتكرر في كل صفحة. والغياب وحده لا يدين: الإدانة تحتاج إشارة "
           "مقيسة إلى أن الصفحة تعالج بيانات الزوار، وإلا فالقرار لإنسان",
           "Visitors ask what happens to their data. The rule looks for a link or text "
           "announcing a privacy policy on the audited page alone: the policy may exist without a "
           "link from here, but such links belong in the footer repeated on every page. Absence "
           "alone does not condemn: condemnation needs a measured signal that the page processes "
           "visitor data, otherwise a human decides"},
          {"سياسة تارنكس: الضرر قانوني ويمسّ السمعة، لكنه يتوقف على ما لا يمكن قياسه كاملاً",
           "Tarnix policy: the harm is legal and reputational, but it depends on what cannot be "
           "fully measured"}),
      {"انشر صفحة تذكر ما يُجمع ولماذا وإلى متى ومع من يُشارَك، واربطها في تذييل كل صفحة؛ "
       "واكتب نص السياسة بالاستعانة بمستشار قانوني.",
       "Publish a page naming what is collected, why, for how long and with whom it is shared, "
       "and link it in the footer of every page; write the policy text with legal counsel."},
      {"إعلان سياسة الخصوصية في الصفحة المفحوصة",
       "Privacy policy announcement on the audited page"},
      footerLocation()};
  return t;
}

// Its description says the rule never condemns. To match, terms() returns only a pass, a manual
// referral or an unavailable finding.
const RuleTexts& termsTexts() {
  static const RuleTexts t{
      {"لا إعلان للشروط والأحكام في الصفحة المفحوصة",
       "No terms and conditions announcement on the audited page"},
      describe({"الشروط هي ما يرجع إليه البائع والمشتري عند الخلاف. ولا تدين القاعدة أبداً، "
                "لأنها لا تقيس أي إشارة تجارية (سلة أو سعر أو إتمام شراء)؛ فيُحال الغياب إلى "
                "إنسان مع سؤال محدد واحد",
                "Terms are what seller and buyer fall back on. The rule never condemns, because "
                "no commerce signal (cart, price, checkout) is measured; absence is referred to a "
                "human with one specific question"},
               {"سياسة تارنكس: إحالة لا إدانة", "Tarnix policy: a referral, not a condemnation"}),
      {"إن كان الموقع يبيع أو يتعاقد فانشر الشروط بجوار سياسة الخصوصية مع ذكر الكيان القانوني "
       "المسؤول عنه؛ أمّا الموقع التعريفي فلا يحتاجها.",
       "If the site sells or contracts, publish terms beside the privacy policy, naming the "
       "legal entity behind it; a brochure site needs none."},
      {"إعلان الشروط والأحكام في الصفحة المفحوصة",
       "Terms and conditions announcement on the audited page"},
      footerLocation()};
  return t;
}

// Its description says the rule decides both ways. To match, contact() returns only a pass, an
// issue or an unavailable finding, and evaluateCompliance throws if this rule's finding comes back
// manual.
const RuleTexts& contactTexts() {
  static const RuleTexts t{
      {"لا وسيلة تواصل ظاهرة في الصفحة المفحوصة", "No visible contact channel on the audited page"},
      describe(
          {"الزائر الذي لا يستطيع أن يسأل لا يشتري، وإمكانية التواصل جزء من معايير E-E-A-T. "
           "وتجمع القاعدة ثلاث إشارات منفصلة — رابط صفحة تواصل أو وسم <address>، ورابط mailto:، "
           "ورابط tel: — وتكفي أيٌّ منها؛ فهي تحكم في الاتجاهين، ولا تدين إلا إذا قيست الإشارات "
           "الثلاث كلها سلبية",
           "A visitor who cannot ask does not buy, and being reachable is part of E-E-A-T. Three "
           "separate signals are combined — a contact-page link or an <address> element, a "
           "mailto: link, a tel: link — and any one of them suffices; the rule decides both "
           "ways, condemning only when all three negatives were measured"},
          {"سياسة تارنكس: يصيب الإيرادات أولاً، وليس في أعلى الدرجات لأن صفحة التواصل قد تكون "
           "موجودة دون رابط إليها من هنا",
           "Tarnix policy: it hits revenue first; not top severity because a contact page may "
           "exist without a link from here"}),
      {"ضع بريداً إلكترونياً ورقم هاتف وعنواناً في التذييل، على هيئة روابط mailto: وtel:؛ "
       "والمقتطف وسم <address> كامل.",
       "Put an email address, a phone number and a location in the footer as mailto: and tel: "
       "links; the snippet is a complete <address>."},
      {"وسيلة تواصل ظاهرة في الصفحة المفحوصة", "Visible contact channel on the audited page"},
      footerLocation()};
  return t;
}

// Uses its own location text instead of footerLocation because its evidence comes from response
// headers, not the page. cookieConsent returns only manual or unavailable findings, matching the
// description's "never returns a pass".
const RuleTexts& consentTexts() {
  static const RuleTexts t{
      {"كوكي من الخادم مرصودة، والموافقة عليها سؤالٌ لبشر",
       "Server-set cookies observed; whether consent precedes them is for a human"},
      describe(
          {"الكعكات التي يعلنها الخادم في ترويسات Set-Cookie تُرصد وتُصنَّف إلى طرف أول وطرف "
           "ثالث، أمّا هل تسبقها الموافقة فلا يُرى أبداً: فلافتة الموافقة سلوكٌ وقت التشغيل "
           "والمحرّك لا ينفّذ السكربتات، ولذلك لا تُرجع هذه القاعدة نجاحاً أبداً",
           "The cookies the server announces in Set-Cookie are seen and classified as first or "
           "third party, but whether consent precedes them is never seen: a consent banner is "
           "runtime behaviour and the engine executes no scripts, so this rule never returns a "
           "pass"},
          {"سياسة تارنكس: إحالة، لأن الزرع يُرى والموافقة لا تُرى",
           "Tarnix policy: a referral, since the setting is seen and the consent is not"}),
      {"في نافذة خاصة، راقب الكعكات قبل أي تفاعل، وتحقّق من أن زر الرفض بارز بقدر زر القبول، "
       "وأن الرفض يوقف الزرع فعلاً.",
       "In a private window, watch the cookies before any interaction, check that reject is as "
       "prominent as accept, and that rejecting really stops the setting."},
      {"هل تعمل آلية موافقة قبل زرع الكعكات",
       "Whether a consent mechanism runs before cookies are set"},
      LocalizedText{"ترويسات Set-Cookie · وسلوك المتصفح الذي لا ننفّذه",
                    "Set-Cookie headers · and browser behavior we do not execute"}};
  return t;
}

// Shorthand used by this pillar to pair two C-string labels into a LocalizedText with a string
// value.
EvidenceItem item(std::string_view key, const char* ar, const char* en, std::string value) {
  return evidenceItem(key, {ar, en}, std::move(value));
}

// Counts are stored as doubles with the unit "count", so any int64 beyond 2^53 would lose
// precision.
engine::Metric count(std::string_view key, const char* ar, const char* en, std::int64_t value) {
  return measuredMetric(key, static_cast<double>(value), {ar, en}, "count");
}

// The fixed "not parsed" sentence is combined with the parser's own error through withDetail, so
// the reader sees why parsing failed.
LocalizedText notParsed(const engine::DomFacts& dom) {
  return withDetail({"لم يُحلَّل المستند، فلا تذييل ولا روابط تُقرأ",
                     "The document was not parsed, so there is neither footer nor links to "
                     "read"},
                    dom.parseError);
}

// The field argument is the dotted path of the optional fact left unset, for example
// "compliance.termsFound". It is spliced into both languages.
LocalizedText undecidedFlag(std::string_view field) {
  return {"لم تحسم وقائع الصفحة قيمة " + std::string(field) + "، فلا حكم يُبنى عليها",
          "The page facts did not determine " + std::string(field) +
              ", so there is nothing to "
              "rule on"};
}

// The legal-link samples, each clipped, joined " · "; nullopt when there are none.
std::optional<EvidenceItem> sharedSamples(const engine::DomFacts& dom) {
  // Blank samples are dropped and the rest are clipped. A page with only blank samples therefore
  // yields nullopt, not an empty evidence item.
  std::vector<std::string> samples;
  for (const auto& s : dom.compliance.legalLinkSamples) {
    if (!isBlank(s)) samples.push_back(clipEvidence(s));
  }
  if (samples.empty()) return std::nullopt;
  return item("legalLinksObserved",
              "الروابط والنصوص القانونية المرصودة في الصفحة المفحوصة (مشتركة بين القواعد الأربع)",
              "Legal links and texts observed on the audited page (shared by all four rules)",
              joinTexts(samples, " · "));
}

// Adds the shared samples only when there are any, so a rule's evidence never carries an empty
// samples entry.
void appendSamples(std::vector<EvidenceItem>& evidence, const engine::DomFacts& dom) {
  if (auto samples = sharedSamples(dom)) evidence.push_back(std::move(*samples));
}

// Evidence for a passing announcement rule. The samples are computed once and drive both the
// wording of the subject line and whether the samples item follows it.
std::vector<EvidenceItem> announcementEvidence(const RuleTexts& t, const engine::DomFacts& dom) {
  std::optional<EvidenceItem> samples = sharedSamples(dom);
  std::vector<EvidenceItem> ev{
      evidenceItem(engine::kSubjectKey, t.subject,
                   samples ? "(رُصد الإعلان في الصفحة المفحوصة | announcement observed on the "
                             "audited page)"
                           : "(رُصد الإعلان ولم تُحفظ له عيّنة في العقد | announcement detected, "
                             "no sample recorded in the contract)")};
  if (samples) ev.push_back(std::move(*samples));
  return ev;
}

// Order of decisions: an unparsed document or an undecided flag gives unavailable, and an observed
// announcement passes. Otherwise any measured data signal raises an issue, and no measured signal
// hands the question to a person.
Finding privacyPolicy(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "cmp-privacy-policy-missing";
  const RuleTexts& t = privacyTexts();
  const engine::DomFacts& dom = ctx.dom;
  // Checked first because the other DOM facts are only read once the document was parsed.
  if (!dom.ok) return unavailableFinding(id, t, notParsed(dom));
  const auto& found = dom.compliance.privacyPolicyFound;
  // The flag is an optional bool. nullopt means the facts did not decide and is reported as
  // unavailable, never treated as false.
  if (!found) return unavailableFinding(id, t, undecidedFlag("compliance.privacyPolicyFound"));
  if (*found) {
    RuleOutcome o = startOutcome(id, t, Status::Pass);
    o.evidence = announcementEvidence(t, dom);
    return engine::buildFinding(std::move(o));
  }

  // Data-processing signals, in their fixed order; a field left undecided is named, never
  // counted as a negative.
  struct Signal {
    LocalizedText label;
    std::int64_t value;
  };
  // Only positive signals are pushed. A measured zero adds nothing to either list, while an
  // undecided source is named in unmeasured instead.
  std::vector<Signal> signals;
  std::vector<std::string> unmeasured;
  // Cookies count as unmeasured only when the probe response is unusable. A usable response with
  // no cookies is a measured zero and not a signal.
  if (!responseUsable(ctx.probe)) {
    unmeasured.emplace_back("cookies");
  } else if (!ctx.probe.cookies.empty()) {
    signals.push_back({{"كعكات أعلنها الخادم", "Cookies announced by the server"},
                       static_cast<std::int64_t>(ctx.probe.cookies.size())});
  }
  // An optional count. Zero is a measured negative, and only nullopt marks the source as
  // unmeasured.
  const auto& crossOrigin = dom.scripts.externalCrossOrigin;
  if (!crossOrigin) {
    unmeasured.emplace_back("scripts.externalCrossOrigin");
  } else if (*crossOrigin > 0) {
    signals.push_back(
        {{"سكربت من مضيف غير مضيف الصفحة", "Script from a host other than the page host"},
         *crossOrigin});
  }
  const auto& inputs = dom.structure.inputCount;
  if (!inputs) {
    unmeasured.emplace_back("structure.inputCount");
  } else if (*inputs > 0) {
    signals.push_back({{"حقل إدخال حقيقي", "A real input field"}, *inputs});
  }
  const LocalizedText metricLabel{"إشارات معالجة البيانات المرصودة",
                                  "Observed data-processing signals"};
  // The metric is measured only when all three sources were decided. Otherwise it is unavailable,
  // and its reason names the gaps. With an unusable probe and no input count, it reads "2 of the
  // fields … (cookies, structure.inputCount)".
  engine::Metric signalMetric =
      unmeasured.empty()
          ? measuredMetric("dataSignalCount", static_cast<double>(signals.size()), metricLabel,
                           "count")
          : engine::unavailableMetric(
                "dataSignalCount", metricLabel,
                {std::to_string(unmeasured.size()) +
                     " من الحقول التي تُقاس منها هذه الإشارة لم تُحسم في العقد (" +
                     joinTexts(unmeasured, "، ") +
                     ")، فعددها حدٌّ أدنى لا قياس — والحكم يقوم على الإشارات المقيسة فعلاً",
                 std::to_string(unmeasured.size()) +
                     " of the fields this signal is measured from were not decided in the "
                     "contract (" +
                     joinTexts(unmeasured, ", ") +
                     "), so its count is a lower bound rather than a measurement — the verdict "
                     "rests on the signals actually measured"});

  // One measured positive is enough to raise an issue even if other sources are unmeasured. For
  // example, an unusable probe plus 2 cross-origin scripts yields an issue whose signal metric is
  // unavailable.
  if (!signals.empty()) {
    std::vector<std::string> written;
    for (const auto& s : signals) {
      // Each signal is written as "(ar | en) = n" so both languages share one evidence value.
      written.push_back("(" + s.label.ar + " | " + s.label.en + ") = " + std::to_string(s.value));
    }
    RuleOutcome o = startOutcome(id, t, Status::Issue);
    o.metrics.push_back(std::move(signalMetric));
    o.evidence.push_back(item("dataSignals",
                              "إشارات مقيسة إلى أن الصفحة المفحوصة تعالج بيانات الزوار",
                              "Measured signals that the audited page processes visitor data",
                              joinTexts(written, " · ")));
    appendSamples(o.evidence, dom);
    return engine::buildFinding(std::move(o));
  }
  // Reached when no measured signal is positive. This includes the case where all three sources
  // were undecided, so undecided fields never produce a condemnation.
  RuleOutcome o = startOutcome(id, t, Status::Manual);
  o.metrics.push_back(std::move(signalMetric));
  appendSamples(o.evidence, dom);
  o.manualHint = LocalizedText{
      "لم نرصد في الصفحة المفحوصة أي إشارة إلى أنها تعالج بيانات الزوار، فلا نستطيع أن نقرّر هل "
      "تلزم سياسة خصوصية. اسأل: هل يجمع الموقع بيانات في **أيّ** صفحة — نموذج، أو أدوات "
      "تحليل، أو كعكات، أو حتى سجلات خادم تحفظ عناوين IP؟ إن كان كذلك فانشر السياسة واربطها في "
      "التذييل",
      "We saw no signal on the audited page that it processes visitor data, so we cannot decide "
      "whether a privacy policy is required. Ask: does the site collect data on **any** page — "
      "a form, analytics, cookies, or even server logs recording IP addresses? If so, publish "
      "the policy and link it in the footer"};
  return engine::buildFinding(std::move(o));
}

// Follows the same guards as privacyPolicy, but an absent announcement never becomes an issue,
// only a manual referral.
Finding terms(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "cmp-terms-missing";
  const RuleTexts& t = termsTexts();
  const engine::DomFacts& dom = ctx.dom;
  if (!dom.ok) return unavailableFinding(id, t, notParsed(dom));
  const auto& found = dom.compliance.termsFound;
  if (!found) return unavailableFinding(id, t, undecidedFlag("compliance.termsFound"));
  if (*found) {
    RuleOutcome o = startOutcome(id, t, Status::Pass);
    o.evidence = announcementEvidence(t, dom);
    return engine::buildFinding(std::move(o));
  }
  // The zero count is recorded as a measured metric because reaching here means the termsFound
  // flag was decided as false.
  RuleOutcome o = startOutcome(id, t, Status::Manual);
  o.metrics.push_back(count("termsAnnouncements", "إعلانات الشروط المرصودة في الصفحة المفحوصة",
                            "Terms announcements observed on the audited page", 0));
  appendSamples(o.evidence, dom);
  o.manualHint = LocalizedText{
      "لا إعلان للشروط في الصفحة المفحوصة، والسؤال الذي لا نستطيع قياسه: **هل يعقد هذا الموقع "
      "اتفاقاً مع زائره؟** بيعٌ، أو اشتراك، أو حجز، أو تنزيلٌ مقابل بيانات، أو حتى حساب مستخدم "
      "— إن وُجد أيٌّ منها فانشر الشروط واربطها في التذييل. وإن كان الموقع تعريفياً فلا يلزم شيء",
      "No terms announcement on the audited page, and the question we cannot measure is: **does "
      "this site form an agreement with its visitor?** A sale, a subscription, a booking, a "
      "download in exchange for data, or even a user account — if any exists, publish the terms "
      "and link them in the footer. If the site is a brochure, nothing is required"};
  return engine::buildFinding(std::move(o));
}

// Positive signals are gathered before any undecided fact is checked, so one observed channel
// passes even when the other facts are unknown.
Finding contact(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "cmp-contact-missing";
  const RuleTexts& t = contactTexts();
  const engine::DomFacts& dom = ctx.dom;
  if (!dom.ok) return unavailableFinding(id, t, notParsed(dom));
  const auto& page = dom.compliance.contactPageFound;
  // The byKind counts are read only when links.total was counted; without it they are not trusted
  // as measurements.
  const bool linksCounted = dom.links.total.has_value();
  std::vector<std::string> signals;
  // Comparing the optional bool with true holds only for a decided true. Both nullopt and false
  // fall through.
  if (page == true) {
    signals.emplace_back(
        "رابط صفحة تواصل أو وسم `<address>` | A contact-page link or an "
        "`<address>` element");
  }
  if (linksCounted) {
    // The if-with-initializer scopes n to this check, so the mailto and tel blocks can each use
    // the name n.
    if (const auto n = dom.links.byKind.mailto; n > 0) {
      signals.push_back("رابط `mailto:` (" + std::to_string(n) + ") | `mailto:` link (" +
                        std::to_string(n) + ")");
    }
    if (const auto n = dom.links.byKind.tel; n > 0) {
      signals.push_back("رابط `tel:` (" + std::to_string(n) + ") | `tel:` link (" +
                        std::to_string(n) + ")");
    }
  }
  // Any one of the three signals suffices, and the evidence joins whichever were seen with " · ".
  if (!signals.empty()) {
    RuleOutcome o = startOutcome(id, t, Status::Pass);
    o.evidence.push_back(item("visibleContactChannel", "وسيلة التواصل الظاهرة",
                              "The visible contact channel", joinTexts(signals, " · ")));
    appendSamples(o.evidence, dom);
    return engine::buildFinding(std::move(o));
  }
  // No positive was found, but without link counts the mailto and tel negatives are unmeasured, so
  // neither a pass nor an issue can be given.
  if (!linksCounted) {
    return unavailableFinding(
        id, t,
        {"لم يُعدّ `links.total`، فلا يمكن قراءة `byKind` — فلا سلبٌ مقيس يكفي للإدانة ولا إشارة "
         "إيجابية تكفي للنجاح",
         "`links.total` was not counted, so `byKind` cannot be read — no measured negative "
         "sufficient to condemn and no positive signal sufficient to pass"});
  }
  // An issue requires all three negatives to be measured. Here page must be a decided false, and
  // the links were counted with neither mailto nor tel above zero.
  if (!page) return unavailableFinding(id, t, undecidedFlag("compliance.contactPageFound"));
  RuleOutcome o = startOutcome(id, t, Status::Issue);
  // The mailto and tel metrics are written as 0 because reaching here means neither count was
  // above zero.
  o.metrics = {count("linksExamined", "مجموع الروابط المفحوصة في الصفحة",
                     "Total links examined on the page", *dom.links.total),
               count("mailtoLinks", "روابط `mailto:`", "`mailto:` links", 0),
               count("telLinks", "روابط `tel:`", "`tel:` links", 0)};
  o.evidence.push_back(item(
      "lookedForNotFound", "ما بحثنا عنه ولم نجده", "What we looked for and did not find",
      "لا رابط صفحة تواصل ولا وسم `<address>`، ولا `mailto:`، ولا `tel:` — والإشارات الثلاث "
      "معدودة من المستند نفسه لا مستنتجة | No contact-page link and no `<address>` element, no "
      "`mailto:`, and no `tel:` — all three signals counted from the document itself, not "
      "inferred"));
  appendSamples(o.evidence, dom);
  return engine::buildFinding(std::move(o));
}

// The lower-cased host of the final URL, or nullopt when there is none to compare against.
std::optional<std::string> finalHost(const records::ProbeRecord& probe) {
  if (!probe.finalUrl) return std::nullopt;
  auto parsed = url::parse(*probe.finalUrl);
  if (!parsed) return std::nullopt;
  // Lower-cased so it compares equal to declaredDomain's lower-cased output regardless of case in
  // either source.
  std::string host = asciiLower(parsed->hostname());
  if (host.empty()) return std::nullopt;
  return host;
}

// The declared domain without its leading dots, lower-cased; empty for a host-only cookie.
std::string declaredDomain(const records::ProbeCookie& cookie) {
  if (!cookie.domain) return {};
  std::string_view d = *cookie.domain;
  while (!d.empty() && d.front() == '.')
    d.remove_prefix(1);
  return asciiLower(d);
}

// An empty domain (a host-only cookie) or an exact match counts as first party. So does a host
// ending in "." plus the domain. Host "shop.example.com" with domain "example.com" is first party.
// "ample.com" is third party, because the character before the suffix is 'x', not '.'. A domain
// longer than the host is also third party.
bool isThirdParty(const std::string& domain, const std::string& host) {
  if (domain.empty() || host == domain) return false;
  return !(host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0);
}

// Never decides: the result is manual when cookies were observed and unavailable otherwise,
// because consent itself cannot be measured.
Finding cookieConsent(const engine::EvaluationContext& ctx) {
  constexpr std::string_view id = "cmp-cookie-consent-missing";
  const RuleTexts& t = consentTexts();
  const records::ProbeRecord& probe = ctx.probe;
  // Without a usable response there are no headers, so the cookie list cannot be read as measured.
  if (!responseUsable(probe)) {
    return unavailableFinding(
        id, t,
        {"لم يكتمل السبر، فلم نرَ استجابة HTTP ولا ترويسات، والكعكات تُعلن في الترويسات — فلا "
         "نعرف هل يُزرع شيء منها",
         "The probe did not complete, so we saw no HTTP response and no headers, and cookies are "
         "announced in headers — we cannot know whether any are set"});
  }
  const auto& cookies = probe.cookies;
  // An empty Set-Cookie list is unavailable rather than a pass, because cookies set by scripts or
  // third parties never reach these headers.
  if (cookies.empty()) {
    return unavailableFinding(
        id, t,
        {"لا ترويسة `Set-Cookie` في الاستجابة، لكن الكعكات التي يزرعها JavaScript أو تُطلب من طرف "
         "ثالث لا تمرّ بترويساتنا أبداً — فوعاء الزائر أوسع من نظرنا، ولا نستطيع الحكم بأن "
         "الموقع لا يزرع كعكات",
         "No `Set-Cookie` header in the response, but cookies set by JavaScript or requested "
         "from a third party never pass through our headers — the visitor's jar is wider than "
         "our view, so we cannot rule that the site sets no cookies"});
  }
  const std::optional<std::string> host = finalHost(probe);
  const auto total = static_cast<std::int64_t>(cookies.size());

  std::vector<std::string> printed;
  // Stops at kCookiesPrinted entries. The overflow tail below reports the remainder.
  for (std::size_t i = 0; i < cookies.size() && i < kCookiesPrinted; ++i) {
    const auto& c = cookies[i];
    // A missing or blank domain is printed as host-only instead of as an empty domain.
    const bool hostOnly = !c.domain || isBlank(*c.domain);
    printed.push_back(clipEvidence(
        c.name + " @ " + (hostOnly ? std::string("(المضيف وحده | host-only)") : *c.domain)));
  }
  std::string observed = joinTexts(printed, " · ");
  // For example, with 12 cookies the tail reads "and 2 more not printed" in both languages.
  if (cookies.size() > kCookiesPrinted) {
    const std::string rest = std::to_string(cookies.size() - kCookiesPrinted);
    observed += " …و" + rest + " أخرى لم تُطبع | and " + rest + " more not printed";
  }

  RuleOutcome o = startOutcome(id, t, Status::Manual);
  o.evidence.push_back(item("observedCookies", "الكعكات المرصودة (الاسم والنطاق)",
                            "Observed cookies (name and domain)", observed));
  // Stays nullopt without a final host. That selects the unavailable third-party metric and the
  // "could not be classified" wording in the hint.
  std::optional<std::int64_t> thirdParty;
  if (host) {
    o.evidence.push_back(item("finalPageHost", "مضيف الصفحة النهائية الذي قورنت به النطاقات",
                              "The final page host the domains were compared against", *host));
    std::vector<std::string> domains;
    // Counts every third-party cookie, duplicates included, while the domain list is deduplicated.
    // Two cookies on one tracker domain give a count of 2 but list one domain.
    thirdParty = 0;
    for (const auto& c : cookies) {
      std::string domain = declaredDomain(c);
      if (!isThirdParty(domain, *host)) continue;
      ++*thirdParty;
      domains.push_back(std::move(domain));
    }
    // Sorting first is required because std::unique removes only adjacent duplicates.
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    if (!domains.empty()) {
      // Clipping happens after deduplication, so duplicates are detected on the full domain names.
      for (auto& d : domains)
        d = clipEvidence(d);
      o.evidence.push_back(item("thirdPartyDomains", "نطاقات الطرف الثالث", "Third-party domains",
                                joinTexts(domains, " · ")));
    }
  }
  // Added only when the document was parsed and the cookie-policy flag was decided. Its value then
  // says either observed or not observed.
  if (ctx.dom.ok && ctx.dom.compliance.cookiePolicyFound) {
    o.evidence.push_back(item(
        "cookiePolicyAnnouncement", "إعلان سياسة الكعكات في الصفحة المفحوصة",
        "Cookie policy announcement on the audited page",
        *ctx.dom.compliance.cookiePolicyFound
            ? "(مرصود — فثمة وعيٌ بالموضوع، والسؤال هل يسبق الإشعارُ الزرعَ | observed — so there "
              "is awareness; the question is whether the banner precedes the setting)"
            : "(غير مرصود | not observed)"));
  }

  // Metric order is the total, then the third-party count or its unavailable form, then the
  // consent measure, which is always unavailable.
  o.metrics.push_back(count("announcedCookies", "كعكات أعلنتها ترويسات Set-Cookie",
                            "Cookies announced by Set-Cookie headers", total));
  const LocalizedText thirdPartyLabel{"كعكات الطرف الثالث", "Third-party cookies"};
  if (thirdParty) {
    o.metrics.push_back(measuredMetric("thirdPartyCookies", static_cast<double>(*thirdParty),
                                       thirdPartyLabel, "count"));
  } else {
    o.metrics.push_back(engine::unavailableMetric(
        "thirdPartyCookies", thirdPartyLabel,
        {"مضيف الصفحة النهائية مجهول، فلا أساس لمقارنة نطاقات الكعكات به ولا يمكن إجراء التصنيف "
         "أصلاً",
         "The final page host is unknown, so there is no basis for comparing cookie domains "
         "against it and the classification cannot run at all"}));
  }
  // The consent measure itself is always unavailable because the engine runs no scripts and cannot
  // see a banner.
  o.metrics.push_back(engine::unavailableMetric(
      engine::kMeasureKey, t.subject,
      {"الموافقة سلوكٌ وقت التشغيل: المحرّك يجلب HTML ساكناً ولا ينفّذ JavaScript، فلا يرى لافتة "
       "ولا يستطيع اختبار هل يوقف الرفضُ الزرع",
       "Consent is runtime behaviour: the engine fetches static HTML and executes no JavaScript, "
       "so it sees no banner and cannot test whether rejecting stops the setting"}));

  const std::string n = std::to_string(total);
  std::string classAr, classEn;
  // The hint's classification clause has three cases. With no host the cookies are unclassified;
  // with zero third-party cookies they are all first-party; otherwise the third-party count is
  // named as the part most needing consent.
  if (!thirdParty) {
    classAr = "، وتعذّر تصنيفها إلى طرف أول وطرف ثالث لأن مضيف الصفحة النهائية مجهول";
    classEn =
        ", and they could not be classified as first or third party because the final "
        "page host is unknown";
  } else if (*thirdParty == 0) {
    classAr = "، وكلها من الطرف الأول بحسب نطاقاتها المعلنة";
    classEn = ", all first-party by their declared domains";
  } else {
    const std::string k = std::to_string(*thirdParty);
    classAr = "، منها " + k + " من طرف ثالث — وهي الأحوج إلى موافقة صريحة";
    classEn = ", " + k + " of them third-party — the ones most in need of explicit consent";
  }
  o.manualHint = LocalizedText{
      "كعكات أعلنها الخادم: " + n + classAr +
          ". اختبر ثلاثة أمور في نافذة خاصة: 1. هل تُزرع كعكات غير ضرورية **قبل** أي تفاعل؟ "
          "2. هل تظهر لافتة زرُّ الرفض فيها بارز بقدر زر القبول؟ 3. هل يوقف الرفضُ الزرعَ فعلاً؟ "
          "والأسماء والنطاقات المطبوعة في الأدلة هي القائمة التي تختبر عليها",
      "Cookies announced by the server: " + n + classEn +
          ". Test three things in a private window: 1. Are non-essential cookies set **before** "
          "any interaction? 2. Does a banner appear whose reject is as prominent as its accept? "
          "3. Does rejecting actually stop the setting? The names and domains printed in the "
          "evidence are the list to test against"};
  return engine::buildFinding(std::move(o));
}

}  // namespace

// Findings are pushed in the fixed order privacy, terms, contact, consent. requireCatalogueOrder
// receives them with kPillar, so changing this order affects that check.
std::vector<Finding> evaluateCompliance(const engine::EvaluationContext& context) {
  std::vector<Finding> findings;
  findings.reserve(4);
  findings.push_back(privacyPolicy(context));
  findings.push_back(terms(context));
  findings.push_back(contact(context));
  findings.push_back(cookieConsent(context));
  // Index 2 is the contact finding, which must decide or be unavailable. A manual status breaks
  // its description's promise and raises std::logic_error.
  if (findings[2].status == Status::Manual) {
    throw std::logic_error("cmp-contact-missing may not hand its question to a person");
  }
  requireCatalogueOrder(kPillar, findings);
  return findings;
}

}  // namespace qaymora::rules
