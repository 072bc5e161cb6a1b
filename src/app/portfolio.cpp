/*
 * Turns a text list of addresses into numbered, de-duplicated sites with stable export file names,
 * places each address in a shard by its hash alone, and builds and renders the per-site rows of
 * the portfolio summary. rowFromResult makes a row from an audit result and its predecessor,
 * applyGates then sets the row's gate flags and raises its exit status, and portfolioExitStatus
 * folds every row's status into the worst one. The four renderers read the same rows and options:
 * the table and Markdown share the state, change and reason texts, JSON writes every field with
 * null where absent, and JUnit maps outcomes to failures, errors or skips. All wording comes from
 * the one static PortfolioTexts, filled through fillText.
 */
#include "app/portfolio.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "common/text.hpp"
#include "compare/comparison.hpp"
#include "engine/url_rules.hpp"
#include "report/report.hpp"
#include "report/terminal_summary.hpp"

namespace qaymora::app {

using report::Language;

const PortfolioTexts& portfolioTexts() {
  static const PortfolioTexts kTexts;
  return kTexts;
}

// Keys are replaced in turn, and after each replacement the search resumes past the inserted
// value, so a value that itself contains "{key}" is not expanded again: "{a}-{a}" with a = "x"
// gives "x-x". A later key can still match text that an earlier value brought in.
std::string fillText(std::string text,
                     const std::vector<std::pair<std::string_view, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const std::string marker = "{" + std::string(key) + "}";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

namespace {

// Only the top 32 bits are formatted, as exactly eight lowercase hex digits; the 9-byte buffer
// holds those and the terminator.
std::string hex8(std::uint64_t value) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(value >> 32));
  return out;
}

// The address without its scheme and final "/", as a file name.
std::string stemOf(const std::string& address) {
  std::string_view rest = address;
  if (auto at = rest.find("://"); at != std::string_view::npos) rest.remove_prefix(at + 3);
  while (!rest.empty() && rest.back() == '/')
    rest.remove_suffix(1);
  std::string stem = report::sanitizeDomain(rest);
  // A stem past 96 bytes is cut to 96, and "-" plus eight hex digits of the full address's hash
  // are added, so addresses that share their first 96 characters can still get different names.
  if (stem.size() > 96) stem = stem.substr(0, 96) + "-" + hex8(addressHash(address));
  // A leading "." or "-" gets "site" put in front, so ".well" becomes "site.well".
  if (stem.front() == '.' || stem.front() == '-') stem.insert(0, "site");
  return stem;
}

}  // namespace

std::variant<SiteList, std::string> parseSiteList(std::string_view text) {
  const PortfolioTexts& t = portfolioTexts();
  // The UTF-8 check runs before any line is read; failures from this function are returned in
  // English.
  if (!isValidUtf8(text)) return t.listNotUtf8.en;
  SiteList list;
  std::set<std::string> seen;
  std::size_t number = 0;
  std::size_t start = 0;
  // The test is <= so text after the last newline is read as a line too; a list ending in "\n"
  // yields a final empty line, which is then skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    // Every physical line is counted, blank and comment lines included, so reported numbers match
    // an editor's.
    ++number;
    if (auto hash = raw.find(" #"); hash != std::string_view::npos) raw = raw.substr(0, hash);
    if (auto hash = raw.find("\t#"); hash != std::string_view::npos) raw = raw.substr(0, hash);
    std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    ListedSite site;
    site.line = number;
    site.text = line;
    site.address = engine::normalizeUrl(line);
    // A line that is not a valid URL is de-duplicated by its trimmed text, so the same bad line
    // written twice is also reported as repeated.
    const std::string key = site.address ? *site.address : line;
    if (!seen.insert(key).second) {
      list.repeatedLines.push_back(number);
      continue;
    }
    // Without a derivable host key the normalised address stands in, so such a site shares a host
    // only with itself.
    if (site.address) site.hostKey = engine::hostKey(*site.address).value_or(*site.address);
    // Only distinct sites count, and the check comes before adding, so exactly kMaxListedSites
    // sites pass and one more fails the whole list.
    if (list.sites.size() >= kMaxListedSites) {
      return fillText(t.listTooLong.en, {{"max", std::to_string(kMaxListedSites)}});
    }
    list.sites.push_back(std::move(site));
  }
  // Stable names: the address itself; a name two addresses would share also carries a hash.
  std::map<std::string, int> uses;
  // The first pass counts how many valid sites produce each stem; the second appends the hash to
  // every shared stem, so neither of two colliding sites keeps the bare name. Invalid lines get no
  // stem.
  for (auto& site : list.sites) {
    if (site.address) ++uses[site.stem = stemOf(*site.address)];
  }
  for (auto& site : list.sites) {
    if (site.address && uses[site.stem] > 1) site.stem += "-" + hex8(addressHash(*site.address));
  }
  return list;
}

