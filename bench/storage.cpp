// Storage figures on a real database file: a history of 10,000 results of about 150 KB each
// (the page of 50, opening a 1 MB body, saving one result, the size on disk), and export and
// import throughput on a bundle near the 64 MiB limit. Every call goes through the command
// bridge, so each includes opening and checking the database as the application does.
//
// Run: build/release/bench/bench_storage [--benchmark_filter=...]
// The files live in a fresh folder under $TMPDIR and are removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "common/json.hpp"
#include "platform/doubles.hpp"
#include "storage/data_location.hpp"
#include "storage/database.hpp"
#include "storage/history.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qaymora;

// The history has 10,000 rows from fill, plus the one 1 MB record that history() adds.
constexpr int kHistorySize = 10000;
// The target is 150 × 1024 = 153,600 bytes per body.
constexpr std::size_t kBodyBytes = 150 * 1024;
// Pretty-printed with nested indentation a 150 KB body takes about 260 KB in a bundle, so 230
// results make a bundle of about 60 MB, under the 64 MiB limit.
constexpr int kBundleResults = 230;

// "r" + 5 → "r5", built by appending (GCC 12 warns falsely on operator+ here).
std::string tag(std::string prefix, long n, const char* suffix = "") {
  prefix += std::to_string(n);
  prefix += suffix;
  return prefix;
}

// An AuditResult-shaped body: nine pillars of findings with bilingual texts and evidence,
// grown to about `target` bytes.
std::string realisticBody(int variant, std::size_t target) {
  static const char* kPillars[] = {"security",       "seo",        "speed",
                                   "responsive",     "crawl",      "content",
                                   "infrastructure", "compliance", "accessibility"};
  Json result = Json::object();
  result["url"] = tag("https://site", variant, ".example/");
  result["domain"] = tag("site", variant, ".example");
  result["auditedAt"] = "2026-11-20T08:15:30.123Z";
  result["engineVersion"] = "1.0.0";
  result["source"] = Json{{"verdict", "analyzable"}, {"status", 200}, {"documentAnalyzed", true}};
  result["pillars"] = Json::array();
  for (const char* p : kPillars) {
    result["pillars"].push_back(Json{{"pillar", p},
                                     {"findings", Json::array()},
                                     {"score", 80},
                                     {"totalChecks", 8},
                                     {"passedChecks", 6},
                                     {"decidedChecks", 7},
                                     {"weightPercent", 10},
                                     {"measurable", true}});
  }
  result["overall"] = Json{{"score", 81},
                           {"grade", "B"},
                           {"totalChecks", 72},
                           {"passedChecks", 55},
                           {"coveragePercent", 100}};
  // The size is tracked incrementally rather than by dumping the whole result again after each
  // finding.
  std::size_t size = dumpJson(result).size();
  // The loop stops at the first finding that reaches the target, so a body ends above `target` by
  // less than one finding.
  for (int n = 0; size < target; ++n) {
    Json finding{
        {"id", tag("f", n)},
        {"pillar", kPillars[n % 9]},
        {"ruleId", tag(std::string(kPillars[n % 9]).substr(0, 3) + "-rule-", n)},
        {"status", n % 3 ? "pass" : "issue"},
        {"severity", "medium"},
        {"title",
         {{"ar", tag("عنوان النتيجة رقم ", n, " بالعربية الكاملة")},
          {"en", tag("Finding title number ", n)}}},
        {"description",
         {{"ar",
           "وصفٌ مفصّل لما قيس في الصفحة ولماذا يهمّ، مع الأدلة التي جُمعت أثناء السبر "
           "والزحف، ومع ما يلزم لفهم النتيجة دون الرجوع إلى مصدر آخر."},
          {"en",
           "A detailed description of what was measured on the page and why it matters, "
           "with the evidence gathered during the probe and the crawl."}}},
        {"recommendation",
         {{"ar", "التوصية: أضف الترويسة المناسبة في إعداد الخادم ثم أعد التدقيق للتحقق."},
          {"en",
           "Recommendation: add the matching header in the server configuration, then "
           "audit again to verify."}}},
        {"evidence", Json::array({Json{{"label", {{"ar", "الترويسة"}, {"en", "Header"}}},
                                       {"value", "strict-transport-security: max-age=31536000"}},
                                  Json{{"label", {{"ar", "العنوان"}, {"en", "Address"}}},
                                       {"value", tag("https://site.example/page/", n)}}})},
        {"metrics", Json::array({Json{{"value", 123.5 + n},
                                      {"unit", "ms"},
                                      {"label", {{"ar", "الزمن"}, {"en", "Time"}}},
                                      {"provenance", "measured"}}})},
        {"autoFixable", false}};
    // The + 1 counts the comma that separates array items in the dump.
    size += dumpJson(finding).size() + 1;
    // The same n % 9 picks the pillar array, so each finding sits under the pillar its own field
    // names.
    result["pillars"][n % 9]["findings"].push_back(std::move(finding));
  }
  return dumpJson(result);
}

