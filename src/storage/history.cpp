/*
 * Converts audit records between JSON input, validated AuditRecord values and rows of the audits
 * table. A single record or a bundle item is first shape-checked and read by readInput. validate
 * then trims and bounds every field, checks that the body is a JSON object within the depth cap,
 * and refuses a summary that contradicts the body's own members. Saving goes through
 * AuditRowWriter's INSERT OR REPLACE. Listing and fetching read the summary columns plus a
 * json_extract of the completeness facts, and read and analyse the whole body only when no usable
 * stored code comes back; completeness is never a stored column.
 */
#include "storage/history.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/json_stream.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "engine/completeness.hpp"
#include "engine/url_rules.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace {

// ---- Reading the JSON shape ------------------------------------------------------------------

template <typename J>
std::string describe(const J& value) {
  // Plain Json values go straight to describeJsonValue; other JSON types, such as the SortedJson
  // of bundle items, name arrays "sequence" and objects "map" and convert anything else to Json
  // first.
  if constexpr (std::is_same_v<J, Json>) {
    return describeJsonValue(value);
  } else {
    if (value.is_array()) return "sequence";
    if (value.is_object()) return "map";
    return describeJsonValue(Json(value));
  }
}

// The two Opt kinds accept null and may be absent; Any accepts every value but, like the other
// kinds, must be present.
enum class Kind { Text, Int, Number, OptNumber, OptText, Any };

// One expected member of the object: its key and the kind of value it must hold.
struct Field {
  const char* name;
  Kind kind;
};

// The first problem with a present member, in the object's own order, then the first missing
// member in field order — the way a typed JSON reader reports them.
template <typename J>
std::optional<std::string> checkShape(const J& object, std::initializer_list<Field> fields) {
  // Members are visited in the object's own order and the first bad one is reported; members not
  // listed in fields are skipped by the continue below, so extra keys never fail a record.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Field* field = nullptr;
    for (const auto& f : fields) {
      // There is no break, so a later field with the same name would win; each list passed in has
      // distinct names, so at most one matches.
      if (it.key() == f.name) field = &f;
    }
    if (!field) continue;
    const J& v = it.value();
    switch (field->kind) {
      case Kind::Text:
        if (!v.is_string()) return "invalid type: " + describe(v) + ", expected a string";
        break;
      case Kind::OptText:
        if (!v.is_null() && !v.is_string()) {
          return "invalid type: " + describe(v) + ", expected a string";
        }
        break;
      // An unsigned value that does not fit in i64 is reported as an "invalid value"; anything
      // else isInt64 rejects is reported as an "invalid type".
      case Kind::Int:
        if (v.is_number_unsigned() && !isInt64(v)) {
          return "invalid value: " + describe(v) + ", expected i64";
        }
        if (!isInt64(v)) return "invalid type: " + describe(v) + ", expected i64";
        break;
      case Kind::Number:
        if (!v.is_number()) return "invalid type: " + describe(v) + ", expected f64";
        break;
      case Kind::OptNumber:
        if (!v.is_null() && !v.is_number()) {
          return "invalid type: " + describe(v) + ", expected f64";
        }
        break;
      case Kind::Any:
        break;
    }
  }
  // Every non-optional field is required, Any included, so a bundle item without "result" fails
  // with missing field `result`.
  for (const auto& f : fields) {
    if (f.kind == Kind::OptNumber || f.kind == Kind::OptText) continue;
    if (object.find(f.name) == object.end()) return std::string("missing field `") + f.name + "`";
  }
  return std::nullopt;
}