// "2/5" gives {2, 5}; "0/5", "6/5", "2/", " 2/5" and "2/5x" are refused, since from_chars takes no
// leading space and trailing text fails the end check.
std::optional<Shard> parseShard(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view part) -> std::optional<int> {
    int value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    return value;
  };
  auto index = number(text.substr(0, slash));
  auto count = number(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > kMaxShards || *index < 1 || *index > *count) {
    return std::nullopt;
  }
  return Shard{*index, *count};
}

// FNV-1a: start from the 64-bit offset basis, and for each byte xor it in and multiply by the
// 64-bit FNV prime.
std::uint64_t addressHash(std::string_view address) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : address) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // A finaliser, so addresses that differ in one character spread over all the bits.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Each step advances a 64-bit linear congruential generator from the hash and jumps to a larger
// bucket; the last bucket below count is returned, 0 to count - 1. With count 1 the first jump
// lands at 1 or more, since (key >> 33) + 1 is at most 2^31, so every address falls in shard 0.
int shardOf(std::string_view address, int count) {
  std::uint64_t key = addressHash(address);
  std::int64_t bucket = -1, next = 0;
  while (next < count) {
    bucket = next;
    key = key * 2862933555777941757ULL + 1;
    next = static_cast<std::int64_t>(
        static_cast<double>(bucket + 1) *
        (static_cast<double>(1LL << 31) / static_cast<double>((key >> 33) + 1)));
  }
  return static_cast<int>(bucket);
}

std::string_view toString(SiteOutcome outcome) {
  switch (outcome) {
    case SiteOutcome::Audited:
      return "audited";
    case SiteOutcome::Unreachable:
      return "unreachable";
    case SiteOutcome::Failed:
      return "failed";
    case SiteOutcome::InvalidUrl:
      return "invalid-url";
    case SiteOutcome::Cancelled:
      return "cancelled";
    case SiteOutcome::NotRun:
      return "not-run";
  }
  return "failed";
}

// partial is set when the source was partial or its verdict was anything but Analyzable, and
// cancelled whenever a crawl stop was recorded, whatever its cause. Regressions are the rule ids
// compareResults lists as regressed, in its order, and stay empty without a previous result.
PortfolioRow rowFromResult(const std::string& address, const engine::AuditResult& result,
                           const engine::AuditResult* previous,
                           const std::optional<std::string>& previousId) {
  PortfolioRow row;
  row.address = address;
  row.domain = result.domain;
  row.outcome = SiteOutcome::Audited;
  row.score = result.overall.score;
  row.grade = result.overall.grade;
  row.coveragePercent = result.overall.coveragePercent;
  row.completeness = std::string(engine::toString(result.completeness.code));
  row.partial =
      result.completeness.partialSource || result.source.verdict != engine::Verdict::Analyzable;
  row.cancelled = result.completeness.crawlStop.has_value();
  row.auditedAt = result.auditedAt;
  if (previous) {
    row.previousId = previousId;
    row.previousScore = previous->overall.score;
    for (const auto& entry : compare::compareResults(*previous, result).findings.regressed) {
      row.regressions.push_back(entry.ruleId);
    }
  }
  return row;
}

// The score gate is judged only for audited rows and only with --fail-under: a partial row or one
// without a score fails whatever the number, and 79 fails a minimum of 80. The status is raised,
// never lowered, so a row at 124 or 130 keeps it.
void applyGates(PortfolioRow& row, std::optional<double> failUnder, bool failOnRegression) {
  if (row.outcome == SiteOutcome::Audited && failUnder) {
    // As for one site: only a measured score of the site's own document meets the gate.
    row.belowThreshold = row.partial || !row.score || *row.score < *failUnder;
  }
  row.regressionGate = failOnRegression && !row.regressions.empty();
  if (row.belowThreshold || row.regressionGate) row.exitStatus = worseExitStatus(row.exitStatus, 4);
}

// A status ranks by its position in kOrder, and an unlisted one ranks as 1. On equal rank the
// first argument wins, so (7, 1) gives 7 and (1, 7) gives 1; (4, 130) gives 130.
int worseExitStatus(int a, int b) {
  static constexpr int kOrder[] = {0, 1, 2, 3, 4, 124, 130};
  auto rank = [](int status) {
    auto at = std::find(std::begin(kOrder), std::end(kOrder), status);
    // An unlisted status is a failure.
    return at == std::end(kOrder) ? 1 : static_cast<int>(at - std::begin(kOrder));
  };
  return rank(a) >= rank(b) ? a : b;
}

