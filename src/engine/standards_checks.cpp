// Start-up consistency between the standards documents and the rule side: every number a rule
// reads exists, every entry a rule cites is in the data, every WCAG criterion is decided by
// exactly one pillar, and every rule has its fix. A failure names the entry and stops loading.
#include <algorithm>
#include <set>
#include <stdexcept>

#include "common/text.hpp"
#include "engine/standards_checks.hpp"

namespace qaymora::engine {

namespace {

std::string str(std::string_view s) {
  return std::string(s);
}

struct PillarPrefix {
  std::string_view pillar;
  std::string_view prefix;
};
constexpr PillarPrefix kPrefixes[] = {
    {"security", "sec-"},         {"seo", "seo-"},        {"speed", "spd-"},
    {"responsive", "rsp-"},       {"crawl", "crawl-"},    {"content", "content-"},
    {"infrastructure", "infra-"}, {"compliance", "cmp-"}, {"accessibility", "a11y-"},
};

// The pillar whose prefix a rule id carries, or empty.
std::string_view pillarOfPrefix(std::string_view ruleId) {
  // Compares only the leading characters; substr clamps to the id's length, so an id shorter than
  // a prefix just fails to match. For example, "crawl-robots" gives crawl, while "crawl" alone or
  // "" gives empty.
  for (const auto& p : kPrefixes) {
    if (ruleId.substr(0, p.prefix.size()) == p.prefix) return p.pillar;
  }
  return {};
}

// Linear scan of the catalogue by exact id; nullptr when no rule has it.
const RuleSpec* ruleIn(const RuleTables& t, std::string_view id) {
  for (const auto& r : t.catalogue) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// True when any fix entry names the id; checkRuleTables separately rejects a second entry for the
// same id.
bool hasFix(const RuleTables& t, std::string_view id) {
  return std::any_of(t.fixes.begin(), t.fixes.end(),
                     [&](const FixEntry& f) { return f.ruleId == id; });
}

// A claim covers a criterion only as its primary criterion or through alsoServes; the decides list
// plays no part here.
bool claimCovers(const WcagClaim& c, std::string_view criterion) {
  return c.criterion == criterion ||
         std::find(c.alsoServes.begin(), c.alsoServes.end(), criterion) != c.alsoServes.end();
}

// Returns the first match; once checkRuleTables has rejected duplicate delegations, that is the
// only one.
const WcagDelegation* delegationOf(const RuleTables& t, std::string_view criterion) {
  for (const auto& d : t.delegations) {
    if (d.criterion == criterion) return &d;
  }
  return nullptr;
}

// A rule id named by the data (a fixRuleId): it must be in the catalogue, and when it carries a
// pillar's prefix, in that pillar.
void checkNamedRule(const RuleTables& t, std::string_view ruleId, const std::string& where) {
  // The message depends on the prefix. An absent "seo-x" reads "is not a rule the seo pillar
  // emits", while an absent unprefixed id reads "of the catalogue". An empty fixRuleId never
  // matches, because blank catalogue ids are rejected, so it fails here as well.
  const RuleSpec* rule = ruleIn(t, ruleId);
  std::string_view prefixPillar = pillarOfPrefix(ruleId);
  if (!rule) {
    standardsFailure(where,
                     "fixRuleId \"" + str(ruleId) + "\" is not a rule" +
                         (prefixPillar.empty() ? std::string(" of the catalogue")
                                               : " the " + str(prefixPillar) + " pillar emits"));
  }
  // An id with a known prefix must also belong to that pillar; an id with no known prefix only has
  // to exist.
  if (!prefixPillar.empty() && rule->pillar != prefixPillar) {
    standardsFailure(where, "fixRuleId \"" + str(ruleId) + "\" is emitted by the " +
                                str(rule->pillar) + " pillar, not by the " + str(prefixPillar) +
                                " pillar its prefix names");
  }
}

}  // namespace

// Checks the rule side on its own, with no documents. checkStandardsConsistency later uses ruleIn
// results on claims without a null test, so it relies on this having run first.
void checkRuleTables(const RuleTables& t) {
  // The catalogue: unique ids, known pillars, pillars in their fixed order.
  std::set<std::string_view> ids;
  // This is the position in pillars() of the previous rule's pillar. Equal positions are allowed,
  // so one pillar's rules must be contiguous and pillars may only move forward. If the first three
  // rules sit at positions 0, 2 and 1, the third fails.
  std::size_t lastPillar = 0;
  for (const auto& r : t.catalogue) {
    // The label is built before the blank check so that a blank id still gets a readable location.
    const std::string where =
        "rule catalogue · " + (isBlank(r.id) ? std::string("(blank id)") : str(r.id));
    if (isBlank(r.id)) standardsFailure(where, "a rule needs an id");
    // The set holds views into the catalogue's own strings, so it makes no copies.
    if (!ids.insert(r.id).second) standardsFailure(where, "rule id appears twice");
    const auto& all = pillars();
    auto pillar =
        std::find_if(all.begin(), all.end(), [&](const Pillar& p) { return p.id == r.pillar; });
    if (pillar == all.end()) standardsFailure(where, "unknown pillar \"" + str(r.pillar) + "\"");
    auto position = static_cast<std::size_t>(pillar - all.begin());
    if (position < lastPillar) {
      standardsFailure(where, "out of pillar order (" + str(r.pillar) + " after " +
                                  str(all[lastPillar].id) + ")");
    }
    lastPillar = position;
  }

  // The fix library: one complete entry per rule of the catalogue, nothing else.
  std::set<std::string_view> fixed;
  // For each entry the checks are uniqueness, a matching catalogue rule, a known language label,
  // and both languages in appliesTo and the snippet.
  for (const auto& f : t.fixes) {
    const std::string where = "fix library · " + str(f.ruleId);
    if (!fixed.insert(f.ruleId).second) standardsFailure(where, "entry appears twice");
    if (!ruleIn(t, f.ruleId)) standardsFailure(where, "no rule of the catalogue has this id");
    constexpr std::string_view kLabels[] = {"html", "nginx", "css", "txt", "json", "xml"};
    if (std::find(std::begin(kLabels), std::end(kLabels), f.lang) == std::end(kLabels)) {
      standardsFailure(where, "language label \"" + str(f.lang) +
                                  "\" is not one of html, "
                                  "nginx, css, txt, json, xml");
    }
    if (!f.appliesTo.complete()) standardsFailure(where, "appliesTo needs both languages");
    if (!f.snippet.complete()) standardsFailure(where, "the snippet needs both languages");
  }
  // This pass runs the other way round; with the loop above it makes the library and the catalogue
  // correspond one to one.
  for (const auto& r : t.catalogue) {
    if (!fixed.count(r.id)) {
      standardsFailure("rule catalogue · " + str(r.id),
                       "broken requirement: the rule has no fix-library entry");
    }
  }

  // The WCAG claims and delegations name rules of the catalogue, once each.
  std::set<std::string_view> claimants;
  // Each claim must name a catalogue rule, and a rule may claim at most once. That makes the
  // last-match search for a rule's claim in the delegation loop below unambiguous.
  for (const auto& c : t.claims) {
    const std::string where = "WCAG claims · " + str(c.ruleId);
    if (!ruleIn(t, c.ruleId)) standardsFailure(where, "no rule of the catalogue has this id");
    if (!claimants.insert(c.ruleId).second) standardsFailure(where, "rule claims twice");
  }
  std::set<std::string_view> delegated;
  // A criterion is delegated at most once, to an existing rule of the stated pillar, and that rule
  // must have a fix entry.
  for (const auto& d : t.delegations) {
    const std::string where = "delegated criteria · " + str(d.criterion);
    if (!delegated.insert(d.criterion).second) standardsFailure(where, "delegated twice");
    const RuleSpec* rule = ruleIn(t, d.ruleId);
    if (!rule) {
      standardsFailure(where, "delegate \"" + str(d.ruleId) + "\" is not a rule of the catalogue");
    }
    if (rule->pillar != d.pillar) {
      standardsFailure(where, "delegate \"" + str(d.ruleId) + "\" belongs to the " +
                                  str(rule->pillar) + " pillar, not " + str(d.pillar));
    }
    // Accessibility decides its criteria through its own claims, and compliance takes no delegated
    // criterion.
    if (d.pillar == "accessibility" || d.pillar == "compliance") {
      standardsFailure(where, "no criterion is delegated to the " + str(d.pillar) + " pillar");
    }
    if (!hasFix(t, d.ruleId)) {
      standardsFailure(where, "delegate \"" + str(d.ruleId) + "\" has no fix snippet");
    }
  }
}

void checkStandardsConsistency(const Standards& s, const RuleTables& t) {
  // ---- Core Web Vitals
  const std::string cwvDoc = s.cwv().info.id;
  // The speed pillar's metric must exist and be measurable.
  const CwvMetric* ttfb = s.cwvMetric("ttfb");
  if (!ttfb)
    standardsFailure(cwvDoc + " · ttfb", "the metric the speed pillar measures is missing");
  if (!ttfb->measurableByUs) {
    standardsFailure(cwvDoc + " · ttfb",
                     "must be measurable by us: the speed pillar decides on it");
  }
  // Written as a negation so that a NaN in either threshold also fails, not only poor ≤ good.
  if (!(ttfb->poor > ttfb->good)) standardsFailure(cwvDoc + " · ttfb", "needs poor > good");
  const CwvMetric* lcp = s.cwvMetric("lcp");
  // Fails when lcp is absent, has no proxy, or names any proxy other than ttfb.
  if (!lcp || lcp->proxyId != std::optional<std::string>("ttfb")) {
    standardsFailure(cwvDoc + " · lcp", "must name ttfb as its measured proxy");
  }
  const CwvMetric* cls = s.cwvMetric("cls");
  if (!cls ||
      std::find(cls->preventiveChecksWeCanMeasure.begin(), cls->preventiveChecksWeCanMeasure.end(),
                "spd-images-no-dimensions") == cls->preventiveChecksWeCanMeasure.end()) {
    standardsFailure(cwvDoc + " · cls",
                     "must list spd-images-no-dimensions among its "
                     "preventive checks");
  }
  // For every metric, a named proxy must itself be in the table, and each preventive check must be
  // a catalogue rule with a fix entry.
  for (const auto& m : s.cwv().metrics) {
    if (m.proxyId && !s.cwvMetric(*m.proxyId)) {
      standardsFailure(cwvDoc + " · " + m.id, "proxy \"" + *m.proxyId + "\" is not in the table");
    }
    for (const auto& check : m.preventiveChecksWeCanMeasure) {
      if (!ruleIn(t, check)) {
        standardsFailure(cwvDoc + " · " + m.id,
                         "preventive check \"" + check + "\" is not a rule of the catalogue");
      }
      if (!hasFix(t, check)) {
        standardsFailure(cwvDoc + " · " + m.id,
                         "preventive check \"" + check + "\" is not a key of the fix library");
      }
    }
  }
  for (const auto& r : t.catalogue) {
    if (!r.cwvMetric.empty() && !s.cwvMetric(r.cwvMetric)) {
      standardsFailure(
          "rule catalogue · " + str(r.id),
          "cites Core Web Vitals metric \"" + str(r.cwvMetric) + "\", which is not in the table");
    }
  }

  // ---- Observatory
  const std::string obsDoc = s.observatory().info.id;
  // Every Observatory code a rule may cite must be in the modifier table.
  for (const auto& r : t.catalogue) {
    const std::string where = "rule catalogue · " + str(r.id);
    for (std::string_view code : r.observatoryCodes) {
      if (!s.observatoryModifier(code)) {
        standardsFailure(where,
                         "cites Observatory code \"" + str(code) + "\", which is not in the table");
      }
    }
    if (!r.severityCode.empty()) {
      const ObservatoryModifier* m = s.observatoryModifier(r.severityCode);
      if (!m) {
        standardsFailure(where, "takes its severity from Observatory code \"" +
                                    str(r.severityCode) + "\", which is not in the table");
      }
      // The fixed severity must equal the one the published modifier maps to. For example, a
      // modifier of −20 maps to medium under severityFromModifier, so a high rule citing that code
      // fails.
      Severity published = severityFromModifier(m->modifier);
      if (published != r.severity) {
        standardsFailure(where, "severity " + str(toString(r.severity)) + " disagrees with " +
                                    m->code + " (" + std::to_string(m->modifier) + " → " +
                                    str(toString(published)) + ")");
      }
    }
  }
  {
    // Both redirection codes must exist and land in the same severity bucket; −20 with −10 passes,
    // −25 with −20 fails.
    const ObservatoryModifier* missing = s.observatoryModifier("redirection-missing");
    const ObservatoryModifier* notHttps = s.observatoryModifier("redirection-not-to-https");
    if (!missing || !notHttps) {
      // The message names whichever code is absent; when both are absent it names
      // redirection-missing.
      standardsFailure(
          obsDoc + " · " + (missing ? "redirection-not-to-https" : "redirection-missing"),
          "the infrastructure pillar cites this code");
    }
    if (severityFromModifier(missing->modifier) != severityFromModifier(notHttps->modifier)) {
      standardsFailure(obsDoc + " · redirection-not-to-https",
                       "must map to the same severity as redirection-missing");
    }
  }
  const ObservatoryGroup* hsts = s.observatoryGroup("hsts");
  if (!hsts || !hsts->sixMonthsInSeconds) {
    standardsFailure(obsDoc + " · hsts", "the security pillar needs sixMonthsInSeconds");
  }

  // ---- SEO
  const std::string seoDoc = s.seo().info.id;
  // The limits table is derived from the documents. The comparisons below keep the thin-content
  // entry and that table in step.
  const AuditLimits& limits = s.limits();
  {
    const std::string where = seoDoc + " · thin-content";
    const SeoRule* thin = s.seoRule("thin-content");
    if (!thin) standardsFailure(where, "the content pillar rests on this entry");
    auto field = thin->fields.find("field");
    if (field == thin->fields.end() || std::get_if<std::string>(&field->second) == nullptr ||
        std::get<std::string>(field->second) != "wordCount") {
      standardsFailure(where, "must measure `wordCount`");
    }
    // Any missing field, or one that is not a number, fails with the field's name; otherwise its
    // double is returned.
    auto numberOf = [&](const char* name) {
      auto it = thin->fields.find(name);
      if (it == thin->fields.end() || !std::holds_alternative<double>(it->second)) {
        standardsFailure(where, std::string("needs the number `") + name + "`");
      }
      return std::get<double>(it->second);
    };
    double min = numberOf("min");
    double severe = numberOf("severeBelow");
    // With min 300 and severeBelow 150 this passes; with equal values it fails.
    if (!(severe < min)) standardsFailure(where, "needs severeBelow < min");
    // This is an exact double-to-int comparison: 300.0 matches 300, but 300.5 never matches any
    // integer limit.
    if (min != limits.wordCountThin) {
      standardsFailure(where, "min " + formatPlainNumber(min) +
                                  " differs from the limits table's wordCountThin " +
                                  std::to_string(limits.wordCountThin));
    }
    if (severe != limits.wordCountSevere) {
      standardsFailure(where, "severeBelow " + formatPlainNumber(severe) +
                                  " differs from the limits table's wordCountSevere " +
                                  std::to_string(limits.wordCountSevere));
    }
  }
  // Both social-card entries need a non-empty string list `required`. A missing field, a field of
  // another type and an empty list all fail.
  for (const char* entry : {"open-graph", "twitter-card"}) {
    const std::string where = seoDoc + " · " + entry;
    const SeoRule* rule = s.seoRule(entry);
    if (!rule) standardsFailure(where, "the SEO pillar rests on this entry");
    auto it = rule->fields.find("required");
    const auto* required =
        it == rule->fields.end() ? nullptr : std::get_if<std::vector<std::string>>(&it->second);
    if (!required || required->empty()) {
      standardsFailure(where, "`required` is missing or empty, so the check would pass every site");
    }
  }
  // Only std::logic_error is caught and relabelled with the SEO document and soft-404; any other
  // exception passes through unchanged.
  try {
    (void)s.soft404Indicators();
  } catch (const std::logic_error& e) {
    standardsFailure(seoDoc + " · soft-404", e.what());
  }
  // Every SEO entry's fixRuleId is held to the catalogue and its prefix pillar.
  for (const auto& entry : s.seo().rules) {
    checkNamedRule(t, entry.fixRuleId, seoDoc + " · " + entry.id);
  }
  for (const auto& r : t.catalogue) {
    if (r.seoEntry.empty()) continue;
    const std::string where = "rule catalogue · " + str(r.id);
    const SeoRule* entry = s.seoRule(r.seoEntry);
    if (!entry) {
      standardsFailure(where,
                       "rests on SEO entry \"" + str(r.seoEntry) + "\", which is not in the table");
    }
    // severityWhenViolated is optional. When present it must be a string that parseSeverity
    // accepts, otherwise it fails as "not a severity", and it must equal the rule's fixed
    // severity.
    auto published = entry->fields.find("severityWhenViolated");
    if (published != entry->fields.end()) {
      const auto* value = std::get_if<std::string>(&published->second);
      auto severity = value ? parseSeverity(*value) : std::nullopt;
      if (!severity) {
        standardsFailure(seoDoc + " · " + entry->id, "severityWhenViolated is not a severity");
      }
      if (*severity != r.severity) {
        standardsFailure(where, "severity " + str(toString(r.severity)) + " disagrees with " +
                                    entry->id + ".severityWhenViolated " + *value);
      }
    }
  }

  // ---- WCAG
  const WcagDocument& wcag = s.wcag();
  const std::string wcagDoc = wcag.info.id;
  // version holds the part of the id after the first "-", so an id without that part fails here.
  if (isBlank(wcag.version)) standardsFailure(wcagDoc, "the id carries no version after \"-\"");
  for (const auto& c : t.claims) {
    const std::string where = "WCAG claims · " + str(c.ruleId);
    std::vector<const WcagCriterion*> served;
    // The primary criterion goes in first so that served[i] is always the lookup of named[i],
    // which the message loop below relies on.
    for (std::string_view id : {c.criterion})
      served.push_back(s.wcagCriterion(id));
    for (std::string_view id : c.alsoServes)
      served.push_back(s.wcagCriterion(id));
    std::vector<std::string_view> named{c.criterion};
    named.insert(named.end(), c.alsoServes.begin(), c.alsoServes.end());
    for (std::size_t i = 0; i < served.size(); ++i) {
      if (!served[i]) {
        standardsFailure(where, "cites criterion " + str(named[i]) + ", which is not in the " +
                                    wcagDoc + " table");
      }
    }
    // Each decided case must be published in whatWeCanDetect of the primary criterion or of an
    // alsoServes criterion; a case from any other criterion fails.
    for (std::string_view decided : c.decides) {
      bool published = std::any_of(served.begin(), served.end(), [&](const WcagCriterion* cr) {
        return std::any_of(cr->whatWeCanDetect.begin(), cr->whatWeCanDetect.end(),
                           [&](const WcagDetectable& d) { return d.id == decided; });
      });
      if (!published) {
        standardsFailure(where,
                         "decides \"" + str(decided) + "\", which none of its criteria publishes");
      }
    }
    // Used without a null test because checkRuleTables has already failed any claim whose rule is
    // not in the catalogue.
    const RuleSpec* rule = ruleIn(t, c.ruleId);
    // A rule outside accessibility may claim only criteria delegated to that very rule, and this
    // holds for each criterion it names.
    if (rule->pillar != "accessibility") {
      for (std::string_view id : named) {
        const WcagDelegation* d = delegationOf(t, id);
        if (!d || d->ruleId != c.ruleId) {
          standardsFailure(where, "the " + str(rule->pillar) + " pillar claims criterion " +
                                      str(id) + ", which is not delegated to this rule");
        }
      }
    }
  }
  // In the reverse direction, the delegate must actually claim the criterion, either as primary or
  // through alsoServes.
  for (const auto& d : t.delegations) {
    const std::string where = wcagDoc + " · " + str(d.criterion);
    if (!s.wcagCriterion(d.criterion)) {
      standardsFailure("delegated criteria · " + str(d.criterion),
                       "the criterion is not in the " + wcagDoc + " table");
    }
    const WcagClaim* claim = nullptr;
    for (const auto& c : t.claims) {
      if (c.ruleId == d.ruleId) claim = &c;
    }
    if (!claim || !claimCovers(*claim, d.criterion)) {
      standardsFailure(where, "delegated to " + str(d.ruleId) + ", which does not claim it");
    }
  }
  // Each criterion of the document must be either delegated or claimed by accessibility rules,
  // never both. Several accessibility claimers are allowed, and deciders also counts claims from
  // other pillars.
  for (const auto& cr : wcag.criteria) {
    const std::string where = wcagDoc + " · " + cr.id;
    std::vector<std::string_view> claimers;  // accessibility rules claiming it
    std::vector<const WcagClaim*> deciders;  // every rule deciding it
    for (const auto& c : t.claims) {
      if (!claimCovers(c, cr.id)) continue;
      deciders.push_back(&c);
      const RuleSpec* rule = ruleIn(t, c.ruleId);
      if (rule->pillar == "accessibility") claimers.push_back(c.ruleId);
    }
    const WcagDelegation* delegation = delegationOf(t, cr.id);
    if (delegation && !claimers.empty()) {
      standardsFailure(where, "claimed by " + str(claimers.front()) + " and delegated to " +
                                  str(delegation->ruleId) + " — a defect would be scored twice");
    }
    if (!delegation && claimers.empty()) {
      standardsFailure(where,
                       "neither claimed by an accessibility rule nor delegated — it would "
                       "vanish from reports");
    }
    // A criterion's fixRuleId must be its delegate when it has one, and otherwise one of the
    // accessibility rules claiming it.
    if (cr.fixRuleId) {
      checkNamedRule(t, *cr.fixRuleId, where);
      if (delegation) {
        if (*cr.fixRuleId != delegation->ruleId) {
          standardsFailure(where, "fixRuleId \"" + *cr.fixRuleId + "\" is not its delegate \"" +
                                      str(delegation->ruleId) + "\"");
        }
      } else if (std::find(claimers.begin(), claimers.end(), *cr.fixRuleId) == claimers.end()) {
        standardsFailure(where, "fixRuleId \"" + *cr.fixRuleId +
                                    "\" is not one of the rules claiming the criterion");
      }
    }
    // Every published detectable case needs some covering claim that lists it in decides.
    for (const auto& d : cr.whatWeCanDetect) {
      bool decided = std::any_of(deciders.begin(), deciders.end(), [&](const WcagClaim* c) {
        return std::find(c->decides.begin(), c->decides.end(), d.id) != c->decides.end();
      });
      if (!decided) {
        standardsFailure(where + " · " + d.id, "detectable case decided by no rule");
      }
    }
  }
  // Returns nullopt when the criterion or the named value is absent, so that both cases fail in
  // the checks below.
  auto published = [&](const char* criterion, const char* name) -> std::optional<double> {
    const WcagCriterion* cr = s.wcagCriterion(criterion);
    if (!cr) return std::nullopt;
    auto it = cr->publishedValues.find(name);
    if (it == cr->publishedValues.end()) return std::nullopt;
    return it->second;
  };
  // Written as a negation, so a floor of 1 fails, 2 passes, and a NaN fails as well.
  if (auto floor = published("1.4.4", "maximumScaleFloor"); !floor || !(*floor > 1)) {
    standardsFailure(wcagDoc + " · 1.4.4", "maximumScaleFloor must exist and be above 1");
  }
  // The value must also be positive; a width of 0 fails just as a missing one does.
  if (auto width = published("1.4.10", "reflowWidthPx"); !width || !(*width > 0)) {
    standardsFailure(wcagDoc + " · 1.4.10", "reflowWidthPx must exist");
  }
}

}  // namespace qaymora::engine
