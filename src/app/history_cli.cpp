/*
 * Runs the history subcommands from the command line and returns their exit status. runHistoryCli
 * parses the arguments into Options, checks the count of positionals and any result ID before
 * storage is touched, then dispatches to one handler per subcommand. Each handler opens storage
 * itself through platform::current() and writes only to the streams in HistoryCliEnvironment, so
 * tests can capture them. All messages come from one shared Texts instance, picked by language. A
 * restore goes preview, then confirmation, then import with progress.
 */
#include "app/history_cli.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/audit_cli.hpp"
#include "common/json.hpp"
#include "common/localized_text.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"
#include "report/terminal_summary.hpp"
#include "storage/bundle_file.hpp"
#include "storage/bundles.hpp"
#include "storage/data_location.hpp"
#include "storage/history.hpp"
#include "storage/rescue.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::app {

using report::Language;
namespace fs = std::filesystem;

namespace {

// Every message the subcommands print, each as an Arabic and an English text; report::pick chooses
// one by the resolved language.
struct Texts {
  LocalizedText empty{"لا نتائج محفوظة بعد", "No saved results yet"};
  LocalizedText emptyDomain{"لا نتائج محفوظة للنطاق", "No saved results for"};
  LocalizedText shown{"{shown} من {total}", "{shown} of {total}"};
  // The seven headers in the order listHistory builds its rows: id, saved, domain, score, grade,
  // coverage, complete. The header row's length sets how many column widths are measured.
  LocalizedText columns[7] = {
      {"المعرّف", "id"},     {"وقت الحفظ", "saved"},  {"النطاق", "domain"},    {"الدرجة", "score"},
      {"التقدير", "grade"}, {"التغطية", "coverage"}, {"الاكتمال", "complete"}};
  LocalizedText notFound{"لا نتيجة محفوظة بالمعرّف", "No saved result has the id"};
  LocalizedText refused{"تعذّر فتح النتيجة المحفوظة", "The saved result could not be opened"};
  LocalizedText deleted{"حُذفت النتيجة", "The result was deleted"};
  LocalizedText backedUp{"كُتبت النسخة الاحتياطية", "Backup written"};
  LocalizedText nothingToBackUp{
      "لا شيء يُنسخ — لا نتائج ولا إعدادات، فلا يُكتب ملفٌّ فارغ يوحي بأن شيئاً حُفظ",
      "Nothing to back up — no results and no settings, so no empty file is written to suggest "
      "something was saved"};
  LocalizedText previewTitle{"قبل الاستعادة", "Before restoring"};
  LocalizedText previewBody{
      "الاستعادة تستبدل النتائج والإعدادات بما في الحزمة، وتُكتب نسخةٌ من الحالة الحالية أولاً.",
      "Restoring replaces the results and the settings with what the bundle holds, and a copy "
      "of the current state is written first."};
  LocalizedText incomingAudits{"نتائج في الحزمة", "Results in the bundle"};
  LocalizedText incomingSettings{"إعدادات في الحزمة", "Settings in the bundle"};
  LocalizedText currentAudits{"نتائج ستُستبدل", "Results that will be replaced"};
  LocalizedText currentSettings{"إعدادات ستُستبدل", "Settings that will be replaced"};
  LocalizedText domainCount{"عدد النطاقات التي ستُمحى", "Number of domains that will be erased"};
  LocalizedText currentSample{"عيّنة من النطاقات التي ستُمحى",
                              "A sample of the domains that will be erased"};
  LocalizedText newest{"أحدث ما سيُمحى", "Newest entry to be erased"};
  LocalizedText oldest{"أقدم ما سيُمحى", "Oldest entry to be erased"};
  LocalizedText stamp{"طابع الحزمة", "Bundle stamp"};
  LocalizedText sample{"عيّنة من نطاقات الحزمة", "A sample of the bundled domains"};
  LocalizedText confirm{"للتأكيد اكتب الكلمة «استعادة» (أو restore): ",
                        "To confirm the replacement, type the word restore (or استعادة): "};
  LocalizedText declined{"لم تُؤكَّد الاستعادة — لم يُكتب شيء",
                         "The restore was not confirmed — nothing was written"};
  LocalizedText rejected{"الحزمة مرفوضة — لم يُكتب شيء",
                         "The bundle was refused — nothing was written"};
  LocalizedText failed{"تعذّرت الاستعادة", "The restore failed"};
  LocalizedText restored{"تمت الاستعادة", "Restored"};
  LocalizedText importedAudits{"نتائج استُعيدت", "Results restored"};
  LocalizedText replacedAudits{"نتائج كانت هنا واستُبدلت",
                               "Results that were here and got replaced"};
  LocalizedText importedSettings{"إعدادات كُتبت", "Settings written"};
  LocalizedText previousBackup{"نسخة أُخذت قبل الاستبدال", "Backup taken before the replacement"};
  LocalizedText noPreviousBackup{
      "لم تُكتب نسخة — لم يكن في القاعدة ما يُنسخ",
      "No backup was written — there was nothing in the database to copy"};
  LocalizedText progress{"الاستعادة", "Restoring"};
  LocalizedText rescued{"كُتبت حزمة الإنقاذ", "Rescue bundle written"};
  LocalizedText rescuedAudits{"نتائج أُنقذت", "Results rescued"};
  LocalizedText lostRows{"صفوف لم تُقرأ", "Rows that could not be read"};
  LocalizedText rescuedSettings{"إعدادات أُنقذت", "Settings rescued"};
  LocalizedText setAside{"نُقل الملفّ التالف إلى", "The damaged file was moved to"};
  LocalizedText restoreHint{"لإعادة ما أُنقذ إلى سجلٍّ جديد: qaymora restore",
                            "To bring what was rescued into a new history: qaymora restore"};
};

// Built once, on the first call, as a function-local static, and then shared by every handler.
const Texts& texts() {
  static const Texts kTexts;
  return kTexts;
}

// The search resumes after the inserted value, so a value that itself contains the key is not
// replaced again. Example: "{shown} of {total}" with key "{shown}" and value "20" gives "20 of
// {total}".
std::string replaceAll(std::string text, std::string_view key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// Thrown while parsing and checking arguments; runHistoryCli turns it into a message on err and
// exit status 2.
struct UsageError {
  std::string message;
};

// Filled by parseOptions; which options may be set depends on the subcommand name.
struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> domain;
  std::optional<int> limit;
  bool json = false;
  std::optional<std::string> format;
  std::optional<Language> language;
  std::optional<fs::path> output;
  bool yes = false;
  bool rescue = false;
  bool help = false;
};

// Options take their value as the next argument or after "="; "--" ends the options.
Options parseOptions(const std::string& name, const std::vector<std::string>& args) {
  Options o;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Anything not starting with '-', a bare "-", and every argument after "--" is positional. So
    // a file named "-x" can still be given as "restore -- -x".
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      o.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    // "--limit=5" splits into the option "--limit" and the value "5". "--json=" still counts as an
    // inline value, even though it is empty, so flag() refuses it.
    if (auto eq = arg.find('='); eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Without an inline value, the next argument is consumed by advancing i, so the loop does not
    // also read it as a positional.
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      return args[++i];
    };
    auto flag = [&] {
      if (inlineValue) throw UsageError{arg + " takes no value"};
    };
    // --help and --lang are accepted for every subcommand. Every other option is matched together
    // with the name, so an option of one subcommand is an unknown option for another.
    if (arg == "--help" || arg == "-h") {
      flag();
      o.help = true;
    } else if (name == "history" && arg == "--domain") {
      o.domain = value();
    } else if (name == "history" && arg == "--limit") {
      const std::string text = value();
      int n = 0;
      // The whole text must parse: "10x" fails the end-pointer check, "+5" is not accepted by
      // from_chars, "-3" parses but is below 1, and a number too large for int sets ec.
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n < 1 ||
          n > 500) {
        throw UsageError{"--limit takes a whole number from 1 to 500, not \"" + text + "\""};
      }
      o.limit = n;
    } else if (name == "history" && arg == "--json") {
      flag();
      o.json = true;
    } else if (name == "show" && arg == "--format") {
      std::string format = value();
      // "text" is the terminal summary made in showResult, not a report format, so it is checked
      // separately.
      if (format != "text" && !report::findReportFormat(format)) {
        throw UsageError{"unknown format \"" + format +
                         "\" (text, markdown, html, json, sarif or agents)"};
      }
      o.format = format;
    } else if (arg == "--lang") {
      const std::string code = value();
      o.language = report::parseLanguage(code);
      if (!o.language) throw UsageError{"--lang is ar or en, not \"" + code + "\""};
    } else if (name == "show" && arg == "--output") {
      o.output = fs::path(value());
    } else if (name == "restore" && arg == "--yes") {
      flag();
      o.yes = true;
    } else if (name == "backup" && arg == "--rescue") {
      flag();
      o.rescue = true;
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  return o;
}

// history and backup take no positional argument; show and delete take the result ID, and restore
// takes the bundle file.
std::size_t expectedPositionals(const std::string& name) {
  return name == "history" || name == "backup" ? 0 : 1;
}

// Pads to `width` terminal columns.
std::string padded(const std::string& text, std::size_t width) {
  // Measured in terminal columns rather than bytes, so Arabic text pads to the same visual width
  // as ASCII.
  const std::size_t used = report::terminalWidth(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

// A null value prints as "—"; otherwise the number is formatted and followed by the suffix, such
// as "%" for coverage.
std::string numberText(const Json& value, const char* suffix = "") {
  if (value.is_null()) return "—";
  return formatPlainNumber(value.get<double>()) + suffix;
}

// A result stopped early or partial says so in its row; a complete one reads "—".
std::string completenessText(const Json& item, Language lang) {
  // A missing field, a non-string field or an unknown code is treated like a complete result and
  // reads "—".
  auto it = item.find("completeness");
  auto code = it != item.end() && it->is_string()
                  ? engine::parseCompletenessCode(it->get<std::string>())
                  : std::nullopt;
  if (!code || *code == engine::CompletenessCode::Complete) return "—";
  return report::pick(engine::completenessForCode(*code).label, lang);
}

int listHistory(const Options& o, const HistoryCliEnvironment& env, Language lang) {
  const Texts& t = texts();
  storage::Database db =
      storage::openDatabase(storage::resolveDataLocation(*platform::current().paths));
  // Only the first page is read, at offset 0: 20 rows unless --limit sets 1 to 500.
  const std::int64_t limit = o.limit.value_or(20);
  const Json page = o.domain ? storage::listAuditsByDomain(db, *o.domain, limit, 0)
                             : storage::listAuditsPage(db, limit, 0);
  const Json& items = page["items"];
  // With --json only the items array is printed; the total is not.
  if (o.json) {
    writeJson(*env.out, items, 2);
    *env.out << "\n";
    return kHistoryExitOk;
  }
  if (items.empty()) {
    if (o.domain) {
      *env.out << report::pick(t.emptyDomain, lang) << " "
               << report::terminalSafe(storage::historyDomainKey(*o.domain)) << "\n";
    } else {
      *env.out << report::pick(t.empty, lang) << "\n";
    }
    return kHistoryExitOk;
  }
  // The header is rows[0], so the column widths also account for the localized header labels.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (const auto& column : t.columns)
    header.push_back(report::pick(column, lang));
  rows.push_back(header);
  for (const auto& item : items) {
    rows.push_back({report::terminalSafe(item["id"].get<std::string>()),
                    report::terminalSafe(item["savedAt"].get<std::string>()),
                    // Stored text from a site or a bundle: never control characters on a terminal.
                    cleanSiteText(item["domain"].get<std::string>()), numberText(item["score"]),
                    item["grade"].is_null() ? "—" : cleanSiteText(item["grade"].get<std::string>()),
                    numberText(item["coveragePercent"], "%"), completenessText(item, lang)});
  }
  // Each width is the widest cell in its column, counting the header and every result row.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], report::terminalWidth(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The last column is left unpadded so lines have no trailing spaces. Every other cell is
      // padded to its column width and followed by two spaces.
      line += c + 1 == row.size() ? row[c] : padded(row[c], widths[c]) + "  ";
    }
    *env.out << line << "\n";
  }
  // Two substitutions: {shown} is the number of rows on this page and {total} is the stored total,
  // giving for example "20 of 134".
  std::string footer =
      replaceAll(report::pick(t.shown, lang), "{shown}", std::to_string(items.size()));
  *env.out << "\n"
           << replaceAll(footer, "{total}", std::to_string(page["total"].get<std::int64_t>()))
           << "\n";
  return kHistoryExitOk;
}

int showResult(const Options& o, const HistoryCliEnvironment& env, Language lang) {
  const Texts& t = texts();
  // runHistoryCli has already checked that exactly one positional exists and that it is a
  // lower-case UUID v4.
  const std::string& id = o.positional[0];
  storage::Database db =
      storage::openDatabase(storage::resolveDataLocation(*platform::current().paths));
  // No record with this ID gives exit status 3, the same as delete.
  auto record = storage::getAuditRecord(db, id);
  if (!record) {
    *env.err << report::pick(t.notFound, lang) << " " << id << "\n";
    return kHistoryExitNotFound;
  }
  engine::loadStandards();
  // The stored JSON is checked against its schema version before conversion. A refusal prints the
  // localized reason, or nothing when no reason is given, and exits with status 1.
  auto check = engine::validateStoredResult(record->resultJson, record->schemaVersion);
  if (!check.result) {
    *env.err << report::pick(t.refused, lang) << ": "
             << report::terminalSafe(check.reason ? report::pick(*check.reason, lang) : "") << "\n";
    return kHistoryExitFailure;
  }
  const engine::AuditResult result = engine::auditResultFromJson(*check.result);
  const std::string format = o.format.value_or("text");
  std::string contents;
  if (format == "text") {
    contents = report::renderTerminalSummary(result, nullptr, report::TerminalStyle{lang, false});
    // Said before anything else, so a stopped or partial result never reads as a whole one.
    if (!result.completeness.complete() && result.completeness.reason) {
      contents = "[" + report::pick(result.completeness.label, lang) + "] " +
                 report::pick(*result.completeness.reason, lang) + "\n\n" + contents;
    }
  } else {
    // Every format other than "text" goes through report::exportReport in the chosen language.
    contents = report::exportReport(result, lang, format).contents;
  }
  std::optional<std::string> notice;
  // deliverExport receives the contents, the optional --output path and stdout. Any notice it sets
  // goes to err, and its return value decides between exit status 0 and 1.
  const bool written = deliverExport(contents, o.output, *env.out, lang, notice);
  if (notice) *env.err << *notice << "\n";
  return written ? kHistoryExitOk : kHistoryExitFailure;
}

int deleteResult(const Options& o, const HistoryCliEnvironment& env, Language lang) {
  const Texts& t = texts();
  const std::string& id = o.positional[0];
  storage::Database db =
      storage::openDatabaseForWriting(storage::resolveDataLocation(*platform::current().paths));
  // A false return is reported as "not found", with exit status 3.
  if (!storage::deleteAuditRecord(db, id)) {
    *env.err << report::pick(t.notFound, lang) << " " << id << "\n";
    return kHistoryExitNotFound;
  }
  *env.out << report::pick(t.deleted, lang) << " (" << id << ")\n";
  return kHistoryExitOk;
}

int rescueNow(const HistoryCliEnvironment& env, Language lang) {
  const Texts& t = texts();
  const storage::RescueReport r = storage::rescueHistory(platform::current());
  std::ostream& out = *env.out;
  out << report::pick(t.rescued, lang) << ": "
      << report::terminalSafe(storage::displayPath(r.bundle)) << "\n";
  out << "  " << report::pick(t.rescuedAudits, lang) << ": " << r.rescuedAudits << "\n";
  out << "  " << report::pick(t.lostRows, lang) << ": " << r.lostRows << "\n";
  out << "  " << report::pick(t.rescuedSettings, lang) << ": " << r.rescuedSettings << "\n";
  // Only when a damaged database file was moved aside is the hint printed to restore the rescue
  // bundle into the new, empty history.
  if (r.setAside) {
    out << "  " << report::pick(t.setAside, lang) << ": "
        << report::terminalSafe(storage::displayPath(*r.setAside)) << "\n";
    out << report::pick(t.restoreHint, lang) << " "
        << report::terminalSafe(storage::displayPath(r.bundle)) << "\n";
  }
  return kHistoryExitOk;
}

int backupNow(const HistoryCliEnvironment& env, Language lang) {
  const Texts& t = texts();
  // An empty optional means there was nothing to back up. That still counts as success (status 0)
  // and no file path is printed.
  auto path = storage::saveAutoBackup(platform::current(), std::nullopt);
  if (!path) {
    *env.out << report::pick(t.nothingToBackUp, lang) << "\n";
    return kHistoryExitOk;
  }
  *env.out << report::pick(t.backedUp, lang) << ": " << report::terminalSafe(*path) << "\n";
  return kHistoryExitOk;
}

// Prints the restore preview: counts from the bundle and from the current state, then optional
// rows.
void printPreview(const Json& p, const std::string& file, std::ostream& out, Language lang) {
  const Texts& t = texts();
  auto row = [&](const LocalizedText& label, const std::string& value) {
    out << "  " << report::pick(label, lang) << ": " << value << "\n";
  };
  // Joins the domain names with ", ", each passed through cleanSiteText because they come from
  // stored or bundled data.
  auto list = [](const Json& names) {
    std::string joined;
    for (const auto& name : names) {
      if (!joined.empty()) joined += ", ";
      joined += cleanSiteText(name.get<std::string>());
    }
    return joined;
  };
  out << report::pick(t.previewTitle, lang) << " — " << report::terminalSafe(file) << "\n"
      << report::pick(t.previewBody, lang) << "\n\n";
  row(t.incomingAudits, std::to_string(p["incomingAudits"].get<std::int64_t>()));
  row(t.incomingSettings, std::to_string(p["incomingSettings"].get<std::int64_t>()));
  row(t.currentAudits, std::to_string(p["currentAudits"].get<std::int64_t>()));
  row(t.currentSettings, std::to_string(p["currentSettings"].get<std::int64_t>()));
  // The domain count, the samples and the newest and oldest entries are each skipped when zero,
  // empty or null, so an empty history shows only the four counts and the stamp.
  if (p["currentDomainCount"].get<std::int64_t>() > 0) {
    row(t.domainCount, std::to_string(p["currentDomainCount"].get<std::int64_t>()));
  }
  if (!p["currentSampleDomains"].empty()) row(t.currentSample, list(p["currentSampleDomains"]));
  if (!p["currentNewest"].is_null()) row(t.newest, p["currentNewest"].get<std::string>());
  if (!p["currentOldest"].is_null()) row(t.oldest, p["currentOldest"].get<std::string>());
  row(t.stamp, p["exportedAt"].get<std::string>());
  if (!p["sampleDomains"].empty()) row(t.sample, list(p["sampleDomains"]));
}

// The screen's word in either language, compared trimmed and lower-cased.
bool confirmed(const std::string& typed) {
  // asciiLower only changes ASCII letters, so "RESTORE" matches while the Arabic word must match
  // exactly after trimming.
  const std::string word = asciiLower(trim(typed));
  return word == "restore" || word == "استعادة";
}

int restoreBundle(const Options& o, const HistoryCliEnvironment& env, Language lang) {
  const Texts& t = texts();
  const fs::path file = o.positional[0];
  const platform::Services services = platform::current();
  Json preview;
  // The bundle is previewed first, so a refused bundle exits with status 1 before any prompt and
  // before anything is written.
  try {
    preview = storage::previewImportFile(services, file);
  } catch (const storage::StorageError& e) {
    *env.err << report::pick(t.rejected, lang) << ": "
             << report::terminalSafe(storage::storageErrorText(e, report::languageCode(lang)))
             << "\n";
    return kHistoryExitFailure;
  }
  printPreview(preview, storage::displayPath(file), *env.out, lang);
  *env.out << "\n";
  // --yes skips the prompt. Otherwise a missing input stream, end of input, or any other word
  // declines the restore with exit status 1 and writes nothing.
  if (!o.yes) {
    *env.out << report::pick(t.confirm, lang) << std::flush;
    std::string typed;
    if (!env.in || !std::getline(*env.in, typed) || !confirmed(typed)) {
      *env.out << "\n";
      *env.err << report::pick(t.declined, lang) << "\n";
      return kHistoryExitFailure;
    }
  }
  // -1 means no progress has been printed yet; it decides whether a newline must end a redrawn
  // terminal line.
  int lastShown = -1;
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    // A total of zero counts as 100%. Example: done 37 of total 200 gives 3700 / 200 = 18.
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    // On a terminal one line redrawn; in a log a line every tenth.
    if (env.errIsTerminal) {
      *env.err << "\r" << report::pick(t.progress, lang) << " " << percent << "%" << std::flush;
    } else if (percent / 10 != lastShown / 10) {
      *env.err << report::pick(t.progress, lang) << " " << percent << "%\n" << std::flush;
    }
    lastShown = percent;
  };
  Json report;
  try {
    report = storage::importAllFile(services, file, progress);
  } catch (const storage::StorageError& e) {
    // The "\r" line leaves the cursor mid-line, so a newline is written first, but only if
    // something was drawn.
    if (env.errIsTerminal && lastShown >= 0) *env.err << "\n";
    *env.err << report::pick(t.failed, lang) << ": "
             << report::terminalSafe(storage::storageErrorText(e, report::languageCode(lang)))
             << "\n";
    return kHistoryExitFailure;
  }
  if (env.errIsTerminal && lastShown >= 0) *env.err << "\n";
  std::ostream& out = *env.out;
  out << report::pick(t.restored, lang) << "\n";
  out << "  " << report::pick(t.importedAudits, lang) << ": "
      << report["importedAudits"].get<std::int64_t>() << "\n";
  out << "  " << report::pick(t.replacedAudits, lang) << ": "
      << report["replacedAudits"].get<std::int64_t>() << "\n";
  out << "  " << report::pick(t.importedSettings, lang) << ": "
      << report["importedSettings"].get<std::int64_t>() << "\n";
  // A null previousBackup means the database held nothing to copy, so no backup was taken.
  if (report["previousBackup"].is_null()) {
    out << "  " << report::pick(t.noPreviousBackup, lang) << "\n";
  } else {
    out << "  " << report::pick(t.previousBackup, lang) << ": "
        << report::terminalSafe(report["previousBackup"].get<std::string>()) << "\n";
  }
  return kHistoryExitOk;
}

}  // namespace

