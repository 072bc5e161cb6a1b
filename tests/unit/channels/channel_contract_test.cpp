// The channel files' contracts, the cached copy's envelope, staleness and the "This app" marker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "channels/channel.hpp"
#include "channels/channel_fetch.hpp"
#include "common/time.hpp"

namespace qaymora::channels {
namespace {

// Records a failure instead of stopping the test. A table row whose literal does not parse then
// names its text, and the remaining rows still run against a null Json.
Json parsed(const char* text) {
  auto j = parseJson(text);
  EXPECT_TRUE(j) << text;
  return j.value_or(Json());
}

// Ids run "n0", "n1", … in order, so after a cap the id of the last kept item shows which items
// survived: with 60 in and 50 kept, index 49 must be "n49".
Json newsItems(std::size_t count) {
  Json items = Json::array();
  for (std::size_t i = 0; i < count; ++i)
    items.push_back(Json{{"id", "n" + std::to_string(i)}, {"title", "t" + std::to_string(i)}});
  return items;
}

// One whole-file row: channel chooses which contract validateChannel applies, and accepted says
// whether it must return a value.
struct ContractCase {
  const char* name;
  Channel channel;
  const char* file;
  bool accepted;
};

TEST(ChannelContract, AcceptsOrRefusesWholeFiles) {
  // The version may be a number or a numeric string, but a word or "Infinity" refuses the file. A
  // products file needs at least one product with a printable nameAr: a name of only spaces counts
  // as none, and an empty list is refused.
  const ContractCase cases[] = {
      {"version as text with no items", Channel::News, R"({"version": "2", "items": []})", true},
      {"version as number", Channel::News, R"({"version": 1, "items": []})", true},
      {"version missing", Channel::News, R"({"items": []})", false},
      {"version not a number", Channel::News, R"({"version": "two", "items": []})", false},
      {"version infinite", Channel::News, R"({"version": "Infinity", "items": []})", false},
      {"items not an array", Channel::News, R"({"version": 1, "items": {}})", false},
      {"top level an array", Channel::News, R"([{"version": 1, "items": []}])", false},
      {"every product without nameAr", Channel::Products,
       R"({"products": [{"nameEn": "A"}, {"nameEn": "B", "nameAr": "  "}]})", false},
      {"no products at all", Channel::Products, R"({"products": []})", false},
      {"one good product", Channel::Products,
       R"({"products": [{"nameEn": "A"}, {"nameEn": "B", "nameAr": "ب"}]})", true},
      {"products not an array", Channel::Products, R"({"products": "x"})", false},
  };
  // Only acceptance is compared here; the tests below check what accepted manifests contain.
  for (const auto& c : cases) {
    EXPECT_EQ(validateChannel(c.channel, parsed(c.file)).has_value(), c.accepted) << c.name;
  }
}

TEST(ChannelContract, NewsItemsAreReadMemberByMember) {
  auto manifest = validateNews(parsed(R"({
    "version": "2", "updated_at": "  2027-01-02 ",
    "items": [
      {"title": "  Sale on  ", "tag": "sale", "link": "ftp://files.example/x", "date": " 1 Jan "},
      {"id": "  ", "title": "second", "tag": "offer", "link": " HTTPS://Example.com/a ",
       "body": "text"},
      {"title": "   "}, "not an object", {"title": 5},
      {"id": "kept", "title": "third", "tag": "update", "body": 7, "link": "javascript:x"}
    ]})"));
  // Five entries go in and three come out: the blank title, the bare string and the numeric title
  // are dropped without refusing the file. The first two kept items have no usable id and get
  // "item-0" and "item-1". The unknown tag "sale" falls back to "news". The ftp and javascript
  // links become null, while the upper-case HTTPS link is only trimmed. The version "2" comes out
  // as the number 2.
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["version"], 2);
  EXPECT_EQ((*manifest)["updatedAt"], "2027-01-02");
  const Json& items = (*manifest)["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["id"], "item-0");
  EXPECT_EQ(items[0]["title"], "Sale on");
  EXPECT_EQ(items[0]["tag"], "news");
  EXPECT_TRUE(items[0]["link"].is_null());
  EXPECT_EQ(items[0]["date"], "1 Jan");
  EXPECT_EQ(items[1]["id"], "item-1");
  EXPECT_EQ(items[1]["tag"], "offer");
  EXPECT_EQ(items[1]["link"], "HTTPS://Example.com/a");
  EXPECT_EQ(items[1]["body"], "text");
  EXPECT_EQ(items[2]["id"], "kept");
  EXPECT_EQ(items[2]["body"], "");
  EXPECT_TRUE(items[2]["link"].is_null());
}

// What the maker's file says reaches the screen and the clipboard: texts are cleaned as site
// text is, and a link that is not one clean address is dropped.
TEST(ChannelContract, TextsAreCleanedAndLinksWithSpacesOrControlsDropped) {
  struct TextCase {
    const char* name;
    std::string raw;
    std::string title;  // the cleaned title
    std::string body;   // the cleaned body (line breaks kept)
  };
  // The unprintable characters are built from escapes: ESC, BEL, a bidi override, a bidi isolate
  // and a zero-width space. U+0085 is written inline in one row.
  const std::string esc = "\x1b", bel = "\x07", rlo = "\u202e", lri = "\u2066", zwsp = "\u200b";
  const std::vector<TextCase> texts = {
      {"terminal escape", "News" + esc + "]0;pwned" + bel + " today", "News ]0;pwned today",
       "News ]0;pwned today"},
      {"bidi override", "Price " + rlo + "001$" + lri, "Price 001$", "Price 001$"},
      {"invisible space and C1 control", "Sa" + zwsp + "le\u0085now", "Sale now", "Sale now"},
      {"line breaks", "one\r\ntwo\rthree\n\n\n" + esc + "\nfour", "one two three four",
       "one\ntwo\nthree\n\nfour"},
      {"blank lines at the ends", "\n \n  مرحبا  \t بك \n\n", "مرحبا بك", "مرحبا بك"},
  };
  for (const auto& c : texts) {
    // Every text member gets the same raw value, so one row covers them all. Single-line members
    // must equal the cleaned title, in which line breaks become one space; only body and desc keep
    // line breaks. In the line-break row, CRLF and a lone CR both become a newline, the ESC-only
    // line empties, and the run of blank lines shrinks to one.
    Json item = {{"title", c.raw}, {"body", c.raw}, {"date", c.raw}, {"id", c.raw}};
    auto news = validateNews(Json{{"version", 1}, {"updated_at", c.raw}, {"items", {item}}});
    ASSERT_TRUE(news) << c.name;
    const Json& kept = (*news)["items"][0];
    EXPECT_EQ(kept["title"], c.title) << c.name;
    EXPECT_EQ(kept["body"], c.body) << c.name;
    EXPECT_EQ(kept["date"], c.title) << c.name;
    EXPECT_EQ(kept["id"], c.title) << c.name;
    EXPECT_EQ((*news)["updatedAt"], c.title) << c.name;

    Json product = {{"nameAr", c.raw}, {"nameEn", c.raw}, {"desc", c.raw}, {"icon", c.raw}};
    auto products = validateProducts(Json{{"updatedAt", c.raw}, {"products", {product}}});
    ASSERT_TRUE(products) << c.name;
    const Json& p = (*products)["products"][0];
    EXPECT_EQ(p["nameAr"], c.title) << c.name;
    EXPECT_EQ(p["nameEn"], c.title) << c.name;
    EXPECT_EQ(p["desc"], c.body) << c.name;
    EXPECT_EQ(p["icon"], c.title) << c.name;
  }
  // Nothing printable is no title: the item goes, as a blank one does; a product without a
  // printable name goes too.
  auto news = validateNews(Json{{"version", 1}, {"items", {{{"title", esc + rlo + bel}}}}});
  // A title with nothing printable drops that item, and the file is still accepted. A product
  // whose nameAr is only a zero-width space is dropped too, and with no product left the whole
  // file is refused.
  ASSERT_TRUE(news);
  EXPECT_TRUE((*news)["items"].empty());
  EXPECT_FALSE(validateProducts(Json{{"products", {{{"nameAr", zwsp}, {"nameEn", "Tool"}}}}}));

  struct LinkCase {
    std::string link;
    bool kept;
  };
  // A link is kept only when, after trimming, it is an http or https address with a host and has
  // no space, line break, tab, control, no-break space, bidi or zero-width character anywhere.
  const std::vector<LinkCase> links = {
      {"https://tarnix.example/news/1?a=b#c", true},
      {"  http://tarnix.example/x  ", true},  // trimmed
      {"https://tarnix.example/a b", false},
      {"https://tarnix.example/a\nb", false},
      {"https://tarnix.example/a\r\nSet-Cookie:x", false},
      {"https://tarnix.example/a\tb", false},
      {"https://tarnix.example/" + esc + "[2J", false},
      {"https://tarnix.example/" + bel, false},
      {"https://tarnix.example/\u00a0x", false},
      {"https://tarnix" + rlo + "elpmaxe.com/", false},
      {"https://tarnix.example/" + zwsp, false},
      {"https://", false},
      {"ftp://tarnix.example/", false},
  };
  for (const auto& c : links) {
    // Each link is tried both as a news item's link and as a product's url. A refused link becomes
    // null but never removes its item or product.
    auto news = validateNews(Json{{"version", 1}, {"items", {{{"title", "t"}, {"link", c.link}}}}});
    ASSERT_TRUE(news);
    const Json& link = (*news)["items"][0]["link"];
    EXPECT_EQ(!link.is_null(), c.kept) << c.link;
    auto products =
        validateProducts(Json{{"products", {{{"nameAr", "أ"}, {"nameEn", "T"}, {"url", c.link}}}}});
    ASSERT_TRUE(products);
    EXPECT_EQ(!(*products)["products"][0]["url"].is_null(), c.kept) << c.link;
  }
}

// The caps keep the first entries in file order: 50 of 60 news items and 40 of 45 products.
TEST(ChannelContract, KeepsTheFirstFiftyNewsAndFortyProducts) {
  Json news = Json{{"version", 1}, {"items", newsItems(60)}};
  auto manifest = validateNews(news);
  ASSERT_TRUE(manifest);
  ASSERT_EQ((*manifest)["items"].size(), 50u);
  EXPECT_EQ((*manifest)["items"][49]["id"], "n49");

  Json products = Json::array();
  for (int i = 0; i < 45; ++i)
    products.push_back(Json{{"nameAr", "م"}, {"nameEn", "P " + std::to_string(i)}});
  auto list = validateProducts(Json{{"products", products}});
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["products"].size(), 40u);
}

TEST(ChannelContract, ProductMembers) {
  auto manifest = validateProducts(parsed(R"({
    "version": "x", "updatedAt": " 2027 ",
    "products": [
      {"nameAr": "قيمورة", "nameEn": "  Qaymora Pro  2027 ", "badge": "featured",
       "url": "http://x.example", "icon": " 🔍 ", "desc": "d"},
      {"id": "id2", "nameAr": "أ", "nameEn": "Other Tool", "badge": "hot", "url": "ftp://x"}
    ]})"));
  // Unlike news, a products version that is not a number does not refuse the file: "x" comes out
  // as 1. The first id is derived from nameEn, which is trimmed and lowercased and has each run of
  // spaces turned into one hyphen; a given id such as "id2" is kept. The unknown badge "hot" and
  // the ftp url become null.
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["version"], 1);
  EXPECT_EQ((*manifest)["updatedAt"], "2027");
  const Json& p = (*manifest)["products"];
  EXPECT_EQ(p[0]["id"], "qaymora-pro-2027");
  EXPECT_EQ(p[0]["badge"], "featured");
  EXPECT_EQ(p[0]["icon"], "🔍");
  EXPECT_EQ(p[0]["url"], "http://x.example");
  EXPECT_TRUE(p[0]["thisApp"].get<bool>());
  EXPECT_EQ(p[1]["id"], "id2");
  EXPECT_TRUE(p[1]["badge"].is_null());
  EXPECT_TRUE(p[1]["url"].is_null());
  EXPECT_FALSE(p[1]["thisApp"].get<bool>());
}

