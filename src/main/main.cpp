// Process start: console log output, the command line, ".env", the application, its one window
// and App. One instance per desktop session: a second launch hands its folder (or just a wish to
// see the window) to the running one over D-Bus and ends.

#include "api/schedule.hpp"
#include "base/calendar.hpp"
#include "main/command_line.hpp"
#include "main/dotenv.hpp"
#include "main/heap.hpp"
#include "screens/app.hpp"
#include "screens/palette.hpp"
#include "state/providers.hpp"
#include "state/settings.hpp"
#include "ui/runtime.hpp"
#include "ui/webview_host.hpp"

#include <cstdio>
#include <filesystem>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using quill::startup::APP_ID;

quill::ui::WindowSettings window_settings() {
    return {
        .title = "Inkharbor",
        .width = 1280,
        .height = 800,
        .min_width = 800,
        .min_height = 600,
        .backdrop = {.dark = std::string(quill::screens::DARK_BACKGROUND),
                     .light = std::string(quill::screens::LIGHT_BACKGROUND)},
    };
}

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

// Without a bus address GLib would autolaunch a bus daemon through X11, which outlives the app and
// would tie every later start on that display to this one; an app without a bus runs alone.
bool has_session_bus() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Where GDBus itself looks next (its runtime directory falls back as GLib's does).
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus",
                                   ignored);
}

// Under WebKitWebDriver every session starts an app of its own, which must never be handed over
// to another one still running.
bool automated() {
    return g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

// The window and the UI, made on the first activation and gone before the application is.
struct Instance {
    GtkApplication* application = nullptr;
    quill::screens::FolderRequest requested_folder{std::nullopt};
    std::unique_ptr<quill::ui::WebViewHost> host;
    std::unique_ptr<quill::ui::Runtime> runtime;

    void show() {
        if (host) {
            host->present();
            return;
        }
        // The launcher's icon, for the window and its dialogs alike.
        gtk_window_set_default_icon_name(std::string(APP_ID).c_str());
        host = std::make_unique<quill::ui::WebViewHost>(window_settings(), application);
        runtime = std::make_unique<quill::ui::Runtime>(*host);
        runtime->mount(quill::ui::component(quill::screens::App, requested_folder));
    }

    ~Instance() {
        runtime.reset();
        host.reset();
    }
};

// Tells the desktop (its notification server, on the session bus) that scheduled posts failed; a
// timer's run has no window to say it in. Without a bus or a server, the exit status says it.
void notify_failure(const std::string& body) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return;
    }
    const std::string icon(APP_ID);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss@as@a{sv}i)", "Inkharbor", 0U, icon.c_str(),
                      "Scheduled posts not published", body.c_str(),
                      g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr)
        g_variant_unref(reply);
    g_clear_error(&error);
    g_object_unref(bus);
}

// `quilltide --publish-due [FOLDER]`: no window and no display, so a timer can run it. The folder
// is the one given, else the one the app opened last.
int publish_due(const quill::startup::CommandLine& line) {
    std::string folder;
    if (line.folder) {
        std::error_code error;
        const auto here = std::filesystem::current_path(error);
        auto checked = quill::startup::check_folder(*line.folder, error ? "/" : here);
        if (!checked) {
            std::fprintf(stderr, "quilltide: %s\n", checked.error().message.c_str());
            return 2;
        }
        folder = std::move(*checked);
    } else if (auto stored = quill::state::AppConfig::load().project_path) {
        folder = std::move(*stored);
    } else {
        std::fprintf(stderr, "quilltide: no project folder given, and none was opened before\n");
        return 2;
    }
    // Each post's site script has its own time limit; this only bounds a run that hangs anyway.
    auto outcomes = quill::async::block_on(
        quill::api::publish_due(folder, quill::now_local_minute()), std::chrono::hours(2));
    if (!outcomes) {
        std::fprintf(stderr, "quilltide: publishing the due posts did not finish\n");
        return 1;
    }
    std::string failures;
    for (const auto& outcome : *outcomes) {
        std::printf("%s\n", outcome.line.c_str());
        if (outcome.failed)
            failures += (failures.empty() ? "" : "\n") + outcome.line;
    }
    if (outcomes->empty())
        std::printf("No scheduled post is due.\n");
    std::fflush(stdout);
    if (failures.empty())
        return 0;
    notify_failure(failures);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    quill::startup::prefer_huge_heap_pages();
    g_log_set_writer_func(&write_to_console, nullptr, nullptr);

    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    const auto line = quill::startup::parse_command_line(arguments);
    for (const auto& note : line.notes)
        std::fprintf(stderr, "quilltide: %s\n", note.c_str());
    if (line.action == quill::startup::Action::ShowVersion) {
        std::printf("%s\n", quill::startup::version_text().c_str());
        return 0;
    }
    if (line.action == quill::startup::Action::ShowHelp) {
        std::fputs(quill::startup::usage_text().c_str(), stdout);
        return 0;
    }
    if (line.action == quill::startup::Action::PublishDue)
        return publish_due(line);
    // A folder that cannot be opened is reported and the app starts as it would without it.
    std::optional<std::string> folder;
    if (line.folder) {
        std::error_code error;
        const auto here = std::filesystem::current_path(error);
        auto checked = quill::startup::check_folder(*line.folder, error ? "/" : here);
        if (checked)
            folder = std::move(*checked);
        else
            std::fprintf(stderr, "quilltide: %s\n", checked.error().message.c_str());
    }

    quill::startup::load_dotenv(quill::state::is_provider_key_variable);

    // The window class and the Wayland app id are the application ID, so that the launcher entry
    // of that name finds the window.
    const std::string app_id(APP_ID);
    g_set_prgname(app_id.c_str());

    const bool unique = has_session_bus() && !automated();
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                                (unique ? 0 : G_APPLICATION_NON_UNIQUE));
    GtkApplication* application = gtk_application_new(app_id.c_str(), flags);
    int status = 0;
    {
        Instance instance;
        instance.application = application;
        // After GTK's own start-up, which sets the class from the program name, capitalised.
        g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer) {
                             gdk_set_program_class(std::string(APP_ID).c_str());
                         }),
                         nullptr);
        g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                             static_cast<Instance*>(data)->show();
                         }),
                         &instance);
        // Only the first file counts: the command line takes one folder.
        g_signal_connect(
            application, "open",
            G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
                auto* instance = static_cast<Instance*>(data);
                gchar* path = count > 0 ? g_file_get_path(files[0]) : nullptr;
                if (path)
                    instance->requested_folder.set(std::string(path));
                g_free(path);
                instance->show();
            }),
            &instance);
        // GApplication sees only the checked, absolute folder; the options were handled above.
        static char fallback_name[] = "quilltide";
        std::vector<char*> forwarded{argc > 0 ? argv[0] : fallback_name};
        if (folder)
            forwarded.push_back(folder->data());
        forwarded.push_back(nullptr);
        status = g_application_run(G_APPLICATION(application),
                                   static_cast<int>(forwarded.size() - 1), forwarded.data());
    }
    g_object_unref(application);
    return status;
}
