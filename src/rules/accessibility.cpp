// The accessibility rule set: eleven checks decided from the markup within the cases the WCAG
// table lists as detectable, and five human-verification checks that carry the published floors
// and never enter the score.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/page_facts.hpp"
#include "rules/accessibility_wcag.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::rules {

namespace {

using engine::EvidenceItem;
using engine::evidenceItem;
using engine::Finding;
using engine::measuredMetric;
using engine::RuleOutcome;
using engine::Status;

// Rule ids in catalogue order: the first eleven are decided from the parsed markup and the last
// five are manual checks. evaluateAccessibility pushes the findings in this same order before
// handing them to requireCatalogueOrder, and each id is also passed to wcag::composeDescription
// when the texts are built.
constexpr std::string_view kLang = "html-lang-missing";
constexpr std::string_view kSkip = "a11y-skip-link-missing";
constexpr std::string_view kLandmarks = "a11y-landmarks-missing";
constexpr std::string_view kHeadings = "heading-order-skip";
constexpr std::string_view kAlt = "img-alt-missing";
constexpr std::string_view kInputs = "form-input-unlabeled";
constexpr std::string_view kIframes = "a11y-iframe-no-title";
constexpr std::string_view kTables = "a11y-table-no-header";
constexpr std::string_view kClickable = "a11y-clickable-without-role";
constexpr std::string_view kButtons = "a11y-button-no-name";
constexpr std::string_view kLinks = "link-text-nondescriptive";
// The five manual checks have no builder function of their own; each goes straight to
// wcag::manualFinding with its texts and its extra evidence.
constexpr std::string_view kContrast = "a11y-contrast-manual";
constexpr std::string_view kNonTextContrast = "a11y-non-text-contrast-manual";
constexpr std::string_view kTargetSize = "a11y-target-size-manual";
constexpr std::string_view kTextSpacing = "a11y-text-spacing-manual";
constexpr std::string_view kFocusVisible = "a11y-focus-visible-manual";

// One RuleTexts per rule. texts() initialises this aggregate by position, so the order of the rule
// calls there must match the order of these members; a swap would attach one rule's texts to
// another without any compile error.
struct Texts {
  RuleTexts lang, skip, landmarks, headings, alt, inputs, iframes, tables, clickable, buttons,
      links, contrast, nonTextContrast, targetSize, textSpacing, focusVisible;
};

// The stored description is the one wcag::composeDescription builds from the id, the description
// and the reason, so the reason is not kept as a separate field. Title, recommendation, subject
// and location are moved in unchanged. The subject later labels each rule's main metric and is the
// text given to populationNotCounted.
RuleTexts rule(std::string_view ruleId, LocalizedText title, const LocalizedText& description,
               const LocalizedText& reason, LocalizedText recommendation, LocalizedText subject,
               LocalizedText location) {
  return RuleTexts{std::move(title), wcag::composeDescription(ruleId, description, reason),
                   std::move(recommendation), std::move(subject), std::move(location)};
}

// Built once, on first use. Each rule call takes the id, title, description, reason,
// recommendation, subject and location in that order, each with the Arabic text first and the
// English second. The descriptions state what each check decides and what it leaves unjudged, so a
// change to a check's logic leaves its text here describing the old logic until the text is edited
// too.
const Texts& texts() {
  static const Texts t{
      rule(kLang,
           {"خاصية اللغة غائبة أو فارغة على <html>",
            "The language attribute is missing or empty on <html>"},
           {"خاصية `lang` هي ما يختار به قارئ الشاشة صوتَه، والمتصفح عرضَ الترجمة وتقطيع الكلمات "
            "وكسر الأسطر. وتُحسم حالتان: غياب الخاصية، ووجودها فارغةً (فـHTML يعدّ `lang=\"\"` "
            "لغةً مجهولة). أما صلاحية القيمة ومطابقتها لنصّ الصفحة فلا يُحكم عليهما.",
            "The `lang` attribute is where a screen reader picks its voice and a browser its "
            "translation offer, hyphenation and line breaking. Two cases are decided: the "
            "attribute absent, and present but empty (HTML defines `lang=\"\"` as an unknown "
            "language). Whether the value is valid, and whether it matches the text, are not "
            "judged."},
           {"بدونها يُنطق العربي بأصوات لاتينية — حاجزٌ تامّ تُزيله خاصيةٌ واحدة",
            "without it Arabic is read aloud with Latin sounds — a total barrier removed by one "
            "attribute"},
           {"صرّح بلغة الصفحة على العنصر الجذر: `<html lang=\"ar\" dir=\"rtl\">` لصفحة عربية. "
            "وفي الصفحة ثنائية اللغة ضع اللغة الغالبة على `<html>` ووسّم المقاطع المكتوبة باللغة "
            "الأخرى بـ`<span lang=\"en\">`.",
            "Declare the page language on the root element: `<html lang=\"ar\" dir=\"rtl\">` for "
            "an Arabic page. On a bilingual page put the dominant language on `<html>` and mark "
            "the passages in the other language with `<span lang=\"en\">`."},
           {"خاصية lang على <html>", "The lang attribute on <html>"}, locSame("<html>")),
      rule(kSkip, {"لا آلية لتخطّي الكتل المتكررة", "No mechanism to bypass the repeated blocks"},
           {"المفحوص هو الآلية لا الوسم: فالرابط الذي يشير إلى معرّف غير موجود أسوأ من غياب "
            "الرابط، ومعلم `main` (العنصر أو `role=\"main\"`) مقبولٌ آليةً بديلة.",
            "What is checked is the mechanism, not the tag: a link whose target id does not "
            "exist is worse than no link at all, and a `main` landmark (the element or "
            "`role=\"main\"`) is accepted as the alternative mechanism."},
           {"عناءٌ متكرّر لا حاجز", "repeated toil rather than a barrier"},
           {"اجعل رابط التخطّي أول عنصر قابل للتركيز في `<body>`، يشير إلى معرّف موجود (`<a "
            "href=\"#main\">تخطَّ إلى المحتوى</a>` … `<main id=\"main\">`)، واجعله يظهر حين يناله "
            "التركيز.",
            "Make a skip link the first focusable element of `<body>`, pointing at an id that "
            "exists (`<a href=\"#main\">Skip to content</a>` … `<main id=\"main\">`), and make "
            "it visible when it receives focus."},
           {"حالة رابط التخطّي", "The state of the skip link"},
           {"<body> · أول عنصر قابل للتركيز", "<body> · first focusable element"}),
      rule(kLandmarks, {"لا معالم دلالية في الصفحة", "The page carries no semantic landmarks"},
           {"المعالم (`header` و`nav` و`main` و`footer`) هي ما يقفز بينه مستخدمو قارئ الشاشة "
            "ليهتدوا في الصفحة. والمطالبة بها تتجاوز WCAG — فالمعيار 2.4.1 تكفيه آلية تخطٍّ "
            "واحدة — ولذلك درجتها منخفضة.",
            "Landmarks (`header`, `nav`, `main`, `footer`) are what screen-reader users jump "
            "between to find their way around a page. Asking for them goes beyond WCAG — "
            "criterion 2.4.1 is met by a single bypass mechanism — so the severity is low."},
           {"المعالم تُعين، لكنها ليست السبيل الوحيد للتنقّل في الصفحة",
            "landmarks help, but they are not the only way around a page"},
           {"استعمل العناصر الدلالية بدل `div` ذات الأدوار: `<header>` و`<nav>` و`<main>` "
            "و`<footer>`. وإن تعدّدت عناصر `<nav>` في الصفحة فميّز بينها بـ`aria-label`.",
            "Use the semantic elements rather than `div`s with roles: `<header>`, `<nav>`, "
            "`<main>`, `<footer>`. When a page has several `<nav>` elements, tell them apart "
            "with `aria-label`."},
           {"عدد المعالم الدلالية المرصودة", "The number of semantic landmarks observed"},
           {"<body> · البنية الدلالية", "<body> · semantic structure"}),
      rule(kHeadings, {"قفز في تسلسل مستويات العناوين", "A skipped level in the heading sequence"},
           {"القفزة عنوانٌ أعمق من سابقه بأكثر من مستوى، كـ`h4` بعد `h2` مباشرة؛ أما الصعود بأي "
            "عدد من المستويات فمشروع. وغياب `h1` أو تكراره تحكم عليه ركيزة تحسين محركات البحث لا "
            "هذه القاعدة.",
            "A skip is a heading more than one level deeper than the one before it, such as an "
            "`h4` directly after an `h2`; going back up any number of levels is legitimate. A "
            "missing or repeated `h1` is judged by the SEO pillar, not here."},
           {"ضرره على الاهتداء في الصفحة لا على الوصول إليها", "it harms orientation, not access"},
           {"أعطِ كل قسم المستوى التالي لعنوان القسم الذي يحتويه، واضبط الحجم المرئي في CSS بدل "
            "اختيار عنوان أعمق لأجل حجمه.",
            "Give each section the next level down from the heading of the section containing "
            "it, and set the visual size in CSS rather than by picking a deeper heading for its "
            "size."},
           {"عدد القفزات في تسلسل العناوين", "The number of skips in the heading sequence"},
           locSame("<body> · h1…h6")),
      rule(kAlt, {"صور بلا نصّ بديل", "Images with no alternative text"},
           {"لا يُدان إلا غياب `alt` تماماً. فـ`alt=\"\"` يَسِم الصورة زخرفيةً، وهو تطبيقٌ صحيح "
            "للمعيار؛ ولا يُحكم على جودة النصّ البديل.",
            "Only the total absence of `alt` is condemned. `alt=\"\"` marks a decorative image "
            "and is a correct application of the criterion; the quality of an alt text is not "
            "judged."},
           {"لا تُميَّز من الشيفرة أيقونةٌ زخرفية من صورة تحمل العرض نفسه، فليست هذه أعلى "
            "الدرجات",
            "a decorative icon and an image carrying the offer cannot be told apart from the "
            "markup, so this is not the top severity"},
           {"اكتب في `alt` ما تؤديه الصورة في موضعها من الصفحة (العرض، أو خلاصة الرسم البياني، أو "
            "فعل الزر)؛ وأعطِ الصور الزخرفية البحتة `alt=\"\"`.",
            "Write in `alt` what the image conveys in its place on the page (the offer, the "
            "chart's conclusion, the button's action); give purely decorative images "
            "`alt=\"\"`."},
           {"عدد الصور بلا نصّ بديل", "The number of images with no alt text"}, locSame("<img>")),
      rule(kInputs,
           {"حقول إدخال بلا تسمية مرتبطة فعلياً", "Input fields with no actually associated label"},
           {"يُحكم على كل حقل بارتباطه الفعلي بتسمية، لا بمقارنة عدد التسميات بعدد الحقول. ولا "
            "يُعدّ `placeholder` وحده تسمية، فهو يختفي بمجرد أن يكتب الزائر. وأنواع الحقول التي لا "
            "تحتاج تسمية (hidden وsubmit وbutton وreset وimage) خارج العدّ.",
            "Each field is judged by its actual association with a label, not by comparing the "
            "number of labels with the number of fields. A `placeholder` alone is not a label, "
            "since it disappears as soon as the visitor types. Field types that need no label "
            "(hidden, submit, button, reset, image) are left out of the count."},
           {"الحقل المجهول الاسم يوقف النموذج عند مستخدم قارئ الشاشة",
            "an unnamed field stops the form for a screen-reader user"},
           {"اربط كل حقل بتسمية: `<label for=\"email\">` مع `id` مطابق، أو `<label>` يلفّ الحقل، "
            "أو `aria-label` حيث لا يناسب نصّ مرئي. واترك `placeholder` لمثالٍ على المُدخَل "
            "المتوقَّع.",
            "Associate every field with a label: `<label for=\"email\">` with a matching `id`, a "
            "`<label>` wrapping the field, or `aria-label` where no visible text fits. Keep "
            "`placeholder` for an example of the expected input."},
           {"عدد الحقول المرتبطة بتسمية", "The number of fields associated with a label"},
           locSame("<form> · <input> · <select> · <textarea>")),
      rule(kIframes, {"إطارات مضمَّنة بلا عنوان", "Embedded frames with no title"},
           {"عنوان الإطار (`title`) هو ما يعلنه قارئ الشاشة حين يبلغه؛ ومن دونه لا يسمع الزائر إلا "
            "أن ثمة إطاراً، بلا أي إشارة إلى محتواه.",
            "The `title` of a frame is what a screen reader announces when it reaches it; "
            "without one the visitor hears only that there is a frame, with no clue to its "
            "content."},
           {"بقية الصفحة تبقى قابلة للاستعمال", "the rest of the page stays usable"},
           {"أعطِ كل `<iframe>` عنواناً يقول ما فيه («خريطة فرعنا»، «فيديو المنتج»)، "
            "و`loading=\"lazy\"` إن كان أسفل الجزء الظاهر.",
            "Give every `<iframe>` a `title` that tells what it holds (\"Map of our branch\", "
            "\"Product video\"), and `loading=\"lazy\"` when it sits below the fold."},
           {"عدد الإطارات التي تحمل عنواناً", "The number of frames carrying a title"},
           locSame("<iframe>")),
      rule(kTables, {"جداول بلا رؤوس ولا وصف", "Tables with neither headers nor a caption"},
           {"من دون خلايا رؤوس تفقد خلايا جدول البيانات معناها عند مستخدم قارئ الشاشة، فيسمع "
            "أرقاماً لا يعرف ما تقيس. ويُعدّ الجدول موصوفاً إذا حمل خلايا رؤوس أو وصفاً "
            "(caption).",
            "Without header cells the cells of a data table lose their meaning for a "
            "screen-reader user, who hears numbers without knowing what they measure. A table "
            "counts as described when it has header cells or a caption."},
           {"ضررٌ بالغ لمحتوى لا يحجب بقية الصفحة",
            "serious harm to content that does not block the rest of the page"},
           {"صِف جداول البيانات بـ`<caption>` ووسّم رؤوسها بـ`<th scope=\"col\">` و`<th "
            "scope=\"row\">`. ونسّق تخطيط الصفحة بـCSS لا بالجداول.",
            "Describe data tables with `<caption>` and mark their headers with `<th "
            "scope=\"col\">` or `<th scope=\"row\">`. Lay out the page with CSS rather than with "
            "tables."},
           {"عدد الجداول ذات الرؤوس أو الوصف", "The number of tables with headers or a caption"},
           locSame("<table>")),
      rule(
          kClickable,
          {"عناصر قابلة للنقر بلا دور دلالي ولا وصول بلوحة المفاتيح",
           "Clickable elements with no semantic role and no keyboard access"},
          {"عنصر `<div onclick>` لا يعلن دوراً، ولا يبلغه مفتاح Tab، ولا يستجيب لـEnter: وعلاجه "
           "الأصيل `<button>` أو `<a>`. أما الزرّ الذي له دور بلا اسم فشأن قاعدة أخرى.",
           "A `<div onclick>` announces no role, is not reached with Tab and ignores Enter: the "
           "native remedy is a `<button>` or an `<a>`. A button that has a role but no name is "
           "a separate rule."},
          {"العنصر لا يُبلَغ بلوحة المفاتيح إطلاقاً",
           "the element is entirely unreachable by "
           "keyboard"},
          {"استبدل بالعنصر `<button type=\"button\">` (أو `<a href>` للتنقّل). وحيث يتعذّر ذلك "
           "أضف `role=\"button\"` و`tabindex=\"0\"` ومعالجاً لمفتاحَي Enter والمسافة.",
           "Replace the element with `<button type=\"button\">` (or `<a href>` for navigation). "
           "Where that is impossible, add `role=\"button\"`, `tabindex=\"0\"` and a key handler "
           "for Enter and Space."},
          {"عدد معالجات النقر بلا دور دلالي", "The number of click handlers with no semantic role"},
          {"<body> · عناصر [onclick]", "<body> · [onclick] elements"}),
      rule(
          kButtons, {"أزرار بلا اسم يمكن الوصول إليه", "Buttons with no accessible name"},
          {"اسم الزر هو ما ينطقه قارئ الشاشة بعد دوره؛ ومن دونه لا يسمع الزائر إلا «زر». ومصادره "
           "المقبولة: نصّه، و`aria-label`، و`aria-labelledby`، و`alt` صورة داخلية، و`value` في "
           "حقل إرسال، و`title` ملاذاً أخيراً.",
           "A button's name is what a screen reader speaks after its role; without it the "
           "visitor hears only \"button\". The accepted sources are its text, `aria-label`, "
           "`aria-labelledby`, the `alt` of an inner image, `value` on a submit input, and "
           "`title` as a last resort."},
          {"الزر يُبلَغ لكنه مُبهَم", "the button is reachable but ambiguous"},
          {"أعطِ أزرار الأيقونات `aria-label` يصف الفعل («أغلق القائمة»، «ابحث»)؛ ولا تكتب أبداً "
           "`aria-label` مثل «زر»، فهو يكرّر الدور.",
           "Give icon buttons an `aria-label` describing the action (\"Close the menu\", "
           "\"Search\"); never an `aria-label` such as \"button\", which only repeats the "
           "role."},
          {"عدد الأزرار بلا اسم يمكن الوصول إليه", "The number of buttons with no accessible name"},
          locSame("<button> · [role=button] · input[type=submit]")),
      rule(kLinks, {"روابط نصّها غير دالّ", "Links whose text is not descriptive"},
           {"خارج السياق لا يُميَّز رابطٌ نصّه «اضغط هنا» من آخر — ومستخدمو قارئ الشاشة كثيراً ما "
            "يتصفّحون قائمة الروابط مجرّدةً من سياقها. وقائمة العبارات بياناتٌ منشورة "
            "(`NONDESCRIPTIVE_LINK_TEXTS`) والمطابقة تامة بعد التطبيع، فالنصّ الأطول الدالّ الذي "
            "يتضمّن إحدى العبارات ليس مخالفة.",
            "Out of context, links reading \"click here\" cannot be told apart — and "
            "screen-reader users often browse a list of links out of context. The phrase list "
            "is published data (`NONDESCRIPTIVE_LINK_TEXTS`) and the match is exact after "
            "normalisation, so a longer descriptive text containing a phrase is not a "
            "violation."},
           {"ضرره على الكفاءة لا على القدرة", "it harms efficiency, not capability"},
           {"اكتب نصّ رابط يُفهم وحده: «اطّلع على أسعار 2025» بدل «اقرأ المزيد».",
            "Write link text that is understandable on its own: \"See the 2025 prices\" rather "
            "than \"Read more\"."},
           {"عدد الروابط ذات النصّ غير الدالّ", "The number of links with non-descriptive text"},
           locSame("<a>")),
      rule(kContrast,
           {"تباين النصّ — فحص يدوي لا يُحسم من HTML الساكن",
            "Text contrast — a manual check, not decidable from static HTML"},
           {"تتوقّف نسبة التباين على الألوان المحسوبة للنص ولما يقع خلفه فعلاً، ولا يعرفها إلا "
            "متصفحٌ يرسم الصفحة. فبدل حساب رقمٍ نعرض الحدود المنشورة من الجدول.",
            "The contrast ratio depends on the computed colours of the text and of what actually "
            "lies behind it, which only a rendering browser knows. Instead of computing a "
            "figure, the published floors from the table are shown."},
           {"أكثر إخفاقات المستوى AA شيوعاً، وكثيراً ما يُصلحه تغيير لون واحد",
            "the most frequent AA failure, often fixed by changing one colour"},
           {"قِس النص الأساسي مقابل خلفيته بأداة تباين (أدوات المطوّر أو مدقّق تباين)، وقوِّ "
            "الألوان التي تقصر عن الحدود.",
            "Measure the main text against its background with a contrast tool (DevTools or a "
            "contrast checker), and strengthen the colours that fall short of the floors."},
           {"نسبة تباين النص", "The text contrast ratio"},
           {"الألوان المحسوبة · يتطلّب متصفحاً", "Computed colors · requires a browser"}),
      rule(kNonTextContrast,
           {"تباين مكوّنات الواجهة — فحص يدوي",
            "Contrast of UI components — a "
            "manual check"},
           {"تباين الحدود والأيقونات ومؤشرات التركيز مع ما يحيط بها يتوقّف على الأنماط المحسوبة "
            "وعلى الجوار المرسوم، وهذا لا يحمله HTML الساكن. فنعرض الحدّ المنشور بدل رقمٍ "
            "محسوب.",
            "The contrast of borders, icons and focus indicators against what surrounds them "
            "depends on the computed styles and on the rendered neighbourhood, which static HTML "
            "does not carry. The published floor is shown instead of a computed figure."},
           {"ضعف تباين المكوّنات يُربك ولا يحجب",
            "weak component contrast disorients rather than blocks"},
           {"اجعل حدود الحقول وإطارات الأزرار ومؤشرات التركيز بتباين 3:1 على الأقل مع الألوان "
            "المجاورة، وافحصها بأداة تباين.",
            "Give field borders, button outlines and focus indicators at least 3:1 against the "
            "adjacent colours, and check them with a contrast tool."},
           {"نسبة تباين مكوّنات الواجهة", "The contrast ratio of UI components"},
           {"الألوان المحسوبة · يتطلّب متصفحاً", "Computed colors · requires a browser"}),
      rule(kTargetSize, {"حجم أهداف النقر — فحص يدوي", "Size of pointer targets — a manual check"},
           {"مساحات النقر هي الصناديق المرسومة للعناصر بعد التخطيط، بحشوها، ولا يحسبها إلا "
            "المتصفح. فنعرض الحدّ الأدنى المنشور، ومعه العناصر القابلة للنقر الظاهرة في الشيفرة "
            "نقطةَ بداية.",
            "Hit areas are the rendered boxes of the elements after layout, padding included, "
            "which only a browser computes. The published minimum is shown, with the clickable "
            "elements visible in the markup as a starting point."},
           {"الهدف الصغير يبقى قابلاً للتفعيل بالتكبير، والمعيار جديد في WCAG 2.2",
            "a small target can still be activated by zooming, and the criterion is new in WCAG "
            "2.2"},
           {"اجعل كل زر ورابط وحقل 24×24px على الأقل مساحةً للنقر — والحشو يُحتسب — أو اترك حول "
            "الأصغر منها تباعداً كافياً.",
            "Make every button, link and field at least 24×24px as a hit area — padding counts "
            "— or leave enough space around the smaller ones."},
           {"أصغر هدف قابل للنقر", "The smallest clickable target"},
           {"قياس بعد العرض · يتطلّب متصفحاً", "Post-render measurement · requires a browser"}),
      rule(kTextSpacing, {"تباعد النصّ — فحص يدوي", "Text spacing — a manual check"},
           {"صمود المحتوى أمام زيادة تباعد الأسطر والفقرات والحروف والكلمات لا يظهر إلا حين يخطّط "
            "المتصفح الصفحة بالقيم المفروضة. فنعرض القيم الأربع المنشورة بدل رقمٍ محسوب.",
            "Whether content survives increased line, paragraph, letter and word spacing shows "
            "only when a browser lays the page out with the overridden values. The four "
            "published values are shown instead of a computed figure."},
           {"يهمّ فئةً صغيرة من الزوار، لكنه يهمّها حتماً",
            "it matters to a small group of visitors, but to them absolutely"},
           {"استبدل بالارتفاعات الثابتة على حاويات النص `min-height`، ثم اختبر القيم الأربع "
            "بإضافة لفرض الأنماط وابحث عن نصّ مقتطع أو متراكب.",
            "Replace fixed heights on text containers with `min-height`, then test the four "
            "values with a style-override extension and look for clipped or overlapping text."},
           {"المحتوى المفقود عند زيادة التباعد", "Content lost when spacing is increased"},
           {"CSS المحسوب · يتطلّب متصفحاً", "Computed CSS · requires a browser"}),
      rule(kFocusVisible,
           {"ظهور مؤشر التركيز — فحص يدوي", "Visibility of the focus indicator — a manual check"},
           {"لا يوجد مؤشر التركيز إلا حين يطبّق المتصفح أنماط التركيز أثناء تنقّل لوحة المفاتيح في "
            "الصفحة؛ وHTML الساكن لا يحمل هذا ولا ذاك. فيُعلَن الفحص ليُجريه إنسانٌ بلوحة "
            "المفاتيح.",
            "A focus indicator exists only while a browser applies the focus styles as the "
            "keyboard moves through the page; static HTML carries neither. The check is "
            "announced for a person to perform with the keyboard."},
           {"من دون تركيز ظاهر يضيع مستخدم لوحة المفاتيح، كما في غياب `lang`",
            "without a visible focus a keyboard user is lost, as with a missing `lang`"},
           {"احذف كل `outline: none` لا بديل له، ونسّق `:focus-visible` بإطارٍ واضح لا يقلّ "
            "تباينه عن 3:1.",
            "Remove every `outline: none` that has no replacement, and style `:focus-visible` "
            "with a clear outline of at least 3:1 contrast."},
           {"ظهور مؤشر التركيز", "Visibility of the focus indicator"},
           {"CSS المحسوب · يتطلّب متصفحاً ولوحة مفاتيح",
            "Computed CSS · requires a browser and a keyboard"}),
  };
  // A reference to the function-local static, which stays valid for the rest of the program.
  return t;
}

// ---- shared reasons ---------------------------------------------------------------------

LocalizedText notParsedReason(const engine::DomFacts& dom) {
  // Shared by every decided rule. When the DOM facts report a failed parse, the finding is
  // unavailable with this reason, and withDetail adds the parse error that the facts recorded.
  return withDetail({"لم يُحلَّل المستند، فلا شيفرة نقرؤها",
                     "The document was not parsed, so there is no markup to read"},
                    dom.parseError);
}

// Used when the thing counted is absent from the page, such as a page with no image at all. The
// rule becomes unavailable instead of passing, and the appended text gives the reason: a pass
// would add a point to the score denominator for a page where nothing was examined. The given
// sentence is extended in both languages.
LocalizedText emptyPopulation(const LocalizedText& empty) {
  return {empty.ar +
              "، فلم يُختبَر المعيار أصلاً — و«النجاح» هنا نقطةٌ مجانية في مقام الدرجة ترفع تقدير "
              "صفحةٍ لم نفحص فيها شيئاً",
          empty.en +
              ", so the criterion was never exercised — a \"pass\" here would be a free point in "
              "the score denominator, raising the grade of a page in which we examined nothing"};
}

// Used when the facts hold no figure at all for the population. This differs from a figure of
// zero: the finding is then neither an issue nor a pass.
LocalizedText populationNotCounted(const LocalizedText& population) {
  return {population.ar + " لم يُقَس من تحليل المستند — فلا ندين ولا نبرّئ على رقمٍ لم يُحسب",
          population.en +
              " was not measured from the document analysis — so we neither condemn nor clear "
              "on a figure never computed"};
}

// Metrics hold doubles, and a count converts exactly up to 2^53.
double num(std::int64_t n) {
  return static_cast<double>(n);
}

// The separator goes only between items. An empty list gives an empty string, and a single item
// comes back alone.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// A decided finding of a rule with a criterion: its reference, then the machinery's checks.
Finding decided(RuleOutcome o) {
  // Every WCAG rule finishes here: the standard reference is looked up from the rule id and set on
  // the outcome before wcag::buildWcagFinding assembles the finding. landmarks does not pass
  // through here, because it carries no criterion.
  o.standardRef = wcag::referenceOf(o.ruleId);
  return wcag::buildWcagFinding(std::move(o));
}

// ---- the decided rules ------------------------------------------------------------------

Finding langMissing(const engine::DomFacts& dom) {
  // Passes only when the attribute exists with a non-empty value. The evidence records which of
  // the three cases was seen. The declared direction is always added as evidence but never affects
  // the status.
  const RuleTexts& t = texts().lang;
  // A failed parse short-circuits each decided rule the same way, before any figure is read.
  if (!dom.ok) return wcag::unavailableWcagFinding(kLang, t, notParsedReason(dom));
  const engine::Text& lang = dom.head.lang;
  const bool pass = lang && !lang->empty();
  RuleOutcome o = startOutcome(kLang, t, pass ? Status::Pass : Status::Issue);
  const LocalizedText attribute{"الخاصية على <html>", "The attribute on <html>"};
  if (!lang) {
    // Bilingual evidence values are single strings with the Arabic text first and the English text
    // after a bar.
    o.evidence.push_back(evidenceItem("langAttribute", attribute, "(غير موجودة | absent)"));
  } else if (lang->empty()) {
    o.evidence.push_back(evidenceItem("langAttribute", attribute,
                                      "lang=\"\" — (موجودة بقيمة فارغة | present but empty)"));
  } else {
    o.evidence.push_back(
        evidenceItem("langAttribute", attribute, clipEvidence("lang=\"" + *lang + "\"")));
  }
  // When dir is declared, its raw value is shown; otherwise a fixed not-declared text is shown.
  o.evidence.push_back(
      evidenceItem("declaredPageDirection", {"اتجاه الصفحة المعلَن", "The declared page direction"},
                   dom.head.dir ? clipEvidence(*dom.head.dir) : "(غير مُصرَّح | not declared)"));
  return decided(std::move(o));
}

Finding skipLink(const engine::DomFacts& dom) {
  // Reads a state string that comes with the DOM facts. "valid" and "landmark-only" pass,
  // "broken-target" and "missing" are issues, and any other value throws std::logic_error. A new
  // state produced upstream therefore needs its own branch here before it can appear in a report.
  const RuleTexts& t = texts().skip;
  if (!dom.ok) return wcag::unavailableWcagFinding(kSkip, t, notParsedReason(dom));
  if (!dom.a11y.skipLink) {
    // A state that was never computed makes the finding unavailable. This differs from "missing",
    // which is a computed state and counts as an issue.
    return wcag::unavailableWcagFinding(kSkip, t, populationNotCounted(t.subject));
  }
  const std::string& state = *dom.a11y.skipLink;
  const LocalizedText observed{"الحالة المرصودة", "The observed state"};
  // The outcome starts as a pass; the two failing branches switch it to Issue afterwards.
  RuleOutcome o = startOutcome(kSkip, t, Status::Pass);
  if (state == "valid") {
    o.evidence.push_back(evidenceItem("observedState", observed,
                                      "رابط تخطٍّ يشير إلى معرّف id موجود فعلاً | A skip link "
                                      "targeting an id that really exists"));
  } else if (state == "landmark-only") {
    o.evidence.push_back(evidenceItem(
        "observedState", observed,
        "لا رابط، لكن عنصر `main` موجود — وآلية المعيار تتحقّق به | No link, but a `main` element "
        "exists — and the criterion's mechanism is met by it"));
    // The landmark-only pass carries a second evidence item stating its limit, so the reader sees
    // that an explicit skip link is still advised.
    o.evidence.push_back(evidenceItem(
        "passLimit", {"حدّ هذا النجاح", "The limit of this pass"},
        "الآلية الموجودة `main` لا رابطُ تخطٍّ، والمعيار يقبلها — لكنها لا تعمل بلا قارئ شاشة، "
        "فالتوصية برابطٍ صريح تبقى أقوى | The mechanism present is a `main` element rather than a "
        "skip link, which the criterion accepts — but it works only with a screen reader, so the "
        "recommendation for an explicit link stands"));
  } else if (state == "broken-target") {
    // A link to an id that does not exist is an issue, just like having no mechanism at all, with
    // an extra item explaining why.
    o.status = Status::Issue;
    o.evidence.push_back(evidenceItem(
        "observedState", observed,
        "رابط تخطٍّ يشير إلى معرّف id **غير** موجود — وهذا أسوأ من غياب الرابط | A skip link "
        "targeting an id that does **not** exist — worse than no link"));
    o.evidence.push_back(evidenceItem(
        "whyWorseThanAbsence", {"لماذا هذا أسوأ من الغياب", "Why this is worse than absence"},
        "الرابط يُعلن لزائر لوحة المفاتيح أن التخطّي متاح ثم ينقل تركيزه إلى لا شيء — والسلالة "
        "السابقة كانت تعدّ وجود الوسم وحده نجاحاً | The link announces to a keyboard visitor that "
        "skipping is available and then moves their focus to nothing — the previous lineage "
        "counted the tag alone as success"));
  } else if (state == "missing") {
    o.status = Status::Issue;
    o.evidence.push_back(
        evidenceItem("observedState", observed,
                     "لا رابط تخطٍّ ولا معلم main | Neither a skip link nor a main landmark"));
  } else {
    throw std::logic_error("a11y-skip-link-missing: unknown skip-link state \"" + state + "\"");
  }
  return decided(std::move(o));
}

Finding landmarks(const engine::DomFacts& dom) {
  // All four landmark flags must have been measured; if any one is absent, the finding is
  // unavailable. This rule uses unavailableFinding and engine::buildFinding instead of their WCAG
  // counterparts, so it carries no criterion reference.
  const RuleTexts& t = texts().landmarks;
  if (!dom.ok) return unavailableFinding(kLandmarks, t, notParsedReason(dom));
  const auto& a = dom.a11y;
  if (!a.hasMain || !a.hasNav || !a.hasBanner || !a.hasContentinfo) {
    return unavailableFinding(kLandmarks, t, populationNotCounted(t.subject));
  }
  // The set merges the element flags with the role values and drops duplicates, folding
  // "navigation" into "nav". It also sorts, so observed landmarks print in alphabetical order.
  // Example: hasMain true plus a role "navigation" gives {main, nav}, printed as "main · nav" with
  // a metric of 2.
  std::set<std::string> found;
  if (*a.hasMain) found.insert("main");
  if (*a.hasNav) found.insert("nav");
  if (*a.hasBanner) found.insert("banner");
  if (*a.hasContentinfo) found.insert("contentinfo");
  for (const auto& role : a.distinctRoles) {
    if (role == "banner" || role == "main" || role == "contentinfo") found.insert(role);
    if (role == "navigation") found.insert("nav");
  }
  // A single landmark is enough to pass; only an empty set is an issue.
  RuleOutcome o = startOutcome(kLandmarks, t, found.empty() ? Status::Issue : Status::Pass);
  // Only four names can enter the set, so the main metric ranges from 0 to 4.
  o.metrics.push_back(measuredMetric(
      engine::kMeasureKey, num(static_cast<std::int64_t>(found.size())), t.subject, "landmarks"));
  if (found.empty()) {
    o.evidence.push_back(evidenceItem("whatWasExamined", {"ما فُحص", "What was examined"},
                                      "header/banner · nav/navigation · main · "
                                      "footer/contentinfo — وسوماً وقيم role معاً | as tags and "
                                      "as role values together"));
  } else {
    o.evidence.push_back(evidenceItem("observedLandmarks",
                                      {"المعالم المرصودة", "Observed landmarks"},
                                      joined({found.begin(), found.end()}, " · ")));
  }
  // Every distinct role is listed, landmark or not, whenever the document has any roles at all.
  if (!a.distinctRoles.empty()) {
    o.evidence.push_back(
        evidenceItem("observedRoles",
                     {"قيم role المرصودة في المستند", "The role values observed in the document"},
                     clipEvidence(joined(a.distinctRoles, " · "))));
  }
  return engine::buildFinding(std::move(o));
}

Finding headingOrder(const engine::DomFacts& dom) {
  // An empty heading sequence makes the finding unavailable instead of passing. The skips come
  // from engine::headingSkips; their count is the main metric, and the number of headings is a
  // second metric.
  const RuleTexts& t = texts().headings;
  if (!dom.ok) return wcag::unavailableWcagFinding(kHeadings, t, notParsedReason(dom));
  const std::vector<int>& sequence = dom.structure.headingSequence;
  if (sequence.empty()) {
    return wcag::unavailableWcagFinding(
        kHeadings, t,
        {"لا عنوان في المستند إطلاقاً (h1…h6)، فلم يُختبَر أي تسلسل — و«النجاح» هنا نقطةٌ مجانية "
         "في مقام الدرجة",
         "There is no heading in the document at all (h1…h6), so no sequence was exercised — a "
         "\"pass\" here would be a free point in the score denominator"});
  }
  const std::vector<engine::HeadingSkip> skips = engine::headingSkips(sequence);
  RuleOutcome o = startOutcome(kHeadings, t, skips.empty() ? Status::Pass : Status::Issue);
  o.metrics.push_back(measuredMetric(
      engine::kMeasureKey, num(static_cast<std::int64_t>(skips.size())), t.subject, "skips"));
  o.metrics.push_back(measuredMetric("headingCount",
                                     num(static_cast<std::int64_t>(sequence.size())),
                                     {"عدد العناوين", "Heading count"}, "headings"));
  if (!skips.empty()) {
    std::vector<std::string> pairs;
    for (const auto& s : skips) {
      // Each skip prints as its from level, an arrow and its to level.
      pairs.push_back("h" + std::to_string(s.from) + " ← h" + std::to_string(s.to));
    }
    o.evidence.push_back(evidenceItem("observedSkips", {"القفزات المرصودة", "The observed skips"},
                                      clipEvidence(joined(pairs, " · "))));
  }
  // The whole sequence is shown in document order; for example, the levels {1, 2, 4} print as "h1
  // ← h2 ← h4".
  std::vector<std::string> levels;
  levels.reserve(sequence.size());
  for (int level : sequence)
    levels.push_back("h" + std::to_string(level));
  o.evidence.push_back(
      evidenceItem("documentSequence",
                   {"التسلسل كما يرد في المستند", "The sequence as it appears in the document"},
                   clipEvidence(joined(levels, " ← "))));
  return decided(std::move(o));
}

Finding altMissing(const engine::DomFacts& dom) {
  // All three image counts must be present, or the finding is unavailable. The pass depends only
  // on images without alt: images with an empty alt appear as evidence and never count against the
  // page.
  const RuleTexts& t = texts().alt;
  if (!dom.ok) return wcag::unavailableWcagFinding(kAlt, t, notParsedReason(dom));
  const auto& img = dom.images;
  if (!img.total || !img.withoutAlt || !img.withEmptyAlt) {
    return wcag::unavailableWcagFinding(
        kAlt, t, populationNotCounted({"عدد الصور", "The number of images"}));
  }
  // This test comes after the presence test, so a count of zero is reported as an empty population
  // and not as unmeasured.
  if (*img.total == 0) {
    return wcag::unavailableWcagFinding(
        kAlt, t,
        emptyPopulation({"لا صورة في المستند إطلاقاً", "There is no image in the document at all"}));
  }
  RuleOutcome o = startOutcome(kAlt, t, *img.withoutAlt == 0 ? Status::Pass : Status::Issue);
  // The main metric is the number of images without alt, and the total number of images is a
  // second metric.
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, num(*img.withoutAlt), t.subject, "images"));
  o.metrics.push_back(measuredMetric("numberImages", num(*img.total),
                                     {"عدد الصور", "The number of images"}, "images"));
  o.evidence.push_back(evidenceItem(
      "decorativeImages",
      {"صور بـalt=\"\" — زخرفية، وهذا تطبيقٌ صحيح للمعيار لا يُدان",
       "Images with alt=\"\" — decorative, a correct application of the criterion, and not "
       "condemned"},
      std::to_string(*img.withEmptyAlt)));
  // Samples are added only on an issue and numbered from 1 by engine::nthKey. How many appear
  // depends on the sample list, which need not match the count.
  if (*img.withoutAlt > 0) {
    std::size_t n = 0;
    for (const auto& sample : img.withoutAltSamples) {
      o.evidence.push_back(evidenceItem(engine::nthKey("imageWithoutAlt", ++n),
                                        {"صورة بلا نصّ بديل", "An image without alternative text"},
                                        clipEvidence(sample)));
    }
  }
  return decided(std::move(o));
}

