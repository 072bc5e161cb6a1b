#include "app/serve.hpp"

#include <openssl/crypto.h>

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
         "address (it carries this launch's token) and opens it in the system's browser.\n\n"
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
  args = request->contains("args") ? std::move((*request)["args"]) : Json::object();
  return true;
}

std::string invokeAnswer(const bridge::Outcome& outcome) {
  if (outcome.ok) {
    // Written around the value rather than copying it into an envelope: an answer may be a
    // bundle of tens of megabytes.
    return "{\"ok\":true,\"value\":" + dumpJson(outcome.value) + "}";
  }
  Json answer = Json::object();
  answer["ok"] = false;
  answer["error"] = outcome.error;
  answer["refused"] = outcome.rejectedByBridge;
  return dumpJson(answer);
}

std::string serverSentEvent(std::string_view name, const Json& data) {
  // The compact form has no line break (they are escaped inside strings), so one data line.
  return "event: " + std::string(name) + "\ndata: " + dumpJson(data) + "\n\n";
}

}  // namespace qaymora::app
