// The WebKitGTK host in a real window. tests/e2e/run.sh runs it under Xvfb with
// QUILL_WEBVIEW_TESTS=1 (and no portal); elsewhere it skips rather than open windows on a desktop.

#include "support/recording_client.hpp"
#include "ui/ui.hpp"
#include "ui/webview_glib.hpp"
#include "ui/webview_host.hpp"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace quill::ui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// No backdrop is set here; the one test that looks at colours copies these settings and adds its
// own title and colour pair.
const WindowSettings WINDOW{
    .title = "host test", .width = 800, .height = 600, .min_width = 400, .min_height = 300};

class WebViewHostTest : public ::testing::Test {
  protected:
    // The variable is read first, so without it GTK is not touched at all. gtk_init_check answers
    // false when there is no display, where gtk_init would end the process and every other test
    // with it.
    static void SetUpTestSuite() {
        display_ = g_getenv("QUILL_WEBVIEW_TESTS") != nullptr && gtk_init_check(nullptr, nullptr);
    }

    // A skip in SetUp keeps the test body from running, which is why the bodies use host_ without
    // checking it for null.
    void SetUp() override {
        if (!display_)
            GTEST_SKIP() << "needs QUILL_WEBVIEW_TESTS=1 and a display (tests/e2e/run.sh)";
        host_ = std::make_unique<WebViewHost>(WINDOW);
        host_->set_client(&client_);
    }

    // Evaluates and waits for the answer (the page loads first if it has not yet).
    Result<json> eval(std::string body, json arguments = json::object()) {
        // Two layers come back: the outer one is empty when 20 seconds pass without an answer, the
        // inner one is the page's own result or error. Both end up as a failed Result, so callers
        // have one thing to check.
        auto answer = block_on(host_->evaluate_json(std::move(body), std::move(arguments)), 20s);
        if (!answer)
            return fail("no answer in time");
        return std::move(*answer);
    }

    // Counts visible windows, since GTK also lists toplevels that exist but are hidden. The folder
    // picker test compares this count before, during and after its dialog.
    static std::size_t toplevel_count() {
        GList* list = gtk_window_list_toplevels();
        std::size_t visible = 0;
        for (GList* l = list; l; l = l->next)
            if (gtk_widget_get_visible(GTK_WIDGET(l->data)))
                ++visible;
        // The caller owns the list cells but not the windows in them, so the cells alone are
        // freed.
        g_list_free(list);
        return visible;
    }

    static inline bool display_ = false;
    // Declared before host_ and so destroyed after it: the host holds a pointer to this client for
    // as long as it lives.
    testing::RecordingClient client_;
    std::unique_ptr<WebViewHost> host_;
};

