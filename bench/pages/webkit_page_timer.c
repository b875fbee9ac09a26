// Loads a page in a WebKitGTK web view, the engine of the program's
// windows, with a script run before the page's own, then calls an async
// function body in it and prints its answer as JSON on standard output.
// Used by the page benchmarks. Needs a display (the benchmarks start Xvfb).
// Usage: webkit_page_timer URL INIT_SCRIPT_FILE BODY_FILE [WIDTH HEIGHT]
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

typedef struct {
  GMainLoop *loop;
  char *body;
  int status;
} Run;

static void on_answer(GObject *source, GAsyncResult *result, gpointer data) {
  Run *run = data;
  GError *error = NULL;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    run->status = 1;
  } else {
    char *json = jsc_value_to_json(value, 0);
    printf("%s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  g_main_loop_quit(run->loop);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  Run *run = data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(view, run->body, -1, NULL, NULL, NULL, NULL, on_answer, run);
}

static gboolean on_failed(WebKitWebView *view, WebKitLoadEvent event, char *uri, GError *error, gpointer data) {
  (void)view; (void)event;
  Run *run = data;
  fprintf(stderr, "load of %s failed: %s\n", uri, error->message);
  run->status = 1;
  g_main_loop_quit(run->loop);
  return TRUE;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s URL INIT_SCRIPT BODY [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  char *init = NULL;
  Run run = {g_main_loop_new(NULL, FALSE), NULL, 0};
  if (!g_file_get_contents(argv[2], &init, NULL, NULL) || !g_file_get_contents(argv[3], &run.body, NULL, NULL)) {
    fprintf(stderr, "cannot read the scripts\n");
    return 2;
  }
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  WebKitUserScript *script = webkit_user_script_new(init, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  int width = argc > 5 ? atoi(argv[4]) : 1280;
  int height = argc > 5 ? atoi(argv[5]) : 800;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &run);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_failed), &run);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  g_main_loop_run(run.loop);
  return run.status;
}