// The five subcommand names that runHistoryCli dispatches.
bool isHistorySubcommand(const std::string& name) {
  return name == "history" || name == "show" || name == "delete" || name == "backup" ||
         name == "restore";
}

std::string historyUsage() {
  return "Usage:\n"
         "  qaymora history [--domain D] [--limit N] [--json]\n"
         "      the newest saved results (default 20, at most 500), of one domain with --domain;\n"
         "      --json prints them as JSON (AuditSummary records)\n"
         "  qaymora show ID [--format text|markdown|html|json|sarif|agents] [--lang ar|en]\n"
         "               [--output FILE]\n"
         "      a saved result, offline: the summary (text, the default) or an export, to stdout\n"
         "      or written to FILE\n"
         "  qaymora delete ID           remove one saved result\n"
         "  qaymora backup              write an automatic backup now and print its path\n"
         "  qaymora backup --rescue\n"
         "      copy every result that can still be read from a damaged history into a rescue\n"
         "      bundle in the backups folder; a damaged database file is moved aside, so the\n"
         "      bundle can then be restored into a new, empty history\n"
         "  qaymora restore FILE [--yes]\n"
         "      replace the history and settings with a bundle file (up to 4 GiB): prints what\n"
         "      will be replaced and asks for the word restore (or استعادة) unless --yes\n"
         "\n"
         "IDs are the results' UUIDs (see `qaymora history`). The language follows --lang ar|en\n"
         "(any of these subcommands), else the locale (LC_ALL, LC_MESSAGES, LANG: Arabic when\n"
         "it starts with \"ar\").\n"
         "\n"
         "Exit status: 0 done, 1 failure (also a refused bundle or a restore not confirmed),\n"
         "2 usage or an ID that is not a result ID, 3 no saved result has that ID.\n";
}

