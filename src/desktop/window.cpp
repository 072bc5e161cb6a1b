// The window "main": a GTK window around one WebKit web view that shows the embedded screens
// through the `qaymora` URI scheme and reaches the core through the same dispatcher as every
// other transport.
#include "desktop/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/desktop_shell.hpp"
#include "app/serve.hpp"
#include "app/ui_assets.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "bridge/worker_pool.hpp"
#include "common/product.hpp"
#include "desktop/gtk_dialogs.hpp"
#include "platform/platform.hpp"

#ifdef QAYMORA_DESKTOP_TEST_HOOKS
#include "desktop/test_control.hpp"
#endif

namespace qaymora::desktop {

namespace shell = app::desktop;

namespace {

// Runs `work` on the GTK main loop, from any thread.
void onMainLoop(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bridge::Dispatcher dispatcher;
  std::unique_ptr<bridge::WorkerPool> workers = std::make_unique<bridge::WorkerPool>();
  // False once the window is gone: late events and answers are dropped.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  GtkWidget* stack = nullptr;      // the screens, or the page saying they stopped
  GtkWidget* endedPage = nullptr;  // that page while it is shown
  bool pageReady = false;
  bool closeAllowed = false;
  std::string language = "ar";  // the screens' language, read from the title they set
  shell::WebProcessRestarts restarts;
  guint reloadTimer = 0;

  // Delivers an event to the page's dispatch function; from any thread.
  void emit(const std::string& name, const Json& data) {
    std::string script = shell::eventScript(name, data);
    onMainLoop([this, alive = alive, script = std::move(script)] {
      if (!alive->load()) return;
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }
};

Window* gWindow = nullptr;

void reply(WebKitScriptMessageReply* message, JSCContext* context, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(message, value);
  g_object_unref(value);
}

gboolean onInvoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message,
                  gpointer data) {
  auto* w = static_cast<Window*>(data);
  JSCContext* context = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    reply(message, context, shell::parseInvokeMessage("not text").error);
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  shell::InvokeRequest request = shell::parseInvokeMessage(text);
  g_free(text);
  if (!request.valid) {
    reply(message, context, request.error);
    return TRUE;
  }
  const bridge::CommandInfo* info = w->dispatcher.find(request.command);
  auto call = [w, command = std::move(request.command), args = std::move(request.args)] {
    bridge::CallContext callContext;
    callContext.emit = [w](const std::string& event, const Json& data) { w->emit(event, data); };
    return app::invokeAnswer(w->dispatcher.invoke(command, args, callContext));
  };
  if (info && info->async) {
    webkit_script_message_reply_ref(message);
    g_object_ref(context);
    w->workers->submit([call = std::move(call), message, context, alive = w->alive] {
      std::string answer = call();
      onMainLoop([message, context, answer = std::move(answer), alive] {
        if (alive->load()) reply(message, context, answer);
        webkit_script_message_reply_unref(message);
        g_object_unref(context);
      });
    });
  } else {
    reply(message, context, call());
  }
  return TRUE;
}

// Requests of the screens to the window itself: "close" after the close flow has run.
gboolean onWindowRequest(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* message, gpointer data) {
  auto* w = static_cast<Window*>(data);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const bool close = text && std::string_view(text) == "close";
  g_free(text);
  JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(value), close);
  webkit_script_message_reply_return_value(message, answer);
  g_object_unref(answer);
  if (close) {
    w->closeAllowed = true;
    gtk_widget_destroy(w->window);
  }
  return TRUE;
}

// Every close request (title-bar button, Ctrl+Q, the window manager) goes to the screens'
// close flow; only the screens' "close" destroys the window. Without a page to ask, it closes.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->closeAllowed || !w->pageReady) return FALSE;
  w->emit(std::string(shell::kCloseRequestedEvent), nullptr);
  return TRUE;
}

gboolean onQuitAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  gtk_window_close(GTK_WINDOW(static_cast<Window*>(data)->window));
  return TRUE;
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->alive->store(false);
  if (w->reloadTimer) g_source_remove(w->reloadTimer);
  w->reloadTimer = 0;
  gtk_main_quit();
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->pageReady = false;
  if (event == WEBKIT_LOAD_FINISHED) {
    w->pageReady = true;
#ifdef QAYMORA_DESKTOP_TEST_HOOKS
    testPageReady();
#endif
  }
}

void onTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const gchar* title = webkit_web_view_get_title(view);
  if (!title || !*title) return;
  gtk_window_set_title(GTK_WINDOW(w->window), title);
  // The screens title the window with the product's name in their language.
  w->language = std::string_view(title).starts_with(kProductNameEn) ? "en" : "ar";
}

void showScreens(Window& w) {
  if (w.endedPage) {
    gtk_widget_destroy(w.endedPage);
    w.endedPage = nullptr;
  }
  gtk_stack_set_visible_child(GTK_STACK(w.stack), GTK_WIDGET(w.view));
  webkit_web_view_load_uri(w.view, std::string(shell::kStartUri).c_str());
}

// A page of the window's own, drawn by GTK, since the web view cannot draw any.
void showEndedPage(Window& w, shell::WebProcessEnd reason) {
  const shell::ProcessEndedPage text =
      shell::processEndedPage(w.language, reason, w.restarts.endings());
  if (w.endedPage) gtk_widget_destroy(w.endedPage);
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(page, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(page, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(page, 560, -1);
  GtkWidget* title = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s</span>",
                                          text.title.c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  GtkWidget* body = gtk_label_new(text.body.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(body), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(body), 60);
  gtk_label_set_selectable(GTK_LABEL(body), TRUE);
  for (GtkWidget* label : {title, body}) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);  // the start side in either direction
    // Pango reads "left" as the start of a right-to-left paragraph.
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
    gtk_box_pack_start(GTK_BOX(page), label, FALSE, FALSE, 0);
  }
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* retry = gtk_button_new_with_label(text.retry.c_str());
  GtkWidget* close = gtk_button_new_with_label(text.close.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(retry), "suggested-action");
  g_signal_connect(retry, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->restarts.reset();
                     showScreens(*w);
                   }),
                   &w);
  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->closeAllowed = true;  // no screens left to run the close flow
                     gtk_widget_destroy(w->window);
                   }),
                   &w);
  gtk_box_pack_start(GTK_BOX(buttons), retry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 8);
  // Children take no direction from their parent: each is set.
  const GtkTextDirection direction = text.rightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  for (GtkWidget* widget : {page, title, body, buttons, retry, close})
    gtk_widget_set_direction(widget, direction);
  gtk_widget_show_all(page);
  gtk_stack_add_named(GTK_STACK(w.stack), page, "ended");
  gtk_stack_set_visible_child(GTK_STACK(w.stack), page);
  gtk_widget_grab_focus(retry);
  w.endedPage = page;
#ifdef QAYMORA_DESKTOP_TEST_HOOKS
  testEndedPageShown(retry, close,
                     Json{{"title", text.title},
                          {"body", text.body},
                          {"retry", text.retry},
                          {"close", text.close},
                          {"rightToLeft", text.rightToLeft}});
#endif
}

gboolean onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->pageReady = false;  // a close request now closes: there is no close flow to ask
  if (w->reloadTimer) g_source_remove(w->reloadTimer);
  w->reloadTimer = 0;
  const shell::WebProcessEnd end =
      reason == WEBKIT_WEB_PROCESS_CRASHED                 ? shell::WebProcessEnd::Crashed
      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? shell::WebProcessEnd::OutOfMemory
                                                           : shell::WebProcessEnd::Other;
  const auto pause = w->restarts.onEnded(shell::WebProcessRestarts::Clock::now());
#ifdef QAYMORA_DESKTOP_TEST_HOOKS
  testWebProcessEnded(w->restarts.endings(), pause ? Json(pause->count()) : Json(nullptr));
#endif
  if (!pause) {
    std::cerr << "qaymora-desktop: the web view's process ended " << w->restarts.endings()
              << " times in a short time; the screens are not loaded again\n";
    showEndedPage(*w, end);
    return TRUE;
  }
  std::cerr << "qaymora-desktop: the web view's process ended; loading the screens again in "
            << pause->count() << " ms\n";
  w->reloadTimer = g_timeout_add(
      static_cast<guint>(pause->count()),
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Window*>(data);
        w->reloadTimer = 0;
        showScreens(*w);
        return G_SOURCE_REMOVE;
      },
      w);
  return TRUE;
}

// Only the application's own pages load in the window; a link the user follows elsewhere goes
// to the system's handler by the rules of `open_external`, anything else is refused.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* w = static_cast<Window*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && shell::isAppUri(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && !shell::isAppUri(target)) {
    bridge::CallContext context;
    bridge::Outcome outcome = w->dispatcher.invoke("open_external", Json{{"url", target}}, context);
    if (!outcome.ok) std::cerr << "qaymora-desktop: " << outcome.error << "\n";
  }
  return TRUE;
}

