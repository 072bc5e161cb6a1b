// Test tool: the core's display formatting, site-text cleaning, URL normalisation, inline
// Markdown of engine texts, message catalogue and pillar table, so the web UI's tests can check
// that the screens say exactly what the exports say. Reads {"calls": [{"fn", "args"}]} on stdin;
// prints {"results", "messages": {"ar", "en"}, "pillars"} on stdout.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error_text.hpp"
#include "common/plural.hpp"
#include "common/text.hpp"
#include "engine/model.hpp"
#include "engine/url_rules.hpp"
#include "report/format.hpp"
#include "report/inline_markdown.hpp"
#include "report/messages.hpp"

using namespace qaymora;
using report::Language;

namespace {

// JSON null maps to nullopt, which exercises the formatters' "no value" path. A non-number throws
// a json type error, which main reports as a failed run.
std::optional<double> number(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

// An unrecognised language string throws instead of falling back, so a typo in a test fails
// loudly.
Language language(const Json& value) {
  auto parsed = report::parseLanguage(value.get<std::string>());
  if (!parsed) throw std::invalid_argument("unknown language " + value.dump());
  return *parsed;
}

// nullopt becomes JSON null, so "no output" stays distinct from an empty string.
Json text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Rebuilds an engine::Metric from its JSON form. A null unit leaves the default in place. Any
// provenance string other than "estimated" or "unavailable" becomes Measured, so "bogus" yields
// Measured. formula and reason are read only when their keys exist.
engine::Metric metric(const Json& m) {
  engine::Metric out;
  out.value = number(m.at("value"));
  if (!m.at("unit").is_null()) out.unit = m.at("unit").get<std::string>();
  out.label = localizedTextFromJson(m.at("label"));
  const std::string provenance = m.at("provenance").get<std::string>();
  out.provenance = provenance == "estimated"     ? engine::Provenance::Estimated
                   : provenance == "unavailable" ? engine::Provenance::Unavailable
                                                 : engine::Provenance::Measured;
  if (m.contains("formula")) out.formula = localizedTextFromJson(m.at("formula"));
  if (m.contains("reason")) out.reason = localizedTextFromJson(m.at("reason"));
  return out;
}

Json call(const std::string& fn, const Json& a) {
  // The optional third argument sets the digit count. For ["1.5","en"], a.size() is 2, so
  // digits(2) returns 0.
  auto digits = [&](std::size_t i) { return a.size() > i ? a.at(i).get<int>() : 0; };
  if (fn == "formatNumber")
    return text(report::formatNumber(number(a[0]), language(a[1]), digits(2)));
  if (fn == "formatSignedNumber") {
    return text(report::formatSignedNumber(number(a[0]), language(a[1]), digits(2)));
  }
  if (fn == "formatDuration") return text(report::formatDuration(number(a[0]), language(a[1])));
  if (fn == "formatBytes") return text(report::formatBytes(number(a[0]), language(a[1])));
  if (fn == "formatDays") return text(report::formatDays(number(a[0]), language(a[1])));
  if (fn == "formatPercent") {
    return text(report::formatPercent(number(a[0]), language(a[1]), digits(2)));
  }
  if (fn == "formatDate") {
    return text(
        report::formatDateIn(a[0].get<std::string>(), language(a[1]), a[2].get<std::string>()));
  }
  if (fn == "formatList") {
    return report::formatList(a[0].get<std::vector<std::string>>(), language(a[1]));
  }
  if (fn == "formatMetricValue")
    return text(report::formatMetricValue(metric(a[0]), language(a[1])));
  if (fn == "metricNote") return text(report::metricNote(metric(a[0]), language(a[1])));
  // A null score is passed as nullopt rather than converted, which would throw.
  if (fn == "gradeForScore") {
    return text(
        report::gradeForScore(a[0].is_null() ? std::nullopt : std::optional<int>(a[0].get<int>())));
  }
  if (fn == "pluralCategory")
    return pluralCategory(a[0].get<std::int64_t>(), a[1].get<std::string>());
  if (fn == "countText") {
    return report::countText(language(a[0]), a[1].get<std::string>(), a[2].get<std::int64_t>());
  }
  if (fn == "cleanSiteText") return cleanSiteText(a[0].get<std::string>());
  if (fn == "inlineMarkdownHtml") return report::inlineMarkdownHtml(a[0].get<std::string>());
  if (fn == "inlineCodeHtml") return report::inlineCodeHtml(a[0].get<std::string>());
  if (fn == "isEngineEvidenceText") return report::isEngineEvidenceText(a[0].get<std::string>());
  if (fn == "normalizeUrl") return text(engine::normalizeUrl(a[0].get<std::string>()));
  // An unknown name aborts the whole run through main's catch, not just this one call.
  throw std::invalid_argument("unknown function " + fn);
}

// Turns the language's message table into an object keyed by id; a repeated id keeps the last
// text.
Json messages(Language lang) {
  Json out = Json::object();
  for (const auto& entry : report::messageTable(lang))
    out[std::string(entry.id)] = std::string(entry.text);
  return out;
}

// Every failure code's words, as the catalogues hold them.
Json errorTemplates(std::string_view language) {
  Json out = Json::object();
  for (ErrorCode code : allErrorCodes())
    out[std::string(codeName(code))] = std::string(errorTemplate(code, language));
  return out;
}

}  // namespace

int main() {
  try {
    // Reads all of stdin. Empty input means no calls, but the catalogues and pillars are still
    // printed.
    std::string input(std::istreambuf_iterator<char>(std::cin), {});
    Json request = input.empty() ? Json::object() : Json::parse(input);
    Json results = Json::array();
    // A missing "calls" key defaults to an empty array. Results keep the order of the calls.
    for (const auto& c : request.value("calls", Json::array()))
      results.push_back(call(c.at("fn").get<std::string>(), c.at("args")));
    Json pillars = Json::array();
    for (const auto& p : engine::pillars()) {
      pillars.push_back(Json{{"id", p.id},
                             {"weightPercent", p.weightPercent},
                             {"name", toJson(p.name)},
                             {"why", toJson(p.why)}});
    }
    Json out{{"results", results},
             {"messages", {{"ar", messages(Language::Ar)}, {"en", messages(Language::En)}}},
             {"errors", {{"ar", errorTemplates("ar")}, {"en", errorTemplates("en")}}},
             {"pillars", pillars}};
    // Compact one-line output. The replace handler swaps invalid UTF-8 for U+FFFD instead of
    // throwing mid-dump.
    std::cout << out.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "display_table: " << error.what() << '\n';
    return 1;
  }
}
