// The updater against a local update endpoint, with packages signed at test time by Debian's
// minisign tool under a key pair made for the test, and a recording installer.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "support/fault_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "update/updater.hpp"

namespace qaymora::update {
namespace {

namespace fs = std::filesystem;
using test::FaultRequest;
using test::FaultResponse;
using test::FaultServer;

// Prints the file's bytes as one base64 line (-w0 turns off wrapping), the form
// config.publicKeyBase64 takes.
std::string base64File(const fs::path& path) {
  auto r = test::runProcess({test::findProgram("base64"), "-w0", path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// A key pair made by minisign (no password) in `dir`, named `name`.
void makeKeyPair(const fs::path& dir, const std::string& name) {
  // -G creates the pair and -W skips the password. The public key goes to dir/name.pub and the
  // secret key to dir/name.key.
  auto r =
      test::runProcess({test::findProgram("minisign"), "-G", "-W", "-p",
                        (dir / (name + ".pub")).string(), "-s", (dir / (name + ".key")).string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// The trusted comment the maker signs with: minisign's own fields plus the release.
std::string boundComment(const std::string& file, const std::string& version) {
  // Fields are tab-separated and the timestamp is a constant, so only the file name and version
  // differ between cases.
  return "timestamp:1790000000\tfile:" + file + "\tversion:" + version;
}

// The .minisig text of `file` signed with the key `name` (legacy form when asked), its trusted
// comment naming pkg.deb 1.5.0 unless another is given.
std::string signWith(const fs::path& dir, const std::string& name, const fs::path& file,
                     bool legacy = false,
                     const std::string& comment = boundComment("pkg.deb", "1.5.0")) {
  // Every call overwrites the same out.minisig file, so callers must keep the returned text rather
  // than reread the file.
  fs::path sig = dir / "out.minisig";
  std::vector<std::string> argv = {test::findProgram("minisign"),
                                   "-S",
                                   "-s",
                                   (dir / (name + ".key")).string(),
                                   "-m",
                                   file.string(),
                                   "-x",
                                   sig.string(),
                                   "-t",
                                   comment};
  // "-l" goes straight after "-S" and asks minisign for a legacy signature.
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  auto r = test::runProcess(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return test::readFile(sig);
}

// Each test gets two key pairs, a 700,000-byte package signed with "app", an installer stub and a
// config aimed at the local server. Progress events from the last install() are kept in `events`.
class UpdaterTest : public ::testing::Test {
 public:  // the failure table's set-ups reach in
  test::TempDir tmp;
  FaultServer server;
  std::string package;
  std::string signature;
  UpdaterConfig config;
  std::vector<ProgressEvent> events;

  void SetUp() override {
    // The assertion relies on findProgram returning an empty string when minisign is not found.
    ASSERT_FALSE(test::findProgram("minisign").empty()) << "scripts/setup.sh installs minisign";
    makeKeyPair(tmp.path(), "app");
    makeKeyPair(tmp.path(), "other");
    package.resize(700'000);
    for (std::size_t i = 0; i < package.size(); ++i)
      package[i] = static_cast<char>(i * 7 % 253);
    test::writeFile(tmp / "pkg.deb", package);
    signature = signWith(tmp.path(), "app", tmp / "pkg.deb");
    // The installer stub records its arguments and the bytes it was handed.
    test::writeFile(tmp / "installer.sh",
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (tmp / "installer-args").string() +
                        "\"\ncp \"$2\" \"" + (tmp / "installed.deb").string() + "\"\n");
    // The owner gets read, write and execute permission, so the updater can run the stub.
    fs::permissions(tmp / "installer.sh", fs::perms::owner_all);
    fs::create_directories(tmp / "downloads");
    config.manifestUrl = server.url("/manifest.json");
    config.currentVersion = "1.4.0";
    config.publicKeyBase64 = base64File(tmp / "app.pub");
    config.installer = {(tmp / "installer.sh").string(), "--from-test"};
    // Lets the updater reach the local server. ACheckThatFailsSaysWhy shows that without this no
    // manifest request is made.
    config.allowLoopback = true;
    config.checkTimeout = std::chrono::milliseconds(3000);
    config.downloadTimeout = std::chrono::milliseconds(5000);
    config.tempDir = tmp / "downloads";
    serve(package, signature);
  }

  // Replaces both routes. The lambdas capture copies, so later changes to the caller's strings do
  // not change what is served.
  void serve(std::string body, std::string sig) {
    server.route("/pkg.deb", [body](const FaultRequest&) {
      return FaultResponse::withType("application/vnd.debian.binary-package", body);
    });
    server.route("/pkg.deb.minisig",
                 [sig](const FaultRequest&) { return FaultResponse::withType("text/plain", sig); });
  }
  // Builds an offer the way check would, defaulting to the local package, no announced size, and
  // version 1.5.0, which the default signature names. signatureUrl always points at the default
  // route, so a package served elsewhere is checked against the real signature.
  Offer offer(const std::string& url = {}, std::optional<std::uint64_t> size = {},
              const std::string& version = "1.5.0") {
    Offer o;
    o.version = version;
    o.currentVersion = "1.4.0";
    o.packageUrl = url.empty() ? server.url("/pkg.deb") : url;
    o.signatureUrl = server.url("/pkg.deb.minisig");
    o.size = size;
    return o;
  }
  // Clears `events` first, so they describe this one call.
  std::optional<std::string> install(const Offer& o) {
    events.clear();
    return downloadAndInstall(o, config, [this](const ProgressEvent& e) { events.push_back(e); });
  }
  bool installerCalled() const { return fs::exists(tmp / "installer-args"); }
  // The downloads folder must be empty after success and after failure alike.
  bool downloadsLeft() const { return !fs::is_empty(tmp / "downloads"); }
};

TEST_F(UpdaterTest, AGoodPackageIsVerifiedAndHandedToTheInstaller) {
  // Both the default and the legacy signature form must verify and install.
  for (bool legacy : {false, true}) {
    fs::remove(tmp / "installer-args");
    serve(package, signWith(tmp.path(), "app", tmp / "pkg.deb", legacy));
    // No failure text means the install succeeded; the announced size equals the served size.
    EXPECT_EQ(install(offer({}, package.size())), std::nullopt) << "legacy " << legacy;
    ASSERT_TRUE(installerCalled());
    std::string args = test::readFile(tmp / "installer-args");
    EXPECT_EQ(args.substr(0, 12), "--from-test\n");
    EXPECT_NE(args.find("/qaymora-update-"), std::string::npos) << args;
    EXPECT_EQ(test::readFile(tmp / "installed.deb"), package);
    EXPECT_FALSE(downloadsLeft()) << "the private download folder is removed";

    // Started carries the content length, Finished comes last, and the Progress chunks between
    // them must add up to 700,000.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, ProgressEvent::Kind::Started);
    EXPECT_EQ(events.front().contentLength, package.size());
    EXPECT_EQ(events.back().kind, ProgressEvent::Kind::Finished);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, ProgressEvent::Kind::Progress);
      sum += events[i].chunkLength;
    }
    EXPECT_EQ(sum, package.size());
  }
}

// One row of the table: a name, a set-up that may edit the fixture and returns the offer, and text
// the failure must contain.
struct FailureCase {
  const char* name;
  std::function<Offer(UpdaterTest&)> setUp;
  const char* reasonPart;
};

TEST_F(UpdaterTest, EveryFailureEndsBeforeTheInstaller) {
  // Each faulty package keeps the signed file's name, so the signature's binding to the offer
  // holds and the fault itself is what stops the update.
  std::string tampered = package;
  // Flips one bit of byte 4321 without changing the size, so only signature verification can
  // reject the package.
  tampered[4321] ^= 0x20;
  server.route("/tampered/pkg.deb", [tampered](const FaultRequest&) {
    return FaultResponse::withType("application/octet-stream", tampered);
  });
  // Redirects to the real package; the updater must fail rather than follow it.
  server.route("/moved/pkg.deb",
               [](const FaultRequest&) { return FaultResponse::redirect(302, "/pkg.deb"); });
  // Serves twice the package with no Content-Length, so the excess shows only while the body is
  // read.
  server.route("/unannounced/pkg.deb", [this](const FaultRequest&) {
    auto r = FaultResponse::withType("application/octet-stream", package + package);
    r.contentLength = false;
    return r;
  });
  // Sends 1000-byte chunks 20 s apart. The case's 1500 ms timeout must end the download, and the
  // 10 s bound below shows the updater did not wait for the chunks.
  server.route("/stalls/pkg.deb", [this](const FaultRequest&) {
    auto r = FaultResponse::withType("application/octet-stream", package);
    r.chunkSize = 1000;
    r.chunkDelay = std::chrono::milliseconds(20'000);
    return r;
  });
  // Reused to build URLs on other addresses at the same port, so only the address differs.
  const std::string port = std::to_string(server.port());
  const std::vector<FailureCase> cases = {
      {"tampered package",
       [&](UpdaterTest& t) {
         auto o = t.offer(t.server.url("/tampered/pkg.deb"));
         return o;
       },
       "التوقيع لا يطابق محتوى الحزمة"},
      {"signed by another key",
       [](UpdaterTest& t) {
         t.serve(t.package, signWith(t.tmp.path(), "other", t.tmp / "pkg.deb"));
         return t.offer();
       },
       "مفتاحٍ آخر"},
      {"truncated signature file",
       [](UpdaterTest& t) {
         // Drops the last 40 characters of the signature file.
         t.serve(t.package, t.signature.substr(0, t.signature.size() - 40));
         return t.offer();
       },
       "توقيع الحزمة غير صالح"},
      {"package behind a redirect",
       [](UpdaterTest& t) { return t.offer(t.server.url("/moved/pkg.deb")); }, "تحويل"},
      {"package on a restricted address",
       [port](UpdaterTest& t) { return t.offer("http://10.0.0.5:" + port + "/pkg.deb"); },
       "10.0.0.5"},
      {"package on another loopback address",
       [port](UpdaterTest& t) { return t.offer("http://127.0.0.2:" + port + "/pkg.deb"); },
       "127.0.0.2"},
      {"larger than the manifest announced, by its length header",
       [](UpdaterTest& t) { return t.offer({}, t.package.size() - 1); }, "أكبر من الحجم المعلن"},
      {"larger than announced, without a length header",
       [](UpdaterTest& t) {
         return t.offer(t.server.url("/unannounced/pkg.deb"), t.package.size());
       },
       "أكبر من الحجم المعلن"},
      {"a server that stalls",
       [](UpdaterTest& t) {
         t.config.downloadTimeout = std::chrono::milliseconds(1500);
         return t.offer(t.server.url("/stalls/pkg.deb"));
       },
       "تعذّر تنزيل حزمة التحديث"},
      {"the key carried by the app is broken",
       [](UpdaterTest& t) {
         // Not a valid key, so the failure comes before anything is checked against it.
         t.config.publicKeyBase64 = "bm90IGEga2V5";
         return t.offer();
       },
       "مفتاح التحقق المضمَّن"},
  };
  for (const auto& c : cases) {
    // The config is saved and the default routes restored each round, so one case's edits do not
    // reach the next.
    const UpdaterConfig saved = config;
    serve(package, signature);
    Offer o = c.setUp(*this);
    auto started = std::chrono::steady_clock::now();
    auto failure = install(o);
    ASSERT_TRUE(failure) << c.name;
    EXPECT_NE(failure->find(c.reasonPart), std::string::npos) << c.name << ": " << *failure;
    EXPECT_FALSE(installerCalled()) << c.name;
    EXPECT_FALSE(downloadsLeft()) << c.name;
    for (const auto& e : events)
      EXPECT_NE(e.kind, ProgressEvent::Kind::Finished) << c.name;
    // Every failure must end within 10 s, the stalled server included.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    config = saved;
  }
  // Only the oversized download reached the package: a signature that cannot be ours stops
  // the update before it, and a redirect is never followed.
  EXPECT_EQ(server.count("/pkg.deb"), 1u);
}

// Every signature below is valid and made by the application's key; what it signed is not
// what is offered.
TEST_F(UpdaterTest, ASignatureOfAnotherFileOrReleaseNeverInstalls) {
  // 5000 bytes of 'x', signed below under its own file name, other.deb.
  const std::string otherPackage(5000, 'x');
  test::writeFile(tmp / "other.deb", otherPackage);
  struct Case {
    const char* name;
    std::string body;     // served as /pkg.deb
    std::string comment;  // the trusted comment signed over `body`
    std::string offered;  // the offer's version
    const char* reasonPart;
  };
  // Each case gives the served body, the comment signed over it, the offered version, and text the
  // failure must contain alongside the shared binding message.
  const std::vector<Case> cases = {
      {"an older release offered as a newer one", package, boundComment("pkg.deb", "0.9.0"),
       "9.9.9", "«0.9.0»"},
      {"an honest offer of an older release", package, boundComment("pkg.deb", "1.3.0"), "1.3.0",
       "ليس أحدث"},
      {"the running release again", package, boundComment("pkg.deb", "1.4.0"), "1.4.0", "ليس أحدث"},
      {"another product's signed package under this name", otherPackage,
       boundComment("other.deb", "1.5.0"), "1.5.0", "«other.deb»"},
      {"a comment signed for another release of this file", package,
       boundComment("pkg.deb", "1.6.0"), "1.5.0", "«1.6.0»"},
      {"minisign's default comment, which names no release", package,
       "timestamp:1790000000\tfile:pkg.deb\thashed", "1.5.0", "رقم الإصدار"},
      {"a comment that names no file", package, "version:1.5.0", "1.5.0", "اسم الملف"},
      {"a comment naming two releases", package,
       boundComment("pkg.deb", "1.5.0") + "\tversion:0.9.0", "1.5.0", "أكثر من مرة"},
  };
  for (const auto& c : cases) {
    fs::remove(tmp / "installer-args");
    // Each body is signed as served.deb. The file name the updater compares comes from the signed
    // comment, not from the path that was signed.
    test::writeFile(tmp / "served.deb", c.body);
    serve(c.body, signWith(tmp.path(), "app", tmp / "served.deb", false, c.comment));
    // No size is announced, so only the signature's binding to the offer can stop these installs.
    auto failure = install(offer({}, {}, c.offered));
    ASSERT_TRUE(failure) << c.name;
    EXPECT_NE(failure->find(c.reasonPart), std::string::npos) << c.name << ": " << *failure;
    EXPECT_NE(failure->find("التوقيع لا يخصّ هذا العرض"), std::string::npos) << *failure;
    EXPECT_FALSE(installerCalled()) << c.name;
    EXPECT_FALSE(downloadsLeft()) << c.name;
  }
  // The binding is read before the download: no package was asked for.
  EXPECT_EQ(server.count("/pkg.deb"), 0u);

  // The whole road of the downgrade: a manifest saying 9.9.9 over the signed 0.9.0.
  serve(package,
        signWith(tmp.path(), "app", tmp / "pkg.deb", false, boundComment("pkg.deb", "0.9.0")));
  server.route("/manifest.json", [this](const FaultRequest&) {
    return FaultResponse::withType(
        "application/json", dumpJson(Json{{"version", "9.9.9"}, {"url", server.url("/pkg.deb")}}));
  });
  // The check offers 9.9.9 because it is newer than 1.4.0. Only install, by reading the signed
  // version, stops the downgrade.
  CheckOutcome checked = check(config);
  ASSERT_TRUE(checked.offer) << checked.failure.value_or("");
  auto failure = install(*checked.offer);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("«0.9.0»"), std::string::npos) << *failure;
  EXPECT_FALSE(installerCalled());

  // The same package signed for what is offered installs.
  serve(package,
        signWith(tmp.path(), "app", tmp / "pkg.deb", false, boundComment("pkg.deb", "9.9.9")));
  // The same checked offer is reused, now served with a signature naming 9.9.9.
  EXPECT_EQ(install(*checked.offer), std::nullopt);
  EXPECT_TRUE(installerCalled());
}

TEST_F(UpdaterTest, TheCheckComparesVersionsBySemanticOrder) {
  std::string manifest;
  // Captures `manifest` by reference, so each round's assignment is what gets served.
  server.route("/manifest.json", [&manifest](const FaultRequest&) {
    return FaultResponse::withType("application/json", manifest);
  });
  struct Case {
    const char* current;
    const char* offered;
    bool offer;
  };
  // 1.10.0 beats 1.9.0 numerically, an equal or older version is not offered, and a release beats
  // its own pre-release but not the other way round.
  const Case cases[] = {{"1.9.0", "1.10.0", true},
                        {"1.4.0", "1.4.0", false},
                        {"1.5.0", "1.4.9", false},
                        {"1.5.0-rc.1", "1.5.0", true},
                        {"1.5.0", "1.5.0-rc.2", false}};
  for (const auto& c : cases) {
    config.currentVersion = c.current;
    manifest = dumpJson(Json{{"version", c.offered},
                             {"url", server.url("/pkg.deb")},
                             {"notes", "fixes"},
                             {"date", "2027-02-01"}});
    CheckOutcome out = check(config);
    // A check that finds nothing newer is not a failure: both failure and offer are empty.
    ASSERT_FALSE(out.failure) << *out.failure;
    EXPECT_EQ(out.offer.has_value(), c.offer) << c.current << " vs " << c.offered;
    if (out.offer) {
      EXPECT_EQ(out.offer->version, c.offered);
      EXPECT_EQ(out.offer->currentVersion, c.current);
      EXPECT_EQ(out.offer->notes, "fixes");
      // The signature URL is the package URL with .minisig appended.
      EXPECT_EQ(out.offer->signatureUrl, server.url("/pkg.deb.minisig"));
    }
  }
}

TEST_F(UpdaterTest, ACheckThatFailsSaysWhy) {
  server.route("/bad.json", [](const FaultRequest&) {
    return FaultResponse::withType("application/json", "{");
  });
  server.route("/moved.json",
               [](const FaultRequest&) { return FaultResponse::redirect(301, "/manifest.json"); });
  server.route("/slow.json", [](const FaultRequest&) {
    auto r = FaultResponse::withType("application/json", "{}");
    r.delayBeforeHeaders = std::chrono::milliseconds(5000);
    return r;
  });
  // Invalid JSON, a redirect, an unrouted path, and headers held back 5000 ms against an 800 ms
  // timeout must each end in a failure with no offer.
  for (const char* path : {"/bad.json", "/moved.json", "/missing.json", "/slow.json"}) {
    config.manifestUrl = server.url(path);
    config.checkTimeout = std::chrono::milliseconds(800);
    CheckOutcome out = check(config);
    EXPECT_TRUE(out.failure) << path;
    EXPECT_FALSE(out.offer) << path;
  }
  config.allowLoopback = false;
  config.manifestUrl = server.url("/manifest.json");
  EXPECT_TRUE(check(config).failure);
  // Without loopback allowed, the local manifest is never requested at all.
  EXPECT_EQ(server.count("/manifest.json"), 0u);
}

TEST_F(UpdaterTest, ThePortableCopyNeverInstalls) {
  server.route("/manifest.json", [this](const FaultRequest&) {
    return FaultResponse::withType(
        "application/json", dumpJson(Json{{"version", "99.0.0"}, {"url", server.url("/pkg.deb")}}));
  });
  // A copied executable with portable.flag beside it: the command refuses before any download.
  fs::create_directories(tmp / "portable");
  // A copy of the built program with portable.flag beside it; HOME points into the temporary
  // folder.
  fs::copy_file(QAYMORA_CLI_PATH, tmp / "portable" / "qaymora");
  test::writeFile(tmp / "portable" / "portable.flag", "");
  const std::vector<std::string> env = {"QAYMORA_UPDATE_URL=" + server.url("/manifest.json"),
                                        "QAYMORA_ENDPOINTS_ALLOW_LOOPBACK=1",
                                        "HOME=" + (tmp / "home").string()};
  const std::string program = (tmp / "portable" / "qaymora").string();
  auto checked = test::runProcess({program, "invoke", "check_update"}, "", env);
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  Json offerJson = parseJson(checked.out).value_or(Json());
  EXPECT_EQ(offerJson["version"], "99.0.0");
  EXPECT_EQ(offerJson["currentVersion"], QAYMORA_VERSION);
  EXPECT_EQ(offerJson["downloadPage"].get<std::string>().rfind("https://", 0), 0u);
  // The handle comes from the check's own output. The install is refused with exit 1 and the
  // portable-copy message, and the package is never requested.
  auto refused =
      test::runProcess({program, "invoke", "install_update",
                        R"({"handle": ")" + offerJson["handle"].get<std::string>() + "\"}"},
                       "", env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("نسخةٌ محمولة"), std::string::npos) << refused.err;
  EXPECT_EQ(server.count("/pkg.deb"), 0u);
}

}  // namespace
}  // namespace qaymora::update