// Text editing only: copy, cut, paste, delete and select all.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Separators left at the ends or doubled read as noise.
  for (GList* it = webkit_context_menu_get_items(menu); it;) {
    GList* next = it->next;
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item) &&
        (!it->prev || !next ||
         webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(next->data)))) {
      webkit_context_menu_remove(menu, item);
    }
    it = next;
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

void answerScheme(WebKitURISchemeRequest* request, gpointer) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  shell::SchemeAnswer answer = shell::answerAppUri(uri ? uri : "", ui_assets::files());
  static constexpr std::string_view kNotFound = "not found\n";
  std::string_view body = answer.status == 200 ? answer.body : kNotFound;
  // The embedded bytes live as long as the program: no copy.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  std::string mime(answer.mime);
  std::string bare = mime.substr(0, mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, bare.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              shell::contentSecurityPolicy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

WebKitWebView* makeView(Window& w) {
  // Ephemeral: nothing of the web view's own is kept on disk, and no cache to speak of.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  const std::string scheme(shell::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answerScheme, &w, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string invokeName(shell::kInvokeHandler), windowName(shell::kWindowHandler);
  g_signal_connect(content, ("script-message-with-reply-received::" + invokeName).c_str(),
                   G_CALLBACK(onInvoke), &w);
  g_signal_connect(content, ("script-message-with-reply-received::" + windowName).c_str(),
                   G_CALLBACK(onWindowRequest), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, invokeName.c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, windowName.c_str(), nullptr);
  // WebKitGTK moves a whole word by the vertical offset of its first glyph, and in a
  // right-to-left word that is a final mark (tanween, shadda) placed by the font's mark
  // attachment: the word jumps off the line and the mark lands on the base. Without mark
  // attachment the marks keep the font's own default places and every word stays on the line.
  WebKitUserStyleSheet* marks = webkit_user_style_sheet_new(
      "html{font-feature-settings:\"mark\" 0}", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, marks);
  webkit_user_style_sheet_unref(marks);

  WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Forms and text draw in software: less memory, and the same pixels with or without a GPU.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &w);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &w);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &w);
  g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), &w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &w);
  return view;
}

}  // namespace

int runWindow(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "qaymora-desktop: no display to open the window on (DISPLAY or "
                 "WAYLAND_DISPLAY)\n";
    return 1;
  }
  // The menu entry's id: Wayland takes it as the app id and X11 as the window class, so the
  // window is tied to its entry and icon in either.
  g_set_prgname("com.tarnixsoft.qaymorapro");
  gtk_window_set_default_icon_name("com.tarnixsoft.qaymorapro");
  g_set_application_name(std::string(kProductNameEn).c_str());

  Window w;
  gWindow = &w;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w.window, "main");
  gtk_window_set_role(GTK_WINDOW(w.window), "main");
  // The screens start in Arabic; the page's title follows the language from then on.
  gtk_window_set_title(GTK_WINDOW(w.window),
                       (std::string(kProductNameAr) + " — " + std::string(kMakerEn)).c_str());
  gtk_window_set_default_size(GTK_WINDOW(w.window), shell::kDefaultWidth, shell::kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = shell::kMinWidth;
  hints.min_height = shell::kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                          g_cclosure_new(G_CALLBACK(onQuitAccelerator), &w, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(w.window), accelerators);
  g_object_unref(accelerators);

  w.view = makeView(w);
  w.stack = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(w.stack), GTK_WIDGET(w.view), "screens");
  gtk_container_add(GTK_CONTAINER(w.window), w.stack);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(onDeleteEvent), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(onDestroy), &w);

  platform::installDialogs(makeGtkDialogs(w.window));
#ifdef QAYMORA_DESKTOP_TEST_HOOKS
  startTestControl(w.window, w.view);
#endif

  webkit_web_view_load_uri(w.view, std::string(shell::kStartUri).c_str());
  gtk_widget_show_all(w.window);
  gtk_main();

  // The window is gone: dialogs still waited for answer cancelled, a running audit stops, and
  // the workers finish what they hold before the process ends.
  shutDownGtkDialogs();
  bridge::CallContext context;
  w.dispatcher.invoke("cancel_audit", Json::object(), context);
  w.workers.reset();
  gWindow = nullptr;
  return 0;
}

}  // namespace qaymora::desktop