TEST_F(WebViewHostTest, BatchesAreAppliedInOrderAndAcknowledged) {
    // The main loop has not run since the host was built, so the page cannot have finished loading
    // yet.
    ASSERT_FALSE(host_->page_ready());
    // Given before the page is there: it waits for it.
    host_->apply({CreateElement{1, "p"}, CreateText{2, "first"}, Insert{1, 2, std::nullopt},
                  Insert{BODY_NODE, 1, std::nullopt}, SetAttribute{1, "class", "note"}});
    ASSERT_TRUE(run_until([&] { return client_.acks.size() == 1; }, 20s));
    // The text would end a template literal, a string or a script element if it were pasted into
    // source. SetText addresses node 2 of the first batch, so ids must keep their meaning from one
    // batch to the next.
    host_->apply({CreateElement{3, "p"}, CreateText{4, "second ${x} `\\ </script>"},
                  Insert{3, 4, std::nullopt}, Insert{BODY_NODE, 3, std::nullopt},
                  SetText{2, "first, edited"}});
    ASSERT_TRUE(run_until([&] { return client_.acks.size() == 2; }, 20s));
    EXPECT_EQ(client_.acks, (std::vector<bool>{true, true}));

    auto texts = eval("return [...document.querySelectorAll('body > p')]"
                      ".map(p => [p.className, p.textContent]);");
    ASSERT_TRUE(texts) << texts.error().message;
    // querySelectorAll gives document order, so the array also proves the order of insertion. The
    // second paragraph was given no class and reads as an empty string. In the raw literal the
    // double backslash is JSON's escape for the single one that was sent.
    EXPECT_EQ(*texts,
              json::parse(R"([["note", "first, edited"], ["", "second ${x} `\\ </script>"]])"));
    EXPECT_TRUE(host_->page_ready());
}

TEST_F(WebViewHostTest, AFailedBatchIsReportedAndAKilledPageComesBack) {
    host_->apply({Insert{BODY_NODE, 99, std::nullopt}}); // no node 99
    ASSERT_TRUE(run_until([&] { return !client_.acks.empty(); }, 20s));
    EXPECT_EQ(client_.acks, std::vector<bool>{false});

    host_->apply({CreateElement{1, "p"}, Insert{BODY_NODE, 1, std::nullopt}});
    ASSERT_TRUE(run_until([&] { return client_.acks.size() == 2; }, 20s));
    // From here the host has to notice the loss and start a page by itself; the client hears of it
    // through its restart count.
    host_->kill_web_process();
    ASSERT_TRUE(run_until([&] { return client_.restarts == 1; }, 20s)) << "no restart";
    // A fresh page: nothing of the old one, and it takes edits again.
    auto count = eval("return document.querySelectorAll('body > p').length;");
    ASSERT_TRUE(count) << count.error().message;
    // The batch before the kill had put one paragraph in the body, so a 1 here would mean that old
    // content was kept or replayed.
    EXPECT_EQ(*count, 0);
    // Id 1 was in use on the page that died. The new page knows no nodes, so the id is free again.
    host_->apply({CreateElement{1, "p"}, Insert{BODY_NODE, 1, std::nullopt}});
    ASSERT_TRUE(run_until([&] { return client_.acks.size() == 3; }, 20s));
    EXPECT_TRUE(client_.acks.back());
}

TEST_F(WebViewHostTest, EvaluateAnswersWithJson) {
    struct Case {
        const char* body;
        json expected;
    };
    // The first case depends on the desktop's scheme, so its expected value is asked of the page
    // too. An undefined result has no JSON form and arrives as null. The last case shows that a
    // body may await: the promise gives 7 after 10 ms, and 7 * 6 is 42.
    const Case cases[] = {
        {"return window.matchMedia('(prefers-color-scheme: light)').matches;",
         json(eval("return matchMedia('(prefers-color-scheme: light)').matches;").value())},
        {"return {a: [1, 'two', null, true], b: 2.5};",
         json::parse(R"({"a": [1, "two", null, true], "b": 2.5})")},
        {"return undefined;", nullptr},
        {"const v = await new Promise(r => setTimeout(() => r(7), 10)); return v * 6;", 42},
    };
    for (const auto& c : cases) {
        auto answer = eval(c.body);
        ASSERT_TRUE(answer) << c.body << ": " << answer.error().message;
        EXPECT_EQ(*answer, c.expected) << c.body;
    }
}

TEST_F(WebViewHostTest, ArgumentsReachThePageUnchanged) {
    // Everything that would break a spliced-in literal.
    const std::string text = "a`b ${c} \\ \" ' </script> \n\u2028 é";
    // Each key of the object becomes a variable the body can name. C++ null must arrive as null
    // and the nested object as a real object, not as its JSON text.
    auto answer = eval("return [text, n, typeof nested, nested.list];",
                       json{{"text", text}, {"n", nullptr}, {"nested", {{"list", {1, "x"}}}}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, json::array({text, nullptr, "object", json::array({1, "x"})}));

    // Invalid UTF-8 arrives as U+FFFD instead of failing.
    auto replaced = eval("return s;", json{{"s", std::string("a\xff")}});
    // The byte 0xff occurs nowhere in valid UTF-8, and nlohmann's dump throws on it by default, so
    // plain serialising would fail before the page saw anything.
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(*replaced, "a\uFFFD");
}

TEST_F(WebViewHostTest, FailuresAreErrors) {
    auto thrown = eval("throw new Error('boom');");
    ASSERT_FALSE(thrown);
    // Looks for the word inside the message, since the engine may put its own text around it.
    EXPECT_NE(thrown.error().message.find("boom"), std::string::npos) << thrown.error().message;

    // The page's policy forbids eval, so no string becomes code inside the page.
    auto evaluated = eval("return eval('1 + 1');");
    EXPECT_FALSE(evaluated);

    // A key has to work as a JavaScript variable name, which the hyphens rule out. The array in
    // the next check has no names to bind at all.
    EXPECT_FALSE(eval("return 1;", json{{"not-a-name", 1}}));
    EXPECT_FALSE(eval("return 1;", json::array({1})));
}

TEST_F(WebViewHostTest, ASplicedPreviewKeepsItsUntouchedParagraphs) {
    // The é and 𝕏 take 2 + 4 bytes in UTF-8 but 1 + 2 units in a JavaScript string. Each paragraph
    // thus shifts the two counts by 3, and the seven paragraphs before the edit by 21, so a byte
    // offset used as a string index would cut in the wrong place.
    std::string html;
    for (int i = 0; i < 200; ++i)
        html += "<p>paragraph " + std::to_string(i) + " é𝕏</p>\n";
    host_->apply(
        {CreateElement{1, "div"}, Insert{BODY_NODE, 1, std::nullopt}, SetInnerHtml{1, html}});
    ASSERT_TRUE(run_until([&] { return client_.acks.size() == 1; }, 20s));
    // Keeps the node itself in a global, so that identity can be compared after the splice.
    // Paragraph 150 lies far behind the edit in paragraph 7.
    ASSERT_TRUE(eval("window.kept = document.querySelectorAll('div p')[150]; return 0;"));

    std::string next = html;
    // The trailing space keeps the search from matching 70 or 77, and puts the new element right
    // before the é.
    const std::string target = "paragraph 7 ";
    next.insert(next.find(target) + target.size(), "<em>new</em> ");
    host_->apply({html_splice(1, html, next)});
    ASSERT_TRUE(run_until([&] { return client_.acks.size() == 2; }, 20s));
    EXPECT_EQ(client_.acks.back(), true);
    // Equal markup alone would also result from rewriting the whole div. The comparison with ===
    // fails as soon as paragraph 150 is a new node with the same text.
    auto state = eval("const d = document.querySelector('div');"
                      "return [d.innerHTML, document.querySelectorAll('div p')[150] === kept];");
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ((*state)[0], next);
    EXPECT_EQ((*state)[1], true) << "an untouched paragraph was replaced";
}

// A window given to an application keeps it running until closed (g_application_run ends with the
// last window), and present() brings it back after it was hidden.
TEST_F(WebViewHostTest, AnApplicationsWindowBelongsToItAndComesBackWhenPresented) {
    // gtk_application_new returns a reference the caller owns, so it is adopted rather than taken
    // a second time. The non-unique flag keeps the application from handing over to another
    // running instance.
    auto app = glib::Ref<GtkApplication>::adopt(
        gtk_application_new("io.github.inkharbor.HostTest", G_APPLICATION_NON_UNIQUE));
    // Registering emits startup, and GTK wants windows added to an application after that signal.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
    WebViewHost host(WINDOW, app.get());

    // This list belongs to the application and must not be freed, unlike the one from
    // gtk_window_list_toplevels. It holds one window because the fixture's own host was built
    // without an application.
    GList* windows = gtk_application_get_windows(app.get());
    ASSERT_EQ(g_list_length(windows), 1u);
    auto* window = GTK_WINDOW(windows->data);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

    gtk_widget_hide(GTK_WIDGET(window));
    host.present();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

    host.close();
    // An empty GList is a null pointer, so this says that no window is left to keep the
    // application running.
    EXPECT_EQ(gtk_application_get_windows(app.get()), nullptr);
}

// This process's web processes, found as its children in /proc.
std::vector<pid_t> web_processes() {
    // WebKitGTK runs pages in separate processes, so the test has to find them before it can kill
    // one from outside.
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the directory read and this open. The line then stays empty,
        // holds no parenthesis and is skipped.
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are read from behind the last one. For "12 (WebKitWebProces) S 7 ..." the scan
        // gives state S and parent 7.
        const auto close = line.rfind(')');
        // Linux cuts this name to 15 characters, so the 16 of WebKitWebProcess lose their last
        // letter.
        if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
        if (parent == getpid())
            out.push_back(std::stoi(name));
    }
    if (proc)
        closedir(proc);
    return out;
}

// A two-way bound field: the signal fills the textarea and typing writes back to the signal. The
// typed text therefore lives in this process and outlasts the page.
Node Editor(Scope&, Signal<std::string> text) {
    return el("textarea", {cls("md-editor"), value(text.get()),
                           on_input([text](const std::string& v) { text.set(v); })});
}

TEST_F(WebViewHostTest, AKilledWebProcessComesBackWithWhatWasTyped) {
    Signal<std::string> text{"from the file"};
    Runtime runtime(*host_);
    runtime.mount(component(Editor, text));
    ASSERT_TRUE(run_until([&] { return host_->page_ready() && runtime.settled(); }, 20s));
    // Setting value from script fires no input event, so the test sends one, bubbling as a typed
    // one would. The body returns nothing, which still counts as a successful answer.
    ASSERT_TRUE(eval("const e = document.querySelector('.md-editor'); e.value += ', then typed';"
                     "e.dispatchEvent(new Event('input', {bubbles: true}));"));
    ASSERT_TRUE(run_until([&] { return text.peek() == "from the file, then typed"; }, 10s));

    const auto victims = web_processes();
    ASSERT_FALSE(victims.empty()) << "no web process to kill";
    for (pid_t pid : victims)
        kill(pid, SIGKILL);
    // While the page is being replaced an evaluation may fail or find no textarea; both count as
    // "not yet" and the condition is tried again.
    ASSERT_TRUE(run_until(
        [&] {
            auto shown = eval("return document.querySelector('.md-editor')?.value ?? null;");
            return shown && *shown == "from the file, then typed" && runtime.settled();
        },
        30s))
        << "the page did not come back with the typed text";
    // And it goes on taking keys.
    ASSERT_TRUE(eval("const e = document.querySelector('.md-editor'); e.value += '!';"
                     "e.dispatchEvent(new Event('input', {bubbles: true}));"));
    EXPECT_TRUE(run_until([&] { return text.peek() == "from the file, then typed!"; }, 10s));
}

TEST_F(WebViewHostTest, PageEventsReachTheClient) {
    const auto& messages = client_.messages;
    // SetValue carries the number 4 along with the text. The event must bring the same number
    // back, which ties it to the write that was in place when the typing happened.
    host_->apply({CreateElement{1, "input"}, SetAttribute{1, "id", "field"},
                  Insert{BODY_NODE, 1, std::nullopt}, Listen{1, "input"},
                  SetValue{1, "from C++", 4}});
    ASSERT_TRUE(eval("const f = document.getElementById('field'); f.value = 'typed';"
                     "f.dispatchEvent(new Event('input', {bubbles: true}));"));
    ASSERT_TRUE(run_until([&] { return !messages.empty(); }, 10s));
    // The first message is the typed one, because a value set from script raises no input event of
    // its own.
    auto event = parse_page_event(messages.front());
    ASSERT_TRUE(event) << event.error().message;
    EXPECT_EQ(*event, (PageEvent{1, "input", "typed", 4}));
}

TEST_F(WebViewHostTest, CancellingAnEvaluationNeverResumesIt) {
    ASSERT_TRUE(eval("return 0;")); // the page is ready
    bool resumed = false;
    // Host and flag are parameters, not captures: a coroutine keeps its parameters in its frame,
    // while captures stay in the lambda object.
    auto slow = [](WebViewHost& host, bool& flag) -> Task<void> {
        (void)co_await host.evaluate_json("await new Promise(r => setTimeout(r, 300)); return 1;");
        flag = true;
    };
    auto running = start(slow(*host_, resumed));
    // A condition that is never true simply runs the main loop for the given time. The cancel
    // comes after about 50 ms, well before the page's 300 ms timer, so the evaluation is still
    // under way.
    run_until([] { return false; }, 50ms);
    running.cancel();
    // Long enough for the page to answer; the answer must go nowhere.
    run_until([] { return false; }, 800ms);
    EXPECT_FALSE(resumed);
    // The late answer must not upset the host either, so a new evaluation still has to get its own
    // reply.
    auto after = eval("return 'still answering';");
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, "still answering");
}

TEST_F(WebViewHostTest, CancellingTheFolderPickerClosesItsDialog) {
    ASSERT_TRUE(eval("return 0;"));
    // The host's own window is already in this count, so the dialog shows up as an increase rather
    // than as a fixed number.
    const std::size_t before = toplevel_count();
    bool resumed = false;
    auto pick = [](WebViewHost& host, bool& flag) -> Task<void> {
        (void)co_await host.pick_folder("Select blog project folder");
        flag = true;
    };
    auto running = start(pick(*host_, resumed));
    ASSERT_TRUE(run_until([&] { return toplevel_count() > before; }, 10s)) << "no dialog";
    running.cancel();
    EXPECT_TRUE(run_until([&] { return toplevel_count() == before; }, 10s)) << "dialog stayed";
    // A cancelled pick must not look like one the user dismissed: the coroutine does not go on at
    // all, not even with an empty answer.
    EXPECT_FALSE(resumed);
}

// "#rrggbb" of a colour GTK or WebKit hands back.
std::string hex(const GdkRGBA& rgba) {
    // Room for the hash, six digits and the closing zero. Channels run from 0 to 1, and the added
    // 0.5 rounds them: 0x10 is 16 / 255, which may come back as 15.99 and would be cut to 0f
    // without it.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(rgba.red * 255 + 0.5),
                  static_cast<int>(rgba.green * 255 + 0.5),
                  static_cast<int>(rgba.blue * 255 + 0.5));
    return text;
}

