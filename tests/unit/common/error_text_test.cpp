// Every failure code has its words in both catalogues: the same parameters, English without
// Arabic letters, Arabic in Arabic (word for word where records keep the text).
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/error.hpp"
#include "common/error_text.hpp"

namespace qaymora {
namespace {

// Looks only at lead bytes. Continuation bytes are 0x80–0xBF and ASCII is below 0x80, so a byte in
// 0xD8–0xDB can only start a two-byte sequence in the Arabic block; no decoding is needed.
bool hasArabicLetter(std::string_view text) {
  // U+0600–U+06FF are encoded as 0xD8–0xDB followed by a continuation byte.
  for (unsigned char c : text) {
    if (c >= 0xD8 && c <= 0xDB) return true;
  }
  return false;
}

// Collects the names between braces in a template, using ASCII letters only. The result is a set,
// so order and repeats drop out: "{host} at {host}: {reason}" gives {"host", "reason"}.
std::set<std::string> placeholders(std::string_view pattern) {
  std::set<std::string> out;
  // Static, so the pattern is compiled once for all calls rather than once per template.
  static const std::regex mark(R"(\{([A-Za-z]+)\})");
  // Copied into a std::string because std::sregex_iterator walks std::string iterators, which a
  // string_view does not provide.
  std::string text(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), mark), end; it != end; ++it)
    out.insert((*it)[1].str());
  return out;
}

// An error of `code` whose every parameter is a Latin value, so what language shows is the
// catalogue's own.
Error sample(ErrorCode code) {
  // Starts with no parameters. The English template's placeholders decide what gets filled, and
  // the test below requires both catalogues to name the same set.
  Error error(code);
  for (const auto& name : placeholders(errorTemplate(code, "en"))) {
    // "cause" is filled by a nested error rather than a named parameter, so the rendered text also
    // pulls in a second catalogue entry.
    if (name == "cause") {
      error.cause = std::make_shared<const Error>(ErrorCode::EndpointStatus,
                                                  std::vector<ErrorParam>{{"status", "503"}});
    } else {
      // "x1" has no Arabic letter and no brace. Any Arabic letter or leftover "{" in the output
      // must therefore come from the catalogue itself.
      error.params.push_back({name, "x1"});
    }
  }
  return error;
}

// Runs over every code from allErrorCodes(). For each code it checks the wire name and then both
// templates, and finally renders the sample error in each language.
TEST(ErrorCatalogue, EveryCodeHasItsWordsInEachLanguage) {
  std::set<std::string_view> names;
  for (ErrorCode code : allErrorCodes()) {
    const std::string_view name = codeName(code);
    SCOPED_TRACE(std::string(name));
    // insert(...).second is false when the set already held the name, so a second code sharing a
    // wire name fails here.
    EXPECT_TRUE(names.insert(name).second) << "the wire name is used twice";
    // The name must read back to the same code, so codeName and codeFromName are exact inverses
    // over the whole list.
    EXPECT_EQ(codeFromName(name), code);
    // Lowercase words joined by single hyphens, for example "update-check-failed"; no leading,
    // trailing or doubled hyphen passes.
    EXPECT_TRUE(std::regex_match(std::string(name), std::regex("[a-z]+(-[a-z]+)*")));

    const std::string_view ar = errorTemplate(code, "ar");
    const std::string_view en = errorTemplate(code, "en");
    // An ASSERT ends the whole test, not just this code's iteration, so the codes after an empty
    // template go unchecked.
    ASSERT_FALSE(ar.empty());
    ASSERT_FALSE(en.empty());
    EXPECT_EQ(placeholders(ar), placeholders(en)) << "both languages name the same values";

    const Error error = sample(code);
    const std::string english = errorText(error, "en");
    const std::string arabic = errorText(error, "ar");
    EXPECT_FALSE(hasArabicLetter(english)) << english;
    // No "{" left means every placeholder found in the English template was replaced.
    EXPECT_TRUE(english.find('{') == std::string::npos) << english;
    // An Arabic text is Arabic, unless it is nothing but a library's own words (a transfer's
    // error chain), which records keep as they came.
    if (ar != "{reason}") {
      EXPECT_TRUE(hasArabicLetter(arabic)) << arabic;
    }
    // The rendered texts must differ for each code, so neither catalogue can simply repeat the
    // other's words.
    EXPECT_NE(english, arabic);
  }
}

