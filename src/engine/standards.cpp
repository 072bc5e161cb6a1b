// Reads the standards documents, indexes them and derives the limits table. The documents are
// part of the program: anything missing or malformed stops loading with the entry named.
#include "engine/standards.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "common/text.hpp"
#include "engine/standards_checks.hpp"

namespace qaymora::embedded {
// Declarations only. These views hold the text of the five JSON documents, and
// embeddedStandardsSources hands them to parsing.
extern const std::string_view core_web_vitals;
extern const std::string_view observatory_scoring;
extern const std::string_view observatory_groups;
extern const std::string_view seo_standards;
extern const std::string_view wcag_criteria;
}  // namespace qaymora::embedded

namespace qaymora::engine {

// Every data error becomes a runtime_error prefixed "standards data: ", with `where` naming the
// path of the entry, such as "seo-2026 · title-length.min". Caller mistakes go through contract as
// logic_error instead, and the limits lambdas in parseStandards rely on that split to tell the two
// apart.
void standardsFailure(const std::string& where, const std::string& what) {
  throw std::runtime_error("standards data: " + where + ": " + what);
}

namespace {

// ---- reading JSON with the entry named in every failure -----------------------------------

const Json& member(const Json& obj, std::string_view key, const std::string& where) {
  // Returns a reference into obj. It fails when obj is not an object or the key is absent. A null
  // value counts as present here, unlike in optionalMember.
  if (!obj.is_object()) standardsFailure(where, "is not an object");
  auto it = obj.find(key);
  if (it == obj.end()) standardsFailure(where, "`" + std::string(key) + "` is missing");
  return *it;
}

const Json* optionalMember(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  // An explicit null is treated the same as an absent key, so optional members may be written as
  // null.
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

void onlyKeys(const Json& obj, std::initializer_list<std::string_view> allowed,
              const std::string& where) {
  // Any key outside the allowed list fails, so a misspelt member stops loading instead of being
  // silently ignored.
  for (const auto& [key, value] : obj.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      standardsFailure(where, "unknown member `" + key + "`");
    }
  }
}

std::string stringAt(const Json& value, const std::string& where, bool allowEmpty = false) {
  // Blank texts are refused unless allowEmpty is set. date passes true so that it can decide about
  // empty values itself.
  if (!value.is_string()) standardsFailure(where, "is not a text");
  std::string s = value.get<std::string>();
  if (!allowEmpty && isBlank(s)) standardsFailure(where, "is blank");
  return s;
}

std::string text(const Json& obj, std::string_view key, const std::string& where) {
  return stringAt(member(obj, key, where), where + "." + std::string(key));
}

std::optional<std::string> optionalText(const Json& obj, std::string_view key,
                                        const std::string& where) {
  const Json* v = optionalMember(obj, key);
  if (!v) return std::nullopt;
  return stringAt(*v, where + "." + std::string(key));
}

double numberAt(const Json& value, const std::string& where) {
  if (!value.is_number()) standardsFailure(where, "is not a number");
  double d = value.get<double>();
  // Values that are not finite are refused even though they are numbers.
  if (!std::isfinite(d)) standardsFailure(where, "is not a finite number");
  return d;
}

double number(const Json& obj, std::string_view key, const std::string& where) {
  return numberAt(member(obj, key, where), where + "." + std::string(key));
}

long long integerAt(const Json& value, const std::string& where) {
  double d = numberAt(value, where);
  // 9007199254740992 is 2^53, the largest magnitude up to which a double holds every integer
  // exactly. Fractional values and larger magnitudes both fail before the cast.
  if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
    standardsFailure(where, "is not a whole number");
  }
  return static_cast<long long>(d);
}

bool flag(const Json& obj, std::string_view key, const std::string& where, bool fallback) {
  const Json* v = optionalMember(obj, key);
  // A missing or null member gives the fallback. A present value that is not a boolean fails.
  if (!v) return fallback;
  if (!v->is_boolean()) standardsFailure(where + "." + std::string(key), "is not true or false");
  return v->get<bool>();
}

LocalizedText pairAt(const Json& value, const std::string& where) {
  // A text pair must be an object holding exactly `ar` and `en`. A missing one fails in member, an
  // extra one in onlyKeys, and a blank one in stringAt.
  if (!value.is_object()) standardsFailure(where, "is not a text pair {ar, en}");
  onlyKeys(value, {"ar", "en"}, where);
  LocalizedText t{stringAt(member(value, "ar", where), where + ".ar"),
                  stringAt(member(value, "en", where), where + ".en")};
  return t;
}

LocalizedText pair(const Json& obj, std::string_view key, const std::string& where) {
  return pairAt(member(obj, key, where), where + "." + std::string(key));
}

std::optional<LocalizedText> optionalPair(const Json& obj, std::string_view key,
                                          const std::string& where) {
  const Json* v = optionalMember(obj, key);
  if (!v) return std::nullopt;
  return pairAt(*v, where + "." + std::string(key));
}

std::vector<std::string> stringListAt(const Json& value, const std::string& where) {
  if (!value.is_array()) standardsFailure(where, "is not a list");
  std::vector<std::string> out;
  // Each element is named by its index in errors, e.g. "….indicators[2]". An empty list is
  // accepted here.
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(stringAt(value[i], where + "[" + std::to_string(i) + "]"));
  }
  return out;
}

const Json& list(const Json& obj, std::string_view key, const std::string& where) {
  const Json& v = member(obj, key, where);
  if (!v.is_array()) standardsFailure(where + "." + std::string(key), "is not a list");
  return v;
}