template <typename J>
std::variant<AuditRecordInput, std::string> readInput(const J& object, bool bundleItem) {
  // The struct named in the message depends on which reader is running.
  if (!object.is_object()) {
    return "invalid type: " + describe(object) + ", expected struct " +
           (bundleItem ? "BundleAuditItem" : "AuditRecordInput");
  }
  // A bundle item carries resultBytes and a parsed result instead of resultJson text. resultBytes
  // is only type-checked here and never copied, because validate recomputes it from the body.
  const auto problem = bundleItem ? checkShape(object, {{"id", Kind::Text},
                                                        {"savedAt", Kind::Text},
                                                        {"requestedUrl", Kind::Text},
                                                        {"finalUrl", Kind::Text},
                                                        {"domain", Kind::Text},
                                                        {"schemaVersion", Kind::Int},
                                                        {"engineVersion", Kind::Text},
                                                        {"score", Kind::OptNumber},
                                                        {"grade", Kind::OptText},
                                                        {"coveragePercent", Kind::Number},
                                                        {"totalChecks", Kind::Int},
                                                        {"passedChecks", Kind::Int},
                                                        {"resultBytes", Kind::Int},
                                                        {"result", Kind::Any}})
                                  : checkShape(object, {{"id", Kind::Text},
                                                        {"savedAt", Kind::Text},
                                                        {"requestedUrl", Kind::Text},
                                                        {"finalUrl", Kind::Text},
                                                        {"domain", Kind::Text},
                                                        {"schemaVersion", Kind::Int},
                                                        {"engineVersion", Kind::Text},
                                                        {"score", Kind::OptNumber},
                                                        {"grade", Kind::OptText},
                                                        {"coveragePercent", Kind::Number},
                                                        {"totalChecks", Kind::Int},
                                                        {"passedChecks", Kind::Int},
                                                        {"resultJson", Kind::Text}});
  if (problem) return *problem;

  // These reads rely on checkShape having confirmed that each required member is present and of
  // the right kind.
  AuditRecordInput in;
  in.id = object["id"].template get<std::string>();
  in.savedAt = object["savedAt"].template get<std::string>();
  in.requestedUrl = object["requestedUrl"].template get<std::string>();
  in.finalUrl = object["finalUrl"].template get<std::string>();
  in.domain = object["domain"].template get<std::string>();
  in.schemaVersion = object["schemaVersion"].template get<std::int64_t>();
  in.engineVersion = object["engineVersion"].template get<std::string>();
  // An absent or null score or grade both leave the optional empty.
  if (auto it = object.find("score"); it != object.end() && !it->is_null()) {
    in.score = it->template get<double>();
  }
  if (auto it = object.find("grade"); it != object.end() && !it->is_null()) {
    in.grade = it->template get<std::string>();
  }
  in.coveragePercent = object["coveragePercent"].template get<double>();
  in.totalChecks = object["totalChecks"].template get<std::int64_t>();
  in.passedChecks = object["passedChecks"].template get<std::int64_t>();
  // For a bundle item resultJson stays empty here; bundleItemFromJson fills it from the item's
  // result.
  if (!bundleItem) in.resultJson = object["resultJson"].template get<std::string>();
  return in;
}

// ---- Validation ------------------------------------------------------------------------------

// The body's members that the summary columns repeat, copied as found.
template <typename J>
Json summaryOfBody(const J& body) {
  // Only string url, domain and engineVersion are copied. Overall members are kept only when they
  // are null, numbers (as doubles) or strings; any other type is dropped, and checkAgainstBody
  // then skips it as if absent.
  Json out = Json::object();
  if (!body.is_object()) return out;
  for (const char* key : {"url", "domain", "engineVersion"}) {
    if (auto it = body.find(key); it != body.end() && it->is_string()) {
      out[key] = it->template get<std::string>();
    }
  }
  if (auto overall = body.find("overall"); overall != body.end() && overall->is_object()) {
    Json o = Json::object();
    for (const char* key : {"score", "grade", "coveragePercent", "totalChecks", "passedChecks"}) {
      if (auto it = overall->find(key); it != overall->end()) {
        if (it->is_null()) {
          o[key] = nullptr;
        } else if (it->is_number()) {
          o[key] = it->template get<double>();
        } else if (it->is_string()) {
          o[key] = it->template get<std::string>();
        }
      }
    }
    out["overall"] = std::move(o);
  }
  return out;
}