Finding inputsUnlabeled(const engine::DomFacts& dom) {
  // Unlabelled fields are the field count minus the labelled count. The main metric holds the
  // labelled count, as the subject text says, and the unlabelled count has a metric of its own.
  // Example: 5 fields with 3 labelled give an issue, a main metric of 3, fieldsWithoutLabel 2 and
  // a population of 5.
  const RuleTexts& t = texts().inputs;
  if (!dom.ok) return wcag::unavailableWcagFinding(kInputs, t, notParsedReason(dom));
  const auto& s = dom.structure;
  const LocalizedText population{"عدد الحقول التي تحتاج تسمية",
                                 "The number of fields needing a label"};
  if (!s.inputCount || !s.labeledInputCount) {
    return wcag::unavailableWcagFinding(kInputs, t, populationNotCounted(population));
  }
  if (*s.inputCount == 0) {
    return wcag::unavailableWcagFinding(
        kInputs, t,
        emptyPopulation({"لا حقل يحتاج تسميةً في المستند إطلاقاً",
                         "There is no field needing a label in the document at all"}));
  }
  // Computed only once both counts are known and the field count is above zero.
  const std::int64_t unlabeled = *s.inputCount - *s.labeledInputCount;
  RuleOutcome o = startOutcome(kInputs, t, unlabeled == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, num(*s.labeledInputCount), t.subject, "fields"));
  o.metrics.push_back(measuredMetric("fieldsWithoutLabel", num(unlabeled),
                                     {"عدد الحقول بلا تسمية", "The number of fields with no label"},
                                     "fields"));
  o.metrics.push_back(measuredMetric("population", num(*s.inputCount), population, "fields"));
  // A fixed statement of the types left out of the population. Nothing here filters them, so the
  // text must match how the field count is produced.
  o.evidence.push_back(evidenceItem(
      "typesOutsideDenominator",
      {"أنواع خارج المقام — لا تحتاج تسميةً مرئية أصلاً",
       "Types outside the denominator — they need no visible label in the first place"},
      "button · hidden · image · reset · submit"));
  if (unlabeled > 0) {
    std::size_t n = 0;
    for (const auto& sample : s.unlabeledInputSamples) {
      o.evidence.push_back(
          evidenceItem(engine::nthKey("fieldWithoutLabel", ++n),
                       {"حقل لا تسمية مرتبطة به", "A field with no label associated to it"},
                       clipEvidence(sample)));
    }
  }
  return decided(std::move(o));
}