bool isDate(std::string_view s) {
  // Checks only the shape YYYY-MM-DD, a month from 1 to 12 and a day from 1 to 31. The day range
  // is the same for every month.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  int day = (s[8] - '0') * 10 + (s[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string date(const Json& obj, std::string_view key, const std::string& where, bool allowEmpty) {
  std::string s = stringAt(member(obj, key, where), where + "." + std::string(key), true);
  // An empty value passes only when allowEmpty is set. A value of spaces is not empty, so it still
  // goes to isDate and fails there.
  if (s.empty() && allowEmpty) return s;
  if (!isDate(s)) {
    standardsFailure(where + "." + std::string(key), "\"" + s + "\" is not a YYYY-MM-DD date");
  }
  return s;
}

bool isWebAddress(std::string_view s) {
  return s.rfind("https://", 0) == 0 && s.size() > 8 &&
         std::none_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

std::string address(const std::string& value, const std::string& where) {
  if (!isWebAddress(value)) standardsFailure(where, "\"" + value + "\" is not an https address");
  return value;
}

Json parseDocument(std::string_view textOf, const std::string& name) {
  std::string error;
  auto parsed = parseJson(textOf, &error);
  // A parse failure reports the parser's own message under the document's name. The top level must
  // also be a JSON object.
  if (!parsed) standardsFailure(name, "is not valid JSON: " + error);
  if (!parsed->is_object()) standardsFailure(name, "is not a JSON object");
  return std::move(*parsed);
}

// Reads the header every document shares. The id must equal the expected one, so one document
// cannot be read in another's place. Only the SEO document is parsed with lastUpdatedMayBeEmpty
// set.
StandardsDocumentInfo documentInfo(const Json& doc, const std::string& expectedId,
                                   bool lastUpdatedMayBeEmpty) {
  StandardsDocumentInfo info;
  info.id = text(doc, "id", expectedId);
  if (info.id != expectedId) {
    standardsFailure(expectedId, "the document carries the id \"" + info.id + "\"");
  }
  info.title = pair(doc, "title", expectedId);
  info.sourceUrl = address(text(doc, "sourceUrl", expectedId), expectedId + ".sourceUrl");
  info.lastUpdated = date(doc, "lastUpdated", expectedId, lastUpdatedMayBeEmpty);
  info.retrieved = date(doc, "retrieved", expectedId, false);
  return info;
}

// Nested objects become dotted names; numbers, texts and lists of texts are the leaves.
void flattenFields(const Json& value, const std::string& name, const std::string& where,
                   std::map<std::string, SeoFieldValue, std::less<>>& out) {
  // Example: under key "indicators", the value {"en": [...], "ar": [...]} becomes the entries
  // "indicators.en" and "indicators.ar", which is the form soft404Indicators asks for. An empty
  // object is refused, and lists must hold only texts.
  if (value.is_object()) {
    if (value.empty()) standardsFailure(where, "is an empty object");
    for (const auto& [key, inner] : value.items()) {
      flattenFields(inner, name + "." + key, where + "." + key, out);
    }
  } else if (value.is_number()) {
    out.emplace(name, numberAt(value, where));
  } else if (value.is_string()) {
    out.emplace(name, stringAt(value, where));
  } else if (value.is_array()) {
    out.emplace(name, stringListAt(value, where));
  } else {
    standardsFailure(where, "is neither a number, a text, a list of texts nor an object of them");
  }
}

void flattenNumbers(const Json& value, const std::string& name, const std::string& where,
                    std::map<std::string, double, std::less<>>& out) {
  // Starts from an empty name, so top-level keys appear bare: {"a": {"b": 3}} gives "a.b" = 3. An
  // empty object is allowed only at the top. Any non-object leaf, including a list or a text, must
  // be a number.
  if (value.is_object()) {
    if (value.empty() && !name.empty()) standardsFailure(where, "is an empty object");
    for (const auto& [key, inner] : value.items()) {
      flattenNumbers(inner, name.empty() ? key : name + "." + key, where + "." + key, out);
    }
  } else {
    out.emplace(name, numberAt(value, where));
  }
}

// ---- the four documents -------------------------------------------------------------------

constexpr const char* kCwvId = "google-core-web-vitals";
// Each id is both the id its document must carry and the prefix of that document's failure
// messages.
constexpr const char* kObservatoryId = "mozilla-http-observatory";
constexpr const char* kSeoId = "seo-2026";
constexpr const char* kWcagId = "wcag-2.2";

CwvDocument parseCwv(std::string_view source) {
  const Json doc = parseDocument(source, kCwvId);
  onlyKeys(doc,
           {"id", "title", "sourceUrl", "lastUpdated", "retrieved", "percentileBasis",
            "percentileNote", "metrics"},
           kCwvId);
  CwvDocument out;
  out.info = documentInfo(doc, kCwvId, false);
  // percentileBasis must be a whole number from 1 to 100.
  long long basis =
      integerAt(member(doc, "percentileBasis", kCwvId), std::string(kCwvId) + ".percentileBasis");
  if (basis < 1 || basis > 100) {
    standardsFailure(std::string(kCwvId) + ".percentileBasis", "is not a percentile (1–100)");
  }
  out.percentileBasis = static_cast<int>(basis);
  out.percentileNote = pair(doc, "percentileNote", kCwvId);
  const Json& metrics = list(doc, "metrics", kCwvId);
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    const Json& m = metrics[i];
    // Until the metric's id is read, errors name the metric by position. After that they name it
    // by id.
    std::string where = std::string(kCwvId) + " · metrics[" + std::to_string(i) + "]";
    CwvMetric metric;
    metric.id = text(m, "id", where);
    where = std::string(kCwvId) + " · " + metric.id;
    onlyKeys(
        m,
        {"id", "name", "unit", "good", "poor", "lifecycle", "measurableByUs", "sourceUrl", "proxy",
         "replaces", "preventiveChecksWeCanMeasure", "whyNotMeasurable", "measurement"},
        where);
    metric.name = text(m, "name", where);
    metric.unit = text(m, "unit", where);
    metric.good = number(m, "good", where);
    metric.poor = number(m, "poor", where);
    metric.lifecycle = text(m, "lifecycle", where);
    // Only the values "stable" and "supporting" are accepted.
    if (metric.lifecycle != "stable" && metric.lifecycle != "supporting") {
      standardsFailure(where, "lifecycle \"" + metric.lifecycle + "\" is not stable or supporting");
    }
    const Json& measurable = member(m, "measurableByUs", where);
    if (!measurable.is_boolean()) standardsFailure(where + ".measurableByUs", "is not a flag");
    metric.measurableByUs = measurable.get<bool>();
    metric.sourceUrl = address(text(m, "sourceUrl", where), where + ".sourceUrl");
    // proxy is optional. When present it needs an `id` and may carry a `note` pair.
    if (const Json* proxy = optionalMember(m, "proxy")) {
      onlyKeys(*proxy, {"id", "note"}, where + ".proxy");
      metric.proxyId = text(*proxy, "id", where + ".proxy");
      metric.proxyNote = optionalPair(*proxy, "note", where + ".proxy");
    }
    metric.replaces = optionalText(m, "replaces", where);
    if (const Json* checks = optionalMember(m, "preventiveChecksWeCanMeasure")) {
      metric.preventiveChecksWeCanMeasure =
          stringListAt(*checks, where + ".preventiveChecksWeCanMeasure");
    }
    metric.whyNotMeasurable = optionalPair(m, "whyNotMeasurable", where);
    metric.measurement = optionalPair(m, "measurement", where);
    // Thresholds must rise from good to poor, and equal values fail. For example, good 800 and
    // poor 1800 pass.
    if (!(metric.poor > metric.good)) {
      standardsFailure(where, "poor (" + formatPlainNumber(metric.poor) + ") must be above good (" +
                                  formatPlainNumber(metric.good) + ")");
    }
    // Every metric must explain itself: a measured one needs `measurement`, and an unmeasured one
    // needs `whyNotMeasurable`. cwvThreshold later refuses the unmeasured ones.
    if (metric.measurableByUs && !metric.measurement) {
      standardsFailure(where, "a metric we measure must say how (`measurement`)");
    }
    if (!metric.measurableByUs && !metric.whyNotMeasurable) {
      standardsFailure(where, "a metric we cannot measure must say why (`whyNotMeasurable`)");
    }
    out.metrics.push_back(std::move(metric));
  }
  return out;
}

