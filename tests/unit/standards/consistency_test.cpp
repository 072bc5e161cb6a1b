// Broken documents and broken rule tables stop loading, each with the broken entry named.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/standards.hpp"

namespace qaymora::engine {
namespace {

using Edit = std::function<void(Json&)>;

// Holds an editable text copy of each embedded standards document, so a test can break one
// document and rebuild the sources from all five.
struct Texts {
  std::string cwv, observatoryTable, observatoryGroups, seo, wcag;

  Texts() {
    StandardsSources s = embeddedStandardsSources();
    cwv = s.coreWebVitals;
    observatoryTable = s.observatoryScoring;
    observatoryGroups = s.observatoryGroups;
    seo = s.seoStandards;
    wcag = s.wcagCriteria;
  }
  // StandardsSources is built positionally, so the member order here must match its fields: cwv,
  // observatoryTable, observatoryGroups, seo, wcag.
  StandardsSources sources() const {
    return StandardsSources{cwv, observatoryTable, observatoryGroups, seo, wcag};
  }
};

// Round-trips a document through Json: it parses the text, applies the edit in place, and
// serializes the result with a two-space indent. Text that is not valid JSON throws from parse
// before the edit runs.
std::string edited(const std::string& text, const Edit& edit) {
  Json doc = Json::parse(text);
  edit(doc);
  return doc.dump(2);
}

// Returns a reference to the first element of list whose member key equals value, so edits land in
// the document itself. A missing entry throws, so a typo in a fixture fails loudly instead of
// editing nothing.
Json& byKey(Json& list, const char* key, std::string_view value) {
  for (auto& item : list) {
    if (item[key] == value) return item;
  }
  throw std::runtime_error("test fixture: no " + std::string(value));
}

// Removes only the first match and returns at once, so the iterator that erase invalidated is
// never advanced.
void eraseByKey(Json& list, const char* key, std::string_view value) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)[key] == value) {
      list.erase(it);
      return;
    }
  }
  throw std::runtime_error("test fixture: no " + std::string(value));
}

Json& seoEntry(Json& doc, std::string_view id) {
  return byKey(doc["rules"], "id", id);
}
Json& metric(Json& doc, std::string_view id) {
  return byKey(doc["metrics"], "id", id);
}
Json& criterion(Json& doc, std::string_view id) {
  return byKey(doc["criteria"], "id", id);
}
// Modifiers are nested inside groups, so the search walks each group's modifiers list and returns
// the first entry with a matching code.
Json& modifier(Json& doc, std::string_view code) {
  for (auto& g : doc["groups"]) {
    for (auto& m : g["modifiers"]) {
      if (m["code"] == code) return m;
    }
  }
  throw std::runtime_error("test fixture: no " + std::string(code));
}

