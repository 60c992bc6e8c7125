#include "ui/webview_host.hpp"

#include "state/child_environment.hpp"
#include "ui/compositing.hpp"
#include "ui/file_scheme.hpp"
#include "ui/runtime_js.hpp"
#include "ui/webview_glib.hpp"

#include <algorithm>
#include <cstdio>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <list>
#include <webkit2/webkit2.h>

namespace quill::ui {

namespace {

constexpr const char* SCHEME = "quill";
constexpr std::string_view PAGE_URI = "quill://app/";
constexpr std::string_view RUNTIME_URI = "quill://app/runtime.js";
// The source editor (a bundle of npm packages, see scripts/build-editor.sh); loaded before the
// runtime so that the runtime's <quill-editor> elements are editors from the start.
constexpr std::string_view EDITOR_URI = "quill://app/editor.js";
constexpr const char* MESSAGE_HANDLER = "quill";
constexpr const char* APPLICATION_NAME = "Inkharbor";
constexpr const char* AUTOMATION_VARIABLE = "WEBKIT_INSPECTOR_SERVER";
constexpr const char* FIRST_PAINT_VARIABLE = "QUILL_REPORT_FIRST_PAINT";
// Applies one batch; the batch travels as an argument (a JSON text), never as code.
constexpr std::string_view APPLY_BODY = "window.__quill.apply(batch);";
constexpr const char* BATCH_ARGUMENT = "batch";
// The one name the evaluate_json arguments travel under, as a JSON text.
constexpr std::string_view ARGUMENTS_NAME = "quill_arguments";

// Only the runtime script may run: no inline script, no inline handlers, no eval, no frames,
// no plugins, no forms, no network. Styles may be inline because App emits the stylesheet as a
// <style> element; CSS cannot run code and, with everything else at 'none', cannot fetch
// anything either. Images only as data: URLs and the project's own files through the read-only
// file scheme: the program's one network traffic is the calls to the LLM services, so a post's
// remote images are not fetched (and cannot tell a third party that the post was opened).
constexpr std::string_view CONTENT_POLICY =
    "default-src 'none'; script-src quill://app/editor.js quill://app/runtime.js; "
    "style-src 'unsafe-inline'; "
    "img-src data: quill-file:; base-uri 'none'; form-action 'none'";
// frame-ancestors only works as an HTTP header, not in a <meta>.
constexpr std::string_view HEADER_ONLY_POLICY = "; frame-ancestors 'none'";

GraphicsEnvironment graphics_environment() {
    GraphicsEnvironment environment;
    environment.render_node = has_render_node("/dev/dri");
    if (const char* value = g_getenv("LIBGL_ALWAYS_SOFTWARE"))
        environment.always_software = value;
    environment.user_choice = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr ||
                              g_getenv("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr;
    return environment;
}

// The whole page: the body is filled by the runtime's edits. The policy is stated twice (header
// and meta) so that it holds even if a WebKit version drops custom-scheme headers. The backdrop
// paints the page until the app's stylesheet arrives with the first edits.
std::string page_html(const Backdrop& backdrop) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    html += CONTENT_POLICY;
    html += "\">";
    html += backdrop_style(backdrop);
    html += "</head><body><script src=\"";
    html += EDITOR_URI;
    html += "\"></script><script src=\"";
    html += RUNTIME_URI;
    html += "\"></script></body></html>\n";
    return html;
}

// The page scheme's data, owned by the web context.
struct PageScheme {
    std::string html;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const PageScheme*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view body;
    const char* type = nullptr;
    if (uri == PAGE_URI) {
        body = scheme->html;
        type = "text/html; charset=utf-8";
    } else if (uri == RUNTIME_URI) {
        body = embedded::runtime_js;
        type = "text/javascript; charset=utf-8";
    } else if (uri == EDITOR_URI) {
        body = embedded::editor_js;
        type = "text/javascript; charset=utf-8";
    } else {
        glib::OwnedError error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %.*s",
                                           static_cast<int>(uri.size()), uri.data()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // The scripts live as long as the process, so the stream can borrow them; the page (small)
    // is copied, as the host may go before WebKit has read it.
    GBytes* bytes = uri == PAGE_URI ? g_bytes_new(body.data(), body.size())
                                    : g_bytes_new_static(body.data(), body.size());
    auto stream = glib::Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = glib::Ref<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string policy = std::string(CONTENT_POLICY) + std::string(HEADER_ONLY_POLICY);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    // With headers of our own the content type must be among them, or nosniff refuses the script.
    soup_message_headers_set_content_type(headers, type, nullptr);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A served file is inert even when opened as a document: an SVG can run no script and load
// nothing, and the type is the sniffed one, never guessed again.
constexpr const char* FILE_POLICY = "default-src 'none'; style-src 'unsafe-inline'; sandbox";

// The file scheme's data: whose file source answers. The host clears it when it goes, while the
// web context (which owns this) may live on a little.
struct FileScheme {
    const FileSource* source = nullptr;
};

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const FileScheme*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    if (scheme->source)
        file = answer_file_request(*scheme->source, uri);
    if (!file) {
        glib::OwnedError error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %.*s",
                                           static_cast<int>(uri.size()), uri.data()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const gsize size = file->bytes.size();
    const std::string mime = std::move(file->mime);
    // The stream owns the bytes from here on, without a copy.
    auto* owned = new std::string(std::move(file->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    auto stream = glib::Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = glib::Ref<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Security-Policy", FILE_POLICY);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool is_identifier(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

std::string json_text(const nlohmann::json& value) {
    // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string monotonic_stamp() {
    return std::to_string(g_get_monotonic_time());
}

} // namespace

struct WebViewHost::Impl {
    WebViewHost& host;
    glib::Ref<WebKitWebContext> context;
    // Owned by the context (freed with it); see FileScheme.
    FileScheme* file_scheme = nullptr;
    glib::Ref<WebKitUserContentManager> content;
    glib::Ref<WebKitWebView> view;
    glib::Ref<GtkWidget> window;
    Backdrop backdrop;
    glib::Ref<GtkCssProvider> window_style;
    bool window_alive = true;
    bool ready = false;
    bool report_first_paint = false;
    // The batch handed over before the page was ready (the runtime sends one at a time).
    std::optional<std::string> queued;
    // Bumped at every page load, so that answers meant for a page that is gone are dropped.
    std::uint64_t page_generation = 0;
    bool restarting = false;
    // Evaluations waiting for the page, by the awaitable that asked.
    std::list<std::function<void()>> waiting_for_page;

    Impl(WebViewHost& owner, const WindowSettings& settings, GtkApplication* application)
        : host(owner) {
        report_first_paint = g_getenv(FIRST_PAINT_VARIABLE) != nullptr;
        // Nothing the page does needs to persist, so WebKit keeps nothing on disk.
        context = glib::Ref<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
        webkit_web_context_register_uri_scheme(
            context.get(), SCHEME, &serve, new PageScheme{page_html(settings.backdrop)},
            [](gpointer p) { delete static_cast<PageScheme*>(p); });
        webkit_security_manager_register_uri_scheme_as_secure(
            webkit_web_context_get_security_manager(context.get()), SCHEME);
        file_scheme = new FileScheme{&host.file_source()};
        const std::string file_scheme_name(FILE_SCHEME);
        webkit_web_context_register_uri_scheme(
            context.get(), file_scheme_name.c_str(), &serve_file, file_scheme,
            [](gpointer p) { delete static_cast<FileScheme*>(p); });
        webkit_security_manager_register_uri_scheme_as_secure(
            webkit_web_context_get_security_manager(context.get()), file_scheme_name.c_str());

        const bool automated = g_getenv(AUTOMATION_VARIABLE) != nullptr;
        if (automated)
            enable_automation();

        content = glib::Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        on<void(WebKitUserContentManager*, WebKitJavascriptResult*)>(
            content.get(), (std::string("script-message-received::") + MESSAGE_HANDLER).c_str(),
            [this](WebKitUserContentManager*, WebKitJavascriptResult* result) {
                on_message(webkit_javascript_result_get_js_value(result));
            });
        webkit_user_content_manager_register_script_message_handler(content.get(), MESSAGE_HANDLER);

        view = glib::Ref<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
            content.get(), "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr)));
        if (paint_without_compositing(graphics_environment()))
            webkit_settings_set_hardware_acceleration_policy(
                webkit_web_view_get_settings(view.get()),
                WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        on<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
            view.get(), "decide-policy",
            [this](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
                return decide_policy(decision, type);
            });
        on<void(WebKitWebView*, WebKitLoadEvent)>(view.get(), "load-changed",
                                                  [this](WebKitWebView*, WebKitLoadEvent event) {
                                                      if (event == WEBKIT_LOAD_FINISHED)
                                                          on_page_loaded();
                                                  });
        on<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
            view.get(), "web-process-terminated",
            [this](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
                const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                  : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                      ? "out of memory"
                                      : "ended";
                g_warning("ui: the web process %s; reloading the page", why);
                restart();
            });
        // window.close() or the automation session closing the browsing context.
        on<void(WebKitWebView*)>(view.get(), "close", [this](WebKitWebView*) { destroy_window(); });

        window = glib::Ref<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(GTK_WINDOW(window.get()), settings.title.c_str());
        if (application)
            gtk_window_set_application(GTK_WINDOW(window.get()), application);
        gtk_window_set_default_size(GTK_WINDOW(window.get()), settings.width, settings.height);
        // The minimum belongs to the view, so it is the inner size whatever the decorations.
        gtk_widget_set_size_request(GTK_WIDGET(view.get()), settings.min_width,
                                    settings.min_height);
        gtk_container_add(GTK_CONTAINER(window.get()), GTK_WIDGET(view.get()));
        // The window manager's close button: the close guard may keep the window open.
        on<gboolean(GtkWidget*, GdkEvent*)>(
            window.get(), "delete-event",
            [this](GtkWidget*, GdkEvent*) -> gboolean { return host.may_close() ? FALSE : TRUE; });
        on<void(GtkWidget*)>(window.get(), "destroy", [this](GtkWidget*) {
            window_alive = false;
            if (gtk_main_level() > 0)
                gtk_main_quit();
        });

        backdrop = settings.backdrop;
        paint_backdrop();
        // WebKit follows the desktop's scheme as it changes; so does the backdrop.
        for (const char* setting :
             {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
            on<void(GtkSettings*, GParamSpec*)>(
                gtk_settings_get_default(), setting,
                [this](GtkSettings*, GParamSpec*) { paint_backdrop(); });

        webkit_web_view_load_uri(view.get(), std::string(PAGE_URI).c_str());
        gtk_widget_show_all(window.get());
    }

    // The window and the view take the colour of the scheme WebKit gives the page, so that
    // nothing white shows before the page's first paint (nor behind it while it resizes).
    void paint_backdrop() {
        if (!window_alive)
            return;
        GtkSettings* gtk_settings = gtk_settings_get_default();
        gboolean prefer_dark = FALSE;
        gchar* theme_name = nullptr;
        g_object_get(gtk_settings, "gtk-application-prefer-dark-theme", &prefer_dark,
                     "gtk-theme-name", &theme_name, nullptr);
        glib::OwnedString owned_name(theme_name);
        const bool dark =
            webkit_prefers_dark(prefer_dark, g_getenv("GTK_THEME"), theme_name ? theme_name : "");
        const std::string& colour = dark ? backdrop.dark : backdrop.light;
        if (!is_hex_colour(colour))
            return;
        GdkRGBA rgba;
        if (!gdk_rgba_parse(&rgba, colour.c_str()))
            return;
        webkit_web_view_set_background_color(view.get(), &rgba);
        if (!window_style) {
            window_style = glib::Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
            gtk_style_context_add_provider(gtk_widget_get_style_context(window.get()),
                                           GTK_STYLE_PROVIDER(window_style.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        std::string css = "window { background-color: ";
        css += colour;
        css += "; }";
        gtk_css_provider_load_from_data(window_style.get(), css.c_str(),
                                        static_cast<gssize>(css.size()), nullptr);
    }

    ~Impl() {
        file_scheme->source = nullptr;
        for (BatchCall* call : batch_calls)
            call->impl = nullptr;
        // WebKit may keep the view alive a little longer; none of its signals may reach us.
        for (auto [instance, id] : connections)
            if (g_signal_handler_is_connected(instance, id))
                g_signal_handler_disconnect(instance, id);
        destroy_window();
    }

    // Connects a handler that captures `this`; it is disconnected when the host goes.
    template <typename Signature, typename Fn>
    void on(gpointer instance, const char* signal, Fn handler) {
        connections.emplace_back(instance,
                                 glib::connect<Signature>(instance, signal, std::move(handler)));
    }

    void enable_automation() {
        webkit_web_context_set_automation_allowed(context.get(), TRUE);
        on<void(WebKitWebContext*, WebKitAutomationSession*)>(
            context.get(), "automation-started",
            [this](WebKitWebContext*, WebKitAutomationSession* session) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, APPLICATION_NAME);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // The session drives our one view; it never gets a second one.
                glib::connect<WebKitWebView*(WebKitAutomationSession*)>(
                    session, "create-web-view",
                    [view = view](WebKitAutomationSession*) { return view.get(); });
            });
    }

    void destroy_window() {
        if (window_alive && window) {
            window_alive = false;
            gtk_widget_destroy(window.get());
        }
    }

    gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // The one navigation ever allowed is the first load of our page: links, forms,
            // reloads, history moves and frames of a post's HTML all stay where they are.
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            const std::string_view uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!loading_started && uri == PAGE_URI) {
                loading_started = true;
                webkit_policy_decision_use(decision);
            } else {
                g_debug("ui: refused navigation to %.*s", static_cast<int>(uri.size()), uri.data());
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE; // responses: WebKit's own decision
        }
    }

    void on_message(JSCValue* value) {
        // Messages count only while our page is what the view shows.
        const char* current = webkit_web_view_get_uri(view.get());
        if (!current || std::string_view(current) != PAGE_URI) {
            g_debug("ui: dropped a page message from %s", current ? current : "(no page)");
            return;
        }
        glib::OwnedString text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                          : jsc_value_to_json(value, 0));
        if (!text) {
            g_debug("ui: dropped a page message that is not JSON");
            return;
        }
        host.deliver(text.get());
    }

    void on_page_loaded() {
        if (ready)
            return;
        ready = true;
        if (restarting) {
            restarting = false;
            host.restarted();
        }
        if (queued) {
            std::string batch = std::move(*queued);
            queued.reset();
            send(std::move(batch));
        }
        // A starter first forgets its entry (its awaitable holds the iterator).
        while (!waiting_for_page.empty()) {
            auto start = std::move(waiting_for_page.front());
            waiting_for_page.pop_front();
            start();
        }
    }

    // Loads our page afresh; the runtime re-creates its tree when it is there.
    void restart() {
        if (!window_alive)
            return;
        ready = false;
        restarting = true;
        queued.reset();
        ++page_generation;
        loading_started = false;
        webkit_web_view_load_uri(view.get(), std::string(PAGE_URI).c_str());
    }

    void apply(const std::vector<Edit>& edits) {
        std::string batch = edits_to_text(edits);
        if (!ready) {
            queued = std::move(batch);
            return;
        }
        send(std::move(batch));
    }

    struct BatchCall {
        Impl* impl;
        std::uint64_t generation;
    };

    void send(std::string batch) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert_value(
            &dict, BATCH_ARGUMENT,
            g_variant_new_take_string(g_strndup(batch.data(), batch.size())));
        GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
        batch_calls.push_back(new BatchCall{this, page_generation});
        webkit_web_view_call_async_javascript_function(
            view.get(), APPLY_BODY.data(), static_cast<gssize>(APPLY_BODY.size()), arguments,
            nullptr, nullptr, nullptr, &Impl::on_batch_done, batch_calls.back());
        g_variant_unref(arguments);
        if (report_first_paint && !first_paint_reported) {
            first_paint_reported = true;
            report_next_paint();
        }
    }

    static void on_batch_done(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BatchCall> call(static_cast<BatchCall*>(data));
        glib::OwnedError error;
        auto value =
            glib::Ref<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, glib::ErrorOut(error)));
        Impl* impl = call->impl;
        if (!impl)
            return; // the host is gone
        std::erase(impl->batch_calls, call.get());
        if (call->generation != impl->page_generation)
            return; // meant for a page that was replaced since
        if (error)
            g_warning("ui: applying edits failed: %s", error->message);
        impl->host.acknowledge(!error);
    }