// Merges two sources. The modifier table supplies groups, modifiers and sourceUrl, and the titles
// document supplies title, dates and deprecation. Both must carry the observatory id, and the
// table's sourceLastUpdated must equal the titles' lastUpdated.
ObservatoryDocument parseObservatory(std::string_view tableSource, std::string_view groupSource) {
  const std::string tableName = std::string(kObservatoryId) + " (modifier table)";
  const Json table = parseDocument(tableSource, tableName);
  const Json extra = parseDocument(groupSource, kObservatoryId);
  onlyKeys(table, {"id", "sourceUrl", "sourceLastUpdated", "retrieved", "groups"}, tableName);
  onlyKeys(extra, {"id", "title", "lastUpdated", "retrieved", "groups"}, kObservatoryId);

  ObservatoryDocument out;
  out.info.id = text(extra, "id", kObservatoryId);
  if (out.info.id != kObservatoryId || text(table, "id", tableName) != kObservatoryId) {
    standardsFailure(kObservatoryId, "the modifier table and its titles carry another id");
  }
  out.info.title = pair(extra, "title", kObservatoryId);
  out.info.sourceUrl = address(text(table, "sourceUrl", tableName), tableName + ".sourceUrl");
  out.info.lastUpdated = date(extra, "lastUpdated", kObservatoryId, false);
  out.info.retrieved = date(extra, "retrieved", kObservatoryId, false);
  const std::string published = date(table, "sourceLastUpdated", tableName, false);
  if (published != out.info.lastUpdated) {
    standardsFailure(kObservatoryId, "the titles describe the edition of " + out.info.lastUpdated +
                                         " but the modifier table is the edition of " + published);
  }
  // The " — " separator is required because observatoryStandardRef cuts the English title at its
  // first occurrence to get the cited name.
  if (out.info.title.en.find(" — ") == std::string::npos) {
    standardsFailure(std::string(kObservatoryId) + ".title",
                     "the English title needs \" — \" after the name cited in references");
  }

  // Titles and marks by group.
  std::map<std::string, const Json*, std::less<>> extras;
  // extras maps each group id to its titles entry, and a group titled twice fails. Table groups
  // remove their entries as they are matched, so whatever is left afterwards is titled but absent
  // from the table.
  const Json& extraGroups = list(extra, "groups", kObservatoryId);
  for (std::size_t i = 0; i < extraGroups.size(); ++i) {
    std::string where = std::string(kObservatoryId) + " · groups[" + std::to_string(i) + "]";
    const Json& g = extraGroups[i];
    onlyKeys(g, {"group", "title", "deprecated", "sixMonthsInSeconds"}, where);
    std::string id = text(g, "group", where);
    if (!extras.emplace(id, &g).second) {
      standardsFailure(std::string(kObservatoryId) + " · " + id, "group titled twice");
    }
  }

  std::set<std::string, std::less<>> codes;
  const Json& groups = list(table, "groups", tableName);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Json& g = groups[i];
    std::string where = tableName + " · groups[" + std::to_string(i) + "]";
    onlyKeys(g, {"group", "modifiers", "sixMonthsInSeconds"}, where);
    ObservatoryGroup group;
    group.group = text(g, "group", where);
    where = std::string(kObservatoryId) + " · " + group.group;
    // Every table group needs a title entry. Erasing the entry also makes a table group listed
    // twice fail here, as having no title.
    auto found = extras.find(group.group);
    if (found == extras.end()) standardsFailure(where, "group has no title");
    const Json& e = *found->second;
    extras.erase(found);
    group.title = pair(e, "title", where);
    group.deprecated = flag(e, "deprecated", where, false);
    std::optional<long long> fromTable, fromTitles;
    if (const Json* v = optionalMember(g, "sixMonthsInSeconds")) {
      fromTable = integerAt(*v, where + ".sixMonthsInSeconds");
    }
    if (const Json* v = optionalMember(e, "sixMonthsInSeconds")) {
      fromTitles = integerAt(*v, where + ".sixMonthsInSeconds");
    }
    // sixMonthsInSeconds may be given in either source. If both give it, they must agree, and the
    // titles' value is then taken.
    if (fromTable && fromTitles && *fromTable != *fromTitles) {
      standardsFailure(where, "sixMonthsInSeconds differs between the table and its titles");
    }
    group.sixMonthsInSeconds = fromTitles ? fromTitles : fromTable;
    // When given, the value must be positive. Leaving it out in both sources leaves it unset.
    if (group.sixMonthsInSeconds && *group.sixMonthsInSeconds <= 0) {
      standardsFailure(where, "sixMonthsInSeconds must be positive");
    }
    const Json& modifiers = list(g, "modifiers", where);
    if (modifiers.empty()) standardsFailure(where, "group has no modifiers");
    for (std::size_t k = 0; k < modifiers.size(); ++k) {
      const Json& m = modifiers[k];
      std::string mWhere = where + " · modifiers[" + std::to_string(k) + "]";
      onlyKeys(m, {"code", "modifier", "description"}, mWhere);
      ObservatoryModifier mod;
      mod.code = text(m, "code", mWhere);
      mWhere = std::string(kObservatoryId) + " · " + mod.code;
      long long value = integerAt(member(m, "modifier", mWhere), mWhere + ".modifier");
      // Modifiers must be whole numbers from −50 to +10.
      if (value < -50 || value > 10) {
        standardsFailure(mWhere, "modifier " + std::to_string(value) + " is outside −50…+10");
      }
      mod.modifier = static_cast<int>(value);
      mod.description = text(m, "description", mWhere);
      mod.group = group.group;
      // codes is shared by all groups, so a code must be unique across the whole table. That is
      // what lets modifierIndex_ key a modifier by its code alone.
      if (!codes.insert(mod.code).second) standardsFailure(mWhere, "code appears twice");
      group.modifiers.push_back(std::move(mod));
    }
    out.groups.push_back(std::move(group));
  }
  // Only the first leftover group, in key order, is named in the error.
  if (!extras.empty()) {
    standardsFailure(std::string(kObservatoryId) + " · " + extras.begin()->first,
                     "titled group is not in the modifier table");
  }
  return out;
}