// The visible window of that title, if any.
GtkWindow* window_titled(const char* title) {
    // The returned window is borrowed from GTK and stays valid after the list is freed. g_strcmp0
    // copes with windows that have no title.
    GList* list = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = list; l && !found; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0)
            found = GTK_WINDOW(l->data);
    g_list_free(list);
    return found;
}

// Before the page's first edits (which bring the app's stylesheet) the window, the view and the
// page all show the backdrop of the scheme WebKit gives the page, and follow the desktop when it
// switches.
TEST_F(WebViewHostTest, TheBackdropIsTheColourOfThePagesScheme) {
    // The fixture's host has no backdrop of its own choosing, so it makes way for the ones built
    // below, which eval then talks to.
    host_.reset();
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark_before = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark_before, nullptr);
    // The preference is shared by the whole process. A destructor puts it back even when an ASSERT
    // leaves the test early, so later tests see the desktop as it was.
    struct Restore {
        GtkSettings* settings;
        gboolean value;
        ~Restore() { g_object_set(settings, "gtk-application-prefer-dark-theme", value, nullptr); }
    } restore{settings, prefer_dark_before};

    WindowSettings painted = WINDOW;
    painted.title = "backdrop test";
    painted.backdrop = {.dark = "#102030", .light = "#f0e0d0"};
    const auto page_is_dark = [&]() -> Result<bool> {
        auto answer = eval("return matchMedia('(prefers-color-scheme: dark)').matches;");
        if (!answer || !answer->is_boolean())
            return fail("no scheme from the page");
        return answer->get<bool>();
    };
    // A failed ASSERT leaves this lambda, not the test, so the remaining checks still run.
    const auto check = [&](const char* when) {
        auto dark = page_is_dark();
        ASSERT_TRUE(dark) << when;
        const std::string expected = *dark ? "#102030" : "#f0e0d0";
        // The computed colour reads like "rgb(16, 32, 48)"; its numbers become 10, 20 and 30 in
        // hex, giving "#102030". The padding keeps the zero of values below 16.
        auto page = eval("const [r, g, b] = getComputedStyle(document.documentElement)"
                         ".backgroundColor.match(/\\d+/g).map(Number);"
                         "return '#' + [r, g, b].map(n => n.toString(16).padStart(2, '0'))"
                         ".join('');");
        ASSERT_TRUE(page) << when << ": " << page.error().message;
        EXPECT_EQ(*page, expected) << when << ": the page";
        GtkWindow* window = window_titled("backdrop test");
        ASSERT_NE(window, nullptr) << when;
        GdkRGBA view_colour;
        webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))),
                                             &view_colour);
        EXPECT_EQ(hex(view_colour), expected) << when << ": the view";
        GdkRGBA* window_colour = nullptr;
        // GTK hands out a copy of the colour here, which has to be freed once it has been
        // compared.
        gtk_style_context_get(gtk_widget_get_style_context(GTK_WIDGET(window)),
                              GTK_STATE_FLAG_NORMAL, "background-color", &window_colour, nullptr);
        ASSERT_NE(window_colour, nullptr) << when;
        EXPECT_EQ(hex(*window_colour), expected) << when << ": the window";
        gdk_rgba_free(window_colour);
    };

    bool light_by_default = false;
    for (const bool prefer_dark : {false, true}) {
        // Set before the host is built, so that the window has to open in the right colour instead
        // of changing to it afterwards.
        g_object_set(settings, "gtk-application-prefer-dark-theme", prefer_dark, nullptr);
        host_ = std::make_unique<WebViewHost>(painted);
        const auto dark = page_is_dark();
        ASSERT_TRUE(dark);
        if (prefer_dark)
            EXPECT_TRUE(*dark) << "the application's preference did not reach the page";
        else
            light_by_default = !*dark; // the GTK theme may be a dark one
        check(prefer_dark ? "opened preferring dark" : "opened");
    }
    // The desktop switches back while the window is open.
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    // With a dark GTK theme, dropping the preference changes nothing, so there is no switch to
    // wait for. A failed question counts as still dark and keeps the wait going.
    if (light_by_default) {
        ASSERT_TRUE(run_until([&] { return page_is_dark().value_or(true) == false; }, 10s))
            << "the page stayed dark";
    }
    check("switched");
}

TEST_F(WebViewHostTest, CloseEndsRun) {
    ASSERT_TRUE(eval("return 0;"));
    // The callback cannot run before the main loop does, so the close is certain to happen inside
    // run().
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer host) -> gboolean {
            static_cast<WebViewHost*>(host)->close();
            return G_SOURCE_REMOVE;
        },
        host_.get(), nullptr);
    // Should run() not return by itself, this ends it and fails the test.
    bool timed_out = false;
    const guint guard = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    host_->run();
    // Once the timer has fired its source is gone, and removing it again would make GLib complain.
    // If it has not fired it must go now, as it points to a local of this test.
    if (!timed_out)
        g_source_remove(guard);
    EXPECT_FALSE(timed_out);
}

} // namespace
} // namespace quill::ui
