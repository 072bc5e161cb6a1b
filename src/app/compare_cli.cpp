/*
 * Implements the `compare` and `trend` subcommands on top of the bridge dispatcher. Compare turns
 * each side reference into either a saved id (a JSON string) or a validated result body, then
 * calls compare_audits and prints the returned record as JSON, Markdown or aligned text. Trend
 * pages through list_audits_page and keeps the summaries whose domain equals the normalised host.
 * It passes them to build_trend and prints the points as a text table. Problems inside each main's
 * try block are thrown as Failure, which carries its exit status, while argument errors come back
 * from parse as a Usage value.
 */
#include "app/compare_cli.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <variant>

#include "app/audit_cli.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "common/text.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "engine/url_rules.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"
#include "report/terminal_summary.hpp"

namespace qaymora::app {

using report::Language;

namespace {

// A stored body is at most 20 MiB; a JSON export wraps one with a little more.
constexpr std::uintmax_t kMaxResultFileBytes = 64u << 20;
// Number of summaries requested per list_audits_page call; a page holding fewer items than this
// ends the paging loop in trendMain.
constexpr std::int64_t kPageSize = 500;

std::string msg(Language language, std::string_view id) {
  return std::string(report::message(language, id));
}

// A text from a result or a record, safe on a terminal.
std::string safe(std::string_view text) {
  return report::terminalSafe(text);
}
// Domains and other site texts go through cleanSiteText before the terminal escaping, unlike safe,
// which only escapes.
std::string siteText(std::string_view text) {
  return report::terminalSafe(cleanSiteText(text));
}

// Picks the "ar" member for Arabic and the "en" member for any other language. There is no
// fallback between them: {"en":"x"} read in Arabic gives the dash, as do a non-object and a
// non-string member.
std::string localized(const Json& pair, Language language) {
  if (!pair.is_object()) return std::string(report::kDash);
  const char* key = language == Language::Ar ? "ar" : "en";
  return pair.contains(key) && pair[key].is_string() ? safe(pair[key].get<std::string>())
                                                     : std::string(report::kDash);
}

// Only JSON numbers yield a value; null, strings such as "5" and missing members give nullopt,
// which the formatters below turn into the dash.
std::optional<double> number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::string score(const Json& value, Language language) {
  return report::orDash(report::formatNumber(number(value), language));
}

// The id must be a JSON string, because get<std::string> throws nlohmann's type_error for any
// other type.
std::string pillarLabel(const Json& id, Language language) {
  return safe(report::pick(engine::pillarName(id.get<std::string>()), language));
}

// Returned by parse rather than thrown; each main prints it and exits with the usage status 2.
struct Usage {
  std::string message;
};

// Thrown inside the mains' try blocks and caught at their end, which prints the message and
// returns status as the exit code.
struct Failure {
  int status;
  std::string message;
};

// --- Reading a side --------------------------------------------------------------------------

Json call(const bridge::Dispatcher& dispatcher, std::string_view command, const Json& args) {
  // Each call gets a fresh default CallContext. Any dispatcher refusal becomes a Failure with exit
  // status 1 carrying the dispatcher's error text, so no caller sees a failed outcome.
  bridge::CallContext context;
  bridge::Outcome outcome = dispatcher.invoke(command, args, context);
  if (!outcome.ok) throw Failure{kCompareExitFailure, outcome.error};
  return std::move(outcome.value);
}

// A side as the compare command takes it: a saved result's id, or a result file's body checked
// as any stored body is.
Json sideReference(const bridge::Dispatcher& dispatcher, const std::string& ref,
                   Language language) {
  std::error_code error;
  // The error_code overload does not throw. A name that is not an existing regular file, including
  // a mistyped file name, is passed on as a saved id, so compare_audits later reports it as
  // "missing" (exit 3).
  if (!std::filesystem::is_regular_file(ref, error)) return Json(ref);
  auto size = std::filesystem::file_size(ref, error);
  // Size is checked before reading so a huge file is never loaded; 64 << 20 is 67,108,864 bytes.
  if (error || size > kMaxResultFileBytes) {
    throw Failure{kCompareExitFailure,
                  "«" + safe(ref) + "»: " +
                      (error ? error.message() : "the file is larger than a result can be")};
  }
  std::ifstream in(ref, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof, which is the normal finish; a stream that failed without reaching
  // eof counts as a read error.
  if (!in && !in.eof()) throw Failure{kCompareExitFailure, "«" + safe(ref) + "»: read failed"};
  std::string parseError;
  auto parsed = parseJson(text, &parseError);
  // Valid JSON that is not an object, such as an array or a number, is refused with "not an
  // object" instead of the parser's message.
  if (!parsed || !parsed->is_object()) {
    throw Failure{kCompareExitFailure, "«" + safe(ref) + "» is not JSON: " +
                                           safe(parsed ? "not an object" : parseError)};
  }
  // A JSON export carries the result under "result"; a stored body is the result itself.
  const Json& body =
      parsed->contains("result") && !parsed->contains("pillars") ? (*parsed)["result"] : *parsed;
  // The body is serialised back to text and checked by the bridge's validate_stored_result at
  // schema version 1. On success its "result" member becomes the side sent to compare_audits, so
  // file sides arrive as objects and id sides as strings.
  Json check =
      call(dispatcher, "validate_stored_result", {{"body", dumpJson(body)}, {"schemaVersion", 1}});
  if (!check.value("ok", false)) {
    throw Failure{kCompareExitFailure,
                  "«" + safe(ref) + "»: " + localized(check["reason"], language)};
  }
  return std::move(check["result"]);
}

// A side's label: its domain, or what the user typed.
std::string sideLabel(const Json& side, const std::string& ref) {
  return side.contains("domain") && side["domain"].is_string()
             ? siteText(side["domain"].get<std::string>())
             : safe(ref);
}

// --- The comparison as text ------------------------------------------------------------------

struct Table {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;
};

// Puts a backslash before each '|' so a pipe inside a cell does not split the Markdown row: "a|b"
// becomes "a\|b".
std::string markdownCell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Markdown output is the head row, a separator with one "---" per head column, then the rows. Text
// output pads each column to its widest cell in terminal columns plus two spaces, leaving the last
// column unpadded. No row may have more cells than the head, since widths is sized from it.
void writeTable(std::ostream& out, const Table& table, CompareFormat format) {
  if (format == CompareFormat::Markdown) {
    auto row = [&](const std::vector<std::string>& cells) {
      out << "|";
      for (const auto& c : cells)
        out << " " << markdownCell(c) << " |";
      out << "\n";
    };
    row(table.head);
    out << "|";
    for (std::size_t i = 0; i < table.head.size(); ++i)
      out << " --- |";
    out << "\n";
    for (const auto& r : table.rows)
      row(r);
    return;
  }
  std::vector<std::size_t> widths(table.head.size(), 0);
  auto measure = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
      widths[i] = std::max(widths[i], report::terminalWidth(cells[i]));
  };
  measure(table.head);
  for (const auto& r : table.rows)
    measure(r);
  auto row = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out << cells[i];
      if (i + 1 < cells.size()) {
        // A column 7 wide holding "Score" (width 5) gets 7 − 5 + 2 = 4 spaces after it.
        out << std::string(widths[i] - report::terminalWidth(cells[i]) + 2, ' ');
      }
    }
    out << "\n";
  };
  row(table.head);
  for (const auto& r : table.rows)
    row(r);
}

