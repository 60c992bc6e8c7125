/* The cold-start floor: the least a WebKitGTK window can do to show a page. It opens a
 * 1280x800 window, loads the HTML file given as its argument, and once the load has finished and
 * two animation frames have run (the second one after the page's first paint) prints
 * "quill-first-paint <monotonic microseconds>" on stderr, the same mark the app prints under
 * QUILL_REPORT_FIRST_PAINT=1. bench/cold_start.sh compares the two. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char WAIT_TWO_FRAMES[] =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";

static void on_painted(GObject* source, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    fprintf(stderr, "quill-first-paint %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
    fflush(stderr);
    if (value)
        g_object_unref(value);
    if (error)
        g_error_free(error);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    webkit_web_view_call_async_javascript_function(view, WAIT_TWO_FRAMES, -1, NULL, NULL, NULL,
                                                   NULL, on_painted, NULL);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s page.html\n", argv[0]);
        return 2;
    }
    gchar* html = NULL;
    GError* error = NULL;
    if (!g_file_get_contents(argv[1], &html, NULL, &error)) {
        fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
        return 1;
    }
    gtk_init(NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    /* Ephemeral like the app's context, so that neither pays for on-disk website data. */
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "about:blank");
    g_free(html);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
