/*
 * Parses a small inline Markdown subset (backtick code spans, and "**" strong spans that do not
 * nest) into a list of pieces, and writes those pieces out as HTML, as plain text, or as Markdown
 * again with plain runs processed in one of two ways. A code span closes only on a backtick run of
 * the same length, and an unmatched fence or "**" stays literal text. Inside strong text only code
 * spans are recognized. isEngineEvidenceText uses the same parser to recognize engine texts by the
 * code spans they repeat.
 */
#include "report/inline_markdown.hpp"

#include <map>
#include <vector>

#include "common/text.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {

// Text and Code use text; Strong uses inner, which holds only Text and Code pieces because strong
// contents are parsed without strong.
struct Piece {
  enum class Kind { Text, Code, Strong };
  Kind kind;
  std::string text;          // Text and Code
  std::vector<Piece> inner;  // Strong
};

std::size_t backtickRun(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == '`')
    ++end;
  return end - at;
}

// Where the run of exactly `length` backticks that closes a span opened before `from` starts.
std::size_t closingRun(std::string_view text, std::size_t from, std::size_t length) {
  std::size_t i = from;
  while (i < text.size()) {
    if (text[i] != '`') {
      ++i;
      continue;
    }
    const std::size_t run = backtickRun(text, i);
    if (run == length) return i;
    i += run;
  }
  return std::string_view::npos;
}

// The "**" that closes a strong span opened before `from`, code spans skipped.
std::size_t closingStrong(std::string_view text, std::size_t from) {
  // Code spans are skipped so a "**" inside one cannot close the strong span; a fence with no
  // match is skipped as plain text.
  std::size_t i = from;
  while (i + 1 < text.size()) {
    if (text[i] == '`') {
      const std::size_t run = backtickRun(text, i);
      const std::size_t close = closingRun(text, i + run, run);
      i = close == std::string_view::npos ? i + run : close + run;
      continue;
    }
    if (text[i] == '*' && text[i + 1] == '*') return i;
    ++i;
  }
  return std::string_view::npos;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Plain characters gather in buffer, which is flushed into a Text piece before each Code or Strong
// piece and at the end, so adjacent text always forms one piece.
std::vector<Piece> parse(std::string_view text, bool allowStrong) {
  std::vector<Piece> pieces;
  std::string buffer;
  auto flush = [&] {
    if (!buffer.empty()) pieces.push_back({Piece::Kind::Text, std::move(buffer), {}});
    buffer.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      const std::size_t run = backtickRun(text, i);
      const std::size_t close = closingRun(text, i + run, run);
      if (close == std::string_view::npos) {
        buffer.append(text.substr(i, run));
        i += run;
        continue;
      }
      std::string_view content = text.substr(i + run, close - i - run);
      // One space inside each fence is padding, unless the span is only spaces.
      if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
          content.find_first_not_of(' ') != std::string_view::npos) {
        content = content.substr(1, content.size() - 2);
      }
      flush();
      pieces.push_back({Piece::Kind::Code, std::string(content), {}});
      i = close + run;
      continue;
    }
    if (allowStrong && text.compare(i, 2, "**") == 0) {
      const std::size_t close = closingStrong(text, i + 2);
      // Strong needs a non-empty body with no space just inside either marker: "**a**" is strong,
      // while "** a**" and "****" leave the first "**" as text and parsing continues after it.
      if (close != std::string_view::npos && close > i + 2 && !isSpace(text[i + 2]) &&
          !isSpace(text[close - 1])) {
        flush();
        pieces.push_back(
            {Piece::Kind::Strong, {}, parse(text.substr(i + 2, close - i - 2), false)});
        i = close + 2;
        continue;
      }
      buffer += "**";
      i += 2;
      continue;
    }
    buffer += text[i++];
  }
  flush();
  return pieces;
}

void appendHtml(std::string& out, const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::Text:
        out += escapeHtml(p.text);
        break;
      case Piece::Kind::Code:
        out += "<code>" + escapeHtml(p.text) + "</code>";
        break;
      case Piece::Kind::Strong:
        out += "<strong>";
        appendHtml(out, p.inner);
        out += "</strong>";
        break;
    }
  }
}

// Drops the markers and fences and writes the text unescaped, for use outside HTML.
void appendPlain(std::string& out, const std::vector<Piece>& pieces) {
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Kind::Strong) {
      appendPlain(out, p.inner);
    } else {
      out += p.text;
    }
  }
}