// Turns a load into one string: the runtime_error text if parseStandards refuses the input, or the
// marker "(loaded)" if it accepts it. Because the marker holds none of the expected fragments,
// accepted input fails the cases below. Any other exception type propagates and fails the test.
std::string loadFailure(const StandardsSources& sources, const RuleTables& tables) {
  try {
    parseStandards(sources, tables);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(Consistency, TheBuiltInDataLoadsFromText) {
  Texts texts;
  auto s = parseStandards(texts.sources());
  // The thin-content word floor of 300 is checked to come through the text route unchanged.
  EXPECT_EQ(s->limits().wordCountThin, 300);
  EXPECT_EQ(s->soft404Indicators().size(), 12u);
}

// Only the SEO document's thin-content minimum changes, while the rule tables keep their
// wordCountThin. The loader must refuse this mismatch and name both sides.
TEST(Consistency, ThinContentChangedWithoutTheLimitsStopsLoading) {
  Texts texts;
  texts.seo = edited(texts.seo, [](Json& d) { seoEntry(d, "thin-content")["min"] = 250; });
  std::string message = loadFailure(texts.sources(), builtInRuleTables());
  EXPECT_NE(message.find("thin-content"), std::string::npos) << message;
  EXPECT_NE(message.find("wordCountThin"), std::string::npos) << message;
}

// Unlike the thin-content floor, the title minimum is derived from the document. Setting it to 25
// still loads, and the new value appears in limits().titleMin.
TEST(Consistency, TitleLengthIsDerivedFromTheData) {
  Texts texts;
  texts.seo = edited(texts.seo, [](Json& d) { seoEntry(d, "title-length")["min"] = 25; });
  EXPECT_EQ(parseStandards(texts.sources())->limits().titleMin, 25);
}

struct DocumentCase {
  const char* name;
  // A pointer to member picks which of the five Texts strings the case edits, so one table can
  // cover every document.
  std::string Texts::*document;
  Edit edit;
  std::vector<const char*> expected;  // fragments the message must hold, the entry first
};

TEST(Consistency, BrokenDocumentsNameTheirEntry) {
  // Each case breaks one thing in one document and lists the fragments the refusal message must
  // contain, usually the broken entry's id plus the offending member or value.
  const DocumentCase cases[] = {
      {"thin severe above min",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "thin-content")["severeBelow"] = 400; },
       {"thin-content", "severeBelow < min"}},
      {"thin measures something else",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "thin-content")["field"] = "characters"; },
       {"thin-content", "wordCount"}},
      {"thin without severe floor",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "thin-content").erase("severeBelow"); },
       {"thin-content", "severeBelow"}},
      {"title length missing",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "title-length").erase("idealMax"); },
       {"title-length.idealMax", "titleIdealMax"}},
      {"description not whole",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "meta-description-length")["max"] = 165.5; },
       {"meta-description-length.max"}},
      {"open graph without required",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "open-graph")["required"] = Json::array(); },
       {"open-graph", "required"}},
      {"twitter card without required",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "twitter-card").erase("required"); },
       {"twitter-card", "required"}},
      {"soft-404 empty Arabic list",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "soft-404")["indicators"]["ar"] = Json::array(); },
       {"soft-404", "indicators.ar"}},
      {"soft-404 repeated indicator",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "soft-404")["indicators"]["ar"].push_back("404"); },
       {"soft-404", "\"404\""}},
      {"soft-404 missing",
       &Texts::seo,
       [](Json& d) { eraseByKey(d["rules"], "id", "soft-404"); },
       {"soft-404"}},
      {"fix rule the pillar does not emit",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "canonical")["fixRuleId"] = "seo-canonical-absent"; },
       {"canonical", "seo-canonical-absent", "seo pillar"}},
      {"fix rule in the wrong pillar",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "sitemap")["fixRuleId"] = "cmp-sitemap"; },
       {"sitemap", "cmp-sitemap"}},
      {"published severity disagrees",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "robots-meta-noindex")["severityWhenViolated"] = "low"; },
       {"seo-noindex-present", "severityWhenViolated"}},
      {"published rule without source",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "canonical").erase("sourceUrl"); },
       {"canonical", "source address"}},
      {"unknown authority",
       &Texts::seo,
       [](Json& d) { seoEntry(d, "single-h1")["authority"] = "folklore"; },
       {"single-h1", "folklore"}},
      {"ttfb not measurable",
       &Texts::cwv,
       [](Json& d) { metric(d, "ttfb")["measurableByUs"] = false; },
       {"ttfb"}},
      {"ttfb poor below good",
       &Texts::cwv,
       [](Json& d) { metric(d, "ttfb")["poor"] = 700; },
       {"ttfb", "poor"}},
      {"ttfb missing",
       &Texts::cwv,
       [](Json& d) { eraseByKey(d["metrics"], "id", "ttfb"); },
       {"ttfb"}},
      {"lcp names another proxy",
       &Texts::cwv,
       [](Json& d) { metric(d, "lcp")["proxy"]["id"] = "fcp"; },
       {"lcp", "proxy"}},
      {"cls loses its preventive check",
       &Texts::cwv,
       [](Json& d) { metric(d, "cls")["preventiveChecksWeCanMeasure"] = Json::array(); },
       {"cls", "spd-images-no-dimensions"}},
      {"cls lists an unknown rule",
       &Texts::cwv,
       [](Json& d) { metric(d, "cls")["preventiveChecksWeCanMeasure"].push_back("spd-nope"); },
       {"cls", "spd-nope"}},
      {"unmeasurable metric without reason",
       &Texts::cwv,
       [](Json& d) { metric(d, "inp").erase("whyNotMeasurable"); },
       {"inp", "whyNotMeasurable"}},
      {"malformed date",
       &Texts::cwv,
       [](Json& d) { d["retrieved"] = "2026-13-01"; },
       {"google-core-web-vitals.retrieved", "2026-13-01"}},
      {"half a pair",
       &Texts::cwv,
       [](Json& d) { d["percentileNote"]["ar"] = "  "; },
       {"percentileNote.ar", "blank"}},
      {"cited code missing",
       &Texts::observatoryTable,
       [](Json& d) { eraseByKey(d["groups"][2]["modifiers"], "code", "csp-not-implemented"); },
       {"sec-csp-missing", "csp-not-implemented"}},
      {"severity code moved",
       &Texts::observatoryTable,
       [](Json& d) { modifier(d, "csp-implemented-with-unsafe-inline")["modifier"] = -30; },
       {"sec-csp-unsafe-inline", "csp-implemented-with-unsafe-inline"}},
      {"redirection codes disagree",
       &Texts::observatoryTable,
       [](Json& d) { modifier(d, "redirection-not-to-https")["modifier"] = -5; },
       {"redirection-not-to-https", "redirection-missing"}},
      {"code listed twice",
       &Texts::observatoryTable,
       [](Json& d) { d["groups"][1]["modifiers"].push_back(modifier(d, "cookies-not-found")); },
       {"cookies-not-found", "twice"}},
      {"modifier out of range",
       &Texts::observatoryTable,
       [](Json& d) { modifier(d, "hsts-preloaded")["modifier"] = 25; },
       {"hsts-preloaded"}},
      {"hsts floor disagrees",
       &Texts::observatoryTable,
       [](Json& d) { d["groups"][3]["sixMonthsInSeconds"] = 100; },
       {"hsts", "sixMonthsInSeconds"}},
      {"group without title",
       &Texts::observatoryGroups,
       [](Json& d) { eraseByKey(d["groups"], "group", "sri"); },
       {"sri", "title"}},
      {"titles of another edition",
       &Texts::observatoryGroups,
       [](Json& d) { d["lastUpdated"] = "2025-01-01"; },
       {"mozilla-http-observatory", "edition"}},
      {"title without its separator",
       &Texts::observatoryGroups,
       [](Json& d) { d["title"]["en"] = "Mozilla HTTP Observatory"; },
       {"mozilla-http-observatory.title"}},
      {"delegated criterion names another fix",
       &Texts::wcag,
       [](Json& d) { criterion(d, "1.4.4")["fixRuleId"] = "img-alt-missing"; },
       {"1.4.4", "rsp-viewport-no-device-width"}},
      {"claimed criterion names a stranger",
       &Texts::wcag,
       [](Json& d) { criterion(d, "3.1.1")["fixRuleId"] = "a11y-landmarks-missing"; },
       {"3.1.1", "a11y-landmarks-missing"}},
      {"reflow width missing",
       &Texts::wcag,
       [](Json& d) { criterion(d, "1.4.10")["publishedValues"].erase("reflowWidthPx"); },
       {"1.4.10", "reflowWidthPx"}},
      {"zoom floor not above 1",
       &Texts::wcag,
       [](Json& d) { criterion(d, "1.4.4")["publishedValues"]["maximumScaleFloor"] = 1; },
       {"1.4.4", "maximumScaleFloor"}},
      {"criterion a rule cites is gone",
       &Texts::wcag,
       [](Json& d) { eraseByKey(d["criteria"], "id", "3.3.2"); },
       {"form-input-unlabeled", "3.3.2"}},
      {"criterion nobody decides",
       &Texts::wcag,
       [](Json& d) {
         // Copies an existing criterion under id 2.1.1. The document then holds a criterion that
         // no claim or delegation covers.
         Json extra = criterion(d, "2.4.7");
         extra["id"] = "2.1.1";
         d["criteria"].push_back(extra);
       },
       {"2.1.1", "neither claimed"}},
      {"detectable case nobody decides",
       &Texts::wcag,
       [](Json& d) {
         // Adds a detectable case to 2.4.1 that no rule decides. The message must name the
         // criterion and the case joined by the separator.
         criterion(d, "2.4.1")["whatWeCanDetect"].push_back(
             Json{{"id", "skip-link-hidden"}, {"text", {{"ar", "رابط"}, {"en", "a link"}}}});
       },
       {"2.4.1 · skip-link-hidden"}},
      {"rule decides an unpublished case",
       &Texts::wcag,
       [](Json& d) { eraseByKey(criterion(d, "3.1.1")["whatWeCanDetect"], "id", "lang-empty"); },
       {"html-lang-missing", "lang-empty"}},
      {"manual criterion without hint",
       &Texts::wcag,
       [](Json& d) { criterion(d, "1.4.3").erase("manualHint"); },
       {"1.4.3", "manualHint"}},
      {"partial criterion without reason",
       &Texts::wcag,
       [](Json& d) { criterion(d, "2.4.4").erase("whyPartial"); },
       {"2.4.4", "whyPartial"}},
      {"misspelt member",
       &Texts::wcag,
       [](Json& d) { criterion(d, "2.4.6")["whyPartal"] = criterion(d, "2.4.6")["whyPartial"]; },
       {"2.4.6", "whyPartal"}},
      {"two-part criterion id",
       &Texts::wcag,
       [](Json& d) { criterion(d, "2.4.7")["id"] = "2.4"; },
       {"wcag-2.2 · 2.4", "three-part"}},
      {"unknown level",
       &Texts::wcag,
       [](Json& d) { criterion(d, "2.5.8")["level"] = "AAAA"; },
       {"2.5.8", "AAAA"}},
      {"document of another kind",
       &Texts::wcag,
       [](Json& d) { d["id"] = "wcag-2.1"; },
       {"wcag-2.2", "wcag-2.1"}},
  };
  // Every case starts from fresh Texts, so edits from earlier cases never accumulate.
  for (const auto& c : cases) {
    Texts texts;
    // The same pointer-to-member expression reads the original text and stores the edited one
    // back.
    texts.*(c.document) = edited(texts.*(c.document), c.edit);
    std::string message = loadFailure(texts.sources(), builtInRuleTables());
    // find only checks that each fragment is present. The order of fragments in the message is not
    // checked.
    for (const char* fragment : c.expected) {
      EXPECT_NE(message.find(fragment), std::string::npos)
          << c.name << ": expected \"" << fragment << "\" in: " << message;
    }
  }
}

