// Reading a document's bytes: labels, the Content-Type charset, the <meta> prescan, byte order
// marks, detection and the note on a declaration that does not fit the bytes.
#include <gtest/gtest.h>

#include <string>

#include "common/text.hpp"
#include "net/document_encoding.hpp"

namespace qaymora::net {
namespace {

TEST(DocumentEncodingLabels, NamesByTheRegistry) {
  const struct {
    const char* label;
    const char* name;  // nullptr: unknown
  } cases[] = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"iso-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"x-sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"cp1256", "windows-1256"},
      {"arabic", "ISO-8859-6"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"gb2312", "GBK"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"koi8", "KOI8-R"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"utf-7", nullptr},
      {"", nullptr},
      {"windows-1256 x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto found = encodingForLabel(c.label);
    if (c.name) {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, c.name);
    } else {
      EXPECT_FALSE(found);
    }
  }
}

TEST(DocumentEncodingLabels, CharsetParameterOfContentType) {
  EXPECT_EQ(charsetParameter("text/html; charset=windows-1256"), "windows-1256");
  EXPECT_EQ(charsetParameter("text/html;charset=\"Shift_JIS\""), "Shift_JIS");
  EXPECT_EQ(charsetParameter("text/html; format=flowed; CharSet=koi8-r"), "koi8-r");
  EXPECT_EQ(charsetParameter("text/html; a=\"x;charset=euc-kr\"; charset=cp1251"), "cp1251");
  EXPECT_FALSE(charsetParameter("text/html"));
  EXPECT_FALSE(charsetParameter("text/html; charset"));
}

TEST(DocumentEncodingPrescan, FindsTheDeclarationsBrowsersFind) {
  const std::string late = "<!DOCTYPE html><p>" + std::string(1100, 'a') + "</p>";
  const struct {
    std::string html;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"<meta charset=\"cp1256\">", "windows-1256"},
      {"<META CHARSET='x-sjis'>", "Shift_JIS"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=korean\">", "EUC-KR"},
      {"<meta content='text/html; charset=\"koi8\"' http-equiv=content-type>", "KOI8-R"},
      // A content charset counts only with the pragma.
      {"<meta content=\"text/html; charset=koi8-r\">", nullptr},
      {"<meta charset=utf-16le>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<!-- <meta charset=koi8-r> --><meta charset=cp1251>", "windows-1251"},
      {"<meta charset=bogus><meta charset=cp1251>", "windows-1251"},
      {"<div title=\"a>b\"><meta charset=cp1256>", "windows-1256"},
      {"<metadata charset=cp1256>", nullptr},
      {"<meta charset=\"cp1256", nullptr},
      {late + "<meta charset=cp1256>", nullptr},
      {"<p>no declaration</p>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html.substr(0, 80));
    auto found = prescanForMeta(c.html);
    if (c.expected) {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, c.expected);
    } else {
      EXPECT_FALSE(found);
    }
  }
}

std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// "مرحبا بكم في موقع الوزارة" in windows-1256, repeated to give the detector something to read.
std::string arabicWindows1256(int times) {
  const std::string phrase =
      "\xE3\xD1\xCD\xC8\xC7 \xC8\xDF\xE3 \xDD\xED \xE3\xE6\xDE\xDA \xC7\xE1\xE6\xD2\xC7\xD1\xC9 ";
  std::string out = "<html><body><p>";
  for (int i = 0; i < times; ++i)
    out += phrase;
  return out + "</p></body></html>";
}