    void report_next_paint() {
        // Two animation frames: the first runs before the paint of the applied edits, the second
        // after it.
        static constexpr std::string_view wait_two_frames =
            "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";
        webkit_web_view_call_async_javascript_function(
            view.get(), wait_two_frames.data(), static_cast<gssize>(wait_two_frames.size()),
            nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                glib::OwnedError error;
                auto value = glib::Ref<JSCValue>::adopt(
                    webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, glib::ErrorOut(error)));
                std::fprintf(stderr, "quill-first-paint %s\n", monotonic_stamp().c_str());
                std::fflush(stderr);
            },
            nullptr);
    }

    bool loading_started = false;
    bool first_paint_reported = false;
    std::vector<BatchCall*> batch_calls;
    std::vector<std::pair<gpointer, gulong>> connections;
};

// evaluate_json's wait: starts the call once the page is ready; its destructor cancels the call
// and detaches from the completion callback, which then frees its own data and touches nothing
// else.
class WebViewHost::JsCall {
  public:
    JsCall(Impl& impl, std::string body, GVariant* arguments)
        : impl_(impl), body_(std::move(body)),
          arguments_(arguments ? g_variant_ref_sink(arguments) : nullptr),
          cancellable_(glib::Ref<GCancellable>::adopt(g_cancellable_new())) {}
    JsCall(const JsCall&) = delete;
    JsCall& operator=(const JsCall&) = delete;
    ~JsCall() {
        if (waiting_)
            impl_.waiting_for_page.erase(*waiting_);
        if (pending_) {
            pending_->call = nullptr;
            g_cancellable_cancel(cancellable_.get());
        }
        if (arguments_)
            g_variant_unref(arguments_);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        if (impl_.ready) {
            start();
        } else {
            waiting_ = impl_.waiting_for_page.insert(impl_.waiting_for_page.end(), [this] {
                waiting_.reset();
                start();
            });
        }
    }
    Result<nlohmann::json> await_resume() { return std::move(result_); }