void heading(std::ostream& out, const std::string& text, CompareFormat format) {
  if (format == CompareFormat::Markdown) {
    out << "\n## " << text << "\n\n";
  } else {
    // The underline is as long as the heading's terminal width, so wide or multi-byte text lines
    // up.
    out << "\n" << text << "\n" << std::string(report::terminalWidth(text), '-') << "\n";
  }
}

std::string bullet(CompareFormat format) {
  return format == CompareFormat::Markdown ? "- " : "  · ";
}

// A winner of "a", "b" or "tie" decides the verdict first. Without one, the refusal picks the
// message, and any refusal other than the two known codes (including none) reads as unmeasurable.
std::string verdictOfRow(const Json& row, Language language) {
  const std::string winner = row["winner"].is_string() ? row["winner"].get<std::string>() : "";
  if (winner == "a") return msg(language, "compareWinsA");
  if (winner == "b") return msg(language, "compareWinsB");
  if (winner == "tie") return msg(language, "compareTie");
  const std::string refusal = row["refusal"].is_string() ? row["refusal"].get<std::string>() : "";
  if (refusal == "crawl-incomplete") return msg(language, "compareRefusalCrawlIncomplete");
  return msg(language, refusal == "fewer-decided-checks" ? "compareRefusalFewerDecided"
                                                         : "compareRefusalUnmeasurable");
}

}  // namespace