// Members handled one by one in parseSeo. Every other member of a rule becomes one or more entries
// of rule.fields.
constexpr std::string_view kSeoMetaKeys[] = {"id",    "authority",   "fixRuleId", "sourceUrl",
                                             "basis", "requirement", "note",      "arabicNote"};

SeoDocument parseSeo(std::string_view source) {
  const Json doc = parseDocument(source, kSeoId);
  onlyKeys(doc, {"id", "title", "sourceUrl", "lastUpdated", "retrieved", "rules"}, kSeoId);
  SeoDocument out;
  out.info = documentInfo(doc, kSeoId, true);
  const Json& rules = list(doc, "rules", kSeoId);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Json& r = rules[i];
    std::string where = std::string(kSeoId) + " · rules[" + std::to_string(i) + "]";
    SeoRule rule;
    rule.id = text(r, "id", where);
    where = std::string(kSeoId) + " · " + rule.id;
    rule.authority = text(r, "authority", where);
    // authority must be one of these four values.
    if (rule.authority != "google-published" && rule.authority != "w3c-spec" &&
        rule.authority != "industry" && rule.authority != "tarnix-policy") {
      standardsFailure(where, "authority \"" + rule.authority +
                                  "\" is not one of google-published, "
                                  "w3c-spec, industry, tarnix-policy");
    }
    rule.fixRuleId = text(r, "fixRuleId", where);
    if (auto url = optionalText(r, "sourceUrl", where)) {
      rule.sourceUrl = address(*url, where + ".sourceUrl");
    }
    // The two published authorities need a sourceUrl. The other two may leave it out.
    if ((rule.authority == "google-published" || rule.authority == "w3c-spec") && !rule.sourceUrl) {
      standardsFailure(where, "a published rule needs its source address");
    }
    rule.basis = pair(r, "basis", where);
    rule.requirement = pair(r, "requirement", where);
    rule.note = optionalPair(r, "note", where);
    rule.arabicNote = optionalPair(r, "arabicNote", where);
    // Each member that is not a meta key is flattened under its own name. A top-level "min": 30
    // becomes field "min", which seoNumber(rule, "min") reads.
    for (const auto& [key, value] : r.items()) {
      if (std::find(std::begin(kSeoMetaKeys), std::end(kSeoMetaKeys), key) !=
          std::end(kSeoMetaKeys)) {
        continue;
      }
      flattenFields(value, key, where + "." + key, rule.fields);
    }
    out.rules.push_back(std::move(rule));
  }
  return out;
}

