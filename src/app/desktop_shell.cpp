#include "app/desktop_shell.hpp"

#include <nlohmann/json.hpp>

#include "app/serve.hpp"
#include "app/ui_assets.hpp"
#include "bridge/outcome.hpp"
#include "common/text.hpp"

namespace qaymora::app::desktop {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The part after "qaymora://app", or nullopt when the address is not the application's.
std::optional<std::string_view> appPathOf(std::string_view uri) {
  constexpr std::string_view kPrefix = "qaymora://app";
  if (!startsWithNoCase(uri, kPrefix)) return std::nullopt;
  std::string_view rest = uri.substr(kPrefix.size());
  // "qaymora://application/…" is another host, and a port or user part is not ours either.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  return rest;
}

}  // namespace

bool isAppUri(std::string_view uri) {
  return appPathOf(uri).has_value();
}

SchemeAnswer answerAppUri(std::string_view uri, std::span<const ui_assets::File> files) {
  SchemeAnswer answer;
  answer.status = 404;
  answer.mime = "text/plain; charset=utf-8";
  auto rest = appPathOf(uri);
  if (!rest) return answer;
  std::string_view path = *rest;
  if (std::size_t end = path.find_first_of("?#"); end != std::string_view::npos) {
    path = path.substr(0, end);
  }
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  // Embedded paths are plain: anything that would need decoding or walks folders finds nothing.
  if (path.find('%') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return answer;
  }
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return answer;
    start = end + 1;
  }
  const ui_assets::File* file = nullptr;
  for (const ui_assets::File& candidate : files) {
    if (candidate.path == path) file = &candidate;
  }
  if (!file) return answer;
  answer.status = 200;
  answer.body = file->bytes;
  answer.mime = ui_assets::mimeType(file->path);
  answer.path = std::string(file->path);
  return answer;
}

const std::string& contentSecurityPolicy() {
  static const std::string kPolicy = [] {
    std::string policy = ui_assets::contentSecurityPolicy();
    constexpr std::string_view kConnect = "connect-src 'self'";
    if (std::size_t at = policy.find(kConnect); at != std::string::npos) {
      policy.insert(at + kConnect.size(), " " + std::string(kOrigin));
    }
    return policy;
  }();
  return kPolicy;
}

InvokeRequest parseInvokeMessage(std::string_view message) {
  InvokeRequest request;
  std::string reason;
  if (message.size() > bridge::kMaxCallBytes) {
    reason = "the call is longer than " + std::to_string(bridge::kMaxCallBytes) + " bytes";
  } else if (parseInvokeRequest(message, request.command, request.args, reason)) {
    request.valid = true;
    return request;
  }
  bridge::Outcome refusal;
  refusal.error = "invalid invoke message: " + reason;
  refusal.rejectedByBridge = true;
  request.error = invokeAnswer(refusal);
  return request;
}

std::string eventScript(std::string_view name, const Json& data) {
  // Both arguments are JSON string literals, which are JavaScript string literals too; the data
  // travels as text so the page reads members in the order they were written.
  return "window." + std::string(kEventFunction) + "?.(" + dumpJson(Json(std::string(name))) + "," +
         dumpJson(Json(dumpJson(data))) + ");";
}

}  // namespace qaymora::app::desktop