// Renders, in order: the title, the verdict or rank blockers, the notices, the figures table and
// the delta, the pillar matrix, the seven change lists and the gaps. The record is read with const
// operator[], so every member named here must be present.
std::string renderComparison(const Json& record, const std::string& labelA,
                             const std::string& labelB, Language language, CompareFormat format) {
  std::ostringstream out;
  const Json& overall = record["overall"];
  const std::string title = msg(language, "compareOverallTitle") + ": " + labelA + " ↔ " + labelB;
  if (format == CompareFormat::Markdown) {
    // The title is escaped as a Markdown cell in Markdown, and underlined with '=' to its terminal
    // width in text.
    out << "# " << markdownCell(title) << "\n\n";
  } else {
    out << title << "\n" << std::string(report::terminalWidth(title), '=') << "\n";
  }

  const std::string winner =
      record["winner"].is_string() ? record["winner"].get<std::string>() : "";
  // An absent or non-string winner means no ranking was made, and the rank blockers explain why.
  // Any winner string other than "a" or "b" is shown as a tie.
  if (winner.empty()) {
    out << (format == CompareFormat::Markdown ? "**" : "") << msg(language, "compareNoRanking")
        << (format == CompareFormat::Markdown ? "**" : "") << "\n"
        << msg(language, "compareNoRankingText") << "\n";
    for (const auto& b : record["rankBlockers"]) {
      out << bullet(format) << localized(b["title"], language) << " — "
          << localized(b["explanation"], language) << "\n";
    }
  } else {
    out << msg(language, winner == "a"   ? "compareWinnerA"
                         : winner == "b" ? "compareWinnerB"
                                         : "compareWinnerTie")
        << "\n";
  }
  if (!record["warnings"].empty()) {
    out << "\n" << msg(language, "compareNoticesTitle") << ":\n";
    for (const auto& w : record["warnings"])
      out << bullet(format) << localized(w["text"], language) << "\n";
  }

  // The six figures.
  const std::string sideA = msg(language, "compareSideA");
  const std::string sideB = msg(language, "compareSideB");
  auto pct = [&](const Json& v) {
    return report::orDash(report::formatPercent(number(v), language));
  };
  auto text = [](const Json& v) {
    return v.is_string() ? safe(v.get<std::string>()) : std::string(report::kDash);
  };
  // The first head cell is empty because the first column holds the row names; every row lists
  // side A before side B.
  Table figures{{"", sideA, sideB}, {}};
  figures.rows.push_back({msg(language, "compareScore"), score(overall["a"], language),
                          score(overall["b"], language)});
  figures.rows.push_back(
      {msg(language, "compareGrade"), text(overall["grade"]["a"]), text(overall["grade"]["b"])});
  figures.rows.push_back({msg(language, "compareCoverage"), pct(overall["coveragePercent"]["a"]),
                          pct(overall["coveragePercent"]["b"])});
  figures.rows.push_back({msg(language, "compareDecided"),
                          score(overall["decidedChecks"]["a"], language),
                          score(overall["decidedChecks"]["b"], language)});
  out << "\n";
  writeTable(out, figures, format);
  // The overall delta is shown signed with one decimal place, or the dash when it is not a number.
  out << msg(language, "compareDifference") << ": "
      << report::orDash(report::formatSignedNumber(number(overall["delta"]), language, 1)) << "\n";

  heading(out, msg(language, "compareMatrixTitle"), format);
  // Seven columns: one matrix row is built per entry of record["pillars"], each with exactly these
  // seven cells.
  Table matrix{{msg(language, "comparePillar"), msg(language, "compareWeight"),
                msg(language, "compareDecided"), "A", "B", msg(language, "compareDifference"),
                msg(language, "compareVerdict")},
               {}};
  for (const auto& row : record["pillars"]) {
    std::string name = pillarLabel(row["pillar"], language);
    std::string excluded;
    // Each "a" in excludedIn becomes "A" and any other value becomes "B", joined with "·". For
    // example, ["a","b"] turns "Name" into "Name [A·B]".
    for (const auto& s : row["excludedIn"])
      excluded +=
          (excluded.empty() ? "" : "·") + std::string(s.get<std::string>() == "a" ? "A" : "B");
    if (!excluded.empty()) name += " [" + excluded + "]";
    // A null pillar score is shown as "not measured", while a missing or non-numeric score still
    // shows the dash via score.
    auto pillarScore = [&](const Json& v) {
      return v.is_null() ? msg(language, "compareNotMeasured") : score(v, language);
    };
    // The decided cell pairs both sides, for example "3 / 5".
    matrix.rows.push_back(
        {name, pct(row["weightPercent"]),
         score(row["decidedChecks"]["a"], language) + " / " +
             score(row["decidedChecks"]["b"], language),
         pillarScore(row["a"]), pillarScore(row["b"]),
         report::orDash(report::formatSignedNumber(number(row["delta"]), language, 1)),
         verdictOfRow(row, language)});
  }
  writeTable(out, matrix, format);

  heading(out, msg(language, "compareChangesTitle"), format);
  // The lists print in this fixed order. Each key is looked up under record["findings"], and its
  // count is printed even when it is zero.
  static constexpr std::pair<const char*, const char*> kLists[] = {
      {"resolved", "compareListResolved"},       {"regressed", "compareListRegressed"},
      {"persistent", "compareListPersistent"},   {"unchanged", "compareListUnchanged"},
      {"noJudgment", "compareListNoJudgment"},   {"notEvaluated", "compareListNotEvaluated"},
      {"notExamined", "compareListNotExamined"},
  };
  for (const auto& [key, id] : kLists) {
    const Json& list = record["findings"][key];
    out << (format == CompareFormat::Markdown ? "### " : "") << msg(language, id) << " ("
        << list.size() << ")\n";
    for (const auto& entry : list) {
      // Every finding entry needs a string ruleId, since get<std::string> throws on any other
      // type.
      out << bullet(format) << safe(entry["ruleId"].get<std::string>()) << " — "
          << localized(entry["title"], language) << "\n";
    }
    if (format == CompareFormat::Markdown) out << "\n";
  }

  heading(out,
          msg(language, "compareGapsTitle") + " (" + std::to_string(record["gaps"].size()) + ")",
          format);
  if (record["gaps"].empty()) out << msg(language, "compareNoGaps") << "\n";
  for (const auto& gap : record["gaps"]) {
    const std::string side = gap["side"].get<std::string>();
    // A recognised severity is shown with its localised label; an unknown one is shown as its raw
    // escaped text.
    const auto severity = engine::parseSeverity(gap["severity"].get<std::string>());
    // A side of "both" or "a" selects its own message; any other value is treated as side B.
    out << bullet(format) << "["
        << (severity ? std::string(report::severityLabel(*severity, language))
                     : safe(gap["severity"].get<std::string>()))
        << "] " << localized(gap["title"], language) << " ("
        << safe(gap["ruleId"].get<std::string>()) << ") — "
        << msg(language, side == "both" ? "compareGapBoth"
                         : side == "a"  ? "compareGapA"
                                        : "compareGapB")
        << " — " << msg(language, gap["hasFix"].get<bool>() ? "compareGapFix" : "compareGapNoFix")
        << "\n";
  }
  return out.str();
}