// Accepts exactly three dot-separated runs of digits: "1.4.3" passes. "1.4", "1..3", "1.4.3." and
// an empty text fail, because each run must hold at least one digit.
bool isCriterionNumber(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      ++i;
    if (i == start) return false;
    ++parts;
    if (i == s.size()) break;
    if (s[i] != '.') return false;
    ++i;
  }
  return parts == 3;
}

WcagDocument parseWcag(std::string_view source) {
  const Json doc = parseDocument(source, kWcagId);
  onlyKeys(doc,
           {"id", "title", "sourceUrl", "lastUpdated", "retrieved", "levels", "targetLevel",
            "estimatedAutomationCoverage", "criteria"},
           kWcagId);
  WcagDocument out;
  out.info = documentInfo(doc, kWcagId, false);
  auto dash = out.info.id.find('-');
  // The version is the part of the id after its first dash. Since the id must equal kWcagId, this
  // always yields "2.2".
  out.version = dash == std::string::npos ? "" : out.info.id.substr(dash + 1);
  out.levels = stringListAt(member(doc, "levels", kWcagId), std::string(kWcagId) + ".levels");
  if (out.levels.empty()) standardsFailure(std::string(kWcagId) + ".levels", "is empty");
  out.targetLevel = text(doc, "targetLevel", kWcagId);
  auto hasLevel = [&](const std::string& level) {
    return std::find(out.levels.begin(), out.levels.end(), level) != out.levels.end();
  };
  if (!hasLevel(out.targetLevel)) {
    standardsFailure(std::string(kWcagId) + ".targetLevel",
                     "\"" + out.targetLevel + "\" is not one of the levels");
  }
  const std::string coverageWhere = std::string(kWcagId) + ".estimatedAutomationCoverage";
  const Json& coverage = member(doc, "estimatedAutomationCoverage", kWcagId);
  onlyKeys(coverage, {"low", "high"}, coverageWhere);
  out.automationCoverageLow = number(coverage, "low", coverageWhere);
  out.automationCoverageHigh = number(coverage, "high", coverageWhere);
  // Requires 0 < low < high ≤ 1. Low 0.3 with high 0.4 passes, while equal values or a high above
  // 1 fail.
  if (!(out.automationCoverageLow > 0 && out.automationCoverageLow < out.automationCoverageHigh &&
        out.automationCoverageHigh <= 1)) {
    standardsFailure(coverageWhere, "needs 0 < low < high ≤ 1");
  }

  const Json& criteria = list(doc, "criteria", kWcagId);
  for (std::size_t i = 0; i < criteria.size(); ++i) {
    const Json& c = criteria[i];
    std::string where = std::string(kWcagId) + " · criteria[" + std::to_string(i) + "]";
    WcagCriterion cr;
    cr.id = text(c, "id", where);
    where = std::string(kWcagId) + " · " + cr.id;
    onlyKeys(c,
             {"id", "name", "level", "automationLevel", "whatWeCanDetect", "fixRuleId",
              "publishedValues", "requirement", "whyPartial", "whyManual", "manualHint", "note",
              "largeTextDefinition", "whatNeedsHuman"},
             where);
    if (!isCriterionNumber(cr.id)) standardsFailure(where, "is not a three-part criterion number");
    cr.name = pair(c, "name", where);
    cr.level = text(c, "level", where);
    if (!hasLevel(cr.level)) standardsFailure(where, "level \"" + cr.level + "\" is not listed");
    cr.automationLevel = text(c, "automationLevel", where);
    if (cr.automationLevel != "static" && cr.automationLevel != "partial" &&
        cr.automationLevel != "manual") {
      standardsFailure(
          where, "automationLevel \"" + cr.automationLevel + "\" is not static, partial or manual");
    }
    // Detectable ids need only be unique within one criterion.
    if (const Json* detect = optionalMember(c, "whatWeCanDetect")) {
      if (!detect->is_array()) standardsFailure(where + ".whatWeCanDetect", "is not a list");
      std::set<std::string, std::less<>> ids;
      for (std::size_t k = 0; k < detect->size(); ++k) {
        std::string dWhere = where + ".whatWeCanDetect[" + std::to_string(k) + "]";
        const Json& d = (*detect)[k];
        onlyKeys(d, {"id", "text"}, dWhere);
        WcagDetectable entry{text(d, "id", dWhere), pair(d, "text", dWhere)};
        if (!ids.insert(entry.id).second) {
          standardsFailure(where + " · " + entry.id, "detectable case listed twice");
        }
        cr.whatWeCanDetect.push_back(std::move(entry));
      }
    }
    cr.fixRuleId = optionalText(c, "fixRuleId", where);
    if (const Json* values = optionalMember(c, "publishedValues")) {
      if (!values->is_object()) standardsFailure(where + ".publishedValues", "is not an object");
      // Flattening starts from an empty name, so publishedValues keys keep their bare names and
      // nested ones become dotted.
      flattenNumbers(*values, "", where + ".publishedValues", cr.publishedValues);
    }
    cr.requirement = pair(c, "requirement", where);
    cr.whyPartial = optionalPair(c, "whyPartial", where);
    cr.whyManual = optionalPair(c, "whyManual", where);
    cr.manualHint = optionalPair(c, "manualHint", where);
    cr.note = optionalPair(c, "note", where);
    cr.largeTextDefinition = optionalPair(c, "largeTextDefinition", where);
    if (const Json* human = optionalMember(c, "whatNeedsHuman")) {
      if (!human->is_array()) standardsFailure(where + ".whatNeedsHuman", "is not a list");
      for (std::size_t k = 0; k < human->size(); ++k) {
        cr.whatNeedsHuman.push_back(
            pairAt((*human)[k], where + ".whatNeedsHuman[" + std::to_string(k) + "]"));
      }
    }
    // The rules tie automationLevel to its explanations. A manual criterion needs whyManual and
    // manualHint and may list no detectable cases. Static and partial criteria must list at least
    // one detectable case, and partial ones also need whyPartial.
    if (cr.automationLevel == "manual") {
      if (!cr.whyManual || !cr.manualHint) {
        standardsFailure(where, "a manual criterion needs `whyManual` and `manualHint`");
      }
      if (!cr.whatWeCanDetect.empty()) {
        standardsFailure(where, "a manual criterion cannot publish detectable cases");
      }
    } else {
      if (cr.whatWeCanDetect.empty()) {
        standardsFailure(where,
                         "a " + cr.automationLevel + " criterion must list what we can detect");
      }
      if (cr.automationLevel == "partial" && !cr.whyPartial) {
        standardsFailure(where, "a partial criterion needs `whyPartial`");
      }
    }
    out.criteria.push_back(std::move(cr));
  }
  return out;
}

