#pragma once

// The WebKitGTK host: one GTK window holding one web view that shows our page. The page and its
// runtime script come from the "quill" URI scheme, served from memory with a Content-Security-
// Policy that lets only the runtime script run, and every navigation after the first load is
// refused, so HTML inside a user's post can neither run code nor post to the native bridge.
//
// GTK-free header: main and tests include it without the GTK headers.

#include "ui/backdrop.hpp"
#include "ui/host.hpp"

#include <memory>
#include <string>

// GTK's application type, named here so that this header stays GTK-free (a repeated typedef is
// harmless where gtk.h is included too).
typedef struct _GtkApplication GtkApplication;

namespace quill::ui {

struct WindowSettings {
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // Painted from the first frame until the page paints itself, in the desktop's scheme.
    Backdrop backdrop = {};

    bool operator==(const WindowSettings&) const = default;
};

// Tasks waiting on evaluate_json or pick_folder must end before the host does (the runtime that
// owns them is destroyed first).
class WebViewHost final : public Host {
  public:
    // Opens the window and starts loading the page. GTK must be initialised. When the environment
    // holds WEBKIT_INSPECTOR_SERVER (set by WebKitWebDriver) the view is also handed to automation.
    // A window given an `application` keeps it running while open; run() is then the
    // application's business (g_application_run), not this host's.
    explicit WebViewHost(const WindowSettings& settings, GtkApplication* application = nullptr);
    ~WebViewHost() override;
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    void apply(const std::vector<Edit>& edits) override;
    void restart_page() override;
    Task<Result<nlohmann::json>>
    evaluate_json(std::string function_body,
                  nlohmann::json arguments = nlohmann::json::object()) override;
    Task<std::optional<std::string>> pick_folder(std::string title,
                                                 std::string start_folder = {}) override;
    void close_window() override { close(); }
    Result<void> open_uri(const std::string& uri) override;

    // Runs the GTK main loop until the window is closed.
    void run();
    // Whether the page has loaded (edits sent before that are queued).
    bool page_ready() const;
    // Closes the window; run() then returns.
    void close();
    // Brings the window to the front (shows it again if it was hidden or minimised).
    void present();
    // Ends the web process as a crash would (tests of the recovery).
    void kill_web_process();

  private:
    struct Impl;
    class JsCall;
    class FolderPick;
    std::unique_ptr<Impl> impl_;
};

} // namespace quill::ui