  private:
    struct Pending {
        JsCall* call;
    };

    void start() {
        pending_ = new Pending{this};
        webkit_web_view_call_async_javascript_function(
            impl_.view.get(), body_.data(), static_cast<gssize>(body_.size()), arguments_, nullptr,
            nullptr, cancellable_.get(), &JsCall::on_done, pending_);
    }

    static void on_done(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        glib::OwnedError error;
        auto value =
            glib::Ref<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, glib::ErrorOut(error)));
        JsCall* call = pending->call;
        if (!call)
            return; // the awaiting task is gone
        call->pending_ = nullptr;
        call->result_ = error ? Result<nlohmann::json>(fail(error->message)) : to_json(value.get());
        call->resumer_.post(call->handle_);
    }

    static Result<nlohmann::json> to_json(JSCValue* value) {
        if (!value || jsc_value_is_undefined(value))
            return nlohmann::json(nullptr);
        glib::OwnedString text(jsc_value_to_json(value, 0));
        if (!text)
            return fail("The answer is not representable as JSON");
        auto parsed = nlohmann::json::parse(text.get(), nullptr, false);
        if (parsed.is_discarded())
            return fail("The answer is not representable as JSON");
        return parsed;
    }

    Impl& impl_;
    std::string body_;
    GVariant* arguments_;
    glib::Ref<GCancellable> cancellable_;
    std::optional<std::list<std::function<void()>>::iterator> waiting_;
    Pending* pending_ = nullptr;
    std::coroutine_handle<> handle_;
    Resumer resumer_;
    Result<nlohmann::json> result_ = fail("not evaluated");
};

