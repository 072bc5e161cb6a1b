#pragma once
// Published thresholds and standards data: four documents loaded once at start-up, made
// immutable and indexed, the limits table derived from them, and the start-up consistency checks.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/model.hpp"

namespace qaymora::engine {

struct StandardsDocumentInfo {
  std::string id;
  LocalizedText title;
  std::string sourceUrl;
  std::string lastUpdated;  // YYYY-MM-DD, empty when the source gives none
  std::string retrieved;    // YYYY-MM-DD
};

struct CwvMetric {
  std::string id;
  std::string name;
  std::string unit;
  double good = 0;
  double poor = 0;
  std::string lifecycle;  // "stable" | "supporting"
  bool measurableByUs = false;
  std::optional<std::string> proxyId;
  std::optional<std::string> replaces;
  std::vector<std::string> preventiveChecksWeCanMeasure;
  std::optional<LocalizedText> whyNotMeasurable;
  std::optional<LocalizedText> measurement;  // how the engine measures it, when it does
};

struct CwvDocument {
  StandardsDocumentInfo info;
  int percentileBasis = 75;
  LocalizedText percentileNote;
  std::vector<CwvMetric> metrics;
};

struct ObservatoryModifier {
  std::string code;
  int modifier = 0;
  std::string description;
  std::string group;
};

struct ObservatoryGroup {
  std::string group;
  LocalizedText title;
  bool deprecated = false;
  std::optional<long long> sixMonthsInSeconds;
  std::vector<ObservatoryModifier> modifiers;
};

struct ObservatoryDocument {
  StandardsDocumentInfo info;
  std::vector<ObservatoryGroup> groups;
};

using SeoFieldValue = std::variant<double, std::string, std::vector<std::string>>;

struct SeoRule {
  std::string id;
  std::string authority;  // google-published | w3c-spec | industry | tarnix-policy
  std::map<std::string, SeoFieldValue, std::less<>> fields;
  std::string fixRuleId;
  std::optional<std::string> sourceUrl;  // the standard reference when published
  std::optional<LocalizedText> basis, requirement, note, arabicNote;
};

struct SeoDocument {
  StandardsDocumentInfo info;
  std::vector<SeoRule> rules;
};

struct WcagDetectable {
  std::string id;
  LocalizedText text;
};

struct WcagCriterion {
  std::string id;  // "1.4.3"
  LocalizedText name;
  std::string level;            // A | AA | AAA
  std::string automationLevel;  // static | partial | manual
  std::vector<WcagDetectable> whatWeCanDetect;
  std::optional<std::string> fixRuleId;
  std::map<std::string, double, std::less<>> publishedValues;
  LocalizedText requirement;
  std::optional<LocalizedText> whyPartial, whyManual, manualHint, note, largeTextDefinition;
  std::vector<LocalizedText> whatNeedsHuman;
};

struct WcagDocument {
  StandardsDocumentInfo info;
  std::vector<std::string> levels;
  std::string targetLevel;
  double automationCoverageLow = 0;
  double automationCoverageHigh = 0;
  std::string version;  // the part of the id after the first "-"
  std::vector<WcagCriterion> criteria;
};

struct AuditLimits {
  int titleMin, titleIdealMin, titleIdealMax, titleMax;
  int descriptionIdealMin, descriptionIdealMax, descriptionMax;
  int wordCountThin, wordCountSevere;
  int sentenceAvgMaxWords;
  double ttfbGoodMs, ttfbPoorMs;
  int htmlMaxKb;
  int renderBlockingCssMax;
  int lazyLoadingMinImages;
  int certExpiryWarnDays;
  int crawlMaxPages;
  int redirectChainMaxHops;
};

// One rule of the catalogue: its id, pillar and fixed severity, in the pillar's order.
struct RuleSpec {
  std::string_view id;
  std::string_view pillar;
  Severity severity;
};

// The whole catalogue (72 rules) in pillar order, and one pillar's slice of it.
std::span<const RuleSpec> ruleCatalogue();
std::span<const RuleSpec> ruleCatalogue(std::string_view pillar);
const RuleSpec* findRule(std::string_view ruleId);

// Which criteria the accessibility rules claim, and which are delegated to another pillar.
struct WcagDelegation {
  std::string_view criterion;
  std::string_view ruleId;
};
std::span<const WcagDelegation> delegatedCriteria();

const CwvDocument& cwvDocument();
const ObservatoryDocument& observatoryDocument();
const SeoDocument& seoDocument();
const WcagDocument& wcagDocument();
const AuditLimits& defaultAuditLimits();

const CwvMetric* cwvMetric(std::string_view id);
// Throws std::logic_error when the metric is missing, not measurable by us or lacks the field.
double cwvThreshold(std::string_view id, std::string_view field);
const ObservatoryModifier* observatoryModifier(std::string_view code);
const ObservatoryGroup* observatoryGroup(std::string_view group);
// "Mozilla HTTP Observatory · {code}"; throws when the code is not in the table.
std::string observatoryStandardRef(std::string_view code);
const SeoRule* seoRule(std::string_view id);
// Throws std::logic_error when the rule or the field is missing.
const SeoFieldValue& seoField(std::string_view id, std::string_view field);
double seoNumber(std::string_view id, std::string_view field);
const WcagCriterion* wcagCriterion(std::string_view id);
// English indicators then Arabic ones; throws when the rule is missing, a list is empty or an
// indicator repeats.
std::vector<std::string> soft404Indicators();

// Loads and checks everything; throws std::runtime_error naming the broken entry. Called once at
// start-up; every accessor above calls it on first use.
void loadStandards();

}  // namespace qaymora::engine