Json recordFor(const std::string& id, const std::string& body, int n) {
  // Month cycles 1–12 and day 1–28, so every value is a valid calendar date. For example, n = 100
  // gives month 5, day 17 at 04:40:01.
  char savedAt[40];
  std::snprintf(savedAt, sizeof savedAt, "2026-%02d-%02dT%02d:%02d:%02d.000Z", 1 + n % 12,
                1 + n % 28, n % 24, n % 60, (n / 60) % 60);
  return Json{{"id", id},
              {"savedAt", savedAt},
              {"requestedUrl", "https://site.example/"},
              {"finalUrl", "https://site.example/"},
              {"domain", tag("site", n % 300, ".example")},
              {"schemaVersion", 1},
              {"engineVersion", "1.0.0"},
              {"score", 81},
              {"grade", "B"},
              {"coveragePercent", 100},
              {"totalChecks", 72},
              {"passedChecks", 55},
              {"resultJson", body}};
}

// One data folder per fixture, behind the platform doubles.
struct Store {
  fs::path root;
  std::shared_ptr<platform::FakePaths> paths = std::make_shared<platform::FakePaths>();
  // This installs the platform doubles for the store's lifetime. It is created in the constructor
  // after `paths` is set.
  std::unique_ptr<platform::ScopedServices> scope;
  bridge::Dispatcher dispatcher;