// pick_folder's wait: the dialog lives as long as the awaitable; destroying it closes the dialog
// and withdraws the response handler.
class WebViewHost::FolderPick {
  public:
    FolderPick(GtkWindow* parent, std::string title, std::string start)
        : parent_(parent), title_(std::move(title)), start_(std::move(start)) {}
    FolderPick(const FolderPick&) = delete;
    FolderPick& operator=(const FolderPick&) = delete;
    ~FolderPick() {
        if (dialog_) {
            if (handler_)
                g_signal_handler_disconnect(dialog_.get(), handler_);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog_.get()));
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        // The portal's dialog where the desktop has one, GTK's own otherwise.
        dialog_ = glib::Ref<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
            title_.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        handler_ = glib::connect<void(GtkNativeDialog*, gint)>(
            dialog_.get(), "response",
            [this](GtkNativeDialog*, gint response) { on_response(response); });
        // Without it GTK opens on "Recent", where a typed location is not taken.
        if (!start_.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog_.get()), start_.c_str());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
    }
    std::optional<std::string> await_resume() { return std::move(chosen_); }

  private:
    void on_response(gint response) {
        if (response == GTK_RESPONSE_ACCEPT) {
            auto file =
                glib::Ref<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog_.get())));
            glib::OwnedString path(file ? g_file_get_path(file.get()) : nullptr);
            if (path) {
                glib::OwnedString text(g_utf8_make_valid(path.get(), -1));
                chosen_ = std::string(text.get());
            }
        }
        g_signal_handler_disconnect(dialog_.get(), std::exchange(handler_, 0));
        resumer_.post(handle_);
    }

    GtkWindow* parent_;
    std::string title_;
    std::string start_;
    glib::Ref<GtkFileChooserNative> dialog_;
    gulong handler_ = 0;
    std::coroutine_handle<> handle_;
    Resumer resumer_;
    std::optional<std::string> chosen_;
};