TEST(Consistency, UnreadableDocumentsNameTheDocument) {
  Texts texts;
  // A truncated object fails JSON parsing, and the message is prefixed with the document's id.
  texts.cwv = "{\"id\": ";
  EXPECT_NE(loadFailure(texts.sources(), builtInRuleTables())
                .find("google-core-web-vitals: is not valid JSON"),
            std::string::npos);
  // A separate Texts is used so the broken cwv text above cannot fail first. A top-level array
  // parses but is refused as not an object.
  Texts list;
  list.seo = "[]";
  EXPECT_NE(loadFailure(list.sources(), builtInRuleTables()).find("seo-2026: is not a JSON object"),
            std::string::npos);
}

// Copies of the rule-side tables a case can break.
struct Tables {
  // Each rule-side table is copied into a vector, so a case can add, remove or reorder entries
  // without touching the built-in tables.
  std::vector<RuleSpec> catalogue{ruleCatalogue().begin(), ruleCatalogue().end()};
  std::vector<WcagClaim> claims{wcagClaims().begin(), wcagClaims().end()};
  std::vector<WcagDelegation> delegations{delegatedCriteria().begin(), delegatedCriteria().end()};
  std::vector<engine::FixEntry> fixes{engine::fixLibrary().begin(), engine::fixLibrary().end()};

