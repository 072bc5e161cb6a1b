/*
 * Checks for and installs updates. check fetches the maker's JSON manifest, readManifest turns it
 * into an Offer, and an offer is returned only when it is newer than the running release.
 * downloadAndInstall fetches the minisign signature first and checks it against the key built into
 * the application. It binds the signature's trusted comment to the offer with checkOfferBinding
 * before anything else is downloaded. Only then does it stream the package into a private
 * temporary folder, verify the whole file and pass it to runInstaller, while that folder still
 * exists.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/error_text.hpp"
#include "common/maker_endpoints.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/url_internal.hpp"
#include "net/endpoint_fetch.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

// posix_spawnp is given this process's environment, so the installer inherits it unchanged.
extern char** environ;

namespace qaymora::update {

namespace fs = std::filesystem;

namespace {

bool isWebLink(const std::string& link) {
  std::string lower = asciiLower(link.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// A private folder (0700) under `parent`, removed with everything in it when this goes.
class PrivateFolder {
 public:
  explicit PrivateFolder(const fs::path& parent) {
    std::string pattern = (parent / "qaymora-update-XXXXXX").string();
    // mkdtemp replaces the XXXXXX suffix and creates the folder with mode 0700. On failure path_
    // stays empty and errno keeps the cause, which the caller reports.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Copying is deleted so that a single owner removes the folder.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns a length only when the header appears once and is a plain decimal. "1048576" gives
// 1048576, while "12abc", "-5", " 12" or two values give nullopt.
std::optional<std::uint64_t> contentLength(const records::HeaderMap& headers) {
  auto it = headers.find("content-length");
  if (it == headers.end() || it->second.size() != 1) return std::nullopt;
  const std::string& text = it->second.front();
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A value from a signed file, quoted in a reason: short and printable.
std::string quotedValue(std::string_view value) {
  // Keeps at most the first 120 bytes and passes them through sanitizeUtf8 and cleanSiteText. A
  // long or unprintable signed value therefore cannot flood the reason.
  std::string clean = cleanSiteText(sanitizeUtf8(value.substr(0, 120)));
  return "«" + clean + "»";
}

}  // namespace

// Example: pathname "/dl/qaymora%5F1.5.0.deb" gives "qaymora_1.5.0.deb". An unparsable address, a
// path ending in '/', or a segment that decodes to '/', '\\' or NUL gives an empty name.
std::string packageFileName(std::string_view packageUrl) {
  auto parsed = url::parse(packageUrl);
  if (!parsed) return {};
  const std::string path = parsed->pathname();
  const std::size_t slash = path.rfind('/');
  std::string name =
      url::detail::percentDecode(slash == std::string::npos ? path : path.substr(slash + 1));
  // A decoded separator or NUL would name something other than one file.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return {};
  return name;
}

// The checks run in a fixed order and the first failure is the reason: readable fields, a valid
// offered version, a matching signed version, a matching signed file name, a valid current
// version, and an offer strictly newer than current. Example: current 1.4.0, offered and signed
// 1.4.0 with the right file still fails the last check.
std::optional<std::string> checkOfferBinding(const Offer& offer, std::string_view trustedComment,
                                             std::string_view currentVersion) {
  auto read = readTrustedFields(trustedComment);
  if (auto* problem = std::get_if<std::string>(&read)) return *problem;
  const TrustedFields& fields = std::get<TrustedFields>(read);
  auto offered = parseSemVer(offer.version);
  if (!offered) return "الإصدار المعروض " + quotedValue(offer.version) + " ليس إصداراً دلالياً";
  if (!fields.version) {
    return std::string("التعليق الموثوق في التوقيع لا يذكر رقم الإصدار، فلا يُعرف لأيّ إصدارٍ وُقّع");
  }
  auto signedVersion = parseSemVer(*fields.version);
  // An unparsable signed version counts as a mismatch; versions are compared with compareSemVer,
  // not as text.
  if (!signedVersion || compareSemVer(*signedVersion, *offered) != 0) {
    return "التوقيع صادرٌ للإصدار " + quotedValue(*fields.version) + " لا للإصدار المعروض " +
           quotedValue(offer.version);
  }
  const std::string expectedFile = packageFileName(offer.packageUrl);
  if (!fields.file) {
    return std::string("التعليق الموثوق في التوقيع لا يذكر اسم الملف، فلا يُعرف لأيّ ملفٍ وُقّع");
  }
  // An empty expected name is always refused, so an address without a file segment can never
  // match.
  if (expectedFile.empty() || *fields.file != expectedFile) {
    return "التوقيع صادرٌ للملف " + quotedValue(*fields.file) + " لا للملف المعروض " +
           quotedValue(expectedFile);
  }
  auto current = parseSemVer(currentVersion);
  if (!current) return "رقم إصدار التطبيق " + quotedValue(currentVersion) + " ليس إصداراً دلالياً";
  // Requiring strictly newer stops a correctly signed older release from being offered again as an
  // update.
  if (compareSemVer(*offered, *current) <= 0) {
    return "الإصدار المعروض " + quotedValue(offer.version) + " ليس أحدث من الإصدار الجاري " +
           quotedValue(currentVersion);
  }
  return std::nullopt;
}

UpdaterConfig defaultConfig() {
  const endpoints::Endpoints e = endpoints::current();
  const endpoints::BuildSettings& b = endpoints::buildSettings();
  UpdaterConfig config;
  config.manifestUrl = e.updateUrl;
  config.currentVersion = std::string(kAppVersion);
  config.publicKeyBase64 = b.updatePublicKey;
  config.installer = b.installer;
  config.allowLoopback = e.allowLoopback;
  std::error_code ec;
  config.tempDir = fs::temp_directory_path(ec);
  if (ec) config.tempDir = "/tmp";
  return config;
}

// Every field is checked before an Offer is returned, so check can dereference
// parseSemVer(offer.version) without testing it.
std::variant<Offer, Error> readManifest(std::string_view text) {
  std::string error;
  auto parsed = parseJson(text, &error);
  if (!parsed) return Error(ErrorCode::ManifestNotJson, {{"reason", error}});
  if (!parsed->is_object()) return Error(ErrorCode::ManifestNotObject);
  const Json& m = *parsed;
  // Reads a text member. Absent or null gives nullopt, a non-string gives the "\x01" marker, and a
  // string is trimmed. The marker fails isWebLink and is tested for explicitly, so a wrongly typed
  // member is refused or dropped, never read.
  auto text_ = [&](const char* key) -> std::optional<std::string> {
    auto it = m.find(key);
    if (it == m.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::string("\x01");  // marks a wrong type
    return trim(it->get<std::string>());
  };
  Offer offer;
  auto version = text_("version");
  if (!version || *version == "\x01" || !parseSemVer(*version)) {
    return Error(ErrorCode::ManifestNoVersion);
  }
  offer.version = *version;
  auto url = text_("url");
  if (!url || !isWebLink(*url)) return Error(ErrorCode::ManifestNoPackageUrl);
  offer.packageUrl = *url;
  auto signatureUrl = text_("signatureUrl");
  if (signatureUrl && !isWebLink(*signatureUrl)) {
    return Error(ErrorCode::ManifestBadSignatureUrl);
  }
  // Without signatureUrl, the signature sits beside the package: ".../pkg.deb" becomes
  // ".../pkg.deb.minisig".
  offer.signatureUrl = signatureUrl.value_or(offer.packageUrl + ".minisig");
  // When present, size must be an unsigned integer from 1 to kMaxPackageBytes (1 GiB). Zero, a
  // negative or fractional number, or a string is refused.
  if (auto it = m.find("size"); it != m.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 ||
        it->get<std::uint64_t>() > kMaxPackageBytes) {
      return Error(ErrorCode::ManifestBadSize);
    }
    offer.size = it->get<std::uint64_t>();
  }
  auto notes = m.find("notes");
  if (notes != m.end() && notes->is_string()) offer.notes = notes->get<std::string>();
  auto date = text_("date");
  // An empty or wrongly typed date leaves date absent.
  if (date && *date != "\x01" && !date->empty()) offer.date = *date;
  return offer;
}

void CheckOutcome::fail(Error e) {
  // The text is built from e before e is moved into error, so these two lines must stay in this
  // order.
  failure = errorText(e, "ar");
  error = std::move(e);
}

// There are three results: failure and error set, an offer set, or neither, which means the
// running release is current.
CheckOutcome check(const UpdaterConfig& config, std::stop_token cancel) {
  CheckOutcome out;
  auto current = parseSemVer(config.currentVersion);
  if (!current) {
    out.fail(Error(ErrorCode::UpdateCurrentVersionInvalid, {{"version", config.currentVersion}}));
    return out;
  }
  net::EndpointRequest request;
  request.url = config.manifestUrl;
  request.timeout = config.checkTimeout;
  request.bodyCap = kMaxManifestBytes;
  request.allowLoopback = config.allowLoopback;
  request.extraHeaders = {"Cache-Control: no-cache", "Accept: application/json"};
  request.cancel = cancel;
  net::EndpointResult fetched = net::fetchEndpoint(request);
  // The user-facing failure keeps the fetch's sentence, and the code is UpdateCheckFailed wrapping
  // the cause.
  if (fetched.failure) {
    // The cause keeps the words the fetch gave when it has no code of its own.
    Error cause =
        fetched.error.value_or(Error(ErrorCode::InternalFault, {{"reason", *fetched.failure}}));
    out.failure = "تعذّر الوصول إلى بيان التحديث: " + *fetched.failure;
    out.error = Error(ErrorCode::UpdateCheckFailed, {}, std::move(cause));
    return out;
  }
  // The body is made valid UTF-8 before parsing, and an absent body is read as empty text.
  auto read = readManifest(sanitizeUtf8(fetched.response.body.value_or("")));
  if (auto* problem = std::get_if<Error>(&read)) {
    out.fail(*problem);
    return out;
  }
  Offer offer = std::get<Offer>(std::move(read));
  // An equal or older release returns with no offer and no failure.
  if (compareSemVer(*parseSemVer(offer.version), *current) <= 0) return out;
  offer.currentVersion = config.currentVersion;
  out.offer = std::move(offer);
  return out;
}

// Runs argv directly through posix_spawnp, which searches PATH and uses no shell. stdin comes from
// /dev/null, and stdout and stderr both go to outputFile, created 0600 and truncated.
std::optional<std::string> runInstaller(const std::vector<std::string>& argv,
                                        const fs::path& outputFile) {
  if (argv.empty()) return std::string("لا أمر تثبيتٍ في إعدادات البناء");
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // This dup2 runs after the open of descriptor 1, so stderr shares the output file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return "تعذّر تشغيل أداة التثبيت «" + argv[0] + "»: " + std::string(std::strerror(spawned));
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other error is reported without a status.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "تعذّر انتظار أداة التثبيت: " + std::string(std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  std::string tail;
  {
    std::ifstream in(outputFile, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the last 600 bytes are quoted. For example, a 2000-byte log contributes bytes 1400 to
    // 1999.
    tail = cleanSiteText(all.size() > 600 ? all.substr(all.size() - 600) : all);
  }
  std::string how = WIFEXITED(status) ? "بالرمز " + std::to_string(WEXITSTATUS(status))
                                      : "بالإشارة " + std::to_string(WTERMSIG(status));
  return "انتهت أداة التثبيت " + how + ": " + tail;
}

std::optional<std::string> downloadAndInstall(const Offer& offer, const UpdaterConfig& config,
                                              const ProgressCallback& progress,
                                              std::stop_token cancel) {
  // One deadline covers both the signature and the package. remaining() never drops below 1 ms, so
  // a passed deadline still yields a positive timeout.
  const auto deadline = std::chrono::steady_clock::now() + config.downloadTimeout;
  auto remaining = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(1));
  };
  // The key comes from the application, never from anything downloaded.
  auto key = parsePublicKeyBase64(config.publicKeyBase64);
  if (auto* problem = std::get_if<std::string>(&key)) {
    return "مفتاح التحقق المضمَّن في التطبيق غير صالح: " + *problem;
  }

  // The signature first: a package that cannot be verified is not worth downloading.
  net::EndpointRequest sigRequest;
  sigRequest.url = offer.signatureUrl;
  sigRequest.timeout = std::min(remaining(), std::chrono::milliseconds(30'000));
  sigRequest.bodyCap = kMaxSignatureFileBytes;
  sigRequest.allowLoopback = config.allowLoopback;
  sigRequest.cancel = cancel;
  net::EndpointResult sigFetched = net::fetchEndpoint(sigRequest);
  if (sigFetched.failure) return "تعذّر تنزيل توقيع الحزمة: " + *sigFetched.failure;
  auto signature = parseSignature(sigFetched.response.body.value_or(""));
  if (auto* problem = std::get_if<std::string>(&signature)) {
    return "توقيع الحزمة غير صالح: " + *problem;
  }
  // A different key id is reported before the cryptographic check, with its own message.
  if (std::get<Signature>(signature).keyId != std::get<PublicKey>(key).keyId) {
    return std::string("لم يُتحقق من توقيع الحزمة: التوقيع صادرٌ عن مفتاحٍ آخر غير مفتاح التطبيق");
  }
  // The trusted comment is signed apart from the package, so the offer is bound to it before
  // anything is downloaded: a valid signature of another file or release is no licence.
  if (auto problem =
          verifyTrustedComment(std::get<Signature>(signature), std::get<PublicKey>(key))) {
    return "لم يُتحقق من توقيع الحزمة: " + *problem;
  }
  if (auto problem = checkOfferBinding(offer, std::get<Signature>(signature).trustedComment,
                                       config.currentVersion)) {
    return "التوقيع لا يخصّ هذا العرض: " + *problem + " — لم تُنزَّل الحزمة ولم تُثبَّت";
  }

  // The folder is made only after the signature passes. It is removed with its contents when this
  // function returns, which is after the installer has exited.
  PrivateFolder folder(config.tempDir);
  if (folder.path().empty()) {
    return "تعذّر إنشاء مجلدٍ مؤقتٍ خاص للتنزيل: " + std::string(std::strerror(errno));
  }
  const fs::path packagePath = folder.path() / "qaymora-update.deb";
  // O_EXCL and O_NOFOLLOW make the open fail rather than reuse an existing file or follow a link.
  // O_CLOEXEC keeps the descriptor out of the installer.
  int fd = ::open(packagePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "تعذّر إنشاء ملف التنزيل: " + std::string(std::strerror(errno));

  // announced starts from the manifest's size and may be filled from Content-Length. The header
  // callback, the sink and the final check all compare against it.
  std::optional<std::uint64_t> announced = offer.size;
  std::optional<std::string> streamProblem;
  std::uint64_t received = 0;
  net::EndpointRequest request;
  request.url = offer.packageUrl;
  request.timeout = remaining();
  // The cap is one byte above the expected size, so a single extra byte trips overCap. Size 1000
  // gives a cap of 1001; with no size the cap is kMaxPackageBytes + 1.
  request.bodyCap = static_cast<std::size_t>(offer.size.value_or(kMaxPackageBytes) + 1);
  request.allowLoopback = config.allowLoopback;
  request.cancel = cancel;
  request.extraHeaders = {"Accept-Encoding: identity", "Accept: application/octet-stream"};
  request.onHeaders = [&](long status, const records::HeaderMap& headers) {
    if (status < 200 || status > 299) return true;  // the status itself fails the fetch
    auto length = contentLength(headers);
    // A Content-Length larger than the manifest's size stops the download before any body is
    // written. A smaller one is left to the final length check.
    if (length && announced && *length > *announced) {
      streamProblem = "حزمة التحديث أكبر من الحجم المعلن (" + std::to_string(*length) +
                      " بايتاً مقابل " + std::to_string(*announced) + ")";
      return false;
    }
    if (length && !announced) announced = length;
    if (progress) progress({ProgressEvent::Kind::Started, announced, 0});
    return true;
  };
  request.sink = [&](std::string_view chunk) {
    // Bytes are counted before writing, so the chunk that would exceed the announced size is never
    // written.
    received += chunk.size();
    if (announced && received > *announced) {
      streamProblem =
          "حزمة التحديث أكبر من الحجم المعلن (" + std::to_string(*announced) + " بايتاً)";
      return false;
    }
    const char* data = chunk.data();
    std::size_t left = chunk.size();
    // write may store only part of a chunk or be interrupted, so the loop continues until every
    // byte is on disk.
    while (left > 0) {
      ssize_t wrote = ::write(fd, data, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        streamProblem = "تعذّرت كتابة ملف التنزيل: " + std::string(std::strerror(errno));
        return false;
      }
      data += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    if (progress) progress({ProgressEvent::Kind::Progress, std::nullopt, chunk.size()});
    return true;
  };
  net::EndpointResult fetched = net::fetchEndpoint(request);
  // The descriptor is closed before any return below. Its result is reported only after the more
  // specific failures.
  const bool closed = ::close(fd) == 0;
  // The callbacks' own reason is checked ahead of the fetch's failure because it is the more
  // precise one.
  if (streamProblem) return streamProblem;
  if (fetched.overCap) {
    return "حزمة التحديث أكبر من الحجم المعلن أو من السقف (" + std::to_string(request.bodyCap - 1) +
           " بايتاً)";
  }
  if (fetched.failure) return "تعذّر تنزيل حزمة التحديث: " + *fetched.failure;
  if (!closed) return "تعذّرت كتابة ملف التنزيل: " + std::string(std::strerror(errno));
  // A short body is refused even when the fetch succeeded, e.g. 900 of 1000 announced bytes.
  if (announced && received != *announced) {
    return "وصل من الحزمة " + std::to_string(received) + " بايتاً من " + std::to_string(*announced) +
           " معلنة";
  }

  // The whole file is verified only once it is complete and closed. A file that fails is deleted
  // at once.
  if (auto problem =
          verifyFile(packagePath, std::get<Signature>(signature), std::get<PublicKey>(key))) {
    std::error_code ec;
    fs::remove(packagePath, ec);
    return "لم يُتحقق من توقيع الحزمة: " + *problem + " — حُذفت ولم تُثبَّت";
  }
  // Finished is sent only after verification, so it never appears for a refused package.
  if (progress) progress({ProgressEvent::Kind::Finished, std::nullopt, 0});

  // The package path is appended as the installer's last argument, and its output file lives in
  // the same private folder.
  std::vector<std::string> argv = config.installer;
  argv.push_back(packagePath.string());
  return runInstaller(argv, folder.path() / "installer-output.txt");
}

}  // namespace qaymora::update