// Fixes each Arabic rendering byte for byte, parameters and nested causes included, so any change
// to a catalogue text shows up here.
TEST(ErrorCatalogue, ArabicTextsAreTheOnesRecordsKeep) {
  struct Case {
    Error error;
    std::string arabic;
  };
  const std::vector<Case> cases = {
      {Error(ErrorCode::DnsTimeout, {{"seconds", "10"}}), "انتهت مهلة تحليل DNS بعد 10 ثانية"},
      {Error(ErrorCode::DnsFailed, {{"host", "gone.invalid"}, {"reason", "Name not known"}}),
       "تعذّر تحليل اسم النطاق «gone.invalid»: Name not known"},
      {Error(ErrorCode::DnsNoAddress, {{"host", "a.example"}}), "لم يُعد «a.example» أي عنوان IP"},
      {Error(ErrorCode::ConnectTimeout, {{"endpoint", "10.0.0.1:443"}, {"seconds", "10"}}),
       "انتهت مهلة الاتصال بـ 10.0.0.1:443 بعد 10 ثانية"},
      {Error(ErrorCode::ConnectRefused,
             {{"endpoint", "127.0.0.1:9"}, {"reason", "Connection refused"}}),
       "تعذّر الاتصال بـ 127.0.0.1:9 — Connection refused"},
      {Error(ErrorCode::ProbeStoppedByTls),
       "أُوقف السبر: شهادة TLS لم تجتز التحقّق، ولم يُطلب التجاوز الصريح"},
      {Error(ErrorCode::BodyTruncated,
             {{"wireBytes", "8388608"}, {"bodyBytes", "9000000"}, {"cap", "8388608"}}),
       "اقتُطع المتن عند السقف (8388608 بايت على السلك، و9000000 بايت بعد فكّ الترميز، والحدّ "
       "8388608) — والنصّ المبتور لا يُحلَّل لأن تحليلاً على جزءٍ من المستند يحكم على عناصر لم "
       "تصل"},
      {Error(ErrorCode::CircuitOpenRateLimited, {{"status", "429"}, {"url", "http://h/"}}),
       "المضيف ردّ بـ429 على http://h/ (تحديد معدل)"},
      {Error(ErrorCode::CircuitOpen), "القاطع مفتوح: المضيف حدّنا أو رفضنا"},
      {Error(ErrorCode::RobotsDisallowedUnknownPattern, {{"host", "h"}, {"path", "/p"}}),
       "robots.txt على h يمنع «/p» — النمط الحاكم «(لم يُعرف)»، فلم يُرسل الطلب أصلاً"},
      {Error(ErrorCode::RedirectWithoutLocation), "استجابة تحويل بلا ترويسة Location"},
      {Error(ErrorCode::TooManyRedirects, {{"max", "10"}, {"url", "http://h/11"}}),
       "تجاوز عدد إعادة التوجيه الحدّ الأقصى (10) — آخر رابط: http://h/11"},
      {Error(ErrorCode::UnknownContentEncoding,
             {{"token", "zstd"}, {"accepted", "gzip, deflate, br"}}),
       "ترميز محتوى لم نفكّه: zstd — طلبنا gzip, deflate, br فقط، والمتن مضغوط فلا يُحلَّل"},
      {Error(ErrorCode::CancelledBeforeSend), "أُلغي التشغيل قبل إرسال الطلب"},
      {Error(ErrorCode::DbCheckTable, {{"detail", "database disk image is malformed"},
                                       {"note", std::string(codeName(ErrorCode::DbDamagedNote))}}),
       "فحص وجود الجدول: database disk image is malformed — ملفّ قاعدة البيانات تالف؛ لإنقاذ كل "
       "نتيجة ما زالت تُقرأ إلى حزمة: qaymora backup --rescue"},
      {Error(ErrorCode::CommandFaultUnknown), "خطأ داخلي غير معروف في التطبيق"},
      {Error(ErrorCode::UpdateCheckFailed, {},
             Error(ErrorCode::EndpointStatus, {{"status", "404"}})),
       "تعذّر الوصول إلى بيان التحديث: أجاب الخادم بالحالة 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(codeName(c.error.code)));
    // In the DbCheckTable case, the note parameter is a code's wire name, yet the expected text
    // holds sentence words. In the UpdateCheckFailed case, the cause's text follows after a colon.
    EXPECT_EQ(errorText(c.error, "ar"), c.arabic);
    // The same error in English must stay free of Arabic letters, even with the Latin parameter
    // values used here.
    EXPECT_FALSE(hasArabicLetter(errorText(c.error, "en"))) << errorText(c.error, "en");
  }
  // The bridge's refusals keep the words peers already read.
  EXPECT_EQ(
      errorText(Error(ErrorCode::MissingKey, {{"command", "probe_url"}, {"key", "url"}}), "en"),
      "command probe_url missing required key url");
}

// Checks the JSON shape, the round trip and the reading of unknown input, then the ErrorOr
// wrapper.
TEST(ErrorValue, TravelsAsJsonAndBack) {
  Error error(ErrorCode::UpdateCheckFailed, {},
              Error(ErrorCode::ConnectRefused, {{"endpoint", "127.0.0.1:9"}, {"reason", "r"}}));
  Json json = toJson(error);
  // The code travels as its wire name, not as a number.
  EXPECT_EQ(json["code"], "update-check-failed");
  // A cause nests as a full error under "cause", and its params form an object keyed by
  // placeholder name.
  EXPECT_EQ(json["cause"]["params"]["endpoint"], "127.0.0.1:9");
  auto back = errorFromJson(json);
  ASSERT_TRUE(back);
  // Equality covers the code, the params and the nested cause, so the round trip must rebuild the
  // whole chain.
  EXPECT_EQ(*back, error);
  // A code this build does not know reads as no code, not as a wrong one.
  EXPECT_FALSE(errorFromJson(Json{{"code", "from-a-newer-build"}, {"params", Json::object()}}));
  // A bare string is not an error object, even when it holds a valid wire name.
  EXPECT_FALSE(errorFromJson(Json("dns-timeout")));

  ErrorOr<int> good(3);
  // Constructed from an Error, so ok() is false and error() returns it; in contrast, the int 3
  // makes a good value read through operator*.
  ErrorOr<int> bad(Error(ErrorCode::NoHost));
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, ErrorCode::NoHost);
}

}  // namespace
}  // namespace qaymora