// Absent text shows as "null"; other text is cleaned and cut to 80 UTF-16 units plus an ellipsis,
// so a long stored value cannot swamp the error message.
std::string shown(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string clean = cleanStoredText(*text);
  if (utf16Length(clean) > 80) clean = truncateUtf16(clean, 80) + "…";
  return clean;
}
std::string shown(const std::optional<double>& number) {
  return number ? formatPlainNumber(*number) : "null";
}

// Always throws a LocalizedStorageError with an Arabic and an English message that name the member
// and both values.
[[noreturn]] void contradicts(std::string_view member, const std::string& summary,
                              const std::string& body) {
  const std::string m(member);
  throw LocalizedStorageError(LocalizedText{
      "ملخّص النتيجة يخالف متنها في «" + m + "»: الملخّص «" + summary + "» والمتن «" + body +
          "» — الأعمدة تُؤخذ من المتن، وسجلٌّ يعرض غير ما في نتيجته كذبةٌ يقرأها العميل",
      "The result's summary contradicts its body in \"" + m + "\": the summary says \"" + summary +
          "\" and the body \"" + body +
          "\" — the columns come from the body, and a record that shows something other than "
          "its result is a lie the client reads"});
}

// Refuses a record whose summary says anything the body says otherwise.
void checkAgainstBody(const AuditRecord& r, const Json& body) {
  // The lambda has three outcomes: an outer nullopt when the key is missing or not a string
  // (nothing to compare), an empty inner optional for null, and otherwise the trimmed string.
  auto text = [&](const Json& holder,
                  const char* key) -> std::optional<std::optional<std::string>> {
    auto it = holder.find(key);
    if (it == holder.end()) return std::nullopt;
    if (it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::nullopt;
    return std::optional<std::string>(trim(it->get<std::string>()));
  };
  // url, domain and engineVersion are compared only when the body holds a non-null string. The URL
  // and engine version must match exactly, but the domain only up to ASCII case.
  if (auto url = text(body, "url"); url && *url && **url != r.finalUrl) {
    contradicts("finalUrl", shown(r.finalUrl), shown(*url));
  }
  if (auto domain = text(body, "domain");
      domain && *domain && !equalsIgnoreAsciiCase(**domain, r.domain)) {
    contradicts("domain", shown(r.domain), shown(*domain));
  }
  if (auto engine = text(body, "engineVersion"); engine && *engine && **engine != r.engineVersion) {
    contradicts("engineVersion", shown(r.engineVersion), shown(*engine));
  }
  // Without an "overall" member the numeric and grade checks are skipped entirely.
  auto overallIt = body.find("overall");
  if (overallIt == body.end()) return;
  const Json& overall = *overallIt;
  // Number members yield an outer nullopt when missing or of another type (skipped), an empty
  // inner optional for null, and otherwise the value.
  auto number = [&](const char* key) -> std::optional<std::optional<double>> {
    auto it = overall.find(key);
    if (it == overall.end() || !(it->is_null() || it->is_number())) return std::nullopt;
    if (it->is_null()) return std::optional<double>();
    return std::optional<double>(it->get<double>());
  };
  // Null against a number always differs, while two numbers differ only by more than 1e-9, so 72.5
  // and 72.5000000001 agree.
  auto differ = [](const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() != b.has_value() || (a && std::fabs(*a - *b) > 1e-9);
  };
  if (auto score = number("score"); score && differ(*score, r.score)) {
    contradicts("score", shown(r.score), shown(*score));
  }
  // An empty body grade counts as null, mirroring validate, which drops a grade that trims to
  // empty; a body grade of "" therefore agrees with a record that has no grade.
  if (auto grade = text(overall, "grade")) {
    std::optional<std::string> bodyGrade = *grade;
    if (bodyGrade && bodyGrade->empty()) bodyGrade.reset();
    if (bodyGrade != r.grade) contradicts("grade", shown(r.grade), shown(bodyGrade));
  }
  // Counts are compared as doubles, so a record's totalChecks of 40 agrees with a body value of
  // 40.0.
  const std::pair<const char*, double> counts[] = {
      {"coveragePercent", r.coveragePercent},
      {"totalChecks", static_cast<double>(r.totalChecks)},
      {"passedChecks", static_cast<double>(r.passedChecks)}};
  for (const auto& [key, value] : counts) {
    if (auto n = number(key); n && differ(*n, value)) contradicts(key, shown(value), shown(*n));
  }
}

bool hasWebScheme(std::string_view url) {
  auto startsWith = [&](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           equalsIgnoreAsciiCase(url.substr(0, prefix.size()), prefix);
  };
  return startsWith("http://") || startsWith("https://");
}

// Returns the trimmed URL, or throws a StorageError that starts with the given label.
std::string checkedUrl(std::string_view raw, std::string_view label) {
  std::string url = trim(raw);
  if (!hasWebScheme(url)) {
    throw StorageError(std::string(label) + " ليس http ولا https: «" + url +
                       "» — وحفظُه كان يُدخل في السجلّ هدفاً لم نفحصه");
  }
  return url;
}

// Parse has validate scan the body text itself. The Known values are for callers that already know
// whether the body is an object; validate then uses the bodySummary those callers supplied.
enum class BodyCheck { Parse, KnownObject, KnownNotObject };

// Each check throws StorageError on the first failure, in field order. The returned record has
// every text trimmed and resultBytes set, but its completeness is left unset.
AuditRecord validate(AuditRecordInput in, BodyCheck bodyCheck) {
  AuditRecord out;

  out.id = trim(in.id);
  if (out.id.empty()) throw StorageError("معرّف النتيجة فارغ");
  // The length cap counts code points, not bytes.
  if (std::size_t chars = codePointCount(out.id); chars > kMaxIdChars) {
    throw StorageError("معرّف النتيجة " + std::to_string(chars) + " محرفاً، والسقف ٦٤");
  }

  const std::string savedAt = trim(in.savedAt);
  // The time is parsed and stored in canonicalRfc3339's form, not as written.
  auto parsedTime = parseRfc3339(savedAt);
  if (!parsedTime) throw StorageError("تاريخ الحفظ ليس RFC 3339: «" + savedAt + "»");
  out.savedAt = canonicalRfc3339(*parsedTime);

  out.requestedUrl = checkedUrl(in.requestedUrl, "الرابط المطلوب");
  out.finalUrl = checkedUrl(in.finalUrl, "الرابط النهائي");

  out.domain = trim(in.domain);
  if (out.domain.empty()) throw StorageError("اسم النطاق فارغ");

  if (in.schemaVersion < 1) {
    throw StorageError("إصدار مخطط النتيجة " + std::to_string(in.schemaVersion) +
                       " — لا يُحفظ صفٌّ بلا إصدار يُعرّف شكله");
  }
  out.schemaVersion = in.schemaVersion;

  out.engineVersion = trim(in.engineVersion);
  if (out.engineVersion.empty()) {
    throw StorageError("إصدار المحرّك فارغ، فنتيجةٌ بلا منهجيةٍ معلومة لا تُقارَن بغيرها");
  }

  // The negated range test also rejects NaN. A grade without a score is refused, but a score
  // without a grade is allowed.
  if (in.score) {
    const double score = *in.score;
    if (!(score >= 0 && score <= 100)) {
      throw StorageError("الرقم " + formatPlainNumber(score) + " خارج ٠–١٠٠");
    }
  } else if (in.grade) {
    throw StorageError("درجة «" + *in.grade + "» بلا رقم — العقد يفرض أن يكونا معاً أو لا يكونا");
  }
  out.score = in.score;

  // The grade is trimmed only after the check above, so a whitespace-only grade with no score is
  // still refused, while one with a score is simply dropped.
  if (in.grade) {
    std::string grade = trim(*in.grade);
    if (!grade.empty()) out.grade = std::move(grade);
  }

  // The negated form rejects NaN as well as values outside 0–100.
  if (!(in.coveragePercent >= 0 && in.coveragePercent <= 100)) {
    throw StorageError("التغطية " + formatPlainNumber(in.coveragePercent) + " خارج ٠–١٠٠");
  }
  out.coveragePercent = in.coveragePercent;

  if (in.totalChecks < 0 || in.passedChecks < 0) throw StorageError("عدد الفحوص سالب");
  // For example, passedChecks 5 with totalChecks 3 is refused; equal counts pass.
  if (in.passedChecks > in.totalChecks) {
    throw StorageError("الناجح " + std::to_string(in.passedChecks) + " أكثر من المجموع " +
                       std::to_string(in.totalChecks) + " — سجلٌّ يعرض «٥ من ٣» كذبةٌ يقرأها العميل");
  }
  out.totalChecks = in.totalChecks;
  out.passedChecks = in.passedChecks;

  // The body is trimmed before the size check, and the cap counts bytes, not characters.
  out.resultJson = trim(in.resultJson);
  if (out.resultJson.empty()) throw StorageError("متن النتيجة فارغ — لا تُحفظ نتيجة بلا متن");
  if (out.resultJson.size() > kMaxResultBytes) {
    throw StorageError("متن النتيجة " + std::to_string(out.resultJson.size()) + " بايت والسقف " +
                       std::to_string(kMaxResultBytes) +
                       " — لا يُقتطع المتن لأن نتيجةً ناقصة تُقرأ سليمة");
  }
  // In the Known modes the object flag and summary come from the caller; Parse replaces both with
  // what it finds in the text.
  bool isObject = bodyCheck == BodyCheck::KnownObject;
  std::shared_ptr<const Json> bodySummary = std::move(in.bodySummary);
  if (bodyCheck == BodyCheck::Parse) {
    std::string error;
    auto kind = scanJson(out.resultJson, &error);
    if (!kind) throw StorageError("متن النتيجة ليس JSON صالحاً فلا يُحفظ: " + error);
    isObject = *kind == JsonKind::Object;
    // The body is parsed for its summary only when within the depth cap, so an over-deep body is
    // never parsed and is refused just below. If the parse fails, the summary stays as it came in.
    if (isObject && jsonNestingDepth(out.resultJson) <= kMaxResultDepth) {
      if (auto parsed = parseJson(out.resultJson)) {
        bodySummary = std::make_shared<const Json>(summaryOfBody(*parsed));
      }
    }
  }
  if (!isObject) {
    throw StorageError("متن النتيجة ليس كائناً — \u200FAuditResult كائن في أعلى مستواه");
  }
  // This depth check runs in every mode, including when the caller has already vouched that the
  // body is an object.
  if (std::size_t depth = jsonNestingDepth(out.resultJson); depth > kMaxResultDepth) {
    throw StorageError("متن النتيجة متداخلٌ إلى عمق " + std::to_string(depth) + " والسقف " +
                       std::to_string(kMaxResultDepth) +
                       " — متنٌ بهذا العمق لا يُصدَّر ولا يُنسخ احتياطياً دون انهيار");
  }
  // The contradiction check runs only when some summary exists.
  if (bodySummary) checkAgainstBody(out, *bodySummary);
  // resultBytes is always the byte size of the trimmed body, whatever the input said.
  out.resultBytes = static_cast<std::int64_t>(out.resultJson.size());
  return out;
}

// ---- Reading rows ----------------------------------------------------------------------------

// The thirteen summary columns, then in one read of the body the facts its completeness comes
// from: the stored code and the source verdict.
constexpr const char* kSummaryColumns =
    "id, saved_at, requested_url, final_url, domain, schema_version, engine_version, score, "
    "grade, coverage_percent, total_checks, passed_checks, result_bytes, "
    "CASE WHEN json_valid(result_json) THEN json_extract(result_json, '$.completeness.code', "
    "'$.source.verdict', '$.source.documentAnalyzed') END";
// The column just after the fourteen (0–13) of kSummaryColumns, present only in getAuditRecord's
// query, which appends result_json.
constexpr int kBodyColumn = 14;

// The body of one row, read only for an older body that carries no completeness code.
using BodyReader = std::function<std::string(const std::string& id)>;

// Column 13 holds the json_extract array [code, verdict, documentAnalyzed], or NULL when the body
// is not valid JSON. A recognised stored code is kept only when the verdict is "analyzable" and
// documentAnalyzed is true; otherwise PartialSource is reported. Without a recognised code, the
// body is read and analysed, and an unparseable body is analysed as null.
std::string completenessCode(const Statement& row, ErrorCode phrase, const std::string& id,
                             const BodyReader& readBody) {
  std::optional<Json> facts = parseJson(row.optionalText(13, phrase).value_or(""));
  if (facts && facts->is_array() && facts->size() == 3 && (*facts)[0].is_string() &&
      engine::parseCompletenessCode((*facts)[0].get<std::string>())) {
    // The stored code may only add to what the source verdict shows.
    const bool analysed = (*facts)[1] == "analyzable" && (*facts)[2] == true;
    return analysed ? (*facts)[0].get<std::string>()
                    : std::string(engine::toString(engine::CompletenessCode::PartialSource));
  }
  std::optional<Json> body = parseJson(readBody(id));
  return std::string(engine::toString(engine::completenessOfBody(body.value_or(nullptr)).code));
}

// Columns are read by position, so their order must stay in step with kSummaryColumns. The id and
// savedAt are not cleaned, which keeps the id exact for the body lookup.
AuditRecord readSummary(const Statement& row, ErrorCode phrase, const BodyReader& readBody) {
  AuditRecord r;
  r.id = row.text(0, phrase);
  r.savedAt = row.text(1, phrase);
  // Shown as they are read: cleaned like every stored text, since a restored bundle or another
  // program may have written anything into them.
  r.requestedUrl = cleanStoredText(row.text(2, phrase));
  r.finalUrl = cleanStoredText(row.text(3, phrase));
  r.domain = cleanStoredText(row.text(4, phrase));
  r.schemaVersion = row.integer(5, phrase);
  r.engineVersion = cleanStoredText(row.text(6, phrase));
  r.score = row.optionalReal(7, phrase);
  r.grade = row.optionalText(8, phrase);
  if (r.grade) r.grade = cleanStoredText(*r.grade);
  r.coveragePercent = row.real(9, phrase);
  r.totalChecks = row.integer(10, phrase);
  r.passedChecks = row.integer(11, phrase);
  r.resultBytes = row.integer(12, phrase);
  r.completeness = completenessCode(row, phrase, r.id, readBody);
  return r;
}

}  // namespace

