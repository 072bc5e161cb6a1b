#include "app/desktop_shell.hpp"

#include <nlohmann/json.hpp>

#include "app/serve.hpp"
#include "app/ui_assets.hpp"
#include "bridge/outcome.hpp"
#include "common/plural.hpp"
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

// The answer starts as a plain-text 404 and is returned unchanged on every rejection; only a found
// file turns it into a 200 with the file's bytes and type.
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
  // The loop runs while start <= size, so a trailing slash yields a final empty segment. "css/",
  // "a//b", "./x" and "../x" are all refused.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return answer;
    start = end + 1;
  }
  const ui_assets::File* file = nullptr;
  // The scan is linear, and when two files share a path the last one wins.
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

// Built once on first call, since function-local static initialisation runs once. The origin is
// inserted after the first "connect-src 'self'"; a policy without that text is returned unchanged.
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

// Oversized messages are refused before parsing. Both refusals return valid false, with error
// holding a ready invoke answer marked rejectedByBridge.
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

// The restart count resets when the previous end was at least kCalmAfter ago. Once the count
// exceeds kMaxRestarts, nullopt tells the caller to stop restarting. Otherwise the delay doubles
// with each consecutive end.
std::optional<std::chrono::milliseconds> WebProcessRestarts::onEnded(Clock::time_point now) {
  if (last_ && now - *last_ >= kCalmAfter) count_ = 0;
  last_ = now;
  ++count_;
  if (count_ > kMaxRestarts) return std::nullopt;
  // 0.5 s, 1 s, 2 s: long enough for a failing process not to burn the processor, short
  // enough that a single crash costs the user little.
  return std::chrono::milliseconds(500) * (1 << (count_ - 1));
}

// Any language other than "en" gets the Arabic texts and keeps the page's default direction. The
// repeat count phrase comes from kTimes(endings) and is placed inside the sentence for the
// matching language.
ProcessEndedPage processEndedPage(std::string_view language, WebProcessEnd reason, int endings) {
  static const CountedPhrase kTimes{{"", "مرة واحدة", "مرتين", "{n} مرات", "{n} مرة", "{n} مرة"},
                                    {"", "once", "", "", "", "{n} times"}};
  const LocalizedText times = kTimes(endings);
  ProcessEndedPage page;
  if (language == "en") {
    page.rightToLeft = false;
    page.title = "The screens stopped working";
    const char* what = reason == WebProcessEnd::OutOfMemory ? "ran out of memory"
                       : reason == WebProcessEnd::Crashed   ? "ended unexpectedly"
                                                            : "was stopped";
    page.body = std::string("The part of the window that draws the screens ") + what + " " +
                times.en +
                " in a short time, so it is not started again. Your saved results are not "
                "affected. Try again, or close the app and start it again; if this keeps "
                "happening, the system's graphics set-up may be at fault.";
    page.retry = "Try again";
    page.close = "Close";
    return page;
  }
  page.title = "توقّفت الشاشات عن العمل";
  const char* what = reason == WebProcessEnd::OutOfMemory ? "نفدت ذاكرة الجزء الذي يرسم الشاشات"
                     : reason == WebProcessEnd::Crashed
                         ? "انتهى الجزء الذي يرسم الشاشات على نحوٍ غير متوقَّع"
                         : "أُوقِف الجزء الذي يرسم الشاشات";
  page.body = std::string(what) + " " + times.ar +
              " خلال وقت قصير، فلم يَعُد التطبيق يشغّله من جديد. نتائجك المحفوظة لم تتأثر. حاول "
              "مرة أخرى، أو أغلق التطبيق وشغّله من جديد؛ وإن تكرّر ذلك فقد يكون الخلل في إعداد "
              "الرسوميات في النظام.";
  page.retry = "حاول مرة أخرى";
  page.close = "إغلاق";
  return page;
}

}  // namespace qaymora::app::desktop