  // Hands the four vectors to RuleTables. In the tests the result is used only while its Tables
  // object lives.
  RuleTables view() const { return RuleTables{catalogue, claims, delegations, fixes}; }

  // Removes every element matching pred. It throws if nothing matched, so a case naming an absent
  // id fails instead of testing nothing.
  template <typename T, typename Pred>
  static void drop(std::vector<T>& v, Pred pred) {
    auto before = v.size();
    std::erase_if(v, pred);
    if (v.size() == before) throw std::runtime_error("test fixture: nothing dropped");
  }
  void dropRule(std::string_view id) {
    drop(catalogue, [&](const RuleSpec& r) { return r.id == id; });
  }
  void dropFix(std::string_view id) {
    drop(fixes, [&](const engine::FixEntry& f) { return f.ruleId == id; });
  }
};

// A one-element list holding the delegated title criterion, with static storage. A claim's
// alsoServes is set to it to make that claim also serve 2.4.2.
constexpr std::string_view kTitleCriterion[] = {"2.4.2"};

TEST(Consistency, BrokenRuleTablesNameTheirEntry) {
  struct Case {
    const char* name;
    std::function<void(Tables&)> edit;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {"rule without fix",
       [](Tables& t) { t.dropFix("content-thin"); },
       {"content-thin", "no fix-library entry"}},
      {"fix for no rule",
       [](Tables& t) {
         // Clones the first fix and renames its rule to an id that is absent from the catalogue,
         // leaving a fix that belongs to no rule.
         t.fixes.push_back(t.fixes.front());
         t.fixes.back().ruleId = "sec-ghost";
       },
       {"sec-ghost"}},
      {"fix with an unknown label",
       [](Tables& t) { t.fixes[3].lang = "yaml"; },
       {"sec-hsts-short-maxage", "yaml"}},
      {"fix without its Arabic snippet",
       [](Tables& t) { t.fixes[0].snippet.ar = " "; },
       {"sec-csp-missing", "both languages"}},
      {"rule listed twice",
       [](Tables& t) { t.catalogue.push_back(t.catalogue[5]); },
       {"sec-xcto-missing", "twice"}},
      {"pillar out of order",
       [](Tables& t) { std::swap(t.catalogue[0], t.catalogue[71]); },
       {"pillar order"}},
      {"claimed and delegated",
       [](Tables& t) {
         // 2.4.2 is delegated to seo-title-missing, so an accessibility claim on it must be
         // refused. The message names the criterion, the claimant and the delegate.
         t.claims.push_back(WcagClaim{"a11y-landmarks-missing", "2.4.2"});
       },
       {"2.4.2", "a11y-landmarks-missing", "seo-title-missing"}},
      {"claim also serving a delegated criterion",
       [](Tables& t) {
         for (auto& c : t.claims) {
           // The main criterion stays as it is, and 2.4.2 is added through alsoServes. This shows
           // that secondary criteria are also checked against delegations.
           if (c.ruleId == "html-lang-missing") c.alsoServes = kTitleCriterion;
         }
       },
       {"2.4.2", "html-lang-missing"}},
      {"delegate claims nothing",
       [](Tables& t) {
         // Removing the delegate's own claim leaves 1.4.10 delegated to a rule that claims
         // nothing.
         Tables::drop(t.claims, [](const WcagClaim& c) { return c.ruleId == "rsp-reflow-manual"; });
       },
       {"1.4.10", "rsp-reflow-manual"}},
      {"delegate in the wrong pillar",
       [](Tables& t) { t.delegations[2].pillar = "content"; },
       {"2.4.2", "seo-title-missing", "content"}},
      {"delegated to compliance",
       [](Tables& t) {
         // The fields are criterion, pillar and rule in that order. The case requires that a
         // delegation into the compliance pillar be refused.
         t.delegations.push_back({"2.4.7", "compliance", "cmp-terms-missing"});
       },
       {"2.4.7", "compliance"}},
      {"responsive claims what is not delegated",
       [](Tables& t) {
         // A responsive rule claiming 1.4.12, a criterion that is not delegated, must be refused.
         t.claims.push_back(WcagClaim{"rsp-no-responsive-technique", "1.4.12"});
       },
       {"rsp-no-responsive-technique", "1.4.12"}},
      {"preventive check without fix",
       [](Tables& t) {
         // The rule and its fix are both dropped, so the only inconsistency left is the web-vitals
         // document still listing it as a preventive check. Dropping the rule alone would fail
         // first on a fix with no rule.
         t.dropRule("spd-images-no-dimensions");
         t.dropFix("spd-images-no-dimensions");
       },
       {"cls", "spd-images-no-dimensions"}},
      {"SEO entry names a rule no longer emitted",
       [](Tables& t) {
         // As above, the rule and its fix go together, so the refusal must come from the SEO
         // document's open-graph entry that still names seo-og-missing.
         t.dropRule("seo-og-missing");
         t.dropFix("seo-og-missing");
       },
       {"open-graph", "seo-og-missing"}},
      {"claim by a rule not in the catalogue",
       [](Tables& t) {
         t.claims.push_back(WcagClaim{"a11y-ghost", "2.4.7"});
       },
       {"a11y-ghost"}},
  };
  // The document texts stay unedited and are shared by every case, while each case gets its own
  // fresh Tables.
  const Texts texts;
  for (const auto& c : cases) {
    Tables tables;
    c.edit(tables);
    std::string message = loadFailure(texts.sources(), tables.view());
    for (const char* fragment : c.expected) {
      EXPECT_NE(message.find(fragment), std::string::npos)
          << c.name << ": expected \"" << fragment << "\" in: " << message;
    }
  }
}

}  // namespace
}  // namespace qaymora::engine