// Works in two stages. Usage errors give exit status 2 before storage is opened. Then the chosen
// handler runs: a StorageError prints its localized text, and any other exception prints its
// message, both with exit status 1.
int runHistoryCli(const std::string& name, const std::vector<std::string>& args,
                  const HistoryCliEnvironment& env) {
  Options o;
  try {
    o = parseOptions(name, args);
    // With --help the positional count and the ID check are skipped, so "qaymora show --help"
    // needs no ID.
    if (!o.help && o.positional.size() != expectedPositionals(name)) {
      throw UsageError{
          o.positional.size() < expectedPositionals(name)
              ? std::string(name == "restore" ? "name the bundle file" : "name the result ID")
              : "unexpected argument \"" + o.positional.back() + "\""};
    }
    // --output alone writes the text summary to the file.
    if (o.output && !o.format) o.format = "text";
    // Checked before the database is touched: an ID is a UUID v4 in lower case.
    if (!o.help && (name == "show" || name == "delete") && !isUuidV4(o.positional[0])) {
      throw UsageError{"\"" + report::terminalSafe(o.positional[0]) +
                       "\" is not a result ID (a UUID such as "
                       "0f8fad5b-d9cb-469f-a165-70867728950e)"};
    }
  } catch (const UsageError& e) {
    *env.err << "qaymora " << name << ": " << e.message << "\nTry 'qaymora " << name
             << " --help'.\n";
    return kHistoryExitUsage;
  }
  if (o.help) {
    *env.out << historyUsage();
    return kHistoryExitOk;
  }
  // --lang, when given, overrides the language the environment supplies.
  const Language lang = o.language.value_or(env.language);
  try {
    if (name == "history") return listHistory(o, env, lang);
    if (name == "show") return showResult(o, env, lang);
    if (name == "delete") return deleteResult(o, env, lang);
    if (name == "backup") return o.rescue ? rescueNow(env, lang) : backupNow(env, lang);
    return restoreBundle(o, env, lang);
  } catch (const storage::StorageError& e) {
    *env.err << "qaymora " << name << ": "
             << report::terminalSafe(storage::storageErrorText(e, report::languageCode(lang)))
             << "\n";
    return kHistoryExitFailure;
  } catch (const std::exception& e) {
    *env.err << "qaymora " << name << ": " << report::terminalSafe(e.what()) << "\n";
    return kHistoryExitFailure;
  }
}

// Wires the process's own streams into the environment. errIsTerminal comes from isatty on stderr
// and decides how restore draws progress. The language comes from LC_ALL, LC_MESSAGES and LANG,
// passed in that order.
int historyMain(const std::string& name, const std::vector<std::string>& args) {
  HistoryCliEnvironment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.in = &std::cin;
  env.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  env.language =
      languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  return runHistoryCli(name, args, env);
}

}  // namespace qaymora::app