WebViewHost::WebViewHost(const WindowSettings& settings, GtkApplication* application)
    : impl_(std::make_unique<Impl>(*this, settings, application)) {}

WebViewHost::~WebViewHost() = default;

void WebViewHost::apply(const std::vector<Edit>& edits) {
    impl_->apply(edits);
}

void WebViewHost::restart_page() {
    impl_->restart();
}

void WebViewHost::kill_web_process() {
    webkit_web_view_terminate_web_process(impl_->view.get());
}

Task<Result<nlohmann::json>> WebViewHost::evaluate_json(std::string function_body,
                                                        nlohmann::json arguments) {
    GVariant* variant = nullptr;
    if (!arguments.is_object())
        co_return fail("The arguments must be a JSON object");
    if (!arguments.empty()) {
        // The values travel as one JSON text; only their names become code.
        std::string names;
        for (const auto& [name, value] : arguments.items()) {
            if (!is_identifier(name) || name == ARGUMENTS_NAME)
                co_return fail("Not a usable argument name: " + name);
            names += names.empty() ? name : ", " + name;
        }
        function_body = "const {" + names + "} = JSON.parse(" + std::string(ARGUMENTS_NAME) +
                        ");\n" + function_body;
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert_value(&dict, std::string(ARGUMENTS_NAME).c_str(),
                                    g_variant_new_string(json_text(arguments).c_str()));
        variant = g_variant_dict_end(&dict);
    }
    co_return co_await JsCall(*impl_, std::move(function_body), variant);
}

