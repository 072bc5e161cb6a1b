/*
 * Lets a test drive the real window as JSON lines: a detached thread reads stdin and passes each
 * line to the GTK main loop, where handle acts on the window and view saved by startTestControl.
 * Answers and events leave through writeLine. The saved widget pointers are cleared by "destroy"
 * handlers, so a later request is refused instead of touching a dead widget. The eval and snapshot
 * ops finish in callbacks that take a heap object carrying the request id.
 */
#include "desktop/test_control.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "desktop/gtk_dialogs.hpp"

namespace qaymora::desktop {

namespace {

// Set by startTestControl and cleared by the window's destroy handler; handle checks it before
// running any op.
GtkWindow* gWindow = nullptr;
WebKitWebView* gView = nullptr;
// True only when the environment flag is exactly "1"; the testXxx reports stay silent otherwise.
bool gEnabled = false;
GtkWidget* gDialog = nullptr;  // the file dialog shown last, while it lives
// The page shown when the web view's process kept ending, while it lives.
GtkWidget* gEndedRetry = nullptr;
GtkWidget* gEndedClose = nullptr;
// The ended page's texts, kept and cleared together with gEndedRetry.
Json gEndedTexts = nullptr;

// The lock keeps each line whole if two threads write at once; std::endl flushes so the test sees
// the line immediately.
void writeLine(const Json& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << dumpJson(line) << std::endl;
}

// For example, answer(7, true, 3) writes an object with id 7, ok true and value 3; a failure puts
// its text under "error" instead.
void answer(const Json& id, bool ok, Json value) {
  Json line = Json::object();
  line["id"] = id;
  line["ok"] = ok;
  line[ok ? "value" : "error"] = std::move(value);
  writeLine(line);
}

// Allocated in handle for the async eval; onEvaluated takes ownership of it.
struct Call {
  Json id;
};

void onEvaluated(GObject* view, GAsyncResult* result, gpointer data) {
  // Owning the Call here frees it on every return path.
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    answer(call->id, false, error ? error->message : "no value");
    if (error) g_error_free(error);
    return;
  }
  Json json = nullptr;
  // An undefined result, such as from a body with no return, answers null. Otherwise the value's
  // JSON text is parsed, and text that fails to parse is sent as a plain string.
  if (!jsc_value_is_undefined(value)) {
    gchar* text = jsc_value_to_json(value, 0);
    if (text) {
      json = parseJson(text).value_or(Json(text));
      g_free(text);
    }
  }
  g_object_unref(value);
  answer(call->id, true, std::move(json));
}

void onSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  // The request id and the target path, freed when this returns.
  std::unique_ptr<std::pair<Json, std::string>> call(
      static_cast<std::pair<Json, std::string>*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!surface) {
    answer(call->first, false, error ? error->message : "no snapshot");
    if (error) g_error_free(error);
    return;
  }
  cairo_status_t status = cairo_surface_write_to_png(surface, call->second.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    answer(call->first, false, cairo_status_to_string(status));
  } else {
    answer(call->first, true, call->second);
  }
}