// Maps each item's key to its position in the vector, and a duplicate key fails naming the
// document. Lookups go through these positions, so they rely on the vectors keeping their order
// and size after construction.
template <typename T, typename Key>
std::map<std::string, std::size_t, std::less<>> indexBy(const std::vector<T>& items, Key key,
                                                        const std::string& document) {
  std::map<std::string, std::size_t, std::less<>> index;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!index.emplace(key(items[i]), i).second) {
      standardsFailure(document + " · " + key(items[i]), "id appears twice");
    }
  }
  return index;
}

template <typename Map>
const typename Map::mapped_type* lookup(const Map& map, std::string_view key) {
  // std::less<> is a transparent comparator, so a string_view key is looked up without building a
  // std::string. A missing key gives nullptr.
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Caller mistakes, such as an unknown id or a wrong field, are thrown as logic_error. That keeps
// them apart from data failures, which are runtime_error.
[[noreturn]] void contract(const std::string& what) {
  throw std::logic_error(what);
}

// Product policy values of the limits table.
constexpr int kSentenceAvgMaxWords = 20;
constexpr int kHtmlMaxKb = 200;
constexpr int kRenderBlockingCssMax = 2;
constexpr int kLazyLoadingMinImages = 5;
constexpr int kCertExpiryWarnDays = 30;
constexpr int kCrawlMaxPages = 50;
constexpr int kRedirectChainMaxHops = 2;
// The content floors the content rules are written for. They mirror the thin-content entry, and
// the start-up checks refuse data that moves one without the other.
constexpr int kWordCountThin = 300;
constexpr int kWordCountSevere = 100;

// Limits must be positive whole numbers no larger than 1e9, which keeps the cast to int in range.
// 60 passes, while 60.5, 0 and -5 fail.
int wholeLimit(double value, const std::string& entry) {
  if (std::trunc(value) != value || value <= 0 || value > 1e9) {
    standardsFailure(entry, formatPlainNumber(value) + " is not a positive whole number");
  }
  return static_cast<int>(value);
}

}  // namespace

// ---- Standards ----------------------------------------------------------------------------

Standards::Standards(CwvDocument cwv, ObservatoryDocument observatory, SeoDocument seo,
                     WcagDocument wcag)
    : cwv_(std::move(cwv)),
      observatory_(std::move(observatory)),
      seo_(std::move(seo)),
      wcag_(std::move(wcag)) {
  // Building the indexes makes a repeated id in any document fail while the object is constructed.
  cwvIndex_ = indexBy(
      cwv_.metrics, [](const CwvMetric& m) { return m.id; }, kCwvId);
  seoIndex_ = indexBy(
      seo_.rules, [](const SeoRule& r) { return r.id; }, kSeoId);
  wcagIndex_ = indexBy(
      wcag_.criteria, [](const WcagCriterion& c) { return c.id; }, kWcagId);
  groupIndex_ = indexBy(
      observatory_.groups, [](const ObservatoryGroup& g) { return g.group; }, kObservatoryId);
  // modifierIndex_ maps a code to its (group position, modifier position) pair. emplace would keep
  // the first of a repeated code, but parseObservatory already refuses repeats.
  for (std::size_t g = 0; g < observatory_.groups.size(); ++g) {
    const auto& mods = observatory_.groups[g].modifiers;
    for (std::size_t m = 0; m < mods.size(); ++m)
      modifierIndex_.emplace(mods[m].code, std::pair{g, m});
  }
}

const CwvMetric* Standards::cwvMetric(std::string_view id) const {
  const std::size_t* i = lookup(cwvIndex_, id);
  return i ? &cwv_.metrics[*i] : nullptr;
}