// A plain record must carry its body as resultJson text.
std::variant<AuditRecordInput, std::string> auditRecordInputFromJson(const Json& record) {
  return readInput(record, false);
}

// The body text is resultText in sortedCompactForm when that succeeds, and otherwise a dump of the
// parsed result; the summary always comes from the parsed result. The item is modified: its result
// becomes null.
std::variant<AuditRecordInput, std::string> bundleItemFromJson(
    SortedJson& item, std::optional<std::string> resultText) {
  auto read = readInput(item, true);
  if (auto* input = std::get_if<AuditRecordInput>(&read)) {
    SortedJson& result = item["result"];
    std::optional<std::string> asRead;
    if (resultText) asRead = sortedCompactForm(*resultText);
    input->resultJson = asRead ? std::move(*asRead) : dumpJson(result);
    input->bodySummary = std::make_shared<const Json>(summaryOfBody(result));
    result = nullptr;  // the text is all that is kept; free the parsed body early
  }
  return read;
}

// The body is scanned and summarised here, so a caller-supplied bodySummary is replaced whenever
// the body parses within the depth cap.
AuditRecord validateAuditRecord(AuditRecordInput input) {
  return validate(std::move(input), BodyCheck::Parse);
}

// The caller states whether the body is an object; the input's bodySummary, if any, is what the
// body is checked against.
AuditRecord validateSerializedAuditRecord(AuditRecordInput input, bool bodyIsObject) {
  return validate(std::move(input),
                  bodyIsObject ? BodyCheck::KnownObject : BodyCheck::KnownNotObject);
}