int portfolioExitStatus(const std::vector<PortfolioRow>& rows) {
  int status = 0;
  for (const auto& row : rows)
    status = worseExitStatus(status, row.exitStatus);
  return status;
}

// Both scores are needed; 72 after 80 gives -8.
std::optional<int> scoreChange(const PortfolioRow& row) {
  if (!row.score || !row.previousScore) return std::nullopt;
  return *row.score - *row.previousScore;
}

std::optional<SummaryFormat> parseSummaryFormat(std::string_view text) {
  if (text == "json") return SummaryFormat::Json;
  if (text == "markdown") return SummaryFormat::Markdown;
  if (text == "junit") return SummaryFormat::Junit;
  return std::nullopt;
}

namespace {

using report::pick;

// Other outcomes map to one fixed word. Audited rows read "complete" or "partial", and the
// time-limit completeness code is checked before the cancelled flag, so such a row names only the
// time limit.
std::string stateText(const PortfolioRow& row, Language lang) {
  const PortfolioTexts& t = portfolioTexts();
  switch (row.outcome) {
    case SiteOutcome::Unreachable:
      return pick(t.unreachable, lang);
    case SiteOutcome::Failed:
      return pick(t.failed, lang);
    case SiteOutcome::InvalidUrl:
      return pick(t.invalidUrl, lang);
    case SiteOutcome::Cancelled:
      return pick(t.cancelled, lang);
    case SiteOutcome::NotRun:
      return pick(t.notRun, lang);
    case SiteOutcome::Audited:
      break;
  }
  std::string out = pick(row.partial ? t.partial : t.complete, lang);
  if (row.completeness == "crawl-time-limit") {
    out += ", " + pick(t.timeLimit, lang);
  } else if (row.cancelled) {
    out += ", " + pick(t.cancelled, lang);
  }
  return out;
}

// An audited row with no previous id reads "new"; a drop uses the minus sign U+2212, so 72 after
// 80 reads "−8" and 85 after 80 reads "+5".
std::string changeText(const PortfolioRow& row, Language lang) {
  if (row.outcome != SiteOutcome::Audited) return "—";
  if (!row.previousId) return pick(portfolioTexts().firstResult, lang);
  auto change = scoreChange(row);
  if (!change) return "—";
  if (*change > 0) return "+" + std::to_string(*change);
  if (*change < 0) return "−" + std::to_string(-*change);
  return "0";
}

std::string optionalNumber(const std::optional<int>& value, std::string_view unit = {}) {
  return value ? std::to_string(*value) + std::string(unit) : "—";
}

// Why the row does not pass, one sentence per reason; empty when it passes.
std::vector<std::string> failureReasons(const PortfolioRow& row, const SummaryOptions& options) {
  const PortfolioTexts& t = portfolioTexts();
  const Language lang = options.language;
  std::vector<std::string> out;
  // The row's own message comes first, then at most one score-gate reason, preferring partial,
  // then missing score, then the numbers, and last the regression reason.
  if (row.message) out.push_back(pick(*row.message, lang));
  if (row.belowThreshold && options.failUnder) {
    const std::string min = formatPlainNumber(*options.failUnder);
    if (row.partial) {
      out.push_back(fillText(pick(t.partialGate, lang), {{"min", min}}));
    } else if (!row.score) {
      out.push_back(fillText(pick(t.noScore, lang), {{"min", min}}));
    } else {
      out.push_back(fillText(pick(t.belowThreshold, lang),
                             {{"min", min}, {"score", std::to_string(*row.score)}}));
    }
  }
  if (row.regressionGate) {
    std::string rules;
    for (const auto& id : row.regressions)
      rules += (rules.empty() ? "" : ", ") + id;
    out.push_back(fillText(pick(t.regressed, lang), {{"rules", rules}}));
  }
  return out;
}

// Width is in terminal columns as terminalWidth measures them, not bytes, so Arabic and wide text
// line up; text already at or past the width comes back unchanged.
std::string padded(const std::string& text, std::size_t width) {
  const std::size_t used = report::terminalWidth(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

// Input is made valid UTF-8 and decoded; C0 controls other than tab, newline and carriage return
// are dropped, and all five markup characters are escaped because the result goes into quoted
// attributes as well as element text.
std::string xmlText(std::string_view text) {
  std::string out;
  for (char32_t c : decodeUtf8(sanitizeUtf8(text))) {
    // XML 1.0 has no place for most control characters, escaped or not.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (c == 0xFFFE || c == 0xFFFF) continue;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        appendUtf8(out, c);
    }
  }
  return out;
}

// Pipes are escaped and line breaks become spaces, so each reason stays inside its one Markdown
// list item.
std::string markdownCell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string renderPortfolioTable(const std::vector<PortfolioRow>& rows,
                                 const SummaryOptions& options) {
  const PortfolioTexts& t = portfolioTexts();
  const Language lang = options.language;
  // With no rows only the no-sites sentence is printed, without header or totals.
  if (rows.empty()) return pick(t.noSites, lang) + "\n";
  std::vector<std::vector<std::string>> table;
  table.push_back({pick(t.site, lang), pick(t.score, lang), pick(t.grade, lang),
                   pick(t.coverage, lang), pick(t.state, lang), pick(t.change, lang),
                   pick(t.regressions, lang)});
  for (const auto& row : rows) {
    // Shows the count and the first rule id, with "…" when there are more: three regressions
    // starting with "x" read "3 (x, …)".
    std::string regressions =
        row.regressions.empty() ? "—" : std::to_string(row.regressions.size());
    if (!row.regressions.empty()) {
      regressions +=
          " (" + row.regressions.front() + (row.regressions.size() > 1 ? ", …" : "") + ")";
    }
    table.push_back({report::terminalSafe(row.address), optionalNumber(row.score),
                     row.grade ? report::terminalSafe(*row.grade) : "—",
                     optionalNumber(row.coveragePercent, "%"), stateText(row, lang),
                     changeText(row, lang), report::terminalSafe(regressions)});
  }
  std::vector<std::size_t> widths(table.front().size(), 0);
  for (const auto& line : table) {
    for (std::size_t c = 0; c < line.size(); ++c)
      widths[c] = std::max(widths[c], report::terminalWidth(line[c]));
  }
  std::string out;
  for (const auto& line : table) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      // Every column but the last is padded and followed by two spaces; the last stays bare so
      // lines carry no trailing spaces.
      text += c + 1 == line.size() ? line[c] : padded(line[c], widths[c]) + "  ";
    }
    out += text + "\n";
  }
  // failing counts rows whose exit status is not 0, whatever their outcome, while audited counts
  // only Audited outcomes.
  std::size_t audited = 0, failing = 0;
  for (const auto& row : rows) {
    if (row.outcome == SiteOutcome::Audited) ++audited;
    if (row.exitStatus != 0) ++failing;
  }
  out += "\n" +
         fillText(pick(t.totals, lang), {{"sites", std::to_string(rows.size())},
                                         {"audited", std::to_string(audited)},
                                         {"failing", std::to_string(failing)}}) +
         "\n";
  // Reasons follow the totals, one line each, prefixed with the site; a passing row adds none.
  for (const auto& row : rows) {
    for (const auto& reason : failureReasons(row, options)) {
      out += "  " + report::terminalSafe(row.address) + ": " + report::terminalSafe(reason) + "\n";
    }
  }
  return out;
}

