#pragma once
// Many sites in one run: the list of addresses, the stable share of it a shard takes, the row
// each site leaves in the portfolio summary and the summary's four forms (a terminal table, JSON,
// Markdown and JUnit XML). Nothing here runs an audit or touches the network.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/localized_text.hpp"
#include "engine/model.hpp"
#include "report/format.hpp"

namespace qaymora::app {

inline constexpr int kDefaultJobs = 4;
inline constexpr int kMaxJobs = 64;
inline constexpr int kMaxShards = 1000;
inline constexpr std::size_t kMaxListedSites = 100000;

// --- The list ---------------------------------------------------------------------------------

struct ListedSite {
  std::size_t line = 0;                // from 1
  std::string text;                    // as written, trimmed
  std::optional<std::string> address;  // normalised; none when the line is not a valid URL
  std::string hostKey;                 // what two sites on one host share; empty when invalid
  std::string stem;                    // stable export file name, without extension
};

struct SiteList {
  std::vector<ListedSite> sites;
  std::vector<std::size_t> repeatedLines;  // lines naming an address listed before
};

// One address per line; blank lines and lines starting with "#" (after white space) are
// skipped, as is the rest of a line after " #". An address listed twice is kept once.
// Fails with the reason when the text is not UTF-8 or names too many sites.
std::variant<SiteList, std::string> parseSiteList(std::string_view text);

// --- Shards -----------------------------------------------------------------------------------

struct Shard {
  int index = 1;  // 1..count
  int count = 1;
};
// "K/N" with 1 <= K <= N <= kMaxShards.
std::optional<Shard> parseShard(std::string_view text);
// The shard (0-based) an address falls in: a jump consistent hash of a 64-bit FNV-1a of the
// normalised address, so the share never depends on the other sites listed, and growing the
// count from N to N+1 moves only about 1/(N+1) of the sites.
int shardOf(std::string_view address, int count);
std::uint64_t addressHash(std::string_view address);

// --- Rows -------------------------------------------------------------------------------------

enum class SiteOutcome { Audited, Unreachable, Failed, InvalidUrl, Cancelled, NotRun };
std::string_view toString(SiteOutcome);

struct PortfolioRow {
  std::string address;  // normalised, or the line as written when it is not a valid URL
  std::string domain;   // as results are filed; empty without a result
  SiteOutcome outcome = SiteOutcome::NotRun;
  std::optional<int> score;
  std::optional<std::string> grade;
  std::optional<int> coveragePercent;
  std::optional<std::string> completeness;  // the result's completeness code
  bool partial = false;                     // what answered was not the site's document
  bool cancelled = false;  // the crawl was stopped by Ctrl-C or a time limit, or never ran
  std::optional<std::string> resultId;    // saved under
  std::optional<std::string> auditedAt;   // the result's own time
  std::optional<std::string> previousId;  // the domain's saved result before this one
  std::optional<int> previousScore;
  std::vector<std::string> regressions;  // rule ids: pass before, issue now
  std::optional<LocalizedText> message;  // why there is no result, or what went wrong
  bool belowThreshold = false;           // --fail-under not met
  bool regressionGate = false;           // a regression under --fail-on-regression
  int exitStatus = 0;
};

// The row of an audited result, with the domain's previous saved result when there is one.
PortfolioRow rowFromResult(const std::string& address, const engine::AuditResult& result,
                           const engine::AuditResult* previous,
                           const std::optional<std::string>& previousId);
// Sets the gate flags and raises the row's status to 4 when a gate is not met.
void applyGates(PortfolioRow& row, std::optional<double> failUnder, bool failOnRegression);

// The worse of two exit statuses in the documented order 0, 1, 2, 3, 4, 124, 130.
int worseExitStatus(int a, int b);
int portfolioExitStatus(const std::vector<PortfolioRow>& rows);

std::optional<int> scoreChange(const PortfolioRow& row);

// --- Forms ------------------------------------------------------------------------------------

enum class SummaryFormat { Json, Markdown, Junit };
std::optional<SummaryFormat> parseSummaryFormat(std::string_view text);

struct SummaryOptions {
  report::Language language = report::Language::En;
  std::optional<double> failUnder;
  bool failOnRegression = false;
  std::string generatedAt;  // canonical RFC 3339
};

// Columns padded for a terminal, site text made safe for it.
std::string renderPortfolioTable(const std::vector<PortfolioRow>& rows,
                                 const SummaryOptions& options);
Json portfolioJson(const std::vector<PortfolioRow>& rows, const SummaryOptions& options);
std::string renderPortfolio(const std::vector<PortfolioRow>& rows, SummaryFormat format,
                            const SummaryOptions& options);

// --- Texts ------------------------------------------------------------------------------------

// Every sentence of the portfolio commands, in both languages, in one place.
struct PortfolioTexts {
  LocalizedText site{"الموقع", "Site"};
  LocalizedText score{"الدرجة", "Score"};
  LocalizedText grade{"التقدير", "Grade"};
  LocalizedText coverage{"التغطية", "Coverage"};
  LocalizedText state{"الحالة", "State"};
  LocalizedText change{"التغيّر", "Change"};
  LocalizedText regressions{"التراجعات", "Regressions"};
  LocalizedText complete{"كاملة", "complete"};
  LocalizedText partial{"جزئية", "partial"};
  LocalizedText cancelled{"أُلغي زحفها", "cancelled"};
  LocalizedText timeLimit{"بلغت حدّها الزمني", "time limit"};
  LocalizedText unreachable{"تعذّر الوصول", "unreachable"};
  LocalizedText failed{"فشل التدقيق", "failed"};
  LocalizedText invalidUrl{"رابط غير صالح", "invalid URL"};
  LocalizedText notRun{"لم يُدقَّق", "not run"};
  LocalizedText firstResult{"أول نتيجة", "new"};
  LocalizedText noSites{"لا موقع في هذا الملخّص", "No site in this summary"};
  LocalizedText totals{"{sites} موقعاً · {audited} دُقّق · {failing} لم يجتز",
                       "{sites} sites · {audited} audited · {failing} not passing"};
  LocalizedText belowThreshold{"الدرجة {score} أدنى من الحدّ {min} (--fail-under)",
                               "score {score} is below the required {min} (--fail-under)"};
  LocalizedText noScore{"لا درجة كلّية مقيسة تجتاز الحدّ {min} (--fail-under)",
                        "no measured overall score to meet the required {min} (--fail-under)"};
  LocalizedText partialGate{"تقرير جزئي لا يجتاز الحدّ {min} (--fail-under)",
                            "a partial report cannot meet the required {min} (--fail-under)"};
  LocalizedText regressed{"تراجعت قواعد من نجاح إلى مخالفة: {rules}",
                          "rules went from pass to issue: {rules}"};
  LocalizedText listUnreadable{"تعذّرت قراءة قائمة المواقع {file}: {error}",
                               "The list of sites {file} could not be read: {error}"};
  LocalizedText listEmpty{"قائمة المواقع {file} لا تسمّي أيّ عنوان",
                          "The list of sites {file} names no address"};
  LocalizedText listNotUtf8{"قائمة المواقع ليست نصّاً بترميز UTF-8",
                            "The list of sites is not UTF-8 text"};
  LocalizedText listTooLong{"قائمة المواقع تسمّي أكثر من {max} عنوان",
                            "The list of sites names more than {max} addresses"};
  LocalizedText invalidLine{"السطر {line}: «{text}» ليس رابطاً صالحاً فلن يُدقَّق",
                            "line {line}: '{text}' is not a valid URL, so it is not audited"};
  LocalizedText repeatedLine{"السطر {line}: العنوان مذكور قبله فيُدقَّق مرة واحدة",
                             "line {line}: the address is listed before, so it is audited once"};
  LocalizedText shardShare{"الجزء {shard}: {count} من {total} موقعاً",
                           "shard {shard}: {count} of {total} sites"};
  LocalizedText siteDone{"انتهى", "done"};
  LocalizedText outputDirFailed{"تعذّر إنشاء مجلد التصدير {dir}: {error}",
                                "The export folder {dir} could not be created: {error}"};
  LocalizedText cancelledBeforeStart{"أُلغي التشغيل قبل أن يبدأ تدقيق هذا الموقع",
                                     "The run was cancelled before this site's audit began"};
  LocalizedText cancelledBeforeAnswer{"أُلغي التدقيق قبل أن يجيب الموقع عن الطلب الأول",
                                      "The audit was cancelled before the site answered the "
                                      "first request"};
  LocalizedText timedOutBeforeAnswer{"بلغ التدقيق حدّه الزمني قبل أن يجيب الموقع عن الطلب الأول",
                                     "The audit reached its time limit before the site answered "
                                     "the first request"};
  LocalizedText unreachableWhy{"تعذّر الوصول إلى الموقع: {verdict}",
                               "The site could not be reached: {verdict}"};
  LocalizedText notSaved{"تعذّر حفظ النتيجة في السجل: {error}",
                         "The result could not be saved to the history: {error}"};
  LocalizedText sinceInvalid{"--since يأخذ تاريخاً YYYY-MM-DD أو وقتاً بصيغة RFC 3339، لا «{text}»",
                             "--since takes a date YYYY-MM-DD or an RFC 3339 time, not '{text}'"};
  LocalizedText merged{"{file}: أُضيفت {added} من {audits} نتيجة، وتُركت {duplicates} مكرّرة",
                       "{file}: {added} of {audits} results added, {duplicates} duplicates "
                       "skipped"};
  LocalizedText mergeRefused{"{file}: رُفضت الحزمة ولم يُكتب منها شيء: {error}",
                             "{file}: the bundle was refused and nothing of it was written: "
                             "{error}"};
  LocalizedText historyUnreadable{"تعذّرت قراءة السجل: {error}",
                                  "The history could not be read: {error}"};
};
const PortfolioTexts& portfolioTexts();

// `text` with every "{key}" replaced by its value.
std::string fillText(std::string text,
                     const std::vector<std::pair<std::string_view, std::string>>& values);

}  // namespace qaymora::app