Finding iframesUntitled(const engine::DomFacts& dom) {
  // Same shape as the field rule: untitled frames are the total minus the titled ones, the main
  // metric is the titled count, and no samples are listed.
  const RuleTexts& t = texts().iframes;
  if (!dom.ok) return wcag::unavailableWcagFinding(kIframes, t, notParsedReason(dom));
  const auto& s = dom.structure;
  const LocalizedText population{"عدد الإطارات المضمَّنة", "The number of embedded frames"};
  if (!s.iframeTotal || !s.iframeWithTitle) {
    return wcag::unavailableWcagFinding(kIframes, t, populationNotCounted(population));
  }
  if (*s.iframeTotal == 0) {
    return wcag::unavailableWcagFinding(
        kIframes, t,
        emptyPopulation({"لا إطار مضمَّن في المستند إطلاقاً",
                         "There is no embedded frame in the document at all"}));
  }
  const std::int64_t untitled = *s.iframeTotal - *s.iframeWithTitle;
  RuleOutcome o = startOutcome(kIframes, t, untitled == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, num(*s.iframeWithTitle), t.subject, "frames"));
  o.metrics.push_back(
      measuredMetric("framesWithoutTitle", num(untitled),
                     {"عدد الإطارات بلا عنوان", "The number of frames with no title"}, "frames"));
  o.metrics.push_back(measuredMetric("population", num(*s.iframeTotal), population, "frames"));
  return decided(std::move(o));
}

