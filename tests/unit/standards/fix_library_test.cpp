// The fix library: its shape, and snippets that are sound in their own language.
#include "engine/fix_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/text.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"

namespace qaymora::engine {
namespace {

// These are the rules whose snippet is identical in both languages. The tests below require
// exactly these to match and every other fix to differ.
const std::set<std::string_view> kSameInBoth = {"seo-sitemap-missing", "sec-xcto-missing",
                                                "sec-referrer-policy-unsafe",
                                                "sec-cookie-no-secure", "rsp-viewport-missing"};

// Returns pointers to the library's fixes with the given snippet label, in library order.
std::vector<const FixEntry*> withLabel(std::string_view lang) {
  std::vector<const FixEntry*> out;
  for (const auto& f : fixLibrary()) {
    if (f.lang == lang) out.push_back(&f);
  }
  return out;
}

// The six labels add up to 41 + 15 + 7 + 6 + 2 + 1 = 72. The total must equal the library size, so
// a fix carrying any other label makes the totals differ.
TEST(FixLibrary, LabelCounts) {
  const std::pair<const char*, std::size_t> counts[] = {{"html", 41}, {"nginx", 15}, {"css", 7},
                                                        {"txt", 6},   {"json", 2},   {"xml", 1}};
  std::size_t total = 0;
  for (const auto& [lang, count] : counts) {
    EXPECT_EQ(withLabel(lang).size(), count) << lang;
    total += count;
  }
  EXPECT_EQ(fixLibrary().size(), total);
}

// Equal sizes, plus each of the catalogue's distinct ids finding a fix with that id, give exactly
// one fix per rule.
TEST(FixLibrary, OneEntryPerRuleOfTheCatalogue) {
  ASSERT_EQ(fixLibrary().size(), engine::ruleCatalogue().size());
  for (const auto& r : engine::ruleCatalogue()) {
    const FixEntry* f = findFix(r.id);
    ASSERT_NE(f, nullptr) << r.id;
    EXPECT_EQ(f->ruleId, r.id);
  }
  EXPECT_EQ(findFix("sec-nope"), nullptr);
  EXPECT_EQ(findFix(""), nullptr);
}

TEST(FixLibrary, OnlyTheViewportFixesAreAutomatic) {
  for (const auto& f : fixLibrary()) {
    EXPECT_EQ(f.autoFixable,
              f.ruleId == "rsp-viewport-missing" || f.ruleId == "rsp-viewport-no-device-width")
        << f.ruleId;
  }
}

// snipSame copies one text into both languages. It refuses blank text and any text containing
// Arabic letters, even when they sit in a comment.
TEST(FixLibrary, SnipSameRefusals) {
  EXPECT_EQ(snipSame("add_header X;"), (LocalizedText{"add_header X;", "add_header X;"}));
  EXPECT_THROW(snipSame(""), std::logic_error);
  EXPECT_THROW(snipSame(" \n\t"), std::logic_error);
  EXPECT_THROW(snipSame("<title>عنوان</title>"), std::logic_error);
  EXPECT_THROW(snipSame("# تعليق\nserver_tokens off;"), std::logic_error);
}

// Each malformed library must be refused with a runtime_error whose message contains the listed
// fragment. Acceptance is reported as a failure, and other exception types propagate.
TEST(FixLibrary, MalformedDocumentsAreRefusedWithTheEntryNamed) {
  // A valid appliesTo pair is spliced into every case, so each case is refused only for the member
  // it breaks.
  const std::string pair = R"("appliesTo":{"ar":"هنا","en":"Here"})";
  const struct {
    std::string text;
    std::string named;
  } cases[] = {
      {"[]", "`fixes` is not a list"},
      {R"({"fixes":[{"ruleId":"a","lang":"html",)" + pair + R"(,"snippet":" "}]})", "blank"},
      {R"({"fixes":[{"ruleId":"a","lang":"html",)" + pair + R"(,"snippet":"<p>نص</p>"}]})",
       "Arabic letters"},
      {R"({"fixes":[{"ruleId":"a","lang":"php",)" + pair + R"(,"snippet":"x"}]})",
       "not a snippet label"},
      {R"({"fixes":[{"ruleId":"a","lang":"html",)" + pair + R"(,"snippet":{"ar":"x"}}]})", "(a)"},
      {R"({"fixes":[{"ruleId":"a","lang":"txt",)" + pair + R"(,"snippet":"x","extra":1}]})",
       "unknown member `extra`"},
      {R"({"fixes":[{"ruleId":"a","lang":"txt",)" + pair +
           R"(,"snippet":"x"},{"ruleId":"a","lang":"txt",)" + pair + R"(,"snippet":"y"}]})",
       "entry a appears twice"},
  };
  for (const auto& c : cases) {
    try {
      (void)parseFixLibrary(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // A plain-string snippet is expanded to the same text in both languages, and autoFixable is read
  // when present.
  const auto one = parseFixLibrary(R"({"fixes":[{"ruleId":"a","lang":"txt",)" + pair +
                                   R"(,"snippet":"Disallow:","autoFixable":true}]})");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].snippet, (LocalizedText{"Disallow:", "Disallow:"}));
  EXPECT_TRUE(one[0].autoFixable);
}

TEST(FixLibrary, ExactlyTheFiveShareOneText) {
  for (const auto& f : fixLibrary()) {
    if (kSameInBoth.count(f.ruleId)) {
      // These listed rules must carry literally the same snippet text.
      EXPECT_EQ(f.snippet.ar, f.snippet.en) << f.ruleId;
    } else {
      EXPECT_NE(f.snippet.ar, f.snippet.en) << f.ruleId << " is not translated";
    }
  }
}

TEST(FixLibrary, TextsAreGenuinePairs) {
  for (const auto& f : fixLibrary()) {
    // The description of where a fix applies must be Arabic in ar and free of Arabic letters in en
    // for every fix.
    EXPECT_TRUE(containsArabicBlock(f.appliesTo.ar)) << f.ruleId;
    EXPECT_FALSE(containsArabicBlock(f.appliesTo.en)) << f.ruleId;
    if (!kSameInBoth.count(f.ruleId)) {
      EXPECT_TRUE(containsArabicBlock(f.snippet.ar)) << f.ruleId;
    }
    // The English snippet is English, except the sample page of the lang fix, which is Arabic.
    if (f.ruleId != "html-lang-missing") {
      EXPECT_FALSE(containsArabicBlock(f.snippet.en)) << f.ruleId;
    }
  }
}

// Every JSON-LD block parses as strict JSON in both languages.
TEST(FixLibrary, JsonSnippetsAreValidJsonInsideTheirScript) {
  // Only the text between the first ld+json opening tag and the next closing script tag is parsed.
  const std::string open = "<script type=\"application/ld+json\">";
  for (const FixEntry* f : withLabel("json")) {
    for (const std::string* text : {&f->snippet.ar, &f->snippet.en}) {
      auto start = text->find(open);
      ASSERT_NE(start, std::string::npos) << f->ruleId;
      start += open.size();
      auto end = text->find("</script>", start);
      ASSERT_NE(end, std::string::npos) << f->ruleId;
      // With exceptions off, parse returns a discarded value instead of throwing. Passing false
      // for ignore_comments keeps comments invalid, so only strict JSON passes.
      auto parsed = nlohmann::json::parse(text->substr(start, end - start), nullptr, false,
                                          /*ignore_comments=*/false);
      ASSERT_FALSE(parsed.is_discarded()) << f->ruleId;
      EXPECT_EQ(parsed["@context"], "https://schema.org") << f->ruleId;
      EXPECT_TRUE(parsed["@type"].is_string()) << f->ruleId;
    }
  }
}

// A small nginx grammar check: comments, quoted strings, directives ending in ";" and balanced
// blocks. Returns the first fault, or empty.
std::string nginxFault(const std::string& text) {
  // depth counts open blocks. inDirective is true once a directive has started and has not yet
  // been ended by ';' or '{'.
  int depth = 0;
  bool inDirective = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A comment runs to the end of the line. The loop increment then steps over the newline.
    if (c == '#') {
      while (i < text.size() && text[i] != '\n')
        ++i;
      continue;
    }
    // A quoted string counts as directive content. The scan stops at the matching quote, skips the
    // character after a backslash, and refuses a newline inside the string.
    if (c == '"' || c == '\'') {
      char quote = c;
      for (++i; i < text.size() && text[i] != quote; ++i) {
        if (text[i] == '\\') ++i;
        if (text[i] == '\n') return "string runs past the end of a line";
      }
      if (i >= text.size()) return "unterminated string";
      inDirective = true;
      continue;
    }
    if (c == ';') {
      // A ';' with nothing before it since the last terminator is an empty directive.
      if (!inDirective) return "empty directive";
      inDirective = false;
    } else if (c == '{') {
      // '{' needs a directive name before it. It opens a block and ends the directive header.
      if (!inDirective) return "block without a directive name";
      ++depth;
      inDirective = false;
    } else if (c == '}') {
      // '}' must follow a completed directive, and closing more blocks than were opened fails.
      if (inDirective) return "directive without ';' before '}'";
      if (--depth < 0) return "unbalanced '}'";
    } else if (!isWhiteSpace(static_cast<unsigned char>(c))) {
      inDirective = true;
    }
  }
  // For example, "server_tokens off" ends with inDirective still true, so it fails here.
  if (inDirective) return "last directive lacks ';'";
  if (depth != 0) return "unclosed block";
  return {};
}

TEST(FixLibrary, NginxGrammarCheckCatchesFaults) {
  EXPECT_EQ(nginxFault("add_header X \"y\" always;\n# note\nserver { listen 80; }"), "");
  EXPECT_NE(nginxFault("server_tokens off"), "");
  // After "listen 80;" the block is still open, so depth is 1 at the end and the result is
  // "unclosed block".
  EXPECT_NE(nginxFault("server { listen 80; "), "");
  // The quote never closes, so the scan reaches the end and reports an unterminated string.
  EXPECT_NE(nginxFault("add_header X \"y;"), "");
  // "/x" leaves inDirective true when '}' arrives, giving the missing-';' fault.
  EXPECT_NE(nginxFault("location / { return 301 /x }"), "");
}

TEST(FixLibrary, NginxSnippetsAreWellFormed) {
  for (const FixEntry* f : withLabel("nginx")) {
    EXPECT_EQ(nginxFault(f->snippet.ar), "") << f->ruleId << " (ar)";
    EXPECT_EQ(nginxFault(f->snippet.en), "") << f->ruleId << " (en)";
    // A regular expression holding braces must be quoted, or nginx reads a block.
    std::regex location(R"(location\s+~\*?\s+([^"\s][^\s]*\{))");
    EXPECT_FALSE(std::regex_search(f->snippet.en, location)) << f->ruleId;
  }
}

// CSS: balanced braces and closed comments.
std::string cssFault(const std::string& text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Comments are skipped whole, so braces inside them are never counted.
    if (text.compare(i, 2, "/*") == 0) {
      auto end = text.find("*/", i + 2);
      if (end == std::string::npos) return "unclosed comment";
      // i lands on the '/' that closes the comment, and the loop increment moves past it.
      i = end + 1;
    } else if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      if (--depth < 0) return "unbalanced '}'";
    }
  }
  return depth == 0 ? "" : "unclosed block";
}

