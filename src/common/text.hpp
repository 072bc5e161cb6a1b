#pragma once
// Unicode text helpers shared by every module. Strings are UTF-8; input from sites may be invalid
// and is decoded with U+FFFD in place of bad sequences.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qaymora {

// Decodes the code point at `index` and moves past it (U+FFFD for a bad sequence).
char32_t nextCodePoint(std::string_view text, std::size_t& index);
std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);
std::string encodeUtf8(std::u32string_view text);
// Valid UTF-8 with every bad sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);

std::size_t codePointCount(std::string_view text);
std::size_t utf16Length(std::string_view text);
// The longest prefix whose UTF-16 length is at most `units` (never splits a code point).
std::string truncateUtf16(std::string_view text, std::size_t units);

// White space as the web platform's String.prototype.trim sees it.
bool isWhiteSpace(char32_t c);
std::string trim(std::string_view text);
bool isBlank(std::string_view text);
std::string asciiLower(std::string_view text);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool containsArabicBlock(std::string_view text);  // any code point in U+0600–U+06FF
// Items joined by the Arabic comma and a space: "أ، ب، ج".
std::string joinArabic(const std::vector<std::string>& items);

// Makes a text that came from the audited site safe to show: strips invisible and direction
// controls, turns control characters into spaces, collapses white space and trims.
std::string cleanSiteText(std::string_view text);
inline constexpr std::string_view kUnprintable = "(غير قابل للطبع | unprintable)";
// cleanSiteText line by line, for a text whose line breaks mean something (a news item's body):
// CR LF and CR become LF, each line is cleaned on its own, runs of empty lines become one and
// empty lines at either end go. Empty (not the unprintable marker) when nothing is left.
std::string cleanSiteLines(std::string_view text);
// Whether the text holds white space, a control character or a character cleanSiteText deletes
// (invisible and direction controls): a link holding one is refused rather than mended.
bool hasSpaceOrControl(std::string_view text);

// A text read back from a file or the history, which anyone may have edited: the invisible and
// direction controls cleanSiteText strips are removed (the plain direction marks U+200E and
// U+200F, which engine sentences use, stay) and control characters become spaces; line breaks
// and tabs stay only when `keepLineBreaks` (code snippets). Nothing else changes, so a clean
// text reads back unchanged.
std::string cleanStoredText(std::string_view text, bool keepLineBreaks = false);

// The longest run of consecutive backticks in the text.
std::size_t longestBacktickRun(std::string_view text);
// The text as one Markdown code span, so nothing in it is read as markup: fenced by one more
// backtick than its longest backtick run, with a space inside each fence when it begins or ends
// with a backtick. Engine texts wrap the site values they quote this way.
std::string markdownCodeSpan(std::string_view text);

}  // namespace qaymora
