#pragma once
// The desktop window's rules that need no GTK, tested without a display: which addresses are
// the application's own, what its URI scheme answers, the policy those answers carry, the
// bridge envelope of the script message handler and the script that delivers an event.
// The window itself (GTK 3 + WebKitGTK) is src/desktop.
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/ui_assets.hpp"

#include "common/json.hpp"

namespace qaymora::app::desktop {

inline constexpr std::string_view kScheme = "qaymora";
inline constexpr std::string_view kOrigin = "qaymora://app";
inline constexpr std::string_view kStartUri = "qaymora://app/index.html";
// The page calls these: `invoke` (JSON text in, JSON text out) and window requests.
inline constexpr std::string_view kInvokeHandler = "qaymora";
inline constexpr std::string_view kWindowHandler = "qaymoraWindow";
// What the page defines to receive events.
inline constexpr std::string_view kEventFunction = "__qaymoraEvent";
// The event that asks the screens to run the close flow.
inline constexpr std::string_view kCloseRequestedEvent = "close-requested";

inline constexpr int kDefaultWidth = 1400;
inline constexpr int kDefaultHeight = 900;
inline constexpr int kMinWidth = 1024;
inline constexpr int kMinHeight = 700;
// The context is built on a thread of its own with this stack before the window starts.
inline constexpr std::size_t kContextStackBytes = 8u << 20;

// True for an address of the application itself: scheme `qaymora` (any letter case) and host
// `app`. Everything else leaves the window.
bool isAppUri(std::string_view uri);

struct SchemeAnswer {
  int status = 200;       // 200, or 404 for a path that is not an embedded file
  std::string_view body;  // the embedded bytes (static storage)
  std::string_view mime;  // Content-Type
  std::string path;       // the embedded file's path, empty when not found
};

// What `qaymora://app/<path>` answers from `files` (the embedded screens): "/" and "" are
// index.html; query and fragment are ignored; percent-escapes, "..", "." and empty segments find
// nothing.
SchemeAnswer answerAppUri(std::string_view uri, std::span<const ui_assets::File> files);

// The policy every answer of the scheme carries: the screens' own, with connections allowed
// to the application's own origin under its scheme.
const std::string& contentSecurityPolicy();

// The reply to one `invoke` message: `message` is the JSON text {"command", "args"} the page
// sent; the answer is JSON text as the HTTP transport writes it ({"ok", "value"} or
// {"ok", "error", "refused"}). A malformed message is refused without running anything.
struct InvokeRequest {
  bool valid = false;
  std::string command;
  Json args;
  std::string error;  // when not valid: the refusal answer, ready to send
};
InvokeRequest parseInvokeMessage(std::string_view message);

// `window.__qaymoraEvent("name", "<data as JSON text>")`, safe to evaluate whatever the texts.
std::string eventScript(std::string_view name, const Json& data);

// When the web view's process ends, the screens are loaded again after a pause that grows with
// each ending close to the last; past a few such endings nothing is reloaded (a broken graphics
// set-up would otherwise end every new process at once, forever) and the window says so.
class WebProcessRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxRestarts = 3;
  // An ending this long after the previous one starts the count again.
  static constexpr std::chrono::seconds kCalmAfter{60};

  // The pause before the next reload, or nothing when the window should give up.
  std::optional<std::chrono::milliseconds> onEnded(Clock::time_point now);
  // The user asked to try again: a fresh count.
  void reset() { count_ = 0; }
  int endings() const { return count_; }

 private:
  int count_ = 0;
  std::optional<Clock::time_point> last_;
};

// Why the web view's process ended, as the window's page names it.
enum class WebProcessEnd { Crashed, OutOfMemory, Other };

// The page the window shows instead of the screens once it stopped reloading them, in the
// screens' language ("ar" or "en"; anything else reads as Arabic, the start language).
struct ProcessEndedPage {
  bool rightToLeft = true;
  std::string title;
  std::string body;
  std::string retry;  // the button that loads the screens again
  std::string close;  // the button that closes the window
};
ProcessEndedPage processEndedPage(std::string_view language, WebProcessEnd reason, int endings);

}  // namespace qaymora::app::desktop
