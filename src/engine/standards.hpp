#pragma once
// Published thresholds and standards data: four documents loaded once at start-up, made
// immutable and indexed, the limits table derived from them, and the start-up consistency checks
// between the documents, the rule catalogue and the fix library.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/model.hpp"
#include "engine/fix_library.hpp"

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
  std::string sourceUrl;
  std::optional<std::string> proxyId;
  std::optional<LocalizedText> proxyNote;  // why the proxy stands for part of this metric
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

// A field of an SEO rule. Nested objects of the document are flattened into dotted names
// ("indicators.en", "recommendedImage.width").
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
  // Published numbers; nested ones flattened into dotted names ("ratio.normal").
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

// ---- the rule catalogue -------------------------------------------------------------------

// One rule of the catalogue: its id, pillar and fixed severity, in the pillar's order, with the
// standards entries it rests on (so the start-up checks can hold the data to them).
struct RuleSpec {
  std::string_view id;
  std::string_view pillar;
  Severity severity;
  // The Observatory code whose modifier gives the severity; empty when the severity is policy.
  std::string_view severityCode = {};
  // Every Observatory code the rule may cite as its reference.
  std::span<const std::string_view> observatoryCodes = {};
  // The SEO standards entry the rule rests on; empty when none.
  std::string_view seoEntry = {};
  // The Core Web Vitals metric its reference names; empty when none.
  std::string_view cwvMetric = {};
};

// The whole catalogue (72 rules) in pillar order, and one pillar's slice of it.
std::span<const RuleSpec> ruleCatalogue();
std::span<const RuleSpec> ruleCatalogue(std::string_view pillar);
const RuleSpec* findRule(std::string_view ruleId);

// What a WCAG-backed rule decides: its primary criterion (the one in its reference), the
// criteria it also serves, and the detectable cases of those criteria it decides.
struct WcagClaim {
  std::string_view ruleId;
  std::string_view criterion;
  std::span<const std::string_view> alsoServes = {};
  std::span<const std::string_view> decides = {};
};
std::span<const WcagClaim> wcagClaims();
const WcagClaim* findWcagClaim(std::string_view ruleId);

// Criteria decided by a rule of another pillar, so one defect is never scored twice.
struct WcagDelegation {
  std::string_view criterion;
  std::string_view pillar;
  std::string_view ruleId;
};
std::span<const WcagDelegation> delegatedCriteria();

// Observatory modifier → severity: ≤ −25 high, ≤ −10 medium, < 0 low, otherwise info.
Severity severityFromModifier(int modifier);

// ---- loading ------------------------------------------------------------------------------

// The texts of the documents.
struct StandardsSources {
  std::string_view coreWebVitals;
  std::string_view observatoryScoring;  // the published modifier table, unchanged
  std::string_view observatoryGroups;   // document metadata, group titles and marks
  std::string_view seoStandards;
  std::string_view wcagCriteria;
};
// The texts built into the executable.
StandardsSources embeddedStandardsSources();

// The rule-side tables the documents are checked against.
struct RuleTables {
  std::span<const RuleSpec> catalogue;
  std::span<const WcagClaim> claims;
  std::span<const WcagDelegation> delegations;
  std::span<const FixEntry> fixes;
};
RuleTables builtInRuleTables();

// The four documents, indexed, with the limits derived from them. Immutable once built.
class Standards {
 public:
  const CwvDocument& cwv() const { return cwv_; }
  const ObservatoryDocument& observatory() const { return observatory_; }
  const SeoDocument& seo() const { return seo_; }
  const WcagDocument& wcag() const { return wcag_; }
  const AuditLimits& limits() const { return limits_; }

  const CwvMetric* cwvMetric(std::string_view id) const;
  double cwvThreshold(std::string_view id, std::string_view field) const;
  const ObservatoryModifier* observatoryModifier(std::string_view code) const;
  const ObservatoryGroup* observatoryGroup(std::string_view group) const;
  std::string observatoryStandardRef(std::string_view code) const;
  std::string cwvStandardRef(std::string_view metricId) const;
  const SeoRule* seoRule(std::string_view id) const;
  const SeoFieldValue& seoField(std::string_view id, std::string_view field) const;
  double seoNumber(std::string_view id, std::string_view field) const;
  const std::vector<std::string>& seoList(std::string_view id, std::string_view field) const;
  const WcagCriterion* wcagCriterion(std::string_view id) const;
  std::vector<std::string> soft404Indicators() const;

 private:
  Standards(CwvDocument, ObservatoryDocument, SeoDocument, WcagDocument);
  friend std::shared_ptr<const Standards> parseStandards(const StandardsSources&,
                                                         const RuleTables&);

  CwvDocument cwv_;
  ObservatoryDocument observatory_;
  SeoDocument seo_;
  WcagDocument wcag_;
  AuditLimits limits_{};
  std::map<std::string, std::size_t, std::less<>> cwvIndex_, seoIndex_, wcagIndex_, groupIndex_;
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> modifierIndex_;
};

// Parses the documents, indexes them, derives the limits and runs every start-up check; throws
// std::runtime_error naming the broken document and entry.
std::shared_ptr<const Standards> parseStandards(const StandardsSources& sources,
                                                const RuleTables& tables = builtInRuleTables());

// The loaded standards of the executable (built on first use, thread-safe).
const Standards& standards();

// Loads and checks everything; throws std::runtime_error naming the broken entry. Called once at
// start-up; every accessor below calls it on first use.
void loadStandards();

const CwvDocument& cwvDocument();
const ObservatoryDocument& observatoryDocument();
const SeoDocument& seoDocument();
const WcagDocument& wcagDocument();
const AuditLimits& defaultAuditLimits();

const CwvMetric* cwvMetric(std::string_view id);
// Throws std::logic_error when the metric is missing, not measurable by us or lacks the field.
double cwvThreshold(std::string_view id, std::string_view field);
// "Google Core Web Vitals · {id}"; throws std::logic_error when the metric is not in the table.
std::string cwvStandardRef(std::string_view metricId);
const ObservatoryModifier* observatoryModifier(std::string_view code);
const ObservatoryGroup* observatoryGroup(std::string_view group);
// "Mozilla HTTP Observatory · {code}"; throws std::logic_error when the code is not in the table.
std::string observatoryStandardRef(std::string_view code);
const SeoRule* seoRule(std::string_view id);
// Throws std::logic_error when the rule or the field is missing (or, for the typed forms, has
// another type).
const SeoFieldValue& seoField(std::string_view id, std::string_view field);
double seoNumber(std::string_view id, std::string_view field);
const std::vector<std::string>& seoList(std::string_view id, std::string_view field);
const WcagCriterion* wcagCriterion(std::string_view id);
// English indicators then Arabic ones; throws when the rule is missing, a list is empty or an
// indicator repeats.
std::vector<std::string> soft404Indicators();

}  // namespace qaymora::engine