// Only the fields "good" and "poor" exist. A metric marked not measurable is refused even though
// its values were loaded, so no check can decide on it.
double Standards::cwvThreshold(std::string_view id, std::string_view field) const {
  const CwvMetric* m = cwvMetric(id);
  if (!m) contract("Core Web Vitals: no metric \"" + std::string(id) + "\"");
  if (!m->measurableByUs) {
    contract("Core Web Vitals: \"" + std::string(id) +
             "\" is not measurable by this engine, so it has no decision threshold");
  }
  if (field == "good") return m->good;
  if (field == "poor") return m->poor;
  contract("Core Web Vitals: \"" + std::string(id) + "\" has no threshold \"" + std::string(field) +
           "\"");
}

const ObservatoryModifier* Standards::observatoryModifier(std::string_view code) const {
  const auto* at = lookup(modifierIndex_, code);
  return at ? &observatory_.groups[at->first].modifiers[at->second] : nullptr;
}

const ObservatoryGroup* Standards::observatoryGroup(std::string_view group) const {
  const std::size_t* i = lookup(groupIndex_, group);
  return i ? &observatory_.groups[*i] : nullptr;
}

// Gives the English title up to its first " — ", then " · " and the code. A title "Name —
// subtitle" with code "x" gives "Name · x". The code must exist in the table.
std::string Standards::observatoryStandardRef(std::string_view code) const {
  if (!observatoryModifier(code)) {
    contract("Observatory: no code \"" + std::string(code) + "\" in the table");
  }
  const std::string& title = observatory_.info.title.en;
  return title.substr(0, title.find(" — ")) + " · " + std::string(code);
}

// Unlike the observatory reference, this one uses the whole English title.
std::string Standards::cwvStandardRef(std::string_view metricId) const {
  if (!cwvMetric(metricId)) {
    contract("Core Web Vitals: no metric \"" + std::string(metricId) + "\"");
  }
  return cwv_.info.title.en + " · " + std::string(metricId);
}

const SeoRule* Standards::seoRule(std::string_view id) const {
  const std::size_t* i = lookup(seoIndex_, id);
  return i ? &seo_.rules[*i] : nullptr;
}

// field is a flattened name such as "indicators.en". An unknown rule or field is a contract
// breach, not a data failure.
const SeoFieldValue& Standards::seoField(std::string_view id, std::string_view field) const {
  const SeoRule* rule = seoRule(id);
  if (!rule) contract("SEO standards: no rule \"" + std::string(id) + "\"");
  auto it = rule->fields.find(field);
  if (it == rule->fields.end()) {
    contract("SEO standards: rule \"" + std::string(id) + "\" has no field \"" +
             std::string(field) + "\"");
  }
  return it->second;
}

double Standards::seoNumber(std::string_view id, std::string_view field) const {
  const SeoFieldValue& v = seoField(id, field);
  // A field holding another kind of value is a contract breach. The same holds for seoList.
  if (const double* d = std::get_if<double>(&v)) return *d;
  contract("SEO standards: " + std::string(id) + "." + std::string(field) + " is not a number");
}

const std::vector<std::string>& Standards::seoList(std::string_view id,
                                                   std::string_view field) const {
  const SeoFieldValue& v = seoField(id, field);
  if (const auto* l = std::get_if<std::vector<std::string>>(&v)) return *l;
  contract("SEO standards: " + std::string(id) + "." + std::string(field) + " is not a list");
}

const WcagCriterion* Standards::wcagCriterion(std::string_view id) const {
  const std::size_t* i = lookup(wcagIndex_, id);
  return i ? &wcag_.criteria[*i] : nullptr;
}

// Joins the "indicators.en" list and then the "indicators.ar" list, and each must be non-empty. A
// value counts as repeated when it already appeared earlier, across languages too. Each repeated
// value is named once, in the order its first repeat is met, and all of them are reported in one
// error.
std::vector<std::string> Standards::soft404Indicators() const {
  if (!seoRule("soft-404")) contract("SEO standards: no rule \"soft-404\"");
  std::vector<std::string> out;
  for (const char* language : {"en", "ar"}) {
    const std::string field = std::string("indicators.") + language;
    const auto& items = seoList("soft-404", field);
    if (items.empty()) contract("SEO standards: soft-404 has an empty " + field + " list");
    out.insert(out.end(), items.begin(), items.end());
  }
  std::vector<std::string> repeats;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i), out[i]) !=
            out.begin() + static_cast<std::ptrdiff_t>(i) &&
        std::find(repeats.begin(), repeats.end(), out[i]) == repeats.end()) {
      repeats.push_back(out[i]);
    }
  }
  if (!repeats.empty()) {
    std::string names;
    for (const auto& r : repeats)
      names += (names.empty() ? "\"" : ", \"") + r + "\"";
    contract("SEO standards: soft-404 indicators repeat: " + names);
  }
  return out;
}

// ---- loading ------------------------------------------------------------------------------

StandardsSources embeddedStandardsSources() {
  // The fields follow the StandardsSources order: Core Web Vitals, the observatory table, the
  // observatory titles, SEO and then WCAG.
  return StandardsSources{embedded::core_web_vitals, embedded::observatory_scoring,
                          embedded::observatory_groups, embedded::seo_standards,
                          embedded::wcag_criteria};
}

