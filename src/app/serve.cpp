#include "app/serve.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <ostream>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

namespace qaymora::app {

std::optional<ServeOptions> parseServeOptions(const std::vector<std::string>& args,
                                              std::string& error) {
  ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only sets the flag; parsing goes on, so a bad argument after --help still ends in a usage
    // error.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--no-open") {
      options.open = false;
    } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
      std::string value;
      if (arg == "--port") {
        if (i + 1 >= args.size()) {
          error = "--port needs a number (0 for any free port)";
          return std::nullopt;
        }
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      unsigned port = 0;
      // Parsing into an unsigned rejects a sign, so "-1" and "+1" fail; "80x" fails because
      // parsing stops before the end; "70000" fails the range check, while 0 passes.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
          port > 65535) {
        error = "--port takes a number from 0 to 65535, not '" + value + "'";
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--bind" || arg == "--host" || arg == "--address" || arg == "--listen" ||
               arg.rfind("--bind=", 0) == 0 || arg.rfind("--host=", 0) == 0 ||
               arg.rfind("--address=", 0) == 0 || arg.rfind("--listen=", 0) == 0) {
      // The bridge reaches the user's files and network: it is never offered beyond this machine.
      error = "the server listens on 127.0.0.1 only; " + arg.substr(0, arg.find('=')) +
              " is not available";
      return std::nullopt;
    } else {
      error = "unknown argument '" + arg + "'";
      return std::nullopt;
    }
  }
  return options;
}

void printServeHelp(std::ostream& out) {
  out << "Usage: qaymora serve [--port N] [--no-open]\n\n"
         "Serves the screens and the command bridge on http://127.0.0.1 only, prints the\n"
         "address (it carries this launch's token) and opens the screens in the system's\n"
         "browser through a one-time address that is good for a minute.\n\n"
         "  --port N     listen on port N (default 0: any free port)\n"
         "  --no-open    print the address without opening a browser\n\n"
         "Ctrl-C stops the server (exit status 0).\n";
}

bool isAllowedHost(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || equalsIgnoreAsciiCase(name, "localhost");
}

bool isAllowedOrigin(std::string_view origin, std::uint16_t port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() || !equalsIgnoreAsciiCase(origin.substr(0, 7), kScheme)) {
    return false;
  }
  return isAllowedHost(origin.substr(kScheme.size()), port);
}

bool sameToken(std::string_view given, std::string_view expected) {
  // Only the length may leak, and every launch token has the same length.
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::string newLaunchToken() {
  return randomHexToken(32);
}

std::string launchAddress(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?" + std::string(kTokenParameter) + "=" +
         std::string(token);
}

std::string launchPassAddress(std::uint16_t port, std::string_view pass) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(kLaunchPathPrefix) +
         std::string(pass);
}

// Expired passes are pruned on each issue, so passes that are never used do not pile up.
std::string LaunchPasses::issue(Clock::time_point now) {
  std::string value = randomHexToken(32);
  std::lock_guard lock(mutex_);
  std::erase_if(passes_, [&](const Pass& p) { return p.expires <= now; });
  passes_.push_back({value, now + kLaunchPassLifetime});
  return value;
}