// Absent score and grade become JSON null; completeness is included, but the body is not.
Json auditSummaryJson(const AuditRecord& r) {
  Json out = Json::object();
  out["id"] = r.id;
  out["savedAt"] = r.savedAt;
  out["requestedUrl"] = r.requestedUrl;
  out["finalUrl"] = r.finalUrl;
  out["domain"] = r.domain;
  out["schemaVersion"] = r.schemaVersion;
  out["engineVersion"] = r.engineVersion;
  out["score"] = r.score ? Json(*r.score) : Json(nullptr);
  out["grade"] = r.grade ? Json(*r.grade) : Json(nullptr);
  out["coveragePercent"] = r.coveragePercent;
  out["totalChecks"] = r.totalChecks;
  out["passedChecks"] = r.passedChecks;
  out["resultBytes"] = r.resultBytes;
  out["completeness"] = r.completeness;
  return out;
}

// The summary plus the full body text under resultJson.
Json storedAuditJson(const AuditRecord& r) {
  Json out = auditSummaryJson(r);
  out["resultJson"] = r.resultJson;
  return out;
}

// The count covers the whole table and is read from the single result row.
std::int64_t countAudits(Database& db) {
  constexpr ErrorCode kCount = ErrorCode::DbCountResults;
  Statement count = db.prepare("SELECT COUNT(*) FROM audits", kCount);
  count.step(kCount);
  return count.integer(0, kCount);
}

