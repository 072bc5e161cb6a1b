#pragma once
// Page facts: everything the rules know about a page's markup, extracted once from its HTML text.
// Rules never look at HTML; they read this record. A value that could not be determined is
// null (std::nullopt), never 0; sample lists hold at most 5 trimmed, non-empty entries.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/localized_text.hpp"

struct GumboInternalNode;

namespace qaymora::engine {

using Count = std::optional<std::int64_t>;
using Flag = std::optional<bool>;
using Text = std::optional<std::string>;
using TextList = std::vector<std::string>;
// Member name → value, first occurrence wins, names as written, in document order.
using OrderedTextMap = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kSampleLimit = 5;
inline constexpr std::size_t kInternalHrefLimit = 200;

struct HeadFacts {
  Text title;
  Count titleLength;
  Count titleTagCount;
  Text metaDescription;
  Count metaDescriptionLength;
  Text metaRobots;
  Text canonicalHref;
  Count canonicalCount;
  Text lang;
  Text dir;
  Text viewportContent;
};

struct SocialFacts {
  OrderedTextMap og;
  OrderedTextMap twitter;
  TextList jsonLdTypes;
  Count jsonLdParseErrors;
};

struct StructureFacts {
  std::vector<std::int64_t> headingCounts;  // h1..h6; empty in the empty form
  std::vector<int> headingSequence;
  TextList h1Texts;
  Count iframeTotal, iframeWithTitle;
  Count tableCount, tableWithHeaderOrCaption;
  Count inputCount, labeledInputCount;
  TextList unlabeledInputSamples;
  Count buttonCount, buttonWithoutAccessibleName;
};

struct ImageFacts {
  Count total;
  Count withoutAlt;
  TextList withoutAltSamples;
  Count withEmptyAlt;
  Count withDimensions;
  TextList withoutDimensionsSamples;
  Count withLazyLoading;
  Count modernFormatCount, legacyFormatCount;
};

struct LinkKindCounts {
  std::int64_t internal = 0, external = 0, fragment = 0, mailto = 0, tel = 0, javascript = 0,
               empty = 0;
};

struct LinkFacts {
  Count total;  // null when one link could not be classified (then everything else is empty)
  LinkKindCounts byKind;
  TextList internalSamples, externalSamples;
  TextList internalHrefs;
  Count nonDescriptiveTextCount;
  TextList nonDescriptiveSamples;
};

struct ScriptFacts {
  Count total;
  Count external;
  TextList externalSamples;
  Count renderBlocking;
  Count externalCrossOrigin;
  Count withIntegrity;
};

struct MixedContentFacts {
  Flag pageIsHttps;
  Count insecureResourceCount, insecureScriptCount;
  TextList insecureSamples;
  Count protocolRelativeCount;
};

struct TextFacts {
  Count wordCount, arabicWordCount, latinWordCount;
  Count sentenceCount;
  std::optional<double> avgSentenceLengthWords;
  Count longestSentenceWords;
  Text dominantLanguage;  // "ar" | "en" | "mixed"
  Count copyrightYear;
  TextList soft404IndicatorsFound;
  Text excerpt;
};

struct AccessibilityFacts {
  Text skipLink;  // "valid" | "broken-target" | "landmark-only" | "missing"
  Flag hasMain, hasNav, hasBanner, hasContentinfo;
  TextList distinctRoles;
  Count clickHandlerWithoutRole;
};

struct ComplianceFacts {
  Flag privacyPolicyFound, termsFound, cookiePolicyFound, contactPageFound;
  TextList legalLinkSamples;
};

struct ResponsiveFacts {
  bool hasMediaQuery = false;
  bool hasContainerQuery = false;
  TextList mediaFeatures;
  bool hasFluidUnit = false;
  bool hasFlexOrGrid = false;
  bool hasSrcsetOrPicture = false;
  bool hasViewportMeta = false;
  Text viewportContent;
  std::string cssCoverage;
  std::string verdict;  // "responsive" | "not-responsive" | "cannot-judge"
};

struct StyleFacts {
  std::string coverage = "unavailable";  // "none" | "inline-only" | "inline+external" | ...
  Count renderBlocking;
  TextList renderBlockingSamples;
  Count mediaQueryCount;
  Count flexDeclarationCount, gridDeclarationCount;
  std::optional<ResponsiveFacts> responsive;
};

// What the markup bounds changed before the tree was built (zeros for an ordinary page).
struct MarkupBoundsFacts {
  std::int64_t maxDepth = 0;
  std::int64_t flattenedElements = 0;      // opened as siblings beyond the depth bound
  std::int64_t droppedAttributes = 0;      // beyond the per-element attribute bound
  std::int64_t droppedFormattingTags = 0;  // unclosed b/i/font… beyond the open-formatting bound
  std::int64_t splitTextRuns = 0;          // empty comments cutting very long runs of text
};

struct DomFacts {
  bool ok = false;
  std::optional<LocalizedText> parseError;
  Count analyzedBytes;
  bool truncated = false;
  HeadFacts head;
  SocialFacts social;
  StructureFacts structure;
  ImageFacts images;
  StyleFacts style;
  LinkFacts links;
  ScriptFacts scripts;
  MixedContentFacts mixed;
  TextFacts text;
  AccessibilityFacts a11y;
  ComplianceFacts compliance;
  MarkupBoundsFacts markupBounds;
};

struct PageFactsOptions {
  std::optional<std::string> pageUrl;
  int currentYear = 0;
  std::vector<std::string> soft404Indicators;
  bool truncated = false;
};

// Never throws: a document that cannot be used gives the empty form with the reason.
DomFacts extractPageFacts(const std::optional<std::string>& html, const PageFactsOptions& options);

// The empty form (every group unavailable) with the given reason.
DomFacts emptyDomFacts(LocalizedText reason, bool truncated = false);

Json toJson(const DomFacts&);

// --- Helpers the rules use ---------------------------------------------------------------

// Appends a sample: trimmed, an empty entry is not added, nothing beyond kSampleLimit entries.
void addSample(TextList& list, std::string_view text);

struct ViewportFacts {
  bool present = false;
  bool hasDeviceWidth = false;
  bool userScalableNo = false;
  std::optional<double> maximumScale;
  std::optional<double> pinnedWidth;
};
ViewportFacts parseViewport(const std::optional<std::string>& content);

struct HeadingSkip {
  int from = 0;
  int to = 0;
  friend bool operator==(const HeadingSkip&, const HeadingSkip&) = default;
};
std::vector<HeadingSkip> headingSkips(const std::vector<int>& levels);

bool isNondescriptiveLinkText(std::string_view text);
// The 16 phrases, in their published order.
const std::array<std::string_view, 16>& nondescriptiveLinkTexts();

// Form-field labelling. `labelForIds` holds the trimmed, non-empty `for` values of every
// label of the document.
enum class LabelJudgement { Exempt, Labelled, Unlabelled };
LabelJudgement judgeLabel(const GumboInternalNode* field,
                          const std::vector<std::string_view>& labelForIds);
bool hasAccessibleName(const GumboInternalNode* button);

// Word tokens as the text facts count them.
std::vector<std::string> wordTokens(std::string_view text);

}  // namespace qaymora::engine
