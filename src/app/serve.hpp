#pragma once
// `qaymora serve`: the screens and the command bridge over HTTP on 127.0.0.1, for a browser.
// The server itself is serve_http.cpp, the one user of the HTTP library; the rules every request
// is held to are here, where they are tested without a socket.
//
//   GET /?token=T             index.html with the launch token filled in (401/403 without it)
//   GET /<file>               the other embedded files, no token needed
//   POST /api/invoke          {"command", "args"} → {"ok": true, "value"} or
//                             {"ok": false, "error", "refused"}; token in X-Qaymora-Token
//   POST /api/upload          the body (a bundle file, up to 4 GiB, 413 past it) streamed to a
//                             new 0600 file in a private 0700 folder → {"ok": true, "value":
//                             {"path"}}; token in X-Qaymora-Token. Files are removed after an
//                             hour and the folder when the server exits.
//   GET /api/events?token=T   the dispatcher's events as server-sent events
#include <cstdint>
#include <iosfwd>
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