// The insert is prepared once, so write can be called for many records on one writer.
AuditRowWriter::AuditRowWriter(Database& db)
    : statement_(db.prepare(
          "INSERT OR REPLACE INTO audits (id, saved_at, requested_url, final_url, domain, "
          "schema_version, engine_version, score, grade, coverage_percent, total_checks, "
          "passed_checks, result_bytes, result_json) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
          ErrorCode::DbSaveResult)) {}

// The reset before binding clears any earlier run, and the reset after leaves the statement idle.
// Errors come back as text rather than thrown. INSERT OR REPLACE means a row with the same id is
// overwritten.
std::optional<std::string> AuditRowWriter::write(const AuditRecord& r) {
  statement_.reset();
  statement_.bind(1, std::string_view(r.id))
      .bind(2, std::string_view(r.savedAt))
      .bind(3, std::string_view(r.requestedUrl))
      .bind(4, std::string_view(r.finalUrl))
      .bind(5, std::string_view(r.domain))
      .bind(6, r.schemaVersion)
      .bind(7, std::string_view(r.engineVersion))
      .bind(8, r.score)
      .bind(9, r.grade)
      .bind(10, r.coveragePercent)
      .bind(11, r.totalChecks)
      .bind(12, r.passedChecks)
      .bind(13, r.resultBytes)
      .bind(14, std::string_view(r.resultJson));
  auto error = statement_.tryRun();
  statement_.reset();
  return error;
}