// What gtk_show_uri_on_window does outside a sandbox, with the handler started in the
// environment every child of the app gets.
Result<void> WebViewHost::open_uri(const std::string& uri) {
    if (!opens_in_browser(uri))
        return unexpected(Error{"only web and mail links open"});
    GError* error = nullptr;
    auto* parent = impl_->window_alive ? GTK_WINDOW(impl_->window.get()) : nullptr;
    GdkDisplay* display =
        parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    if (parent)
        gdk_app_launch_context_set_screen(context, gtk_window_get_screen(parent));
    gdk_app_launch_context_set_timestamp(context, GDK_CURRENT_TIME);
    auto* launch = G_APP_LAUNCH_CONTEXT(context);
    const std::vector<std::string> allowed = state::child_environment();
    gchar** inherited = g_app_launch_context_get_environment(launch);
    for (gchar** entry = inherited; entry && *entry; ++entry) {
        if (std::ranges::find(allowed, std::string_view(*entry)) != allowed.end())
            continue;
        const std::string_view text(*entry);
        g_app_launch_context_unsetenv(launch, std::string(text.substr(0, text.find('='))).c_str());
    }
    g_strfreev(inherited);
    const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
    g_object_unref(context);
    if (opened)
        return {};
    std::string message = error && error->message ? error->message : "no application opens it";
    g_clear_error(&error);
    return unexpected(Error{std::move(message)});
}

Task<std::optional<std::string>> WebViewHost::pick_folder(std::string title,
                                                          std::string start_folder) {
    auto* parent = impl_->window_alive ? GTK_WINDOW(impl_->window.get()) : nullptr;
    co_return co_await FolderPick(parent, std::move(title), std::move(start_folder));
}

void WebViewHost::run() {
    if (impl_->window_alive)
        gtk_main();
}

bool WebViewHost::page_ready() const {
    return impl_->ready;
}

void WebViewHost::close() {
    impl_->destroy_window();
}

void WebViewHost::present() {
    if (impl_->window_alive)
        gtk_window_present(GTK_WINDOW(impl_->window.get()));
}

} // namespace quill::ui