Json portfolioJson(const std::vector<PortfolioRow>& rows, const SummaryOptions& options) {
  // Every key is written for each site, with null where the row has no value; an empty domain is
  // written as null too.
  auto optionalJson = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  Json sites = Json::array();
  for (const auto& row : rows) {
    Json site = Json::object();
    site["address"] = row.address;
    site["domain"] = row.domain.empty() ? Json(nullptr) : Json(row.domain);
    site["outcome"] = std::string(toString(row.outcome));
    site["score"] = optionalJson(row.score);
    site["grade"] = optionalJson(row.grade);
    site["coveragePercent"] = optionalJson(row.coveragePercent);
    site["completeness"] = optionalJson(row.completeness);
    site["partial"] = row.partial;
    site["cancelled"] = row.cancelled;
    site["resultId"] = optionalJson(row.resultId);
    site["auditedAt"] = optionalJson(row.auditedAt);
    site["previousId"] = optionalJson(row.previousId);
    site["previousScore"] = optionalJson(row.previousScore);
    site["scoreChange"] = optionalJson(scoreChange(row));
    site["regressions"] = row.regressions;
    site["belowThreshold"] = row.belowThreshold;
    site["regressionGate"] = row.regressionGate;
    site["message"] = row.message ? Json(pick(*row.message, options.language)) : Json(nullptr);
    site["exitStatus"] = row.exitStatus;
    sites.push_back(std::move(site));
  }
  Json out = Json::object();
  out["schema"] = "qaymora-pro/portfolio@1";
  out["generatedAt"] = options.generatedAt;
  out["failUnder"] = options.failUnder ? Json(*options.failUnder) : Json(nullptr);
  out["failOnRegression"] = options.failOnRegression;
  // The worst status over all rows, 0 when there are none.
  out["exitStatus"] = portfolioExitStatus(rows);
  out["sites"] = std::move(sites);
  return out;
}