TEST(ChannelContract, ThisAppMarker) {
  // The name matches after trimming and ignoring case, alone or followed by whitespace and a year.
  // The year must be set apart by whitespace, 1999 and 2031 pass while 2127 does not, and any
  // other trailing word refuses the match.
  const std::pair<const char*, bool> cases[] = {
      {"Qaymora Pro 2027", true},  {" qaymora pro ", true},    {"QAYMORA PRO 1999", true},
      {"Qaymora Pro\t2031", true}, {"Qaymora Pro2027", false}, {"Qaymora Pro 2127", false},
      {"Qaymora", false},          {"Qaymora Pro Max", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(isThisApp(name), expected) << name;
}

TEST(ChannelContract, Staleness) {
  // Times are in milliseconds. A cached copy is fresh up to and including six hours (21,600,000
  // ms) after its fetchedAt and stale one minute later. A fetchedAt that does not parse, or is
  // empty, is always stale.
  const std::int64_t fetched = 1'800'000'000'000;
  const std::string at = isoUtcMillis(fetched);
  const std::int64_t hour = 3'600'000;
  EXPECT_FALSE(isStale(at, fetched));
  EXPECT_FALSE(isStale(at, fetched + 6 * hour));
  EXPECT_TRUE(isStale(at, fetched + 6 * hour + 60'000));
  EXPECT_TRUE(isStale("yesterday", fetched));
  EXPECT_TRUE(isStale("", fetched));
}

TEST(ChannelContract, CacheEnvelopeRoundTripAndRefusals) {
  Json raw = parsed(R"({"version": 3, "items": [{"title": "a"}], "extra": {"kept": true}})");
  // The envelope keeps raw exactly as given, the unknown "extra" member included. It writes
  // fetchedAt as UTC text whose milliseconds are the last three digits of the count, .123 here.
  std::string text = cacheEnvelope(raw, 1'800'000'000'123);
  Json envelope = parsed(text.c_str());
  EXPECT_EQ(envelope["fetchedAt"], "2027-01-15T08:00:00.123Z");
  EXPECT_EQ(envelope["raw"], raw);
  auto copy = readCacheEnvelope(Channel::News, text);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->fetchedAt, "2027-01-15T08:00:00.123Z");
  EXPECT_EQ(copy->manifest["items"][0]["title"], "a");

  // Refused: text that is not JSON, JSON that is not an object, a missing fetchedAt, a fetchedAt
  // that is not a string, and a raw file that fails the channel's contract.
  const char* refused[] = {
      "not json",
      "[]",
      R"({"raw": {"version": 1, "items": []}})",
      R"({"fetchedAt": 5, "raw": {"version": 1, "items": []}})",
      R"({"fetchedAt": "x", "raw": {"items": []}})",
  };
  for (const char* t : refused)
    EXPECT_FALSE(readCacheEnvelope(Channel::News, t)) << t;
  // A news copy is not a products copy.
  EXPECT_FALSE(readCacheEnvelope(Channel::Products, text));
}

TEST(ChannelContract, TimeParameter) {
  // The parameter joins with "?", or with "&" when a query already exists, and goes before any
  // fragment so that it stays part of the query.
  EXPECT_EQ(withTimeParameter("https://a.example/n.json", 5), "https://a.example/n.json?t=5");
  EXPECT_EQ(withTimeParameter("https://a.example/n.json?x=1", 5),
            "https://a.example/n.json?x=1&t=5");
  EXPECT_EQ(withTimeParameter("https://a.example/n.json#top", 5),
            "https://a.example/n.json?t=5#top");
}

TEST(ChannelContract, Names) {
  EXPECT_EQ(channelNamed("news"), Channel::News);
  EXPECT_EQ(channelNamed("products"), Channel::Products);
  // Names must match exactly: no other case, no trimming and no near spellings.
  for (const char* bad : {"News", "news ", "", "product"})
    EXPECT_FALSE(channelNamed(bad)) << bad;
}

}  // namespace
}  // namespace qaymora::channels