// Runs on the main loop for one stdin line. Each path answers exactly once; eval and snapshot
// answer later from their callbacks.
void handle(const std::string& line) {
  auto request = parseJson(line);
  if (!request || !request->is_object()) {
    answer(nullptr, false, "not a JSON object");
    return;
  }
  Json id = request->value("id", Json(nullptr));
  std::string op = request->value("op", "");
  // The id is read first, so even this refusal carries it.
  if (!gWindow) {
    answer(id, false, "the window is gone");
    return;
  }
  if (op == "eval") {
    std::string js = request->value("js", "");
    webkit_web_view_call_async_javascript_function(gView, js.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, onEvaluated, new Call{id});
  } else if (op == "snapshot") {
    webkit_web_view_get_snapshot(gView, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot,
                                 new std::pair<Json, std::string>(id, request->value("path", "")));
  } else if (op == "resize") {
    // Answers at once without waiting for the new size to apply; a missing width or height is read
    // as 0.
    gtk_window_resize(gWindow, request->value("width", 0), request->value("height", 0));
    answer(id, true, nullptr);
  } else if (op == "state") {
    int width = 0, height = 0;
    gtk_window_get_size(gWindow, &width, &height);
    const gchar* title = gtk_window_get_title(gWindow);
    answer(id, true, Json{{"title", title ? title : ""}, {"width", width}, {"height", height}});
  } else if (op == "close") {
    // The answer goes out before the close, because closing may destroy the window.
    answer(id, true, nullptr);
    gtk_window_close(gWindow);
  } else if (op == "quit-key") {
    const bool handled = gtk_accel_groups_activate(G_OBJECT(gWindow), GDK_KEY_q, GDK_CONTROL_MASK);
    answer(id, true, handled);
  } else if (op == "close-dialog") {
    // As the window manager's close button does: the dialog answers cancelled.
    const bool sent = gDialog != nullptr;
    if (sent) gtk_window_close(GTK_WINDOW(gDialog));
    answer(id, sent, sent ? Json(true) : Json("no file dialog is open"));
  } else if (op == "ended-page") {
    // A non-null gEndedRetry is what marks the page as shown.
    answer(id, true, gEndedRetry ? gEndedTexts : Json(nullptr));
  } else if (op == "ended-page-button") {
    // Any button value other than "close" presses retry.
    GtkWidget* button = request->value("button", "") == "close" ? gEndedClose : gEndedRetry;
    if (!button) {
      answer(id, false, "the page is not shown");
      return;
    }
    // Answered before the click, since the close button destroys the window.
    answer(id, true, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
  } else if (op == "window-snapshot") {
    std::string path = request->value("path", "");
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gWindow));
    // Takes the whole window at its current size; without a GdkWindow the op answers a failure.
    GdkPixbuf* pixbuf = gdk ? gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                                         gdk_window_get_height(gdk))
                            : nullptr;
    GError* error = nullptr;
    if (!pixbuf || !gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr)) {
      answer(id, false, error ? error->message : "no window to take");
    } else {
      answer(id, true, path);
    }
    if (error) g_error_free(error);
    if (pixbuf) g_object_unref(pixbuf);
  } else {
    answer(id, false, "unknown op: " + op);
  }
}

// Called by gtk_dialogs on the main thread. It keeps the dialog for close-dialog until the
// dialog's destroy signal clears it.
void onDialogShown(void* dialog) {
  const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
  gDialog = GTK_WIDGET(dialog);
  g_signal_connect(gDialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gDialog = nullptr; }),
                   nullptr);
  writeLine(Json{{"event", "dialog"}, {"title", title ? title : ""}});
}

}  // namespace

void startTestControl(void* window, void* view) {
  const char* flag = std::getenv("QAYMORA_DESKTOP_TEST_CONTROL");
  // Any other value leaves test control off and every pointer null.
  if (!flag || std::string_view(flag) != "1") return;
  gEnabled = true;
  gWindow = GTK_WINDOW(window);
  gView = WEBKIT_WEB_VIEW(view);
  setDialogShownHook(&onDialogShown);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     gWindow = nullptr;
                     gView = nullptr;
                   }),
                   nullptr);
  // The reader never calls GTK itself and stops at the end of stdin. Each line moves to the heap,
  // and the destroy notify frees it after handle has run.
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto* copy = new std::string(std::move(line));
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            handle(*static_cast<std::string*>(data));
            return G_SOURCE_REMOVE;
          },
          copy, [](gpointer data) { delete static_cast<std::string*>(data); });
    }
  }).detach();
}

void testPageReady() {
  if (gEnabled) writeLine(Json{{"event", "ready"}});
}

void testWebProcessEnded(int endings, const Json& reloadInMs) {
  if (gEnabled) {
    writeLine(
        Json{{"event", "web-process-ended"}, {"endings", endings}, {"reloadInMs", reloadInMs}});
  }
}

// The retry button's destroy clears all three, since the buttons and texts belong to the same
// page.
void testEndedPageShown(void* retry, void* close, Json texts) {
  if (!gEnabled) return;
  gEndedRetry = GTK_WIDGET(retry);
  gEndedClose = GTK_WIDGET(close);
  gEndedTexts = std::move(texts);
  g_signal_connect(gEndedRetry, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     gEndedRetry = nullptr;
                     gEndedClose = nullptr;
                     gEndedTexts = nullptr;
                   }),
                   nullptr);
}

}  // namespace qaymora::desktop
