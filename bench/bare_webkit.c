// A bare WebKitGTK window showing an empty page: the yardstick of the desktop benchmark. It speaks
// just enough of the window's test channel for bench/desktop.mjs: {"event":"ready"} when the page
// has loaded, and every line on stdin with an "id" answered once two frames have been painted.
// With --no-acceleration it draws in software, as the product's window does.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;

static void onPainted(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  printf("{\"id\":%ld,\"ok\":true,\"value\":true}\n", (long)GPOINTER_TO_SIZE(data));
  fflush(stdout);
}

static gboolean onLine(GIOChannel* channel, GIOCondition condition, gpointer unused) {
  (void)condition;
  (void)unused;
  gchar* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    g_free(line);
    return G_SOURCE_REMOVE;
  }
  const char* at = strstr(line, "\"id\":");
  long id = at ? strtol(at + 5, NULL, 10) : 0;
  g_free(line);
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));", -1,
      NULL, NULL, NULL, NULL, onPainted, GSIZE_TO_POINTER((gsize)id));
  return G_SOURCE_CONTINUE;
}

static void onLoadChanged(WebKitWebView* v, WebKitLoadEvent event, gpointer unused) {
  (void)v;
  (void)unused;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("{\"event\":\"ready\"}\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (argc > 1 && strcmp(argv[1], "--no-acceleration") == 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, onLine, NULL);
  webkit_web_view_load_html(view, "<!doctype html><title>bare</title>", NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
