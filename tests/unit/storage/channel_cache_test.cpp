// The news and products caches in the data folder's Cache.
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

class ChannelCacheTest : public StorageTest {
 protected:
  // Each channel's cache is one file named after the channel with a .json extension in the data
  // folder's Cache subfolder; for example, cache("news") is <dataDir>/Cache/news.json.
  fs::path cache(const std::string& name) const { return dataDir() / "Cache" / (name + ".json"); }
};

TEST_F(ChannelCacheTest, OnlyTheTwoChannels) {
  // Names are matched exactly. A capital letter, a trailing space, an unknown name, the empty name
  // and a path escape are each refused with the same message, by load and by save alike.
  for (const char* name : {"News", "news ", "other", "", "../news"}) {
    const std::string message =
        "قناةٌ غير معروفة «" + std::string(name) + "» — المسموح: news وproducts فقط";
    EXPECT_EQ(failure("load_channel_cache", Json{{"name", name}}), message);
    EXPECT_EQ(failure("save_channel_cache", Json{{"name", name}, {"json", "{}"}}), message);
  }
  // The name is refused before any disk work, so the data folder is never created.
  EXPECT_FALSE(fs::exists(dataDir()));
}

TEST_F(ChannelCacheTest, SaveThenLoad) {
  // Loading a channel that was never saved returns null rather than an error.
  EXPECT_TRUE(ok("load_channel_cache", R"({"name": "news"})").is_null());
  EXPECT_TRUE(
      ok("save_channel_cache", R"({"name": "news", "json": "{\"items\": [1]}"})").is_null());
  ok("save_channel_cache", R"({"name": "products", "json": "[]"})");
  ok("save_channel_cache", R"({"name": "news", "json": "{\"items\": [2]}"})");
  EXPECT_EQ(ok("load_channel_cache", R"({"name": "news"})"), "{\"items\": [2]}");
  EXPECT_EQ(ok("load_channel_cache", R"({"name": "products"})"), "[]");
  // The second save of news replaced the first one byte for byte, while products kept its own
  // file.
  EXPECT_EQ(test::readFile(cache("news")), "{\"items\": [2]}");
}

TEST_F(ChannelCacheTest, SizeLimitOnReadAndWrite) {
  // Two quote marks around 2097150 letters make a valid JSON string of exactly 2097152 bytes,
  // which is the largest size accepted.
  std::string exact = "\"" + std::string(2097152 - 2, 'n') + "\"";
  ok("save_channel_cache", Json{{"name", "news"}, {"json", exact}});
  EXPECT_EQ(ok("load_channel_cache", R"({"name": "news"})"), exact);

  EXPECT_EQ(failure("save_channel_cache", Json{{"name", "news"}, {"json", exact + " "}}),
            "كاش القناة يتجاوز السقف (2097153 بايتاً مقابل 2097152)");
  // The refused save left the earlier file in place, unchanged.
  EXPECT_EQ(test::readFile(cache("news")), exact);

  test::writeFile(cache("news"), exact + " ");  // written by someone else
  // An oversized file on disk reads as null, the same as a missing copy, instead of failing the
  // load.
  EXPECT_TRUE(ok("load_channel_cache", R"({"name": "news"})").is_null());
  EXPECT_EQ(fs::file_size(cache("news")), 2097153u);  // left in place
}

TEST_F(ChannelCacheTest, InvalidJsonIsRefusedAndTheOldFileKept) {
  ok("save_channel_cache", R"({"name": "products", "json": "{\"v\": 1}"})");
  // An unclosed object, empty text, two values in a row and a cut-off literal all fail to parse,
  // and each gets the same message.
  for (const char* bad : {"{", "", "{\"a\": 1} {\"b\": 2}", "nul"}) {
    EXPECT_EQ(failure("save_channel_cache", Json{{"name", "products"}, {"json", bad}}),
              "كاش القناة ليس JSON صالحاً فلا يُحفظ");
  }
  EXPECT_EQ(ok("load_channel_cache", R"({"name": "products"})"), "{\"v\": 1}");
}

TEST_F(ChannelCacheTest, ReadFailuresOtherThanMissing) {
  fs::create_directories(cache("news"));  // a folder where the file should be
  EXPECT_EQ(failure("load_channel_cache", R"({"name": "news"})"),
            "تعذّرت قراءة كاش القناة " + cache("news").string() + ": Is a directory");
  // These two bytes are not valid UTF-8, so the read fails with the encoding message instead of
  // returning the text.
  test::writeFile(dataDir() / "Cache" / "products.json", "\xff\xfe");
  EXPECT_EQ(failure("load_channel_cache", R"({"name": "products"})"),
            "تعذّرت قراءة كاش القناة " + cache("products").string() +
                ": المحتوى ليس نصّاً صالحاً بترميز UTF-8");
}

TEST_F(ChannelCacheTest, CacheFolderThatCannotBeCreated) {
  // A plain file named Cache blocks the folder, so a save fails with the system error after the
  // folder path.
  test::writeFile(dataDir() / "Cache", "file");
  EXPECT_EQ(failure("save_channel_cache", R"({"name": "news", "json": "{}"})"),
            "تعذّر إنشاء " + (dataDir() / "Cache").string() + ": Not a directory");
  // Reading through a file in place of the folder is simply "no copy".
  EXPECT_TRUE(ok("load_channel_cache", R"({"name": "news"})").is_null());
}

}  // namespace
}  // namespace qaymora::storage::testing