namespace {
// A point stopped early or partial carries its label beside its score.
std::string incompleteMark(const Json& point, Language language) {
  // Nothing is added when completeness is missing, not a string, unknown to parseCompletenessCode,
  // or Complete. Otherwise the code's label is appended, for example " [label]".
  auto it = point.find("completeness");
  auto code = it != point.end() && it->is_string()
                  ? engine::parseCompletenessCode(it->get<std::string>())
                  : std::nullopt;
  if (!code || *code == engine::CompletenessCode::Complete) return "";
  return " [" + report::pick(engine::completenessForCode(*code).label, language) + "]";
}
}  // namespace

// Builds the header (domain and point count, plus a mark when comparable is false), then the
// blockers and any non-null incompleteNote. It then prints the point table, which uses the text
// layout in every case since trend has no Markdown output.
std::string renderTrend(const Json& record, Language language) {
  std::ostringstream out;
  const Json& points = record["points"];
  out << siteText(record["domain"].get<std::string>()) << " — "
      << report::countText(language, "countSavedResults", static_cast<std::int64_t>(points.size()));
  if (!record["comparable"].get<bool>()) out << " [" << msg(language, "compareTrendNotLine") << "]";
  out << "\n";
  for (const auto& b : record["blockers"])
    out << "· " << localized(b["text"], language) << "\n";
  if (auto note = record.find("incompleteNote"); note != record.end() && !note->is_null())
    out << "· " << localized(*note, language) << "\n";
  if (points.empty()) {
    // Said once: the blockers may already say it.
    const std::string none = msg(language, "compareTrendNoHistory");
    // Searches what has been written so far so the no-history text is not printed twice when a
    // blocker already contains it.
    if (out.str().find(none) == std::string::npos) out << none << "\n";
    return out.str();
  }
  Table table{{msg(language, "compareTrendDate"), msg(language, "compareScore"),
               msg(language, "compareGrade"), msg(language, "compareCoverage"),
               msg(language, "compareTrendChecks")},
              {}};
  for (const auto& p : points) {
    // When the date cannot be formatted, the raw savedAt string is shown instead.
    const std::string savedAt = p["savedAt"].get<std::string>();
    table.rows.push_back(
        {safe(report::formatDateWithZone(savedAt, language).value_or(savedAt)),
         score(p["score"], language) + incompleteMark(p, language),
         p["grade"].is_string() ? safe(p["grade"].get<std::string>()) : std::string(report::kDash),
         report::orDash(report::formatPercent(number(p["coveragePercent"]), language)),
         score(p["passedChecks"], language) + " / " + score(p["totalChecks"], language)});
  }
  out << "\n";
  writeTable(out, table, CompareFormat::Text);
  return out.str();
}