// A matching pass is erased even when expired, so it cannot be tried again; a pass issued at t and
// presented at t+60 s fails, because expiry is inclusive.
bool LaunchPasses::redeem(std::string_view pass, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  bool found = false;
  // Every pass is compared, so the time taken does not tell which one came close.
  for (auto it = passes_.begin(); it != passes_.end();) {
    if (sameToken(pass, it->value)) {
      found = it->expires > now;
      it = passes_.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

std::string sessionCookieName(std::uint16_t port) {
  return "qaymora_session_" + std::to_string(port);
}

std::string sessionCookie(std::uint16_t port, std::string_view token) {
  return sessionCookieName(port) + "=" + std::string(token) + "; HttpOnly; SameSite=Strict; Path=/";
}

// Pairs are split on ';', trimmed of spaces and tabs, and matched by exact case-sensitive name;
// the first match is returned as written, with no unquoting. In "a=1; qaymora_session_8080=abc",
// that name gives "abc". A pair without '=' is skipped.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = std::min(header.find(';'), header.size());
    std::string_view pair = header.substr(0, end);
    // The last pair has no ';', so end equals the size, and the min keeps the removal within
    // bounds.
    header.remove_prefix(std::min(end + 1, header.size()));
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t'))
      pair.remove_prefix(1);
    while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t'))
      pair.remove_suffix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

RequestHead RequestHeadScanner::scan(std::string_view received) {
  // Once whole, the result is fixed, and later calls return at once.
  if (end_ != 0) return RequestHead::whole;
  // Resumes where the last call stopped, so each byte is looked at once; received must be the same
  // buffer grown, because earlier bytes are not checked again.
  for (; scanned_ < received.size(); ++scanned_) {
    // Counts the byte at the current position: with 64 KiB, a head whose blank line ends at byte
    // 65536 is whole, and any byte past that is tooLarge.
    if (scanned_ + 1 > limits_.maxBytes) return RequestHead::tooLarge;
    if (received[scanned_] != '\n') continue;
    // The blank line's end is tested before the count, so a request line with 100 fields and the
    // blank line is whole, while a 101st field is refused.
    ++lines_;
    // Only CRLF CRLF ends a head; two bare LFs do not.
    if (scanned_ >= 3 && received.substr(scanned_ - 3, 4) == "\r\n\r\n") {
      end_ = scanned_ + 1;
      return RequestHead::whole;
    }
    // Lines so far: the request line and the fields.
    if (lines_ > limits_.maxFields + 1) return RequestHead::tooLarge;
  }
  return RequestHead::partial;
}

std::size_t removeStaleUploadFolders(const std::filesystem::path& parent,
                                     std::filesystem::file_time_type::duration unlockedAge) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // An error while listing ends the loop quietly, and the count so far is returned.
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kUploadFolderPrefix, 0) != 0) continue;
    // Only this user's own folders, never a link planted in a shared folder.
    struct stat info {};
    // lstat rather than stat, so a symbolic link with a matching name is skipped instead of
    // followed.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    bool stale = false;
    if (name.find('-', kUploadFolderPrefix.size()) != std::string::npos) {
      // Its server holds the lock while it lives, whatever became of its process id.
      const int lock = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (lock < 0) continue;
      // A non-blocking exclusive lock succeeds only when no live server holds the folder; it is
      // released before removal.
      stale = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
      ::close(lock);
    } else {
      std::error_code timeError;
      const auto changed = fs::last_write_time(it->path(), timeError);
      stale = !timeError && now - changed > unlockedAge;
    }
    std::error_code removeError;
    // Counted only when remove_all removed something without an error.
    if (stale && fs::remove_all(it->path(), removeError) > 0 && !removeError) ++removed;
  }
  return removed;
}

std::vector<std::filesystem::path> uploadsToMakeRoom(std::vector<StoredUpload> stored,
                                                     const UploadLimits& limits) {
  // Sorted by change time, oldest first, so the loop drops the oldest files.
  std::sort(stored.begin(), stored.end(),
            [](const StoredUpload& a, const StoredUpload& b) { return a.changed < b.changed; });
  std::uint64_t total = 0;
  for (const auto& upload : stored)
    total += upload.bytes;
  std::vector<std::filesystem::path> remove;
  std::size_t left = stored.size();
  for (const auto& upload : stored) {
    // left + 1 counts the upload about to be stored. With 20 files stored and a limit of 20, one
    // is removed. With three files of 2 GiB each and a 4 GiB limit, the oldest goes and the 4 GiB
    // left is within the limit.
    if (left + 1 <= limits.maxFiles && total <= limits.maxStoredBytes) break;
    remove.push_back(upload.path);
    total -= upload.bytes;
    --left;
  }
  return remove;
}

bool parseInvokeRequest(std::string_view body, std::string& command, Json& args,
                        std::string& error) {
  std::string parseError;
  auto request = parseJson(body, &parseError);
  if (!request) {
    error = "the body is not valid JSON: " + parseError;
    return false;
  }
  if (!request->is_object() || !request->contains("command") ||
      !(*request)["command"].is_string()) {
    error = "expected a JSON object {\"command\": string, \"args\": object}";
    return false;
  }
  command = (*request)["command"].get<std::string>();
  // A present args of any JSON type is passed on as it is, for the dispatcher to judge; only a
  // missing one becomes an empty object.
  args = request->contains("args") ? std::move((*request)["args"]) : Json::object();
  return true;
}

std::string invokeAnswer(const bridge::Outcome& outcome) {
  if (outcome.ok) {
    // Written around the value rather than copying it into an envelope: an answer may be a
    // bundle of tens of megabytes.
    return "{\"ok\":true,\"value\":" + dumpJson(outcome.value) + "}";
  }
  // Failures are small, so they go through a JSON object; addFailureCode may add a code field
  // taken from the outcome.
  Json answer = Json::object();
  answer["ok"] = false;
  answer["error"] = outcome.error;
  answer["refused"] = outcome.rejectedByBridge;
  addFailureCode(answer, outcome);
  return dumpJson(answer);
}

std::string serverSentEvent(std::string_view name, const Json& data) {
  // The compact form has no line break (they are escaped inside strings), so one data line.
  return "event: " + std::string(name) + "\ndata: " + dumpJson(data) + "\n\n";
}

}  // namespace qaymora::app
