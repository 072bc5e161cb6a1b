#pragma once
// Test builds only (the target qaymora-desktop-test, QAYMORA_DESKTOP_TEST_HOOKS): with
// QAYMORA_DESKTOP_TEST_CONTROL=1 in the environment, the window takes JSON lines on stdin and
// answers on stdout, so a test drives the real window:
//   {"id", "op": "eval", "js"}            the body of an async function run in the page; its value
//   {"id", "op": "snapshot", "path"}      the web view's visible area as a PNG file
//   {"id", "op": "resize", "width", "height"}
//   {"id", "op": "state"}                 {title, width, height}
//   {"id", "op": "close"}                 the title-bar close request
//   {"id", "op": "quit-key"}              Ctrl+Q through the window's accelerators
//   {"id", "op": "close-dialog"}          the open file dialog's close request
//   {"id", "op": "ended-page"}            the texts of the page shown when the web view's
//                                         process kept ending, or null while it is not shown
//   {"id", "op": "ended-page-button", "button": "retry" | "close"}   presses one of its buttons
//   {"id", "op": "window-snapshot", "path"}   the whole window as a PNG file
// and reports {"event": "ready"} when the page has loaded, {"event": "dialog", "title"} when a
// file dialog is shown and {"event": "web-process-ended", "endings", "reloadInMs"} (null when
// the window gave up) when the web view's process ended.
#include <nlohmann/json.hpp>

#include "common/json.hpp"

namespace qaymora::desktop {

// `window` is the GtkWindow*, `view` the WebKitWebView*.
void startTestControl(void* window, void* view);
void testPageReady();
void testWebProcessEnded(int endings, const Json& reloadInMs);
// `retry` and `close` are the page's GtkButton*s.
void testEndedPageShown(void* retry, void* close, Json texts);

}  // namespace qaymora::desktop
