// The CI recipes of docs/ci run here as the CI systems run them: three shard jobs over local
// sites (real nginx, each site on a loopback address of its own), then the merge job with the
// portfolio summary; a second night in which one site regressed fails the merge job with 4 and
// names that site. Also `audit --from` against the real pipeline: exit statuses and exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/json.hpp"
#include "support/nginx_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::app {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=en><head><meta charset=utf-8><title>" + title +
         "</title><meta name=viewport content=\"width=device-width, initial-scale=1\">"
         "<meta name=description content=\"A small local site used by the portfolio tests "
         "to check a whole run from end to end.\"></head><body><main><h1>" +
         title + "</h1><p>Words of this page, enough of them to read as a real page.</p>" + body +
         "</main></body></html>";
}

// A site of three pages; `withTitle` false drops the home page's title (a regression).
void writeSite(const fs::path& root, int n, bool withTitle) {
  const std::string name = "Local bakery number " + std::to_string(n) + " — fresh bread";
  writeText(root / "index.html",
            withTitle ? page(name, "<a href=\"/a.html\">A</a> <a href=\"/b.html\">B</a>")
                      : page("", "<a href=\"/a.html\">A</a> <a href=\"/b.html\">B</a>"));
  writeText(root / "a.html", page(name + " — page A", "<a href=\"/\">home</a>"));
  writeText(root / "b.html", page(name + " — page B", "<a href=\"/\">home</a>"));
  writeText(root / "robots.txt", "User-agent: *\nAllow: /\n");
}

class CiRecipeTest : public ::testing::Test {
 protected:
  static constexpr int kSites = 6;
  test::TempDir tmp{"qaymora-ci-recipe"};
  std::unique_ptr<test::NginxServer> nginx;
  std::vector<std::string> urls;

  void SetUp() override {
    ASSERT_TRUE(test::NginxServer::available());
    std::vector<test::NginxSite> sites;
    for (int i = 0; i < kSites; ++i) {
      const fs::path root = tmp / "www" / std::to_string(i);
      writeSite(root, i, true);
      test::NginxSite site;
      site.address = "127.0.0." + std::to_string(20 + i);
      site.extra = "    location / { root " + root.string() + "; }";
      sites.push_back(site);
    }
    nginx = std::make_unique<test::NginxServer>(tmp / "www", sites);
    std::string list = "# the nightly list\n";
    for (int i = 0; i < kSites; ++i) {
      urls.push_back(nginx->url(static_cast<std::size_t>(i)));
      list += urls.back() + "\n";
    }
    writeText(tmp / "sites.txt", list);
  }

  std::vector<std::string> env() const {
    return {"QAYMORA=" QAYMORA_CLI_PATH,
            "QAYMORA_JOBS=3",
            "LC_ALL=",
            "LC_MESSAGES=",
            "LANG=C.UTF-8",
            "XDG_CACHE_HOME=" + (tmp / "cache").string()};
  }
  std::string script(const std::string& name) const {
    return (fs::path(QAYMORA_SOURCE_DIR) / "docs" / "ci" / name).string();
  }

  // The three shard jobs of one night, each on its own "machine" (folder); their bundles.
  std::vector<std::string> shards(const std::string& night, std::set<std::string>& sarifs) {
    std::vector<std::string> bundles;
    for (int k = 1; k <= 3; ++k) {
      const fs::path out = tmp / night / ("shard" + std::to_string(k));
      auto run = test::runProcess({"/bin/sh", script("portfolio-shard.sh"), std::to_string(k), "3",
                                   (tmp / "sites.txt").string(), out.string()},
                                  "", env());
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      const fs::path junit = out / ("junit-shard-" + std::to_string(k) + ".xml");
      EXPECT_TRUE(fs::is_regular_file(junit)) << run.err;
      if (fs::is_directory(out / "sarif")) {
        for (const auto& entry : fs::directory_iterator(out / "sarif")) {
          EXPECT_TRUE(sarifs.insert(entry.path().filename().string()).second);
          EXPECT_TRUE(contains(readText(entry.path()), "\"version\": \"2.1.0\""));
        }
      }
      const fs::path bundle = out / ("bundle-shard-" + std::to_string(k) + ".json");
      if (fs::is_regular_file(bundle)) bundles.push_back(bundle.string());
    }
    return bundles;
  }
};