Finding tablesUndescribed(const engine::DomFacts& dom) {
  // A table counts as described when it has header cells or a caption; the bare tables are the
  // rest, and any bare table is an issue. Example: 4 tables of which 3 are described give a bare
  // count of 1, an issue, and a main metric of 3.
  const RuleTexts& t = texts().tables;
  if (!dom.ok) return wcag::unavailableWcagFinding(kTables, t, notParsedReason(dom));
  const auto& s = dom.structure;
  const LocalizedText population{"عدد الجداول", "The number of tables"};
  if (!s.tableCount || !s.tableWithHeaderOrCaption) {
    return wcag::unavailableWcagFinding(kTables, t, populationNotCounted(population));
  }
  if (*s.tableCount == 0) {
    return wcag::unavailableWcagFinding(
        kTables, t,
        emptyPopulation({"لا جدول في المستند إطلاقاً", "There is no table in the document at all"}));
  }
  const std::int64_t bare = *s.tableCount - *s.tableWithHeaderOrCaption;
  RuleOutcome o = startOutcome(kTables, t, bare == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(
      measuredMetric(engine::kMeasureKey, num(*s.tableWithHeaderOrCaption), t.subject, "tables"));
  o.metrics.push_back(measuredMetric(
      "tablesWithoutHeaders", num(bare),
      {"عدد الجداول بلا رؤوس ولا وصف", "The number of tables with neither headers nor a caption"},
      "tables"));
  o.metrics.push_back(measuredMetric("population", num(*s.tableCount), population, "tables"));
  o.evidence.push_back(evidenceItem("whatCountsDescribed",
                                    {"ما يُعدّ موصوفاً", "What counts as described"},
                                    "<th> أو <caption> — أيّهما يكفي | <th> or <caption> — either "
                                    "one suffices"));
  return decided(std::move(o));
}

Finding clickableWithoutRole(const engine::DomFacts& dom) {
  // There is no population test here. The count spans the whole document, so zero is a pass, and
  // only an absent count makes the finding unavailable.
  const RuleTexts& t = texts().clickable;
  if (!dom.ok) return wcag::unavailableWcagFinding(kClickable, t, notParsedReason(dom));
  const auto& handlers = dom.a11y.clickHandlerWithoutRole;
  if (!handlers)
    return wcag::unavailableWcagFinding(kClickable, t, populationNotCounted(t.subject));
  RuleOutcome o = startOutcome(kClickable, t, *handlers == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(measuredMetric(engine::kMeasureKey, num(*handlers), t.subject, "handlers"));
  // The evidence depends on the outcome: a zero explains why it passes, and a non-zero count
  // states that only inline onclick attributes are counted.
  if (*handlers == 0) {
    o.evidence.push_back(evidenceItem(
        "whyZeroPasses",
        {"لماذا الصفر هنا نجاحٌ لا حكمٌ مُعلَّق",
         "Why zero here is a pass rather than a withheld judgement"},
        "العدّ على المستند كله لا على مجتمع عناصر: صفرُه حقيقةٌ بنيوية عن الموقع (لا <div onclick> "
        "يدوية) لا فراغٌ في قياسنا | the count spans the whole document, not a population of "
        "elements: its zero is a structural fact about the site (no hand-made <div onclick>), not "
        "a gap in our measurement"));
  } else {
    o.evidence.push_back(evidenceItem(
        "countLimit", {"حدّ هذا العدّ", "The limit of this count"},
        "نرى `onclick` المكتوب في الوسم، ولا نرى معالجاً أضافه JavaScript بعد التحميل "
        "(`addEventListener`) — فالعدّ أرضيةٌ لا سقف | we see `onclick` written in the tag, not a "
        "handler JavaScript attached after load (`addEventListener`) — so the count is a floor, "
        "not a ceiling"));
  }
  return decided(std::move(o));
}

Finding buttonsUnnamed(const engine::DomFacts& dom) {
  // Zero buttons makes the finding unavailable. Otherwise the status depends only on the unnamed
  // count, which is the main metric, with the button count as the population.
  const RuleTexts& t = texts().buttons;
  if (!dom.ok) return wcag::unavailableWcagFinding(kButtons, t, notParsedReason(dom));
  const auto& s = dom.structure;
  const LocalizedText population{"عدد الأزرار", "The number of buttons"};
  if (!s.buttonCount || !s.buttonWithoutAccessibleName) {
    return wcag::unavailableWcagFinding(kButtons, t, populationNotCounted(population));
  }
  if (*s.buttonCount == 0) {
    return wcag::unavailableWcagFinding(
        kButtons, t,
        emptyPopulation({"لا زرّ في المستند إطلاقاً", "There is no button in the document at all"}));
  }
  const std::int64_t unnamed = *s.buttonWithoutAccessibleName;
  RuleOutcome o = startOutcome(kButtons, t, unnamed == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(measuredMetric(engine::kMeasureKey, num(unnamed), t.subject, "buttons"));
  o.metrics.push_back(measuredMetric("population", num(*s.buttonCount), population, "buttons"));
  // A fixed list of the accepted name sources; the decision itself is made where the unnamed count
  // is produced.
  o.evidence.push_back(evidenceItem(
      "nameSourcesAccepted", {"مصادر الاسم المقبولة", "The name sources accepted"},
      "نصّ العنصر | the element's text · aria-label | aria-label · aria-labelledby | "
      "aria-labelledby · alt صورة داخلية | an inner image alt · value في input[type=submit] | "
      "value on input[type=submit] · title (آخرُ ما يُلتجأ إليه) | title (the last resort)"));
  return decided(std::move(o));
}

Finding linksNondescriptive(const engine::DomFacts& dom) {
  // Same shape as the button rule: zero links makes the finding unavailable, any non-descriptive
  // link is an issue, and samples are listed only on an issue.
  const RuleTexts& t = texts().links;
  if (!dom.ok) return wcag::unavailableWcagFinding(kLinks, t, notParsedReason(dom));
  const auto& links = dom.links;
  const LocalizedText population{"عدد الروابط", "The number of links"};
  if (!links.total || !links.nonDescriptiveTextCount) {
    return wcag::unavailableWcagFinding(kLinks, t, populationNotCounted(population));
  }
  if (*links.total == 0) {
    return wcag::unavailableWcagFinding(
        kLinks, t,
        emptyPopulation({"لا رابط في المستند إطلاقاً", "There is no link in the document at all"}));
  }
  const std::int64_t vague = *links.nonDescriptiveTextCount;
  RuleOutcome o = startOutcome(kLinks, t, vague == 0 ? Status::Pass : Status::Issue);
  o.metrics.push_back(measuredMetric(engine::kMeasureKey, num(vague), t.subject, "links"));
  o.metrics.push_back(measuredMetric("population", num(*links.total), population, "links"));
  // Shows the size of the phrase list the link texts were matched against, next to its published
  // name.
  o.evidence.push_back(evidenceItem(
      "judgedPhrases",
      {"القائمة المحكوم بها — عبارات تُطابَق حرفياً بعد التطبيع",
       "The list judged by — phrases, matched exactly after normalisation"},
      std::to_string(engine::nondescriptiveLinkTexts().size()) + " · NONDESCRIPTIVE_LINK_TEXTS"));
  if (vague > 0) {
    std::size_t n = 0;
    for (const auto& sample : links.nonDescriptiveSamples) {
      o.evidence.push_back(evidenceItem(engine::nthKey("vagueLink", ++n),
                                        {"رابط نصّه غير دالّ", "A link with non-descriptive text"},
                                        clipEvidence(sample)));
    }
  }
  return decided(std::move(o));
}

// ---- the human-verification checks ------------------------------------------------------

std::vector<EvidenceItem> coverageOnly(const engine::DomFacts& dom) {
  // Extra evidence for a manual check: the CSS coverage item when wcag::cssCoverageItem yields
  // one, and nothing otherwise.
  std::vector<EvidenceItem> extra;
  if (auto coverage = wcag::cssCoverageItem(dom)) extra.push_back(std::move(*coverage));
  return extra;
}

std::vector<EvidenceItem> clickableStartingPoint(const engine::DomFacts& dom) {
  // Used for the target-size check. It lists the button count and the link count as a starting
  // point, each only when present and above zero; an unparsed document, or one with neither, adds
  // no evidence.
  std::vector<EvidenceItem> extra;
  if (!dom.ok) return extra;
  std::vector<std::string> parts;
  if (dom.structure.buttonCount && *dom.structure.buttonCount > 0) {
    parts.push_back(std::to_string(*dom.structure.buttonCount) +
                    " <button> · [role=button] · input[type=submit]");
  }
  if (dom.links.total && *dom.links.total > 0) {
    parts.push_back(std::to_string(*dom.links.total) + " <a>");
  }
  if (!parts.empty()) {
    extra.push_back(evidenceItem(
        "clickableElements",
        {"عناصر قابلة للنقر نراها في الشيفرة — نقطة بداية للمتحقّق لا قائمة كاملة، فللمعيار "
         "استثناءات",
         "Clickable elements we can see in the markup — a starting point for the verifier, not a "
         "complete list, since the criterion carries exceptions"},
        joined(parts, " · ")));
  }
  return extra;
}

}  // namespace

std::vector<Finding> evaluateAccessibility(const engine::EvaluationContext& context) {
  // Runs the eleven decided rules and the five manual checks on the same DOM facts and returns one
  // finding per rule, in the order of the ids above. Each decided builder returns a finding
  // whatever the facts hold, unavailable when a figure is absent; the skip-link rule throws on an
  // unknown state.
  const engine::DomFacts& dom = context.dom;
  const Texts& t = texts();
  std::vector<Finding> findings;
  // Sixteen slots: eleven decided rules plus five manual checks.
  findings.reserve(16);
  findings.push_back(langMissing(dom));
  findings.push_back(skipLink(dom));
  findings.push_back(landmarks(dom));
  findings.push_back(headingOrder(dom));
  findings.push_back(altMissing(dom));
  findings.push_back(inputsUnlabeled(dom));
  findings.push_back(iframesUntitled(dom));
  findings.push_back(tablesUndescribed(dom));
  findings.push_back(clickableWithoutRole(dom));
  findings.push_back(buttonsUnnamed(dom));
  findings.push_back(linksNondescriptive(dom));
  // The manual checks receive only their texts and the extra evidence; none of the DOM counts
  // decides their status here.
  findings.push_back(wcag::manualFinding(kContrast, t.contrast, coverageOnly(dom)));
  findings.push_back(wcag::manualFinding(kNonTextContrast, t.nonTextContrast, coverageOnly(dom)));
  findings.push_back(wcag::manualFinding(kTargetSize, t.targetSize, clickableStartingPoint(dom)));
  findings.push_back(wcag::manualFinding(kTextSpacing, t.textSpacing, coverageOnly(dom)));
  findings.push_back(wcag::manualFinding(kFocusVisible, t.focusVisible, coverageOnly(dom)));
  // Called once all sixteen findings have been pushed, with the pillar name and the complete list.
  requireCatalogueOrder("accessibility", findings);
  return findings;
}

}  // namespace qaymora::rules