  explicit Store(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder. That is
    // why the pattern is passed through data().
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/qaymora-bench-" + name + "-XXXXXX";
    root = mkdtemp(pattern.data());
    // The roaming folder is the temp root, so resolveDataLocation puts the database inside it.
    paths->roaming = root;
    paths->executable = root / "bin" / "qaymora";
    // The services are the fake paths, a recording launcher, scripted dialogs and a manual clock.
    scope = std::make_unique<platform::ScopedServices>(platform::Services{
        paths, std::make_shared<platform::RecordingLauncher>(),
        std::make_shared<platform::ScriptedDialogs>(), std::make_shared<platform::ManualClock>()});
  }
  ~Store() {
    // The services are released before the folder is removed. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    scope.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path dbPath() const { return storage::resolveDataLocation(*paths).dbPath; }
  // A failed command prints its error and aborts the process, so a benchmark never times an error
  // path.
  Json call(const char* name, const Json& args) {
    bridge::CallContext context;
    bridge::Outcome out = dispatcher.invoke(name, args, context);
    if (!out.ok) {
      std::cerr << name << " failed: " << out.error << "\n";
      std::abort();
    }
    return out.value;
  }
  // Fills the history in one transaction through the same row write the store uses.
  void fill(int count, const std::vector<std::string>& bodies) {
    // This opens the database directly rather than through the dispatcher. BEGIN and COMMIT wrap
    // every row, so 10,000 rows cost one commit.
    storage::Database db = storage::openDatabase(storage::resolveDataLocation(*paths));
    db.execBatch("BEGIN", "fill");
    storage::AuditRowWriter writer(db);
    for (int n = 0; n < count; ++n) {
      // Each record goes JSON → input → validated record. std::get throws if parsing returned
      // anything other than an AuditRecordInput.
      auto input =
          storage::auditRecordInputFromJson(recordFor(tag("r", n), bodies[n % bodies.size()], n));
      auto record = storage::validateAuditRecord(std::get<storage::AuditRecordInput>(input));
      if (auto error = writer.write(record)) {
        std::cerr << *error << "\n";
        std::abort();
      }
    }
    db.execBatch("COMMIT", "fill");
  }
};

std::vector<std::string>& bodies() {
  // Sixteen distinct bodies are built once. Rows take them by n % 16, so many rows share contents.
  static std::vector<std::string> variants = [] {
    std::vector<std::string> out;
    for (int v = 0; v < 16; ++v)
      out.push_back(realisticBody(v, kBodyBytes));
    return out;
  }();
  return variants;
}

// These are raw pointers so that main can delete the stores after the run. The static locals below
// only hold copies of them.
Store* historyStore = nullptr;
Store* bundleStoreInstance = nullptr;

Store& history() {
  // The first call fills the history, and every history benchmark shares it. Rows saved by
  // BM_SaveAuditRecord150KB stay in the table.
  static Store* store = [] {
    auto* s = historyStore = new Store("history");
    std::cerr << "filling a history of " << kHistorySize << " results of "
              << bodies()[0].size() / 1024 << " KB…\n";
    s->fill(kHistorySize, bodies());
    // One result with a 1 MB body to open.
    std::string big = realisticBody(99, 1024 * 1024);
    // This record goes through the dispatcher's save command, unlike the bulk fill.
    s->call("save_audit_record", Json{{"record", recordFor("big", big, 5)}});
    // Integer division rounds the size down to whole MB.
    std::cerr << "database on disk: " << fs::file_size(s->dbPath()) / (1024 * 1024) << " MB\n";
    return s;
  }();
  return *store;
}

void BM_ListAuditsPage50(benchmark::State& state) {
  Store& store = history();
  const Json args{{"limit", 50}, {"offset", 0}};
  for (auto _ : state)
    benchmark::DoNotOptimize(store.call("list_audits_page", args));
  state.counters["db_MB"] = static_cast<double>(fs::file_size(store.dbPath())) / (1024 * 1024);
  // 10,001 is the filled rows plus the 1 MB record. Rows saved by later benchmarks are not
  // counted.
  state.counters["rows"] = kHistorySize + 1;
}
BENCHMARK(BM_ListAuditsPage50)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ListAuditsPageDeep(benchmark::State& state) {
  Store& store = history();
  // Offset 9000 reads a page near the end of the 10,001 rows.
  const Json args{{"limit", 50}, {"offset", 9000}};
  for (auto _ : state)
    benchmark::DoNotOptimize(store.call("list_audits_page", args));
}
BENCHMARK(BM_ListAuditsPageDeep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GetAuditRecord1MB(benchmark::State& state) {
  Store& store = history();
  const Json args{{"id", "big"}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    Json out = store.call("get_audit_record", args);
    // get_ref throws if resultJson is not a string.
    bytes = out["resultJson"].get_ref<const std::string&>().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_GetAuditRecord1MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveAuditRecord150KB(benchmark::State& state) {
  Store& store = history();
  int n = 0;
  for (auto _ : state) {
    // Each iteration saves under a new id (saved0, saved1, …), so the table grows throughout the
    // run.
    store.call("save_audit_record",
               Json{{"record", recordFor(tag("saved", n), bodies()[n % 16], n)}});
    ++n;
  }
  // Bytes are counted as body 0's size for every iteration, although the saved bodies vary.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bodies()[0].size()));
}
BENCHMARK(BM_SaveAuditRecord150KB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

Store& bundleStore() {
  static Store* store = [] {
    auto* s = bundleStoreInstance = new Store("bundle");
    // This is a separate, smaller store. The history's 10,000 rows at about 260 KB each would make
    // a bundle near 2.6 GB, far over the 64 MiB limit.
    s->fill(kBundleResults, bodies());
    return s;
  }();
  return *store;
}

void BM_ExportAll(benchmark::State& state) {
  Store& store = bundleStore();
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes = store.call("export_all", Json::object()).get_ref<const std::string&>().size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bundle_MB"] = static_cast<double>(bytes) / (1024 * 1024);
}
BENCHMARK(BM_ExportAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole restore: parse and check the bundle, export and write the safety copy, then
// replace everything in one transaction.
void BM_ImportAll(benchmark::State& state) {
  Store& store = bundleStore();
  // The bundle is exported once, outside the loop. Each iteration imports the same contents over
  // themselves, so every run starts from identical data.
  const std::string bundle = store.call("export_all", Json::object()).get<std::string>();
  const Json args{{"raw", bundle}};
  for (auto _ : state)
    benchmark::DoNotOptimize(store.call("import_all", args));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle.size()));
  state.counters["bundle_MB"] = static_cast<double>(bundle.size()) / (1024 * 1024);
}
BENCHMARK(BM_ImportAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewImport(benchmark::State& state) {
  Store& store = bundleStore();
  // The bundle is exported once, outside the loop, like the import's.
  const std::string bundle = store.call("export_all", Json::object()).get<std::string>();
  const Json args{{"raw", bundle}};
  for (auto _ : state)
    benchmark::DoNotOptimize(store.call("preview_import", args));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle.size()));
}
BENCHMARK(BM_PreviewImport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // main is written out instead of using BENCHMARK_MAIN so that it can delete the stores after the
  // run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The stores hold gigabytes on disk: remove them before leaving.
  delete historyStore;
  // When a filter skips every benchmark of a store, its pointer stays null, and deleting it does
  // nothing.
  delete bundleStoreInstance;
  return 0;
}
