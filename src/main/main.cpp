// Process start: console log output, ".env", the window, App. The program takes no arguments;
// whatever it is given (WebKitWebDriver, for one, may pass its own) is ignored.

#include "main/dotenv.hpp"
#include "main/heap.hpp"
#include "screens/app.hpp"
#include "ui/runtime.hpp"
#include "ui/webview_host.hpp"

#include <gtk/gtk.h>

namespace {

const quill::ui::WindowSettings WINDOW{
    .title = "Inkharbor",
    .width = 1280,
    .height = 800,
    .min_width = 900,
    .min_height = 600,
};

// The toolkit's and its libraries' diagnostics go to the console (never to the journal), filtered
// the way GLib defines: warnings and errors always, debug and info records for the domains named
// in G_MESSAGES_DEBUG.
GLogWriterOutput write_to_console(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer) {
    const char* domain = nullptr;
    for (gsize i = 0; i < count; ++i)
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = static_cast<const char*>(fields[i].value);
    if (g_log_writer_default_would_drop(level, domain))
        return G_LOG_WRITER_HANDLED;
    return g_log_writer_standard_streams(level, fields, count, nullptr);
}

} // namespace

int main() {
    quill::startup::prefer_huge_heap_pages();
    g_log_set_writer_func(&write_to_console, nullptr, nullptr);
    quill::startup::load_dotenv();

    gtk_init(nullptr, nullptr);
    quill::ui::WebViewHost host(WINDOW);
    {
        quill::ui::Runtime runtime(host);
        runtime.mount(quill::ui::component(quill::screens::App));
        host.run();
    }
    return 0;
}