// Where a tag that starts at `at` ("<" then a letter, "/" or "!") ends, one past its ">", or npos.
std::size_t tagEnd(std::string_view text, std::size_t at) {
  // "<br>" gives 4 and "</p>" gives 4; "a < b" and "<b\nc>" give npos, since the first needs a
  // letter, "/" or "!" after "<" and the second meets a newline before ">".
  if (at + 1 >= text.size()) return std::string_view::npos;
  const char next = text[at + 1];
  const bool opens =
      (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' || next == '!';
  if (!opens) return std::string_view::npos;
  const std::size_t close = text.find_first_of("<>\n", at + 1);
  if (close == std::string_view::npos || text[close] != '>') return std::string_view::npos;
  return close + 1;
}

// Each tag-like stretch is handed to markdownCodeSpan instead of being copied, so the target
// renderer does not take it as HTML; everything else is copied unchanged.
void appendDocumentText(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      if (const std::size_t end = tagEnd(text, i); end != std::string_view::npos) {
        out += markdownCodeSpan(text.substr(i, end - i));
        i = end;
        continue;
      }
    }
    out += text[i++];
  }
}

// Characters that could open inline markup anywhere in a line.
bool needsEscape(char c) {
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '_':
    case '[':
    case ']':
    case '<':
    case '>':
    case '&':
    case '~':
      return true;
    default:
      return false;
  }
}

// Puts a backslash before every character in needsEscape, so no plain run can open markup in the
// Markdown it is written into.
void appendStrictText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (needsEscape(c)) out += '\\';
    out += c;
  }
}

// The pieces as Markdown again, each run of plain text written by `appendText`.
void appendMarkdown(std::string& out, const std::vector<Piece>& pieces,
                    void (*appendText)(std::string&, std::string_view)) {
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::Text:
        appendText(out, p.text);
        break;
      case Piece::Kind::Code:
        out += markdownCodeSpan(p.text);
        break;
      case Piece::Kind::Strong:
        out += "**";
        appendMarkdown(out, p.inner, appendText);
        out += "**";
        break;
    }
  }
}

// A line that begins like a heading, a quote, a list item or a numbered item would be read as
// that block: its marker is escaped.
void escapeBlockStart(std::string& text) {
  // Looks only at the first character of the whole output. "#", "-", "+" and "=" get a backslash
  // before them; up to ten leading digits followed by "." or ")" get a backslash before that
  // punctuation, so "12. x" becomes "12\. x", while "12" on its own is left unchanged.
  if (text.empty()) return;
  if (std::string_view("#-+=").find(text[0]) != std::string_view::npos) {
    text.insert(text.begin(), '\\');
    return;
  }
  std::size_t digits = 0;
  while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  if (digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) {
    text.insert(digits, "\\");
  }
}

}  // namespace

std::string inlineMarkdownHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendHtml(out, parse(text, true));
  return out;
}

std::string inlineMarkdownPlain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendPlain(out, parse(text, true));
  return out;
}

std::string inlineMarkdownDocument(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendMarkdown(out, parse(text, true), appendDocumentText);
  return out;
}

std::string inlineMarkdownStrict(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendMarkdown(out, parse(text, true), appendStrictText);
  // Runs after assembly, so it sees the real first character of the output, which may already be a
  // backslash from appendStrictText.
  escapeBlockStart(out);
  return out;
}

// Code spans only: any "**" stays literal text.
std::string inlineCodeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendHtml(out, parse(text, false));
  return out;
}

// Requires a " | ", Arabic text, at least one code span, and every distinct code content appearing
// an even number of times, as when both halves quote the same values. "`x` نعم | `x` yes"
// qualifies; with "`a`" in one half and "`b`" in the other, each appears once and it does not.
bool isEngineEvidenceText(std::string_view text) {
  if (text.find(" | ") == std::string_view::npos || !containsArabicBlock(text)) return false;
  std::map<std::string, int> counts;
  for (const Piece& p : parse(text, false)) {
    if (p.kind == Piece::Kind::Code) ++counts[p.text];
  }
  if (counts.empty()) return false;
  for (const auto& [quoted, count] : counts) {
    if (count % 2 != 0) return false;
  }
  return true;
}

}  // namespace qaymora::report
