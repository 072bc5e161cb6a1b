/*
 * Checks decodeContent. It undoes a Content-Encoding header on a response body and returns either
 * the decoded body or a note with a structured error. It also takes a cap on decoded size and a
 * flag saying the wire bytes were cut. The compressors come from the test support code, so each
 * case builds its wire bytes from kText.
 */
#include "net/content_decoding.hpp"

#include <gtest/gtest.h>

#include "support/fault_server.hpp"

namespace qaymora::net {
namespace {

using test::brotliCompress;
using test::gzipCompress;
using test::rawDeflateCompress;
using test::zlibCompress;

// Built once: 2000 numbered lines mixing Arabic and ASCII, so any decoding slip shows as a text
// mismatch.
const std::string kText = [] {
  std::string s;
  for (int i = 0; i < 2000; ++i)
    s += "سطر " + std::to_string(i) + " of some text\n";
  return s;
}();
// 8 MiB, the decoded-size cap used unless a test sets its own.
constexpr std::size_t kCap = 8'388'608;

// Tokens match ignoring case and surrounding spaces, and x-gzip counts as gzip. deflate accepts
// both zlib-wrapped and raw streams; empty and identity leave the bytes unchanged.
TEST(ContentDecoding, EachCodingAlone) {
  struct Case {
    const char* encoding;
    std::string wire;
  };
  const Case cases[] = {
      {"", kText},
      {"identity", kText},
      {"gzip", gzipCompress(kText)},
      {"x-gzip", gzipCompress(kText)},
      {"GZIP ", gzipCompress(kText)},
      {"deflate", zlibCompress(kText)},
      {"deflate", rawDeflateCompress(kText)},
      {"br", brotliCompress(kText)},
  };
  for (const auto& c : cases) {
    DecodedBody d = decodeContent(c.wire, c.encoding, kCap, false);
    ASSERT_TRUE(d.body) << c.encoding << ": " << d.note.value_or("");
    EXPECT_EQ(*d.body, kText) << c.encoding;
    EXPECT_FALSE(d.note);
    EXPECT_FALSE(d.truncated);
  }
}

TEST(ContentDecoding, CodingsAreUndoneLastToFirst) {
  // "gzip, br": gzip was applied first, so Brotli is undone first.
  DecodedBody d = decodeContent(brotliCompress(gzipCompress(kText)), "gzip, br", kCap, false);
  ASSERT_TRUE(d.body) << d.note.value_or("");
  EXPECT_EQ(*d.body, kText);
  // The other order does not decode.
  d = decodeContent(brotliCompress(gzipCompress(kText)), "br, gzip", kCap, false);
  EXPECT_FALSE(d.body);
  ASSERT_TRUE(d.noteError) << d.note.value_or("");
  EXPECT_EQ(d.noteError->code, ErrorCode::ContentDecodeFailed);
  // gzip is named because, as the last token, it is undone first and meets Brotli bytes.
  EXPECT_EQ(*d.noteError->param("token"), "gzip");
  // Concatenated gzip members form one body.
  d = decodeContent(gzipCompress("ab") + gzipCompress("cd"), "gzip", kCap, false);
  EXPECT_EQ(d.body, "abcd");
}

// An unknown coding yields no body, only a note, because the bytes cannot be read.
TEST(ContentDecoding, UnknownCodingGivesTheNote) {
  DecodedBody d = decodeContent("(\xb5/\xfd...", "zstd", kCap, false);
  EXPECT_FALSE(d.body);
  EXPECT_EQ(d.note,
            "ترميز محتوى لم نفكّه: zstd — طلبنا gzip, deflate, br فقط، والمتن مضغوط فلا يُحلَّل");
  // Checked from the last token: an unknown coding applied last is met before gzip.
  d = decodeContent(gzipCompress(kText), "gzip, compress", kCap, false);
  ASSERT_TRUE(d.noteError);
  EXPECT_EQ(d.noteError->code, ErrorCode::UnknownContentEncoding);
  EXPECT_EQ(*d.noteError->param("token"), "compress");
}

// A failed stream yields no body, and the note starts with the declared coding. A half stream also
// fails this way when the wire was reported complete.
TEST(ContentDecoding, BrokenStreamsGiveTheFailureNote) {
  struct Case {
    const char* encoding;
    std::string wire;
  };
  std::string gz = gzipCompress(kText);
  const Case cases[] = {
      {"gzip", "not gzip at all"},
      {"gzip", gz.substr(0, gz.size() / 2)},  // cut short although the wire was complete
      {"deflate", "\xff\xff\xff garbage"},
      {"br", "\xff\xff\xff\xff garbage"},
  };
  for (const auto& c : cases) {
    DecodedBody d = decodeContent(c.wire, c.encoding, kCap, false);
    EXPECT_FALSE(d.body) << c.encoding;
    ASSERT_TRUE(d.note) << c.encoding;
    std::string prefix = std::string("أعلن الخادم ترميز «") + c.encoding + "» وفشل فكّه: ";
    EXPECT_EQ(d.note->rfind(prefix, 0), 0u) << *d.note;
    EXPECT_NE(d.note->find(" — فلا نُحلّل متناً نشكّ في بايتاته"), std::string::npos);
  }
}

// Decoding stops at the cap instead of inflating everything: the body is exactly the cap, marked
// truncated, with no note. The edge is exact: 1000 bytes fit a cap of 1000, and 1001 do not.
TEST(ContentDecoding, OutputStopsAtTheCap) {
  // 64 MiB of zeros in a few kilobytes: decoding must stop at the cap.
  for (const char* encoding : {"gzip", "br"}) {
    std::string bomb = std::string(encoding) == "gzip" ? test::gzipOfZeros(64u << 20)
                                                       : test::brotliOfZeros(64u << 20);
    ASSERT_LT(bomb.size(), 200'000u);
    DecodedBody d = decodeContent(bomb, encoding, kCap, false);
    ASSERT_TRUE(d.body) << encoding;
    EXPECT_EQ(d.body->size(), kCap) << encoding;
    EXPECT_TRUE(d.truncated);
    EXPECT_FALSE(d.note);
  }
  // Exactly at the cap is whole; one byte more is cut.
  std::string exact(1000, 'x');
  DecodedBody d = decodeContent(gzipCompress(exact), "gzip", 1000, false);
  EXPECT_EQ(d.body->size(), 1000u);
  EXPECT_FALSE(d.truncated);
  d = decodeContent(gzipCompress(exact + "y"), "gzip", 1000, false);
  EXPECT_EQ(d.body->size(), 1000u);
  EXPECT_TRUE(d.truncated);
}

// With the wire-cut flag set, the decodable prefix of a half gzip stream is kept and marked
// truncated, and it matches the start of kText.
TEST(ContentDecoding, AStreamCutByTheWireCapKeepsWhatDecodes) {
  std::string gz = gzipCompress(kText);
  DecodedBody d = decodeContent(gz.substr(0, gz.size() / 2), "gzip", kCap, true);
  ASSERT_TRUE(d.body) << d.note.value_or("");
  EXPECT_TRUE(d.truncated);
  EXPECT_FALSE(d.body->empty());
  EXPECT_EQ(kText.compare(0, d.body->size(), *d.body), 0);
  // A corrupt stream stays a failure even when the wire was cut.
  d = decodeContent("not gzip at all", "gzip", kCap, true);
  EXPECT_FALSE(d.body);
  EXPECT_TRUE(d.note);
}

// An empty body needs no decoding even when gzip is declared, and blank tokens between commas are
// skipped.
TEST(ContentDecoding, EmptyBodiesNeedNoDecoding) {
  DecodedBody d = decodeContent("", "gzip", kCap, false);
  EXPECT_EQ(d.body, "");
  EXPECT_FALSE(d.note);
  d = decodeContent("abc", " , identity, ", kCap, false);
  EXPECT_EQ(d.body, "abc");
}

}  // namespace
}  // namespace qaymora::net