TEST_F(CiRecipeTest, ShardsThenMergeThenARegressionTheNextNight) {
  std::set<std::string> sarifs;
  auto bundles = shards("night1", sarifs);
  ASSERT_FALSE(bundles.empty());
  // Every site audited once over the three shards, each export under its stable name.
  EXPECT_EQ(sarifs.size(), static_cast<std::size_t>(kSites));
  EXPECT_TRUE(sarifs.count("127.0.0.20-" + std::to_string(nginx->port(0)) + ".sarif"));

  std::vector<std::string> merge{"/bin/sh", script("portfolio-merge.sh"),
                                 (tmp / "merged1").string(), "2000-01-01"};
  merge.insert(merge.end(), bundles.begin(), bundles.end());
  auto first = test::runProcess(merge, "", env());
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_TRUE(contains(first.out, std::to_string(kSites) + " sites")) << first.out;
  const std::string xml1 = readText(tmp / "merged1" / "portfolio.xml");
  EXPECT_TRUE(contains(xml1, "tests=\"" + std::to_string(kSites) + "\" failures=\"0\"")) << xml1;
  EXPECT_TRUE(fs::is_regular_file(tmp / "merged1" / "history.json"));

  // The next night site 0 lost its title; the merge job starts from last night's history.
  writeSite(tmp / "www" / "0", 0, false);
  const std::string since = "2000-01-02";
  sarifs.clear();
  bundles = shards("night2", sarifs);
  ASSERT_FALSE(bundles.empty());
  EXPECT_EQ(sarifs.size(), static_cast<std::size_t>(kSites));
  merge = {"/bin/sh", script("portfolio-merge.sh"), (tmp / "merged2").string(), since,
           (tmp / "merged1" / "history.json").string()};
  merge.insert(merge.end(), bundles.begin(), bundles.end());
  auto second = test::runProcess(merge, "", env());
  EXPECT_EQ(second.exitCode, 4) << second.out << second.err;
  // Last night's results were merged too: twelve results, nothing duplicated or lost.
  EXPECT_TRUE(contains(second.out, "added")) << second.out;
  const std::string xml2 = readText(tmp / "merged2" / "portfolio.xml");
  EXPECT_TRUE(contains(xml2, "tests=\"" + std::to_string(kSites) + "\" failures=\"1\"")) << xml2;
  const std::regex failing("name=\"" + std::regex_replace(urls[0], std::regex("[.]"), "[.]") +
                           "\">\\s*<failure type=\"regression\"");
  EXPECT_TRUE(std::regex_search(xml2, failing)) << xml2;
  const std::string md = readText(tmp / "merged2" / "portfolio.md");
  EXPECT_TRUE(contains(md, "| Site | Score |")) << md;

  // Merging the same bundles again adds nothing.
  auto again =
      test::runProcess({QAYMORA_CLI_PATH, "import", "--merge", "--json", bundles.front()}, "",
                       {"XDG_DATA_HOME=" + (tmp / "merged2" / "data").string(), "LANG=C.UTF-8"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const Json report = Json::parse(again.out);
  EXPECT_EQ(report[0]["added"], 0);
  EXPECT_GT(report[0]["skippedDuplicates"].get<int>(), 0);
}

TEST_F(CiRecipeTest, AuditFromAListAgainstRealSites) {
  // Two real sites, one address nobody answers, and a line that is not an address.
  std::string list = urls[1] + "\n" + urls[2] + "\nhttp://127.0.0.1:9/\nnot an address\n";
  writeText(tmp / "mixed.txt", list);
  auto run = test::runCli(
      {"audit", "--from", (tmp / "mixed.txt").string(), "--jobs", "4", "--summary-format", "json",
       "--format", "json", "--output-dir", (tmp / "exports").string(), "--lang", "en"},
      "",
      {"XDG_DATA_HOME=" + (tmp / "data").string(), "LANG=C.UTF-8",
       "XDG_CACHE_HOME=" + (tmp / "cache").string()});
  // 0, 0, 3 and 2: unreachable is the worst.
  EXPECT_EQ(run.exitCode, 3) << run.err;
  const Json summary = Json::parse(run.out);
  ASSERT_EQ(summary["sites"].size(), 4u);
  EXPECT_EQ(summary["sites"][0]["outcome"], "audited");
  EXPECT_TRUE(summary["sites"][0]["score"].is_number());
  EXPECT_TRUE(summary["sites"][0]["resultId"].is_string());
  EXPECT_EQ(summary["sites"][2]["outcome"], "unreachable");
  EXPECT_EQ(summary["sites"][3]["outcome"], "invalid-url");
  EXPECT_EQ(summary["exitStatus"], 3);
  int exports = 0;
  for (const auto& entry : fs::directory_iterator(tmp / "exports")) {
    (void)entry;
    ++exports;
  }
  EXPECT_EQ(exports, 2);
  // One progress line per running site, each with its prefix.
  EXPECT_TRUE(contains(run.err, "[1/4 127.0.0.21] ")) << run.err;
  EXPECT_TRUE(contains(run.err, "[2/4 127.0.0.22] ")) << run.err;
}

}  // namespace
}  // namespace qaymora::app