std::string compareUsage() {
  return "Usage: qaymora compare A B [options]\n"
         "\n"
         "Compares two audit results. A and B are saved ids (see `qaymora invoke\n"
         "list_audits_page`) or result files (a JSON export, or a stored body).\n"
         "\n"
         "Options:\n"
         "  --format FORMAT       text (default), markdown, or json (the comparison record)\n"
         "  --lang ar|en          language of the texts (default: ar when LC_ALL, LC_MESSAGES\n"
         "                        or LANG starts with \"ar\", else en)\n"
         "  --fail-on-regression  exit 4 when any rule passed on A and is an issue on B\n"
         "\n"
         "Exit status: 0 compared, 1 failure (unreadable file, refused result, storage),\n"
         "2 usage, 3 no saved result has that id and no file that name, 4 a regression\n"
         "under --fail-on-regression.\n";
}

std::string trendUsage() {
  return "Usage: qaymora trend DOMAIN [--json] [--lang ar|en]\n"
         "\n"
         "The overall score of every saved result of DOMAIN over time (the domain is read\n"
         "as a host: \"www.\" and a URL's scheme and path are left out), with the reasons a\n"
         "line cannot be drawn through the points.\n"
         "\n"
         "Exit status: 0 shown, 1 failure, 2 usage, 3 no saved result for this domain.\n";
}

