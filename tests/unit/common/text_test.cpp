#include "common/text.hpp"

#include <gtest/gtest.h>

namespace qaymora {
namespace {

TEST(CleanSiteText, StripsControlsCollapsesAndTrims) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  Hello\t\n world  ", "Hello world"},
      {"a\u200Bb\u200Fc", "abc"},    // zero-width and direction marks deleted
      {"\u202Eevil\u202C", "evil"},  // bidi overrides deleted
      {"x\u2066y\u2069z\uFEFF", "xyz"},
      {"soft\u00ADhyphen", "softhyphen"},
      {"a\x01"
       "b\x7F"
       "c",
       "a b c"},                                 // controls become spaces
      {"a\u0085b", "a b"},                       // C1 control
      {"\u00A0\u3000 padded \u2003", "padded"},  // Unicode white space trims too
      {"", "(غير قابل للطبع | unprintable)"},
      {"\u200B\u200E \t", "(غير قابل للطبع | unprintable)"},
      {"مرحبا   بالعالم", "مرحبا بالعالم"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cleanSiteText(c.in), c.out) << c.in;
}

TEST(CleanSiteText, LineByLineKeepsMeaningfulBreaks) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"one\ntwo", "one\ntwo"},
      {"one\r\ntwo\rthree", "one\ntwo\nthree"},
      {"a\n\n\n\nb", "a\n\nb"},                    // runs of empty lines become one
      {"\n \t\n a  b \n\n", "a b"},                // empty lines at the ends go
      {"x\x1b[31m\n\x07\ny", "x [31m\n\ny"},       // a line of controls only is empty
      {"\u202eabc\u2066\ndef\u200b", "abc\ndef"},  // direction and invisible characters go
      {"a\u2028b", "a b"},                         // a line separator is white space in a line
      {"", ""},
      {"\x01\x02", ""},  // nothing printable: empty, not the unprintable marker
  };
  for (const auto& c : cases)
    EXPECT_EQ(cleanSiteLines(c.in), c.out) << c.in;
}

TEST(CleanSiteText, SpacesAndControlsInATextAreFound) {
  for (const char* text : {"a b", "a\tb", "a\nb", "a\x7f", "a\u0085", "a\u00a0b", "a\u200bb",
                           "a\u202eb", "a\u2066b", "a\ufeff", "\x01"}) {
    EXPECT_TRUE(hasSpaceOrControl(text)) << text;
  }
  for (const char* text : {"", "https://tarnix.example/a?b=c#d", "مرحبا", "a\u00e9b"})
    EXPECT_FALSE(hasSpaceOrControl(text)) << text;
}

TEST(CleanSiteText, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(cleanSiteText("ok\xFF\xFEok"), "ok\uFFFD\uFFFDok");
  EXPECT_EQ(cleanSiteText("\xE2\x82"), "\uFFFD");  // truncated sequence
}

TEST(Utf8, CountsAndTruncation) {
  EXPECT_EQ(codePointCount("aé😀"), 3u);
  EXPECT_EQ(utf16Length("aé😀"), 4u);
  EXPECT_EQ(truncateUtf16("ab😀c", 3), "ab");  // never splits a surrogate pair
  EXPECT_EQ(truncateUtf16("ab😀c", 4), "ab😀");
  EXPECT_TRUE(isValidUtf8("\uFFFD plain"));
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_EQ(sanitizeUtf8("a\xF0\x9F\x98"), "a\uFFFD");
}

TEST(Utf8, TrimAndBlank) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\u00A0 x y \n", "x y"},
      {"\u3000\u2003{\"a\":\"\u00A0\"}\u2028\u00A0", "{\"a\":\"\u00A0\"}"},  // inner spaces kept
      {" \u00A0\t", ""},
      {"ع", "ع"},
      {" عَ ", "عَ"},                        // a final mark is no space
      {" a\xF0\x9F\x98 b ", "a\uFFFD b"},  // broken text: its sequences replaced, as before
      {"\xC0\x80 ", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_TRUE(isBlank(" \u2028\t"));
  EXPECT_FALSE(isBlank(" . "));
  EXPECT_TRUE(containsArabicBlock("abc ع"));
  EXPECT_FALSE(containsArabicBlock("abc ﻉ"));  // presentation forms are outside the block
}

}  // namespace
}  // namespace qaymora