// The record is validated before anything is written. Completeness is worked out from the body
// only after a successful write, because it is not a column, so the returned record carries it.
AuditRecord saveAuditRecord(Database& db, AuditRecordInput input) {
  AuditRecord record = validateAuditRecord(std::move(input));
  AuditRowWriter writer(db);
  if (auto error = writer.write(record)) throw StorageError("حفظ النتيجة: " + *error);
  std::optional<Json> body = parseJson(record.resultJson);
  record.completeness =
      std::string(engine::toString(engine::completenessOfBody(body.value_or(nullptr)).code));
  return record;
}

namespace {
// One page of summaries as the page commands answer it.
Json pageJson(Database& db, Statement& page, std::int64_t total, std::int64_t limit,
              std::int64_t offset) {
  // readBody prepares a fresh statement on each call and is used only for rows without a usable
  // stored completeness code.
  constexpr ErrorCode kRow = ErrorCode::DbReadHistoryRow;
  BodyReader readBody = [&db, kRow](const std::string& id) {
    Statement body = db.prepare("SELECT result_json FROM audits WHERE id = ?1", kRow);
    body.bind(1, std::string_view(id));
    return body.step(kRow) ? body.text(0, kRow) : std::string();
  };
  Json items = Json::array();
  // Items keep the query's order: newest saved_at first, then id descending.
  while (page.step(ErrorCode::DbListResults)) {
    items.push_back(auditSummaryJson(readSummary(page, kRow, readBody)));
  }
  Json out = Json::object();
  out["items"] = std::move(items);
  out["total"] = total;
  out["limit"] = limit;
  out["offset"] = offset;
  return out;
}
}  // namespace