namespace {

// format holds the already validated option text. A language of nullopt means the environment's
// locale decides. help is honoured before any positional count check.
struct Parsed {
  std::vector<std::string> positional;
  std::optional<std::string> format;
  std::optional<Language> language;
  bool failOnRegression = false;
  bool json = false;
  bool help = false;
};

// Shared by both commands; the compare flag decides which options exist. "--" makes everything
// after it positional, and so do a lone "-" and any argument not starting with '-'. Only
// "--name=value" is split inline. Flags given an inline value, such as "--json=1", fall through to
// "unknown option". Parsing stops at the first error, even if -h appeared earlier.
std::variant<Parsed, Usage> parse(const std::vector<std::string>& args, bool compare) {
  Parsed p;
  bool ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (ended || arg.size() < 2 || arg[0] != '-') {
      p.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      p.help = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      // The next argument is taken as the value unless it starts with "--". "--lang ar" consumes
      // "ar", but "--lang --json" reports a missing value. Taking the value advances i so the loop
      // skips it.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) return std::nullopt;
      return args[++i];
    };
    if (arg == "--lang") {
      // A repeated --lang or --format is refused instead of the last one silently winning.
      if (p.language) return Usage{"--lang is given twice"};
      auto v = value();
      if (!v) return Usage{"--lang needs a value"};
      p.language = report::parseLanguage(*v);
      if (!p.language) return Usage{"unknown language '" + *v + "': use ar or en"};
    } else if (compare && arg == "--format") {
      if (p.format) return Usage{"--format is given twice"};
      auto v = value();
      if (!v) return Usage{"--format needs a value"};
      if (*v != "text" && *v != "markdown" && *v != "json") {
        return Usage{"unknown format '" + *v + "': use text, markdown or json"};
      }
      p.format = *v;
    } else if (compare && arg == "--fail-on-regression" && !inlineValue) {
      p.failOnRegression = true;
    } else if (!compare && arg == "--json" && !inlineValue) {
      p.json = true;
    } else {
      return Usage{"unknown option '" + arg + "'"};
    }
  }
  return p;
}

// The environment is read on each call, and only when --lang was not given.
Language environmentLanguage() {
  return languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// Runs after argument checks, so help and usage errors work without the standards. A load error is
// printed and becomes exit status 1 in both mains.
bool loadEngine() {
  try {
    engine::loadStandards();
    return true;
  } catch (const std::exception& e) {
    std::cerr << "qaymora: " << e.what() << "\n";
    return false;
  }
}

}  // namespace

// Runs parse, then help, then the two-positional check, then the engine and language, and only
// then touches the dispatcher. The braced arguments are evaluated left to right, so A's file is
// resolved and any error in it reported before B is read.
int compareMain(const std::vector<std::string>& args) {
  auto parsed = parse(args, true);
  if (auto* usage = std::get_if<Usage>(&parsed)) {
    std::cerr << "qaymora compare: " << usage->message
              << "\nTry 'qaymora compare --help' for the options.\n";
    return kCompareExitUsage;
  }
  Parsed& p = std::get<Parsed>(parsed);
  if (p.help) {
    std::cout << compareUsage();
    return kCompareExitOk;
  }
  if (p.positional.size() != 2) {
    std::cerr << "qaymora compare: name two results, A and B (saved ids or result files)\n"
                 "Try 'qaymora compare --help' for the options.\n";
    return kCompareExitUsage;
  }
  if (!loadEngine()) return kCompareExitFailure;
  const Language language = p.language.value_or(environmentLanguage());
  bridge::Dispatcher dispatcher;
  try {
    const std::string& refA = p.positional[0];
    const std::string& refB = p.positional[1];
    Json answer = call(dispatcher, "compare_audits",
                       {{"a", sideReference(dispatcher, refA, language)},
                        {"b", sideReference(dispatcher, refB, language)}});
    if (!answer.value("ok", false)) {
      // The side member names which reference to blame; any value other than "a" blames B.
      const std::string& ref = answer["side"] == "a" ? refA : refB;
      // Only a "missing" side maps to exit 3, which matches the usage text's "no saved result has
      // that id and no file that name".
      if (answer["kind"] == "missing") {
        throw Failure{
            kCompareExitNotFound,
            "«" + safe(ref) + "»: no saved result has this id, and no file has this name"};
      }
      throw Failure{kCompareExitFailure,
                    "«" + safe(ref) + "»: " + localized(answer["reason"], language)};
    }
    Json& record = answer["comparison"];
    const std::string labelA = sideLabel(answer["a"], refA);
    const std::string labelB = sideLabel(answer["b"], refB);
    const std::string format = p.format.value_or("text");
    if (format == "json") {
      writeJson(std::cout, record, 2);
      std::cout << "\n";
    } else {
      std::cout << renderComparison(
          record, labelA, labelB, language,
          format == "markdown" ? CompareFormat::Markdown : CompareFormat::Text);
    }
    // The report is flushed before the regression check, so it is printed even when the command
    // then exits with 4.
    std::cout.flush();
    // A regression takes precedence over stream state; otherwise a failed stdout write turns
    // success into exit 1.
    if (p.failOnRegression && !record["findings"]["regressed"].empty()) {
      std::cerr << msg(language, "compareListRegressed") << " ("
                << record["findings"]["regressed"].size() << "): --fail-on-regression\n";
      return kCompareExitRegression;
    }
    return std::cout ? kCompareExitOk : kCompareExitFailure;
  } catch (const Failure& failure) {
    std::cerr << "qaymora compare: " << failure.message << "\n";
    return failure.status;
  }
}