TEST(DocumentEncodingDecode, OrderOfTheEvidence) {
  // A byte order mark wins over the header and is not part of the text.
  auto bom = decodeDocument("\xFF\xFE" + utf16le(u"<p>\u00E9</p>"),
                            std::string("text/html; charset=windows-1256"));
  EXPECT_EQ(bom.facts.name, "UTF-16LE");
  EXPECT_EQ(bom.facts.source, "bom");
  EXPECT_EQ(bom.text, "<p>\xC3\xA9</p>");
  auto utf8Bom = decodeDocument("\xEF\xBB\xBF<p>x</p>", std::nullopt);
  EXPECT_EQ(utf8Bom.facts.source, "bom");
  EXPECT_EQ(utf8Bom.text, "<p>x</p>");

  // The header wins over the meta.
  auto header =
      decodeDocument("<meta charset=koi8-r><p>\xE9</p>", std::string("text/html; charset=latin1"));
  EXPECT_EQ(header.facts.name, "windows-1252");
  EXPECT_EQ(header.facts.source, "header");
  EXPECT_NE(header.text.find("\xC3\xA9"), std::string::npos);
  // An unknown header label falls through to the meta.
  auto meta =
      decodeDocument("<meta charset=koi8-r><p>\xC1</p>", std::string("text/html; charset=nope"));
  EXPECT_EQ(meta.facts.name, "KOI8-R");
  EXPECT_EQ(meta.facts.source, "meta");
  EXPECT_NE(meta.text.find("\xD0\xB0"), std::string::npos);  // а

  auto plain = decodeDocument("<p>hello</p>", std::string("text/html"));
  EXPECT_EQ(plain.facts.name, "UTF-8");
  EXPECT_EQ(plain.facts.source, "default");
  EXPECT_FALSE(plain.facts.mismatch);

  auto detected = decodeDocument(arabicWindows1256(20), std::string("text/html"));
  EXPECT_EQ(detected.facts.name, "windows-1256");
  EXPECT_EQ(detected.facts.source, "detected");
  EXPECT_NE(detected.text.find("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"), std::string::npos);
}

TEST(DocumentEncodingDecode, DeclarationThatDoesNotFitTheBytes) {
  // Declared UTF-8, written in windows-1256: read as declared, with the note.
  auto utf8 = decodeDocument(arabicWindows1256(20), std::string("text/html; charset=utf-8"));
  EXPECT_EQ(utf8.facts.name, "UTF-8");
  EXPECT_EQ(utf8.facts.source, "header");
  EXPECT_TRUE(utf8.facts.mismatch);
  EXPECT_EQ(utf8.facts.detected, "windows-1256");
  EXPECT_TRUE(isValidUtf8(utf8.text));
  EXPECT_NE(utf8.text.find("\xEF\xBF\xBD"), std::string::npos);

  // Declared windows-1252, written in UTF-8.
  auto legacy = decodeDocument("<meta charset=latin1><p>caf\xC3\xA9</p>", std::nullopt);
  EXPECT_EQ(legacy.facts.name, "windows-1252");
  EXPECT_TRUE(legacy.facts.mismatch);
  EXPECT_EQ(legacy.facts.detected, "UTF-8");

  // Declared Shift_JIS with bytes it cannot read.
  auto sjis = decodeDocument("<p>\x82\xA0\xFF\xFF</p>", std::string("text/html; charset=sjis"));
  EXPECT_EQ(sjis.facts.name, "Shift_JIS");
  EXPECT_TRUE(sjis.facts.mismatch);

  // Bytes that fit their declaration carry no note.
  auto fits = decodeDocument("<p>\x82\xA0</p>", std::string("text/html; charset=sjis"));
  EXPECT_FALSE(fits.facts.mismatch);
  EXPECT_EQ(fits.text, "<p>\xE3\x81\x82</p>");  // あ
}

TEST(DocumentEncodingDecode, EncodingsOutsideIcu) {
  // The replacement encoding reads as one U+FFFD, so nothing can be smuggled through it.
  auto replaced =
      decodeDocument("<script>alert(1)</script>", std::string("text/html; charset=iso-2022-kr"));
  EXPECT_EQ(replaced.facts.name, "replacement");
  EXPECT_EQ(replaced.text, "\xEF\xBF\xBD");
  auto user = decodeDocument("a\x80", std::string("text/html; charset=x-user-defined"));
  EXPECT_EQ(user.text, "a\xEF\x9E\x80");  // U+F780
  auto latin10 = decodeDocument("\xA4\xAA", std::string("text/html; charset=iso-8859-16"));
  EXPECT_EQ(latin10.text, "\xE2\x82\xAC\xC8\x98");  // € Ș
  auto utf16be = decodeDocument(std::string("\xD8\x3D\xDE\x00", 4) + std::string("\xDC\x00", 2),
                                std::string("text/html; charset=utf-16be"));
  EXPECT_EQ(utf16be.text, "\xF0\x9F\x98\x80\xEF\xBF\xBD");  // 😀 then a lone low surrogate
}

}  // namespace
}  // namespace qaymora::net
