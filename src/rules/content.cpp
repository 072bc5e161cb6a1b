// The content pillar: how much visible text the audited page carries, how long its sentences
// run and whether its copyright year is stale. The thresholds are our own disclosed policy.
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/text.hpp"
#include "engine/page_facts.hpp"
#include "records/probe_record.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::rules {

namespace {

using engine::evidenceItem;
using engine::Finding;
using engine::measuredMetric;
using engine::Status;

// Each value doubles as an index into kIds and into the texts array, and kRuleCount sizes both and
// bounds the unavailable loop in evaluateContent, so a new rule goes before kRuleCount and needs
// an entry in each.
enum Rule { kThin, kSentences, kCopyright, kRuleCount };

// Entries must follow the Rule enum order, because every lookup is kIds[r]; evaluateContent then
// has requireCatalogueOrder check the finished findings against the "content" catalogue.
constexpr std::string_view kIds[kRuleCount] = {"content-thin", "content-sentences-long",
                                               "content-copyright-outdated"};

// Description, policy reason, authority sentence; the thin rule adds the counting methodology
// published with its standards entry.
LocalizedText compose(const LocalizedText& description, const LocalizedText& reason,
                      const LocalizedText& authority) {
  // Starts from withPolicyReason's combined text, then appends the authority sentence to each
  // language with a leading space and a closing period, so the Arabic and English strings grow in
  // step.
  LocalizedText d = withPolicyReason(description, reason);
  d.ar += " " + authority.ar + ".";
  d.en += " " + authority.en + ".";
  return d;
}

const LocalizedText kOwnPolicy{
    "أساس الحكم: سياسة تارنكس الداخلية المعلَنة — لا معيار خارجي وراء هذا الرقم",
    "Authority: Tarnix's own disclosed policy — no external standard is "
    "behind this figure"};

// Runs once, through the function-local static in texts(); the std::logic_error below therefore
// surfaces on the first call to any rule's texts, not only the thin rule's.
std::array<RuleTexts, kRuleCount> buildTexts() {
  std::array<RuleTexts, kRuleCount> t;

  LocalizedText thin = compose(
      {"صفحة بلا مضمون لا تملك ما تتصدّر به نتائج البحث. ونميّز بين نطاقين: دون الأرضية، حيث "
       "تحتاج الصفحة إلى إثراء، والهزيل هزالاً شديداً، حيث تكاد تخلو من النص؛ والأرقام معروضة في "
       "الأدلة بجانب الحكم لا في هذا النص",
       "A page without substance has nothing to be ranked for. Two bands are kept apart: below "
       "the floor, where the page needs enrichment, and severely thin, where it carries almost no "
       "text; the figures sit in the evidence beside the verdict, not in this text"},
      {"المحتوى الهزيل فئة جودة حقيقية، لكن الرقم رقمنا نحن، ولذلك تبقى القاعدة دون أعلى درجات "
       "الخطورة",
       "thin content is a real quality category, but the figure is our own, which keeps the rule "
       "below the top severity"},
      {"أساس الحكم: سياسة تارنكس الداخلية المعلَنة، لا رقم منسوب إلى Google",
       "Authority: Tarnix's own disclosed policy, not a figure attributed to Google"});
  // The counting methodology comes from the catalogue entry's note rather than from this file;
  // complete() is required so neither language is left without it, and the throw stops the thin
  // rule from ever publishing a description without its methodology.
  const engine::SeoRule* entry = engine::seoRule("thin-content");
  if (!entry || !entry->arabicNote || !entry->arabicNote->complete()) {
    throw std::logic_error("content-thin: the thin-content entry carries no counting methodology");
  }
  // Both language parts of the note are appended after compose, so the methodology always ends the
  // thin description, after the authority sentence.
  thin.ar += " منهجية العدّ المنشورة: " + entry->arabicNote->ar + ".";
  thin.en += " Published counting methodology: " + entry->arabicNote->en + ".";
  t[kThin] = RuleTexts{
      {"المحتوى النصّي دون أرضية تارنكس المعلَنة", "The text content sits below our disclosed floor"},
      std::move(thin),
      {"أضف معلومات جديدة لا يجدها الزائر في مكان آخر — إجابات وتفاصيل وأمثلة — لا حشواً: فالنص "
       "المحشوّ محتوى هزيل هو الآخر.",
       "Add new information the visitor cannot find elsewhere — answers, details, examples — "
       "rather than padding: filler text counts as thin content too."},
      {"عدد الكلمات المرئية", "Visible word count"},
      LocalizedText{"<body> · النص المرئي", "<body> · visible text"}};

  t[kSentences] = RuleTexts{
      {"متوسّط طول الجملة فوق الحدّ المعلَن",
       "The average sentence length is above the disclosed limit"},
      compose({"الجملة الطويلة تُقرأ مرتين على الشاشة ويُتخلّى عنها على الهاتف. تقيس القاعدة "
               "متوسط الطول لا أطول جملة — فجملة طويلة واحدة بين جمل قصيرة لا مشكلة فيها — "
               "وتعرض الأطول نقطةَ بدايةٍ للمراجعة فقط",
               "A long sentence is read twice on a screen and abandoned on a phone. The rule "
               "measures the average length, not the longest sentence — one long sentence among "
               "short ones is no problem — and shows the longest only as a place to start"},
              {"المقروئية تحدّد بقاء الزائر، ولا معيار منشور يربط طول الجملة بالترتيب",
               "readability decides whether a visitor stays, and no published standard ties "
               "sentence length to ranking"},
              kOwnPolicy),
      {"اقطع الجملة الطويلة عند حرف العطف الثاني، واجعل الفقرة جملتين أو ثلاثاً.",
       "Break a long sentence at its second conjunction, and keep paragraphs to two or three "
       "sentences."},
      {"متوسّط طول الجملة بالكلمات", "Average sentence length in words"},
      LocalizedText{"<body> · النص المرئي", "<body> · visible text"}};

  t[kCopyright] = RuleTexts{
      {"سنة حقوق النشر أقدم من السنة الحالية", "The copyright year is older than the current year"},
      compose({"سنة قديمة في التذييل إشارة ثقة سلبية: هل ما زال أحد يعتني بهذا الموقع؟ وتجري "
               "المقارنة بالسنة المُمرَّرة إلى التدقيق مُدخلاً، لا بساعة تُقرأ داخل القاعدة، "
               "فيعطي المُدخل نفسه الحكم نفسه دائماً؛ وغياب إشعار حقوق النشر ليس مخالفة",
               "A stale year in the footer is a trust signal: is anyone still maintaining this "
               "site? The comparison uses the year given to the audit as input, not a clock read "
               "inside the rule, so the same input always yields the same verdict; a missing "
               "copyright notice is not a violation"},
              {"لا أثر له في الترتيب ولا في عمل الموقع، لكنه أول ما تقع عليه عين الزائر في "
               "التذييل",
               "it affects neither ranking nor function, but it is the first thing a visitor's "
               "eye meets in the footer"},
              kOwnPolicy),
      {"احسب السنة آلياً عند بناء الصفحة كي لا تتقادم أبداً؛ وإن كتبتها مدىً فاحسب حدّه الأعلى "
       "كذلك.",
       "Compute the year when the page is built so it never goes stale; when it is written as a "
       "range, compute the upper bound too."},
      {"سنة حقوق النشر المرصودة", "Observed copyright year"},
      LocalizedText{"<body> · التذييل", "<body> · the footer"}};
  return t;
}

const std::array<RuleTexts, kRuleCount>& texts() {
  // A function-local static is initialised once, even across threads; if buildTexts throws, the
  // static stays uninitialised and the next call tries again.
  static const std::array<RuleTexts, kRuleCount> kTexts = buildTexts();
  return kTexts;
}

// Evidence defaults to empty; only the zero-word case of thin passes any, namely the encoding
// evidence.
Finding unavailable(Rule r, LocalizedText reason, std::vector<engine::EvidenceItem> evidence = {}) {
  return unavailableFinding(kIds[r], texts()[r], std::move(reason), std::move(evidence));
}

// Every decided finding takes its id and texts from the same Rule index, then attaches the
// caller's evidence and metrics before buildFinding assembles it.
Finding decided(Rule r, Status status, std::vector<engine::EvidenceItem> evidence,
                std::vector<engine::Metric> metrics) {
  engine::RuleOutcome o = startOutcome(kIds[r], texts()[r], status);
  o.evidence = std::move(evidence);
  o.metrics = std::move(metrics);
  return engine::buildFinding(std::move(o));
}

std::string num(std::int64_t n) {
  return std::to_string(n);
}

// One decimal, halves rounded up as a reader expects (0.25 → 0.3).
std::string oneDecimal(double value) {
  // Rounding to tenths by hand makes halves go up before printf formats the value, e.g. 0.25 → 2.5
  // + 0.5 = 3 → floor 3 → "0.3"; sentences only calls this with a positive excess over the limit.
  double tenths = std::floor(value * 10.0 + 0.5);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", tenths / 10.0);
  return buffer;
}

std::string_view languageLabel(const engine::Text& dominant) {
  // Only the exact tags "ar", "en" and "mixed" are recognised; any other value falls through to
  // the undetermined label.
  if (dominant == "ar") return "(عربية | Arabic)";
  if (dominant == "en") return "(لاتينية | Latin)";
  if (dominant == "mixed") return "(مختلطة | mixed)";
  return "(غير محسومة | undetermined)";
}

// How the page's bytes became its text: the encoding used, what chose it, and a note when the
// declared encoding does not fit the bytes.
std::vector<engine::EvidenceItem> encodingEvidence(const records::ProbeRecord& probe) {
  std::vector<engine::EvidenceItem> items;
  // Missing encoding facts produce no items rather than an error, and thin appends whatever comes
  // back.
  if (!probe.encoding) return items;
  const records::EncodingFacts& e = *probe.encoding;
  std::string how;
  // Five labels for how the encoding was chosen; any source value other than the four named ones
  // gets the default, undeclared label.
  if (e.source == "header")
    how = "(من ترويسة Content-Type | from the Content-Type header)";
  else if (e.source == "meta")
    how = "(من وسم meta في المستند | from the document's meta tag)";
  else if (e.source == "bom")
    how = "(من علامة ترتيب البايتات | from the byte order mark)";
  else if (e.source == "detected")
    how = "(مكتشَف من البايتات بلا تصريح | detected from the bytes, undeclared)";
  else
    how = "(الافتراضي بلا تصريح | the default, undeclared)";
  items.push_back(evidenceItem("documentEncoding", {"ترميز المستند", "Document encoding"}, e.name + " · " + how));
  // The note is added only when the declared encoding conflicts with the bytes, and the detected
  // encoding is named only when one is known.
  if (e.mismatch) {
    std::string ar = "الترميز المصرَّح به " + e.name + " لا يوافق بايتات الصفحة";
    std::string en = "the declared " + e.name + " does not fit the page's bytes";
    if (e.detected) {
      ar += "، وهي تُقرأ " + *e.detected;
      en += ", which read as " + *e.detected;
    }
    ar += "؛ وقرأناها بالتصريح كما يفعل المتصفح";
    en += "; read by the declaration, as browsers do";
    items.push_back(evidenceItem("encodingNote", {"ملاحظة على الترميز", "Encoding note"}, ar + " | " + en));
  }
  return items;
}

Finding thin(const engine::EvaluationContext& c) {
  const engine::TextFacts& t = c.dom.text;
  // Computed before the guards so the same items can go onto both the zero-word unavailable
  // finding and the decided finding.
  const std::vector<engine::EvidenceItem> encoding = encodingEvidence(c.probe);
  // An absent count and a count of zero are separate cases: absent means the figure was never
  // produced, while zero is measured but cannot be judged because an empty page and a script-built
  // shell look the same.
  if (!t.wordCount) {
    return unavailable(kThin,
                       missingFigureReason({"عدد الكلمات المرئية", "the visible word count"}));
  }
  if (*t.wordCount == 0) {
    return unavailable(
        kThin,
        {"لا يحمل HTML المُسلَّم أي نصّ مرئي إطلاقاً. فقد تكون الصفحة فارغة حقاً، أو تكون هيكل "
         "تطبيق يُرسم محتواه في المتصفح بعد قراءتنا الساكنة — ولا نستطيع التمييز بينهما دون تنفيذ "
         "JavaScript",
         "The delivered HTML carries no visible text at all. The page may genuinely be empty, or "
         "it may be an app shell whose content renders in the browser after our static read — and "
         "we cannot tell the two apart without executing JavaScript"},
        encoding);
  }
  const std::int64_t words = *t.wordCount;
  const auto& limits = c.limits;
  std::vector<engine::EvidenceItem> items;
  // Both thresholds are reported on Pass and Issue alike, so a reader can always see which floors
  // the verdict used.
  items.push_back(evidenceItem(
      "bothFloors", {"الأرضيتان المعتمدتان في هذا الحكم", "Both floors used in this verdict"},
      "min " + num(limits.wordCountThin) + " · severeBelow " + num(limits.wordCountSevere) +
          " · words"));
  // The per-script breakdown appears only when both the Arabic and the Latin counts exist; one of
  // them alone is not shown.
  if (t.arabicWordCount && t.latinWordCount) {
    const std::string a = num(*t.arabicWordCount);
    const std::string l = num(*t.latinWordCount);
    items.push_back(evidenceItem("countingMethodology", {"منهجية العدّ", "Counting methodology"},
                                 std::string(languageLabel(t.dominantLanguage)) + " · (عربية " + a +
                                     " · لاتينية " + l + " | Arabic " + a + " · Latin " + l + ")"));
  }
  items.insert(items.end(), encoding.begin(), encoding.end());
  std::vector<engine::Metric> metrics{measuredMetric(
      engine::kMeasureKey, static_cast<double>(words), texts()[kThin].subject, "words")};
  // A count equal to the floor passes, e.g. wordCountThin 300 with 300 words → Pass; everything
  // below falls into one of the two bands.
  if (words >= limits.wordCountThin) return decided(kThin, Status::Pass, items, metrics);

  std::vector<engine::EvidenceItem> evidence;
  // The band splits at wordCountSevere: with floors 300 and 100, 99 words is "severely thin" and
  // 100 to 299 is "below the floor"; the band item comes first, ahead of the shared items.
  evidence.push_back(evidenceItem("observedBand", {"النطاق المرصود", "Observed band"},
                                  words < limits.wordCountSevere
                                      ? "شديد الهزال | severely thin"
                                      : "دون الأرضية | below the floor"));
  evidence.insert(evidence.end(), items.begin(), items.end());
  // An excerpt is attached only to an Issue and only when it has non-blank content; it is clipped
  // like other free text.
  if (t.excerpt && !isBlank(*t.excerpt)) {
    evidence.push_back(evidenceItem("excerptText", {"مقتطف من النص", "Excerpt of the text"},
                                    clipEvidence(*t.excerpt)));
  }
  return decided(kThin, Status::Issue, std::move(evidence), std::move(metrics));
}

Finding sentences(const engine::EvaluationContext& c) {
  const engine::TextFacts& t = c.dom.text;
  if (!t.sentenceCount) {
    return unavailable(kSentences, missingFigureReason({"عدد الجمل", "the sentence count"}));
  }
  // A sentence count of zero makes the average undefined, so this rule reports unavailable and
  // leaves empty pages to the thin rule instead of judging them twice.
  if (*t.sentenceCount == 0) {
    return unavailable(
        kSentences,
        {"لا جملة في النص المرئي، فمتوسط طول الجملة غير معرَّف — والحكم على الصفحة الفارغة مكانه "
         "قاعدة «دون الأرضية»",
         "There is no sentence in the visible text, so the average sentence length is undefined "
         "— the judgement on an empty page lives in the \"below the floor\" rule"});
  }
  // The average is checked separately from the count because the facts can carry a positive count
  // with no average.
  if (!t.avgSentenceLengthWords) {
    return unavailable(kSentences,
                       missingFigureReason({"متوسط طول الجملة", "the average sentence length"}));
  }
  const double average = *t.avgSentenceLengthWords;
  // The comparison below is strict, so an average exactly at the limit passes.
  const int limit = c.limits.sentenceAvgMaxWords;
  std::vector<engine::Metric> metrics{
      measuredMetric(engine::kMeasureKey, average, texts()[kSentences].subject, "words"),
      measuredMetric("sentenceCount", static_cast<double>(*t.sentenceCount),
                     {"عدد الجمل", "Sentence count"}, "count")};
  std::vector<engine::EvidenceItem> evidence;
  const bool over = average > limit;
  if (over) {
    // With limit 20 and an average of 23.46, over is true and the excess 3.46 is shown as "3.5
    // words".
    evidence.push_back(evidenceItem("amountOverLimit", {"مقدار التجاوز", "Amount over the limit"},
                                    oneDecimal(average - limit) + " words"));
  }
  evidence.push_back(evidenceItem("disclosedLimit", {"الحدّ المعلَن", "Disclosed limit"},
                                  "≤ " + num(limit) + " words · tarnix-policy"));
  // The longest sentence is shown on Pass and Issue alike, only as a place to start; it never
  // changes the verdict.
  if (t.longestSentenceWords) {
    evidence.push_back(evidenceItem("longestSentence", {"أطول جملة", "Longest sentence"},
                                    num(*t.longestSentenceWords) + " words"));
  }
  return decided(kSentences, over ? Status::Issue : Status::Pass, std::move(evidence),
                 std::move(metrics));
}

Finding copyright(const engine::EvaluationContext& c) {
  const engine::TextFacts& t = c.dom.text;
  // A missing year leaves the rule unavailable, neither Pass nor Issue, in line with the
  // description that a missing notice is no violation.
  if (!t.copyrightYear) {
    return unavailable(
        kCopyright,
        {"لم نرصد سنة حقوق نشر في النص. وغياب الإشعار ليس مخالفة عندنا — فلا ندين موقعاً بقاعدة لم "
         "تنشرها جهة، ولا ندّعي فحص إشعار غير موجود",
         "We observed no copyright year in the text. A missing notice is not a violation for us — "
         "we do not condemn a site on a rule no authority published, nor claim to have checked a "
         "notice that is not there"});
  }
  const std::int64_t year = *t.copyrightYear;
  // The current year comes from the evaluation context, so the same input always yields the same
  // verdict regardless of when the audit runs.
  const std::int64_t current = c.currentYear;
  std::vector<engine::Metric> metrics{measuredMetric(engine::kMeasureKey, static_cast<double>(year),
                                                     texts()[kCopyright].subject, "year")};
  auto injected = evidenceItem(
      "injectedYear", {"السنة المُمرَّرة في المُدخلات", "Year injected into the input"}, num(current));
  // A year equal to the current one, or later, passes; a later year only adds an anomaly note and
  // is never counted as stale.
  if (year >= current) {
    std::vector<engine::EvidenceItem> evidence{injected};
    if (year > current) {
      evidence.push_back(evidenceItem(
          "observedAnomaly", {"شذوذ مرصود", "Observed anomaly"},
          "سنة مستقبلية (" + num(year) + " > " + num(current) + ") — قد تكون مدىً (2019–" +
              num(year) +
              ") أو خطأً مطبعياً، وليست تقادماً | a future year, possibly a range or a typo, not "
              "staleness"));
    }
    return decided(kCopyright, Status::Pass, std::move(evidence), std::move(metrics));
  }
  // A year two behind the current one gives stale 2 and "2 years"; one behind gives "1 year". On
  // this path the stale count comes before the injected year in the evidence.
  const std::int64_t stale = current - year;
  std::vector<engine::EvidenceItem> evidence{
      evidenceItem("yearsStale", {"سنوات التقادم", "Years stale"},
                   num(stale) + (stale == 1 ? " year" : " years")),
      injected};
  return decided(kCopyright, Status::Issue, std::move(evidence), std::move(metrics));
}

}  // namespace

std::vector<Finding> evaluateContent(const engine::EvaluationContext& context) {
  std::vector<Finding> findings;
  findings.reserve(kRuleCount);
  // When parsing failed, every rule gets the same unavailable reason, with the parse error added
  // by withDetail, so the count and order of findings stay the same on both paths.
  if (!context.dom.ok) {
    LocalizedText reason = withDetail({"لم يُحلَّل المستند، فلا نصّ يُعدّ",
                                       "The document was not parsed, so there is no text to count"},
                                      context.dom.parseError);
    // Casting the loop index back to Rule relies on the enum values running from 0 to kRuleCount -
    // 1 with no gaps.
    for (int r = 0; r < kRuleCount; ++r)
      findings.push_back(unavailable(Rule(r), reason));
  } else {
    // Pushed in enum order; requireCatalogueOrder below checks that order on both branches.
    findings.push_back(thin(context));
    findings.push_back(sentences(context));
    findings.push_back(copyright(context));
  }
  requireCatalogueOrder("content", findings);
  return findings;
}

}  // namespace qaymora::rules