int trendMain(const std::vector<std::string>& args) {
  auto parsed = parse(args, false);
  if (auto* usage = std::get_if<Usage>(&parsed)) {
    std::cerr << "qaymora trend: " << usage->message
              << "\nTry 'qaymora trend --help' for the options.\n";
    return kCompareExitUsage;
  }
  Parsed& p = std::get<Parsed>(parsed);
  if (p.help) {
    std::cout << trendUsage();
    return kCompareExitOk;
  }
  if (p.positional.size() != 1) {
    std::cerr << "qaymora trend: name one domain\nTry 'qaymora trend --help' for the options.\n";
    return kCompareExitUsage;
  }
  // hostKey normalises the argument to the host form used when matching summaries; input it cannot
  // read as a domain is a usage error.
  auto domain = engine::hostKey(p.positional[0]);
  if (!domain) {
    std::cerr << "qaymora trend: '" << safe(p.positional[0]) << "' is not a domain\n";
    return kCompareExitUsage;
  }
  if (!loadEngine()) return kCompareExitFailure;
  const Language language = p.language.value_or(environmentLanguage());
  bridge::Dispatcher dispatcher;
  try {
    // Every saved summary of the domain, page by page.
    Json summaries = Json::array();
    // Offsets grow by 500 until a page comes back short. With exactly 1000 saved results, the
    // pages at 0, 500 and 1000 are fetched, and the third, being empty, ends the loop.
    for (std::int64_t offset = 0;; offset += kPageSize) {
      Json page = call(dispatcher, "list_audits_page", {{"limit", kPageSize}, {"offset", offset}});
      for (auto& item : page["items"]) {
        // Matching is JSON equality between the item's domain and the host key string. Matching
        // items are moved out of the page, which is discarded afterwards.
        if (item["domain"] == *domain) summaries.push_back(std::move(item));
      }
      if (page["items"].size() < static_cast<std::size_t>(kPageSize)) break;
    }
    Json record = call(dispatcher, "build_trend", {{"summaries", summaries}, {"domain", *domain}});
    if (p.json) {
      writeJson(std::cout, record, 2);
      std::cout << "\n";
    } else {
      std::cout << renderTrend(record, language);
    }
    std::cout.flush();
    // The record is printed first, then an empty point list is reported as exit 3, as trendUsage
    // describes.
    if (record["points"].empty()) return kCompareExitNotFound;
    return std::cout ? kCompareExitOk : kCompareExitFailure;
  } catch (const Failure& failure) {
    std::cerr << "qaymora trend: " << failure.message << "\n";
    return failure.status;
  }
}

}  // namespace qaymora::app
