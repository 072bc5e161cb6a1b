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
// and reports {"event": "ready"} when the page has loaded and {"event": "dialog", "title"} when a
// file dialog is shown.
namespace qaymora::desktop {

// `window` is the GtkWindow*, `view` the WebKitWebView*.
void startTestControl(void* window, void* view);
void testPageReady();

}  // namespace qaymora::desktop