std::shared_ptr<const Standards> parseStandards(const StandardsSources& sources,
                                                const RuleTables& tables) {
  // The rule-side tables first: a broken catalogue makes every later message misleading.
  checkRuleTables(tables);

  // The four parse calls are constructor arguments, whose order of evaluation C++ leaves
  // unspecified. When several documents are broken, which one is reported is therefore not fixed.
  std::shared_ptr<Standards> s(
      new Standards(parseCwv(sources.coreWebVitals),
                    parseObservatory(sources.observatoryScoring, sources.observatoryGroups),
                    parseSeo(sources.seoStandards), parseWcag(sources.wcagCriteria)));

  // The limits table: published keys from the documents, the rest product policy.
  auto seo = [&](const char* rule, const char* field, const char* key) {
    const std::string entry = std::string(kSeoId) + " · " + rule + "." + field;
    try {
      return wholeLimit(s->seoNumber(rule, field), entry + " (" + key + ")");
    } catch (const std::logic_error& e) {
      standardsFailure(entry,
                       std::string("the limits table needs it for ") + key + ": " + e.what());
    }
  };
  // Works the same way for thresholds, including a metric that is not measurable. The value is
  // passed on as a double without a whole-number check.
  auto cwv = [&](const char* metric, const char* field, const char* key) {
    try {
      return s->cwvThreshold(metric, field);
    } catch (const std::logic_error& e) {
      standardsFailure(std::string(kCwvId) + " · " + metric + "." + field,
                       std::string("the limits table needs it for ") + key + ": " + e.what());
    }
  };
  // limits_ is filled through the mutable Standards before the object is handed out as const.
  AuditLimits& l = s->limits_;
  l.titleMin = seo("title-length", "min", "titleMin");
  l.titleIdealMin = seo("title-length", "idealMin", "titleIdealMin");
  l.titleIdealMax = seo("title-length", "idealMax", "titleIdealMax");
  l.titleMax = seo("title-length", "max", "titleMax");
  l.descriptionIdealMin = seo("meta-description-length", "idealMin", "descriptionIdealMin");
  l.descriptionIdealMax = seo("meta-description-length", "idealMax", "descriptionIdealMax");
  l.descriptionMax = seo("meta-description-length", "max", "descriptionMax");
  l.wordCountThin = kWordCountThin;
  l.wordCountSevere = kWordCountSevere;
  l.sentenceAvgMaxWords = kSentenceAvgMaxWords;
  l.ttfbGoodMs = cwv("ttfb", "good", "ttfbGoodMs");
  l.ttfbPoorMs = cwv("ttfb", "poor", "ttfbPoorMs");
  l.htmlMaxKb = kHtmlMaxKb;
  l.renderBlockingCssMax = kRenderBlockingCssMax;
  l.lazyLoadingMinImages = kLazyLoadingMinImages;
  l.certExpiryWarnDays = kCertExpiryWarnDays;
  l.crawlMaxPages = kCrawlMaxPages;
  l.redirectChainMaxHops = kRedirectChainMaxHops;
  // The title limits must not decrease, so min ≤ idealMin ≤ idealMax ≤ max. The same ordering,
  // without a minimum, holds for the description limits below.
  if (!(l.titleMin <= l.titleIdealMin && l.titleIdealMin <= l.titleIdealMax &&
        l.titleIdealMax <= l.titleMax)) {
    standardsFailure(std::string(kSeoId) + " · title-length",
                     "needs min ≤ idealMin ≤ idealMax ≤ max");
  }
  if (!(l.descriptionIdealMin <= l.descriptionIdealMax &&
        l.descriptionIdealMax <= l.descriptionMax)) {
    standardsFailure(std::string(kSeoId) + " · meta-description-length",
                     "needs idealMin ≤ idealMax ≤ max");
  }

  // Runs only after the documents are parsed and the limits are filled.
  checkStandardsConsistency(*s, tables);
  return s;
}

const Standards& standards() {
  // A function-local static is initialized once, and C++ makes that initialization thread-safe. If
  // parsing throws, the static stays uninitialized and the next call tries again.
  static const std::shared_ptr<const Standards> loaded =
      parseStandards(embeddedStandardsSources(), builtInRuleTables());
  return *loaded;
}

// Forces loading at a chosen moment, so data errors surface at start-up instead of at the first
// lookup.
void loadStandards() {
  (void)standards();
}

// Each free accessor forwards to the single process-wide Standards, so any of them triggers
// loading on first use and can throw whatever loading throws.
const CwvDocument& cwvDocument() {
  return standards().cwv();
}
const ObservatoryDocument& observatoryDocument() {
  return standards().observatory();
}
const SeoDocument& seoDocument() {
  return standards().seo();
}
const WcagDocument& wcagDocument() {
  return standards().wcag();
}
const AuditLimits& defaultAuditLimits() {
  return standards().limits();
}

const CwvMetric* cwvMetric(std::string_view id) {
  return standards().cwvMetric(id);
}
double cwvThreshold(std::string_view id, std::string_view field) {
  return standards().cwvThreshold(id, field);
}
std::string cwvStandardRef(std::string_view metricId) {
  return standards().cwvStandardRef(metricId);
}
const ObservatoryModifier* observatoryModifier(std::string_view code) {
  return standards().observatoryModifier(code);
}
const ObservatoryGroup* observatoryGroup(std::string_view group) {
  return standards().observatoryGroup(group);
}
std::string observatoryStandardRef(std::string_view code) {
  return standards().observatoryStandardRef(code);
}
const SeoRule* seoRule(std::string_view id) {
  return standards().seoRule(id);
}
const SeoFieldValue& seoField(std::string_view id, std::string_view field) {
  return standards().seoField(id, field);
}
double seoNumber(std::string_view id, std::string_view field) {
  return standards().seoNumber(id, field);
}
const std::vector<std::string>& seoList(std::string_view id, std::string_view field) {
  return standards().seoList(id, field);
}
const WcagCriterion* wcagCriterion(std::string_view id) {
  return standards().wcagCriterion(id);
}
std::vector<std::string> soft404Indicators() {
  return standards().soft404Indicators();
}

}  // namespace qaymora::engine