std::string renderPortfolio(const std::vector<PortfolioRow>& rows, SummaryFormat format,
                            const SummaryOptions& options) {
  const PortfolioTexts& t = portfolioTexts();
  const Language lang = options.language;
  if (format == SummaryFormat::Json) return dumpJson(portfolioJson(rows, options), 2) + "\n";

  if (format == SummaryFormat::Markdown) {
    std::string out = "| " + pick(t.site, lang) + " | " + pick(t.score, lang) + " | " +
                      pick(t.grade, lang) + " | " + pick(t.coverage, lang) + " | " +
                      pick(t.state, lang) + " | " + pick(t.change, lang) + " | " +
                      pick(t.regressions, lang) + " |\n|---|---:|---|---:|---|---:|---|\n";
    for (const auto& row : rows) {
      std::string regressions;
      for (const auto& id : row.regressions)
        regressions += (regressions.empty() ? "" : ", ") + report::markdownInlineCode(id);
      out += "| " + report::markdownInlineCode(row.address) + " | " + optionalNumber(row.score) +
             " | " + (row.grade ? report::markdownPlainValue(*row.grade) : "—") + " | " +
             optionalNumber(row.coveragePercent, "%") + " | " + stateText(row, lang) + " | " +
             changeText(row, lang) + " | " + (regressions.empty() ? "—" : regressions) + " |\n";
    }
    if (rows.empty()) out += "\n" + pick(t.noSites, lang) + "\n";
    for (const auto& row : rows) {
      for (const auto& reason : failureReasons(row, options)) {
        out += "\n- " + report::markdownInlineCode(row.address) + ": " + markdownCell(reason);
      }
    }
    return out + "\n";
  }

  // JUnit XML: one test case per site, so every CI system lists the sites.
  std::size_t failures = 0, errors = 0, skipped = 0;
  std::string cases;
  for (const auto& row : rows) {
    std::string name = xmlText(row.address);
    cases += "    <testcase classname=\"qaymora.portfolio\" name=\"" + name + "\"";
    const auto reasons = failureReasons(row, options);
    std::string joined;
    for (const auto& r : reasons)
      joined += (joined.empty() ? "" : "; ") + r;
    std::string body;
    // An audited row fails only on a gate, and the type names fail-under when both gates are hit.
    // Cancelled and not-run rows are skipped; unreachable, failed and invalid-URL rows are errors
    // typed with their outcome code.
    switch (row.outcome) {
      case SiteOutcome::Audited:
        if (row.belowThreshold || row.regressionGate) {
          ++failures;
          body = "      <failure type=\"" +
                 std::string(row.belowThreshold ? "fail-under" : "regression") + "\" message=\"" +
                 xmlText(joined) + "\"/>\n";
        }
        break;
      case SiteOutcome::Cancelled:
      case SiteOutcome::NotRun:
        ++skipped;
        body = "      <skipped message=\"" + xmlText(joined) + "\"/>\n";
        break;
      default:
        ++errors;
        body = "      <error type=\"" + std::string(toString(row.outcome)) + "\" message=\"" +
               xmlText(joined) + "\"/>\n";
    }
    // The system-out line is always English, whatever options.language is, while the reasons above
    // follow the chosen language.
    std::string out = "score " + optionalNumber(row.score) + ", grade " +
                      (row.grade ? *row.grade : "—") + ", coverage " +
                      optionalNumber(row.coveragePercent, "%") + ", " +
                      stateText(row, Language::En) + ", change " + changeText(row, Language::En);
    if (!row.regressions.empty()) {
      std::string ids;
      for (const auto& id : row.regressions)
        ids += (ids.empty() ? "" : ", ") + id;
      out += ", regressions " + ids;
    }
    if (row.resultId) out += ", result " + *row.resultId;
    body += "      <system-out>" + xmlText(out) + "</system-out>\n";
    cases += ">\n" + body + "    </testcase>\n";
  }
  // The suite's counts are the sums gathered above; a passing audited site adds only to tests.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite "
         "name=\"qaymora portfolio\" tests=\"" +
         std::to_string(rows.size()) + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
         "\" timestamp=\"" + xmlText(options.generatedAt) + "\">\n" + cases +
         "  </testsuite>\n</testsuites>\n";
}

}  // namespace qaymora::app
