#pragma once
// `qaymora serve`: the screens and the command bridge over HTTP on 127.0.0.1, for a browser.
// The server itself is serve_http.cpp, the one user of the HTTP library; the rules every request
// is held to are here, where they are tested without a socket.
//
//   GET /?token=T             index.html with the launch token filled in (401/403 without it);
//                             a good token also sets the session cookie
//   GET /launch/P             a one-time launch pass (what the browser is opened at): once and
//                             within a minute, 303 to / with the session cookie; 403 after
//   GET /<file>               the other embedded files, no token needed
//   POST /api/invoke          {"command", "args"} → {"ok": true, "value"} or
//                             {"ok": false, "error", "refused"}; token in X-Qaymora-Token
//   POST /api/upload          the body (a bundle file, up to 4 GiB, 413 past it) streamed to a
//                             new 0600 file in a private 0700 folder → {"ok": true, "value":
//                             {"path"}}; token in X-Qaymora-Token. Files are removed after an
//                             hour, the oldest first past 20 files or 4 GiB, and the folder when
//                             the server exits (or, killed, when the next one starts).
//   GET /api/events?token=T   the dispatcher's events as server-sent events
// Everything guarded accepts the token as the header, the parameter or the session cookie
// (HttpOnly, SameSite=Strict). A request head must arrive whole within 10 s and hold at most 100
// fields and 64 KiB (431 beyond); heads are gathered without holding a worker.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "common/json.hpp"

namespace qaymora::app {

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  bool open = true;        // hand the address to the system's browser
  bool help = false;
};

// The arguments after `serve`; nullopt and a message for people on a usage error.
std::optional<ServeOptions> parseServeOptions(const std::vector<std::string>& args,
                                              std::string& error);
void printServeHelp(std::ostream& out);

inline constexpr std::string_view kTokenHeader = "X-Qaymora-Token";
inline constexpr std::string_view kTokenParameter = "token";

// The Host header names the address the server printed, nothing else: a page of another site
// whose name resolves to 127.0.0.1 (DNS rebinding) is refused.
bool isAllowedHost(std::string_view host, std::uint16_t port);
// An Origin header, when present, is the server's own.
bool isAllowedOrigin(std::string_view origin, std::uint16_t port);
// Compares in a time that does not depend on where the two differ.
bool sameToken(std::string_view given, std::string_view expected);
// A fresh launch token: 256 random bits as 64 hexadecimal digits.
std::string newLaunchToken();
// "http://127.0.0.1:{port}/?token={token}": the address printed and opened.
std::string launchAddress(std::uint16_t port, std::string_view token);

// ---- the launch pass and the session cookie ----
// The browser is opened at a one-time pass rather than the token: a command line is readable by
// every local user, and an address stays in the browser's history.
inline constexpr std::string_view kLaunchPathPrefix = "/launch/";
inline constexpr std::chrono::seconds kLaunchPassLifetime{60};

// "http://127.0.0.1:{port}/launch/{pass}".
std::string launchPassAddress(std::uint16_t port, std::string_view pass);

// The passes handed out and not yet used; each is good once, and only within its lifetime.
class LaunchPasses {
 public:
  using Clock = std::chrono::steady_clock;
  std::string issue(Clock::time_point now);
  // True for a pass issued, unused and unexpired; it is used up by this call.
  bool redeem(std::string_view pass, Clock::time_point now);

 private:
  struct Pass {
    std::string value;
    Clock::time_point expires;
  };
  std::mutex mutex_;
  std::vector<Pass> passes_;
};

// Cookies are shared by every port of a host: the name carries the port, so two servers never
// overwrite each other's.
std::string sessionCookieName(std::uint16_t port);
// The Set-Cookie value carrying the session token: HttpOnly, SameSite=Strict, Path=/, no expiry
// (it ends with the browser session).
std::string sessionCookie(std::uint16_t port, std::string_view token);
// The value of the cookie `name` in a Cookie header; nullopt when absent.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// ---- request heads ----
struct RequestHeadLimits {
  std::size_t maxBytes = 64 * 1024;  // request line, fields and the blank line
  std::size_t maxFields = 100;
};

enum class RequestHead { partial, whole, tooLarge };

// Watches the bytes of one request as they arrive (the same text, grown), without rescanning
// what it has seen: whole once the blank line ends the head within the limits.
class RequestHeadScanner {
 public:
  RequestHeadScanner() = default;
  explicit RequestHeadScanner(RequestHeadLimits limits) : limits_(limits) {}
  RequestHead scan(std::string_view received);
  // Where the head ends (just past its blank line) once whole.
  std::size_t headSize() const { return end_; }

 private:
  RequestHeadLimits limits_;
  std::size_t scanned_ = 0;
  std::size_t lines_ = 0;
  std::size_t end_ = 0;
};

// ---- uploads ----
// Each server keeps its uploads in "qaymora-serve-{pid}-XXXXXX" under the temporary folder and
// holds that folder locked (flock) while it lives.
inline constexpr std::string_view kUploadFolderPrefix = "qaymora-serve-";

// Removes the upload folders that no living server holds (a killed server's), and this user's
// folders of the older unlocked kind ("qaymora-serve-XXXXXX") untouched for `unlockedAge`; how
// many went.
std::size_t removeStaleUploadFolders(const std::filesystem::path& parent,
                                     std::filesystem::file_time_type::duration unlockedAge);

struct StoredUpload {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  std::filesystem::file_time_type changed;
};
struct UploadLimits {
  std::size_t maxFiles = 20;                  // counting the one about to be stored
  std::uint64_t maxStoredBytes = 4ULL << 30;  // before it is stored
};
// The stored uploads to remove, oldest first, before another is stored.
std::vector<std::filesystem::path> uploadsToMakeRoom(std::vector<StoredUpload> stored,
                                                     const UploadLimits& limits);

// The body of POST /api/invoke: a JSON object with a string `command` and optional `args`
// (anything else is the dispatcher's to refuse). False and the reason when malformed.
bool parseInvokeRequest(std::string_view body, std::string& command, Json& args,
                        std::string& error);
// The answer to an invoke: {"ok":true,"value":…} with the value's member order kept, or
// {"ok":false,"error":"…","refused":bool}.
std::string invokeAnswer(const bridge::Outcome& outcome);
// One server-sent event: "event: {name}\ndata: {json on one line}\n\n".
std::string serverSentEvent(std::string_view name, const Json& data);

// The subcommand: exit 0 after Ctrl-C or SIGTERM, 1 when it cannot start, 2 on a usage error.
int serveMain(const std::vector<std::string>& args);

}  // namespace qaymora::app