// Relative luminance of a #rrggbb colour. Each channel, read at offsets 1, 3 and 5, is scaled to
// 0..1, linearized by the sRGB curve, and weighted. #ffffff gives 1.0 and #000000 gives 0.
double luminance(const std::string& hex) {
  auto channel = [&](int at) {
    double c = std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

TEST(FixLibrary, CssSnippetsAreWellFormedAndTheirRatiosAreReal) {
  std::map<std::string, std::set<std::string>> ratiosFound;
  for (const FixEntry* f : withLabel("css")) {
    for (const std::string* text : {&f->snippet.ar, &f->snippet.en}) {
      EXPECT_EQ(cssFault(*text), "") << f->ruleId;
      // "#rrggbb; /* 14.68:1" — the stated ratio against white must be the W3C figure.
      std::regex pair(R"((#[0-9a-fA-F]{6})[^\n]*?(\d+\.\d\d):1)");
      for (std::sregex_iterator it(text->begin(), text->end(), pair), end; it != end; ++it) {
        const std::string hex = (*it)[1];
        // White is skipped, since its ratio against itself is trivially 1.
        if (hex == "#ffffff") continue;
        // The contrast of white (luminance 1) against the colour is 1.05 / (L + 0.05). Black gives
        // 21.00. The 0.005 tolerance allows only rounding in the second decimal.
        double ratio = (1.0 + 0.05) / (luminance(hex) + 0.05);
        EXPECT_NEAR(std::stod((*it)[2]), ratio, 0.005) << f->ruleId << " " << hex;
        // Stated ratios are collected per rule across both languages. The contrast rule must state
        // exactly these four, and the non-text contrast rule at least one.
        ratiosFound[std::string(f->ruleId)].insert((*it)[2]);
      }
    }
  }
  EXPECT_EQ(ratiosFound["a11y-contrast-manual"],
            (std::set<std::string>{"14.68", "4.83", "5.17", "2.54"}));
  EXPECT_FALSE(ratiosFound["a11y-non-text-contrast-manual"].empty());
}

TEST(FixLibrary, MarkupCommentsAreClosedAndSound) {
  for (const auto& f : fixLibrary()) {
    if (f.lang != "html" && f.lang != "json" && f.lang != "xml") continue;
    for (const std::string* text : {&f.snippet.ar, &f.snippet.en}) {
      std::size_t at = 0;
      // Visits every comment in turn, resuming the search just past each "-->".
      while ((at = text->find("<!--", at)) != std::string::npos) {
        auto end = text->find("-->", at + 4);
        ASSERT_NE(end, std::string::npos) << f.ruleId << ": unclosed comment";
        // The body of a comment must not contain "--".
        EXPECT_EQ(text->substr(at + 4, end - at - 4).find("--"), std::string::npos)
            << f.ruleId << ": \"--\" inside a comment";
        at = end + 3;
      }
    }
  }
}

TEST(FixLibrary, SitemapIsBalancedXml) {
  const FixEntry* f = findFix("seo-sitemap-missing");
  ASSERT_NE(f, nullptr);
  // rfind with position 0 returns 0 only if the English snippet starts with the XML declaration.
  EXPECT_EQ(f->snippet.en.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  std::vector<std::string> open;
  // Group 1 marks a closing tag, group 2 holds the name, and group 3 a self-closing slash. The
  // declaration begins with '?', not a letter, so it never matches.
  std::regex tag(R"(<(/?)([a-zA-Z][\w:]*)[^>]*?(/?)>)");
  for (std::sregex_iterator it(f->snippet.en.begin(), f->snippet.en.end(), tag), end; it != end;
       ++it) {
    if ((*it)[3] == "/") continue;
    // Closing tags are matched against a stack of open names, so each one must close the most
    // recently opened element.
    if ((*it)[1] == "/") {
      ASSERT_FALSE(open.empty());
      EXPECT_EQ(open.back(), (*it)[2]);
      open.pop_back();
    } else {
      open.push_back((*it)[2]);
    }
  }
  EXPECT_TRUE(open.empty());
  for (const char* element : {"<loc>", "<lastmod>", "<changefreq>", "<priority>"}) {
    EXPECT_NE(f->snippet.en.find(element), std::string::npos) << element;
  }
}

TEST(FixLibrary, AddressesUseReservedExampleDomains) {
  // Besides them: namespaces the formats require, and the loopback upstream of a proxy.
  const std::set<std::string> allowed = {"schema.org", "www.sitemaps.org", "127.0.0.1"};
  // Captures the host of each http or https address in a snippet.
  std::regex url(R"(https?://([A-Za-z0-9.-]+))");
  for (const auto& f : fixLibrary()) {
    for (const std::string* text : {&f.snippet.ar, &f.snippet.en}) {
      for (std::sregex_iterator it(text->begin(), text->end(), url), end; it != end; ++it) {
        std::string host = (*it)[1];
        bool reserved = false;
        for (std::string_view domain : {"example.com", "example.org", "example.net"}) {
          std::string_view h = host;
          reserved |= h == domain || (h.size() > domain.size() && h.ends_with(domain) &&
                                      h[h.size() - domain.size() - 1] == '.');
        }
        EXPECT_TRUE(reserved || allowed.count(host)) << f.ruleId << ": " << host;
      }
    }
  }
}

// The SEO examples obey the bands their rule teaches.
TEST(FixLibrary, SeoExamplesObeyTheirOwnBands) {
  // Returns the text between the first open marker and the next close marker after it.
  auto between = [](const std::string& text, const std::string& open, const std::string& close) {
    auto start = text.find(open);
    auto end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
  };
  const FixEntry* title = findFix("seo-title-length");
  const FixEntry* description = findFix("seo-meta-description");
  for (const std::string* text : {&title->snippet.ar, &title->snippet.en}) {
    // Length is counted in code points, not bytes, so Arabic text, which takes two bytes per
    // letter in UTF-8, is measured like English. Titles must fall in 50–60 and descriptions in
    // 120–160.
    auto length = codePointCount(between(*text, "<title>", "</title>"));
    EXPECT_GE(length, 50u);
    EXPECT_LE(length, 60u);
  }
  for (const std::string* text : {&description->snippet.ar, &description->snippet.en}) {
    auto length = codePointCount(between(*text, "content=\"", "\">"));
    EXPECT_GE(length, 120u);
    EXPECT_LE(length, 160u);
  }
  // The English title must end with the fixed site-name suffix inside the title element.
  EXPECT_NE(title->snippet.en.find("| Qaymora</title>"), std::string::npos);
}

// Builds a minimal outcome that carries what its status needs: evidence for Issue, a hint for
// Manual, and an unavailable metric for Unavailable.
engine::RuleOutcome outcome(const char* ruleId, const char* pillar, engine::Status status) {
  engine::RuleOutcome o;
  o.ruleId = ruleId;
  o.pillar = pillar;
  o.status = status;
  o.title = {"عنوان", "Title"};
  o.description = {"وصف", "Description"};
  o.recommendation = {"توصية", "Recommendation"};
  if (status == engine::Status::Issue) {
    o.evidence.push_back(engine::evidenceItem("evidence", {"دليل", "Evidence"}, "x"));
  }
  if (status == engine::Status::Manual) o.manualHint = LocalizedText{"تلميح", "Hint"};
  if (status == engine::Status::Unavailable) {
    o.metrics.push_back(
        engine::unavailableMetric("metric", {"مقياس", "Metric"}, {"سبب", "Reason"}));
  }
  return o;
}

// Only Issue and Manual findings carry a fix. autoFixable follows the attached fix, so a viewport
// rule that passes or is unavailable reports false even though its library entry is automatic.
TEST(FixLibrary, FindingsCarryTheFixOnlyForIssueAndManual) {
  using engine::Status;
  struct Row {
    const char *rule, *pillar;
    Status status;
    bool fix, autoFixable;
    const char* lang;
  };
  const Row rows[] = {
      {"rsp-viewport-missing", "responsive", Status::Issue, true, true, "html"},
      {"rsp-viewport-missing", "responsive", Status::Pass, false, false, ""},
      {"rsp-viewport-missing", "responsive", Status::Unavailable, false, false, ""},
      {"rsp-viewport-no-device-width", "responsive", Status::Issue, true, true, "html"},
      {"a11y-contrast-manual", "accessibility", Status::Manual, true, false, "css"},
      {"seo-sitemap-missing", "seo", Status::Issue, true, false, "xml"},
      {"sec-csp-missing", "security", Status::Pass, false, false, ""},
  };
  for (const auto& r : rows) {
    engine::Finding f = engine::buildFinding(outcome(r.rule, r.pillar, r.status));
    // ASSERT stops this test before dereferencing fix when its presence does not match the row.
    ASSERT_EQ(f.fix.has_value(), r.fix) << r.rule;
    EXPECT_EQ(f.autoFixable, r.autoFixable) << r.rule;
    if (r.fix) {
      EXPECT_EQ(f.fix->lang, r.lang);
      EXPECT_EQ(f.fix->source, "tarnix-fix-library");
      // The finding carries the library entry's snippet for that rule in both languages.
      EXPECT_EQ(f.fix->snippet, findFix(r.rule)->snippet);
    }
  }
}

}  // namespace
}  // namespace qaymora::engine