// For example, a limit of 0 becomes 1 and 1000 becomes 500, and a negative offset becomes 0. The
// total counts every row, not just this page.
Json listAuditsPage(Database& db, std::int64_t limit, std::int64_t offset) {
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  offset = std::max<std::int64_t>(offset, 0);
  const std::int64_t total = countAudits(db);

  Statement page = db.prepare(std::string("SELECT ") + kSummaryColumns +
                                  " FROM audits ORDER BY saved_at DESC, id DESC LIMIT ?1 OFFSET ?2",
                              ErrorCode::DbPrepareQuery);
  page.bind(1, limit).bind(2, offset);
  return pageJson(db, page, total, limit, offset);
}

// An empty or blank domain throws. Otherwise the result is the host key when engine::hostKey
// accepts the text, and the ASCII-lower-cased text when it does not.
std::string historyDomainKey(std::string_view domain) {
  const std::string text = trim(domain);
  if (text.empty()) throw StorageError("اسم النطاق فارغ");
  // A text that is not a host at all can match nothing; it is still compared, lower-cased.
  return engine::hostKey(text).value_or(asciiLower(text));
}

// The limit and offset are clamped as in listAuditsPage. Rows match only when their stored domain
// equals the key exactly, and the total counts matching rows only.
Json listAuditsByDomain(Database& db, std::string_view domain, std::int64_t limit,
                        std::int64_t offset) {
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  offset = std::max<std::int64_t>(offset, 0);
  const std::string key = historyDomainKey(domain);

  constexpr ErrorCode kCount = ErrorCode::DbCountResults;
  Statement count = db.prepare("SELECT COUNT(*) FROM audits WHERE domain = ?1", kCount);
  count.bind(1, std::string_view(key));
  count.step(kCount);
  const std::int64_t total = count.integer(0, kCount);

  Statement page = db.prepare(std::string("SELECT ") + kSummaryColumns +
                                  " FROM audits WHERE domain = ?1 ORDER BY saved_at DESC, id DESC "
                                  "LIMIT ?2 OFFSET ?3",
                              ErrorCode::DbPrepareQuery);
  page.bind(1, std::string_view(key)).bind(2, limit).bind(3, offset);
  return pageJson(db, page, total, limit, offset);
}

// Returns nullopt when no row has this id. The body is fetched in the same query, so readBody
// reads it from the current row instead of querying again; resultJson is returned uncleaned.
std::optional<AuditRecord> getAuditRecord(Database& db, const std::string& id) {
  constexpr ErrorCode kOpen = ErrorCode::DbOpenResult;
  Statement query = db.prepare(
      std::string("SELECT ") + kSummaryColumns + ", result_json FROM audits WHERE id = ?1", kOpen);
  query.bind(1, std::string_view(id));
  if (!query.step(kOpen)) return std::nullopt;
  AuditRecord record = readSummary(
      query, kOpen, [&query, kOpen](const std::string&) { return query.text(kBodyColumn, kOpen); });
  record.resultJson = query.text(kBodyColumn, kOpen);
  return record;
}

// db.changes() counts the rows this delete removed, so an unknown id returns false rather than
// failing.
bool deleteAuditRecord(Database& db, const std::string& id) {
  constexpr ErrorCode kDelete = ErrorCode::DbDeleteResult;
  Statement remove = db.prepare("DELETE FROM audits WHERE id = ?1", kDelete);
  remove.bind(1, std::string_view(id));
  remove.step(kDelete);
  return db.changes() > 0;
}

}  // namespace qaymora::storage
