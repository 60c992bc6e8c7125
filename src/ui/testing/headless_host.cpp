#include "ui/testing/headless_host.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

namespace quill::ui {

// A node's `children` and `parent` own nothing. Erasing a node from `nodes_` leaves any pointer to
// it dangling, so it has to leave its parent's list first.
struct HeadlessHost::DomNode {
    NodeId id = 0;
    std::string tag; // empty for a text node
    std::string data;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string value;
    bool disabled = false;
    // Markup stored as a string and not parsed into nodes: selectors find nothing inside it, while
    // `text` and `inner_html` read it in preference to the children.
    std::optional<std::string> raw_html;
    std::vector<DomNode*> children;
    DomNode* parent = nullptr;
    std::vector<Listen> listened;
    // The page side of a field: the version it applied, the text C++ knows it holds, the caret.
    std::uint64_t version = 0;
    // The baseline for the next diff in `post_field_change`; if it drifted from what the C++ side
    // holds, the posted splices would apply to the wrong text.
    std::string reported;
    // Empty until `set_checked` runs on this node; from then on its field events carry the state
    // as well.
    std::optional<bool> checked;
    // Byte offsets into `value`, not UTF-16 units, since they are clamped against its size in
    // bytes.
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;

    bool is_text() const noexcept { return tag.empty(); }
    // Besides marking what `type` and `change` accept, this decides which disabled nodes swallow a
    // click.
    bool has_value() const noexcept {
        return tag == "input" || tag == "textarea" || tag == "select" || is_editor();
    }
    // A source editor (<quill-editor>): reports UTF-16 splices and the document they belong to.
    bool is_editor() const noexcept { return tag == "quill-editor"; }
    // The pointer leads into `attributes` and lasts until that vector changes. Null means the
    // attribute is absent, which differs from present but empty.
    const std::string* attribute(std::string_view name) const {
        for (const auto& [n, v] : attributes)
            if (n == name)
                return &v;
        return nullptr;
    }
};

// A call of evaluate_json or pick_folder waiting for its answer. Destroying it (the task was
// cancelled) withdraws it, and a resumption already posted never happens.
struct HeadlessHost::Waiter {
    enum class Kind { Evaluate, Folder };
    // Set to null by the host's destructor when the host goes first, so that the waiter does not
    // reach back into it.
    HeadlessHost* host;
    Kind kind;
    std::coroutine_handle<> handle;
    std::optional<Result<nlohmann::json>> evaluate_answer;
    // Two layers: the outer one is empty until an answer arrives, the inner one is empty when the
    // answer is that no folder was given. `answered` looks at the outer one alone.
    std::optional<std::optional<std::string>> folder_answer;
    Resumer resumer;

    Waiter(HeadlessHost* h, Kind k) : host(h), kind(k) {}
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    ~Waiter() {
        if (host)
            std::erase(host->waiters_, this);
    }

    bool answered() const noexcept { return evaluate_answer || folder_answer; }
    // Suspends even when an answer is already queued, so that both orders of call and answer take
    // the same path through `wake_waiters`.
    bool await_ready() const noexcept { return false; }
    // The handle is stored and the waiter listed before waking, because `wake_waiters` may find a
    // queued answer at once and post this very handle.
    void await_suspend(std::coroutine_handle<> h) {
        handle = h;
        host->waiters_.push_back(this);
        host->wake_waiters();
    }
    void await_resume() const noexcept {}
};

namespace {

// `outer_html` ends such an element after its opening tag, with no content and no closing tag. The
// comparison is exact, so an upper-case tag is not recognised.
bool is_void_element(std::string_view tag) {
    static constexpr std::string_view VOID[] = {"area",   "base",  "br",    "col",  "embed",
                                                "hr",     "img",   "input", "link", "meta",
                                                "source", "track", "wbr"};
    return std::ranges::find(VOID, tag) != std::end(VOID);
}

// A double quote is escaped just in attribute values, which `outer_html` wraps in double quotes;
// in text it stays as it is. Each input character is handled once, so the ampersands added here
// are not escaped again.
std::string escape(std::string_view text, bool in_attribute) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += in_attribute ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The text of a piece of markup: tags dropped, the common entities decoded.
std::string markup_text(std::string_view html) {
    // Tags go before entities are decoded; the other way round, a decoded less-than sign would be
    // taken for the start of a tag and swallow the text after it.
    std::string stripped;
    bool in_tag = false;
    // A '>' outside a tag is kept as text, and a '<' that is never closed drops everything after
    // it.
    for (char c : html) {
        if (c == '<')
            in_tag = true;
        else if (c == '>' && in_tag)
            in_tag = false;
        else if (!in_tag)
            stripped += c;
    }
    static const std::pair<std::string_view, std::string_view> ENTITIES[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string out;
    // Decoding is a single pass that does not rescan its output: an escaped ampersand followed by
    // "lt;" yields the text of that entity, not a less-than sign. Entities outside the table are
    // copied as written.
    for (std::size_t i = 0; i < stripped.size();) {
        bool replaced = false;
        if (stripped[i] == '&')
            for (auto [entity, ch] : ENTITIES)
                if (std::string_view(stripped).substr(i).starts_with(entity)) {
                    out += ch;
                    i += entity.size();
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += stripped[i++];
    }
    return out;
}

// --- Selectors: compounds (tag or *, .class, #id, [attr], [attr=value]) joined by " " or ">".

struct Compound {
    // Empty matches elements of any tag: both "*" and a compound such as ".done" leave it so.
    std::string tag;
    std::vector<std::string> classes;
    // An "#id" test is stored here too, under the name "id". A missing value asks just for the
    // attribute's presence; an empty one asks for an empty attribute.
    std::vector<std::pair<std::string, std::optional<std::string>>> attributes;
    bool child_of_previous = false; // joined to the previous compound by ">"
};

bool is_name_char(char c) {
    // The cast matters: `std::isalnum` is undefined for negative values, which the bytes of
    // non-ASCII text are where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Reads the selector left to right into a flat list. "ul > li.done" gives two compounds: tag "ul",
// then tag "li" with class "done" and `child_of_previous` set. A space leaves that flag false,
// which means any ancestor will do.
Result<std::vector<Compound>> parse_selector(std::string_view s) {
    std::vector<Compound> out;
    std::size_t i = 0;
    // May return an empty string without moving `i`; the callers that need a name check for that
    // themselves.
    auto name = [&] {
        const std::size_t from = i;
        while (i < s.size() && is_name_char(s[i]))
            ++i;
        return std::string(s.substr(from, i - from));
    };
    // A '>' still waiting for its right-hand side. If it is set when the text ends, the selector
    // stopped after '>' and is refused below.
    bool child = false;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (s[i] == '>') {
            if (out.empty() || child)
                return fail("misplaced '>' in selector: " + std::string(s));
            child = true;
            ++i;
            continue;
        }
        Compound c;
        c.child_of_previous = child;
        child = false;
        if (s[i] == '*')
            ++i;
        else if (is_name_char(s[i]))
            c.tag = name();
        // Each round consumes a character or fails, so the scan cannot stall on a character it
        // does not know.
        while (i < s.size() && s[i] != ' ' && s[i] != '>') {
            const char kind = s[i++];
            if (kind == '.' || kind == '#') {
                std::string n = name();
                if (n.empty())
                    return fail("empty name in selector: " + std::string(s));
                if (kind == '.')
                    c.classes.push_back(std::move(n));
                else
                    c.attributes.emplace_back("id", std::move(n));
            } else if (kind == '[') {
                std::string attr = name();
                std::optional<std::string> wanted;
                if (i < s.size() && s[i] == '=') {
                    ++i;
                    // A quoted value may hold spaces, '>' or ']', as it runs to the matching
                    // quote; there is no escape for the quote itself. An unquoted value runs to
                    // the first ']'.
                    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                        const char quote = s[i++];
                        const std::size_t end = s.find(quote, i);
                        if (end == std::string_view::npos)
                            return fail("unclosed quote in selector: " + std::string(s));
                        wanted = std::string(s.substr(i, end - i));
                        i = end + 1;
                    } else {
                        const std::size_t end = s.find(']', i);
                        if (end == std::string_view::npos)
                            return fail("unclosed '[' in selector: " + std::string(s));
                        wanted = std::string(s.substr(i, end - i));
                        i = end;
                    }
                }
                // Both forms of value leave `i` where the closing bracket must stand, so this one
                // test covers a missing bracket, stray text after a quoted value and an empty
                // attribute name.
                if (attr.empty() || i >= s.size() || s[i] != ']')
                    return fail("bad attribute test in selector: " + std::string(s));
                ++i;
                c.attributes.emplace_back(std::move(attr), std::move(wanted));
            } else {
                return fail("unsupported selector: " + std::string(s));
            }
        }
        out.push_back(std::move(c));
    }
    if (out.empty() || child)
        return fail("empty selector: " + std::string(s));
    return out;
}

// Compares whole words separated by white space: "btn" is found in "btn wide" but not in
// "btn-wide".
bool has_class_in(std::string_view classes, std::string_view cls) {
    std::size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && std::isspace(static_cast<unsigned char>(classes[i])))
            ++i;
        const std::size_t from = i;
        while (i < classes.size() && !std::isspace(static_cast<unsigned char>(classes[i])))
            ++i;
        if (classes.substr(from, i - from) == cls)
            return true;
    }
    return false;
}

} // namespace

// The body exists from the start: a Remove edit refuses it and a restart empties just its
// children, so other methods dereference `find(BODY_NODE)` without a check.
HeadlessHost::HeadlessHost() {
    auto body = std::make_unique<DomNode>();
    body->id = BODY_NODE;
    body->tag = "body";
    nodes_.emplace(BODY_NODE, std::move(body));
}

HeadlessHost::~HeadlessHost() {
    // A waiter lives in its coroutine's frame, which may outlast the host; without this its
    // destructor would erase itself from a list that is gone.
    for (auto* waiter : waiters_)
        waiter->host = nullptr;
    // A restart still queued on the main loop holds a raw pointer to this host and would run on
    // freed memory.
    if (restart_source_ != 0)
        g_source_remove(restart_source_);
}

HeadlessHost::DomNode* HeadlessHost::find(NodeId id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

const HeadlessHost::DomNode* HeadlessHost::find(NodeId id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

// Unlinks the node but leaves it and its subtree in `nodes_`, so it can be inserted elsewhere. A
// node without a parent is left as it is.
void HeadlessHost::detach(DomNode& node) {
    if (!node.parent)
        return;
    std::erase(node.parent->children, &node);
    node.parent = nullptr;
}

// Erases the node and its whole subtree, children first, since the list being walked belongs to
// the node itself. The parent's list is not touched, which is why callers detach the top node
// beforehand.
void HeadlessHost::forget(NodeId id) {
    DomNode* node = find(id);
    if (!node)
        return;
    for (DomNode* child : node->children)
        forget(child->id);
    nodes_.erase(id);
}

void HeadlessHost::apply(const std::vector<Edit>& edits) {
    // A deferred batch is neither applied nor acknowledged until `apply_pending` takes it. A
    // requested failure stays armed meanwhile and hits the first batch taken.
    if (deferred_) {
        pending_.push_back(edits);
        return;
    }
    // The flag is used up by one batch, which leaves the tree untouched and is acknowledged as
    // failed.
    if (std::exchange(fail_next_, false)) {
        acknowledge(false);
        return;
    }
    apply_now(edits);
    acknowledge(true);
}

// Handles the oldest waiting batch and returns whether there was one; a batch that was made to
// fail still counts.
bool HeadlessHost::apply_pending() {
    if (pending_.empty())
        return false;
    // The batch leaves the queue before it is acknowledged, so code reached from `acknowledge`
    // sees just the batches still waiting.
    auto batch = std::move(pending_.front());
    pending_.pop_front();
    if (std::exchange(fail_next_, false)) {
        acknowledge(false);
        return true;
    }
    apply_now(batch);
    acknowledge(true);
    return true;
}

void HeadlessHost::crash_page() {
    pending_.clear();
    restart_page();
}

void HeadlessHost::restart_page() {
    pending_.clear();
    DomNode& body = *find(BODY_NODE);
    // Walks a copy, because `detach` erases from the body's own list on each round.
    for (DomNode* child : std::vector<DomNode*>(body.children)) {
        detach(*child);
        forget(child->id);
    }
    focused_ = 0;
    // At most one restart is queued: two calls before the main loop turns lead to one
    // `restarted()` and one step of the count.
    if (restart_source_ == 0)
        restart_source_ = g_idle_add(&HeadlessHost::on_restart, this);
}

gboolean HeadlessHost::on_restart(gpointer self) {
    auto* host = static_cast<HeadlessHost*>(self);
    // Cleared before `restarted()`, so that a restart requested from there queues a new source.
    // The current one ends with this call, and the destructor must not remove it by a stale id.
    host->restart_source_ = 0;
    ++host->restart_count_;
    host->restarted();
    return G_SOURCE_REMOVE;
}

void HeadlessHost::apply_now(const std::vector<Edit>& edits) {
    ++apply_count_;
    last_batch_ = edits;
    // A bad edit is a bug of the runtime: stop the test right there.
    auto need = [&](NodeId id, const char* what) -> DomNode& {
        // `g_error` aborts the process, so the dereference below is reached only with a node that
        // exists.
        DomNode* node = find(id);
        if (!node)
            g_error("headless host: %s of unknown node %u", what, id);
        return *node;
    };
    auto make = [&](NodeId id, std::string tag, std::string data) {
        if (find(id))
            g_error("headless host: node %u created twice", id);
        // A new node has no parent yet; selectors do not reach it until an Insert links it under
        // the body, though `exists` and `text` already see it by id.
        auto node = std::make_unique<DomNode>();
        node->id = id;
        node->tag = std::move(tag);
        node->data = std::move(data);
        nodes_.emplace(id, std::move(node));
    };
    for (const auto& edit : edits) {
        std::visit(
            [&](const auto& e) {
                using T = std::remove_cvref_t<decltype(e)>;
                if constexpr (std::is_same_v<T, CreateElement>) {
                    // An empty tag marks a text node, so an element without one would be taken for
                    // text everywhere else.
                    if (e.tag.empty())
                        g_error("headless host: element %u without a tag", e.node);
                    make(e.node, e.tag, "");
                } else if constexpr (std::is_same_v<T, CreateText>) {
                    make(e.node, "", e.text);
                } else if constexpr (std::is_same_v<T, SetAttribute>) {
                    DomNode& n = need(e.node, "set_attribute");
                    for (auto& [name, v] : n.attributes)
                        if (name == e.name) {
                            // Overwriting in place keeps the attribute's position, and so the
                            // order in `outer_html`. The return leaves this edit alone; the rest
                            // of the batch goes on.
                            v = e.value;
                            return;
                        }
                    n.attributes.emplace_back(e.name, e.value);
                } else if constexpr (std::is_same_v<T, RemoveAttribute>) {
                    std::erase_if(need(e.node, "remove_attribute").attributes,
                                  [&](const auto& a) { return a.first == e.name; });
                } else if constexpr (std::is_same_v<T, SetText>) {
                    DomNode& n = need(e.node, "set_text");
                    if (!n.is_text())
                        g_error("headless host: set_text on element %u", e.node);
                    n.data = e.text;
                } else if constexpr (std::is_same_v<T, SetValue>) {
                    DomNode& n = need(e.node, "set_value");
                    // Versions must rise: a field at 3 ignores an edit with 3 or less and takes 4.
                    // A fresh field is at 0, so its first value needs at least 1.
                    if (e.version <= n.version)
                        return; // this version is there already
                    n.version = e.version;
                    n.value = e.value;
                    // The C++ side sent this text and so knows it; the next user change is diffed
                    // against it.
                    n.reported = e.value;
                    // A focused field keeps its caret, clamped; another one ends up at the end.
                    const bool focused = n.id == focused_;
                    n.selection_start =
                        focused ? std::min(n.selection_start, n.value.size()) : n.value.size();
                    n.selection_end =
                        focused ? std::min(n.selection_end, n.value.size()) : n.value.size();
                } else if constexpr (std::is_same_v<T, SetDisabled>) {
                    need(e.node, "set_disabled").disabled = e.disabled;
                } else if constexpr (std::is_same_v<T, Insert>) {
                    DomNode& parent = need(e.parent, "insert into");
                    DomNode& node = need(e.node, "insert");
                    if (parent.is_text())
                        g_error("headless host: insert into text node %u", e.parent);
                    // Walks from the new parent up to its root. Meeting the node there, or as the
                    // parent itself, would close a loop in which the recursive walks never end.
                    for (DomNode* up = &parent; up; up = up->parent)
                        if (up == &node)
                            g_error("headless host: node %u inserted into itself", e.node);
                    // An insert may move a node that already has a place. This comes before `at`
                    // is taken, since erasing from the same parent's list would invalidate the
                    // iterator. It also means a node given as its own `before` is no longer found
                    // and stops the test.
                    detach(node);
                    auto at = parent.children.end();
                    if (e.before) {
                        DomNode& before = need(*e.before, "insert before");
                        at = std::ranges::find(parent.children, &before);
                        if (at == parent.children.end())
                            g_error("headless host: %u is not a child of %u", *e.before, e.parent);
                    }
                    parent.children.insert(at, &node);
                    node.parent = &parent;
                } else if constexpr (std::is_same_v<T, Remove>) {
                    if (e.node == BODY_NODE)
                        g_error("headless host: body removed");
                    DomNode& node = need(e.node, "remove");
                    detach(node);
                    forget(e.node);
                } else if constexpr (std::is_same_v<T, SetInnerHtml>) {
                    DomNode& node = need(e.node, "set_inner_html");
                    for (DomNode* child : std::vector<DomNode*>(node.children)) {
                        detach(*child);
                        forget(child->id);
                    }
                    // Empty markup clears the string altogether, so `text` and `inner_html` go
                    // back to reading the children.
                    node.raw_html = e.html.empty() ? std::nullopt : std::optional(e.html);
                } else if constexpr (std::is_same_v<T, SpliceInnerHtml>) {
                    DomNode& node = need(e.node, "splice_inner_html");
                    if (!node.raw_html)
                        g_error("headless host: splice of node %u without markup", e.node);
                    std::string& html = *node.raw_html;
                    // The edit counts UTF-16 units while the string is in bytes. With markup
                    // "éab", `at` 1 and `remove` 1, `from` is 2 because "é" takes two bytes, `to`
                    // is 3, and the "a" is replaced. The second count starts at `from`, as
                    // `remove` is a length and not a position.
                    const std::size_t from = utf16_to_byte_offset(html, e.at);
                    const std::size_t to =
                        from + utf16_to_byte_offset(std::string_view(html).substr(from), e.remove);
                    html.replace(from, to - from, e.insert);
                } else if constexpr (std::is_same_v<T, Listen>) {
                    DomNode& node = need(e.node, "listen");
                    // One entry for each event type: listening again replaces the options, and
                    // `fire` relies on the first match being the only one.
                    auto was = std::ranges::find(node.listened, e.type, &Listen::type);
                    if (was == node.listened.end())
                        node.listened.push_back(e);
                    else
                        *was = e;
                }
            },
            edit);
    }
}

// --- Scripted answers

Task<Result<nlohmann::json>> HeadlessHost::evaluate_json(std::string function_body,
                                                         nlohmann::json arguments) {
    // Recorded before the wait, so a test can inspect the request while it is pending, and it
    // stays recorded if the task is cancelled.
    evaluations_.push_back({std::move(function_body), std::move(arguments)});
    Waiter waiter(this, Waiter::Kind::Evaluate);
    co_await waiter;
    // The task is resumed only after `wake_waiters` has stored an answer of its kind, so the
    // optional is filled here.
    co_return std::move(*waiter.evaluate_answer);
}

Task<std::optional<std::string>> HeadlessHost::pick_folder(std::string title,
                                                           std::string start_folder) {
    folder_requests_.push_back(std::move(title));
    folder_starts_.push_back(std::move(start_folder));
    Waiter waiter(this, Waiter::Kind::Folder);
    co_await waiter;
    co_return std::move(*waiter.folder_answer);
}

// May be called before or after the request it serves: an answer nobody waits for stays queued,
// and later requests take the answers in the order given.
void HeadlessHost::answer_evaluate(Result<nlohmann::json> answer) {
    evaluate_answers_.push_back(std::move(answer));
    wake_waiters();
}

void HeadlessHost::answer_pick_folder(std::optional<std::string> folder) {
    folder_answers_.push_back(std::move(folder));
    wake_waiters();
}

// Pairs the oldest unanswered waiter with the oldest answer of the same kind. With two evaluations
// waiting and one answer, the first gets it and the second stays in the list; folder requests have
// their own queue and do not hold evaluations up.
void HeadlessHost::wake_waiters() {
    for (auto* waiter : std::vector<Waiter*>(waiters_)) {
        // A waiter stays listed until its coroutine runs again and destroys it, so one already
        // answered can turn up here; it must not take a second answer or be posted twice.
        if (waiter->answered())
            continue;
        if (waiter->kind == Waiter::Kind::Evaluate && !evaluate_answers_.empty()) {
            waiter->evaluate_answer = std::move(evaluate_answers_.front());
            evaluate_answers_.pop_front();
        } else if (waiter->kind == Waiter::Kind::Folder && !folder_answers_.empty()) {
            waiter->folder_answer = std::move(folder_answers_.front());
            folder_answers_.pop_front();
        } else {
            continue;
        }
        // Like the real host, answers arrive from the main loop, never on the caller's stack.
        waiter->resumer.post(waiter->handle);
    }
}

// A request whose answer is assigned but whose task has not resumed yet no longer counts as
// pending.
std::size_t HeadlessHost::pending_evaluations() const noexcept {
    return static_cast<std::size_t>(std::ranges::count_if(waiters_, [](const Waiter* w) {
        return w->kind == Waiter::Kind::Evaluate && !w->answered();
    }));
}

std::size_t HeadlessHost::pending_folder_requests() const noexcept {
    return static_cast<std::size_t>(std::ranges::count_if(waiters_, [](const Waiter* w) {
        return w->kind == Waiter::Kind::Folder && !w->answered();
    }));
}

// --- Queries

std::vector<NodeId> HeadlessHost::query_all(std::string_view selector) const {
    // A malformed selector stops the test, so that a typo is not mistaken for a query without
    // results.
    auto parsed = parse_selector(selector);
    if (!parsed)
        g_error("headless host: %s", parsed.error().message.c_str());
    const auto& compounds = *parsed;

    auto matches_compound = [&](const DomNode& n, const Compound& c) {
        if (n.is_text())
            return false;
        if (!c.tag.empty() && c.tag != n.tag)
            return false;
        const std::string* classes = n.attribute("class");
        for (const auto& cls : c.classes)
            if (!classes || !has_class_in(*classes, cls))
                return false;
        for (const auto& [name, wanted] : c.attributes) {
            const std::string* v = n.attribute(name);
            if (!v || (wanted && *v != *wanted))
                return false;
        }
        return true;
    };
    // Does `n` match compounds[0..=k], with compounds[k] matched at `n`?
    std::function<bool(const DomNode&, std::size_t)> matches = [&](const DomNode& n,
                                                                   std::size_t k) {
        // Matching runs from right to left: the last compound must fit the node itself, and the
        // earlier ones are then sought among its ancestors.
        if (!matches_compound(n, compounds[k]))
            return false;
        if (k == 0)
            return true;
        if (compounds[k].child_of_previous)
            return n.parent && matches(*n.parent, k - 1);
        // Tries further ancestors when the nearest fit fails later on. For "a > b c", an inner b
        // whose parent is not an a is passed over and an outer b may still match.
        for (const DomNode* up = n.parent; up; up = up->parent)
            if (matches(*up, k - 1))
                return true;
        return false;
    };

    std::vector<NodeId> out;
    // Visits a node before its children and siblings in order, so the ids come out in document
    // order.
    std::function<void(const DomNode&)> walk = [&](const DomNode& n) {
        for (const DomNode* child : n.children) {
            if (matches(*child, compounds.size() - 1))
                out.push_back(child->id);
            walk(*child);
        }
    };
    const DomNode& body = *find(BODY_NODE);
    // The walk tests children only, so the body is tested on its own, ahead of its descendants.
    if (matches(body, compounds.size() - 1))
        out.push_back(BODY_NODE);
    walk(body);
    return out;
}

std::optional<NodeId> HeadlessHost::query(std::string_view selector) const {
    auto all = query_all(selector);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

// Compares the complete text, which includes that of descendants: for "*", a p holding just a span
// with "OK" yields both nodes.
std::vector<NodeId> HeadlessHost::query_text(std::string_view selector,
                                             std::string_view wanted) const {
    std::vector<NodeId> out;
    for (NodeId id : query_all(selector))
        if (text(id) == wanted)
            out.push_back(id);
    return out;
}

bool HeadlessHost::exists(NodeId node) const {
    return find(node) != nullptr;
}

std::string HeadlessHost::tag(NodeId node) const {
    const DomNode* n = find(node);
    return n ? n->tag : std::string();
}

// Joins the text of the descendants in order, with no separator between elements. An unknown node
// gives an empty string, as an empty one does.
std::string HeadlessHost::text(NodeId node) const {
    const DomNode* n = find(node);
    if (!n)
        return {};
    if (n->is_text())
        return n->data;
    if (n->raw_html)
        return markup_text(*n->raw_html);
    std::string out;
    for (const DomNode* child : n->children)
        out += text(child->id);
    return out;
}

std::string HeadlessHost::inner_html(NodeId node) const {
    const DomNode* n = find(node);
    if (!n || n->is_text())
        return {};
    if (n->raw_html)
        return *n->raw_html;
    // HTML does not decode entities inside these two elements, so their text is written unescaped.
    const bool raw_text = n->tag == "style" || n->tag == "script";
    std::string out;
    for (const DomNode* child : n->children)
        out += child->is_text() && raw_text ? child->data : outer_html(child->id);
    return out;
}

std::string HeadlessHost::outer_html(NodeId node) const {
    const DomNode* n = find(node);
    if (!n)
        return {};
    if (n->is_text())
        return escape(n->data, false);
    std::string out = "<" + n->tag;
    // Attributes appear in the order they were first set. The field's value, its disabled flag and
    // its checked state are kept apart from them and are not written.
    for (const auto& [name, v] : n->attributes)
        out += " " + name + "=\"" + escape(v, true) + "\"";
    out += ">";
    if (is_void_element(n->tag))
        return out;
    return out + inner_html(node) + "</" + n->tag + ">";
}

std::optional<std::string> HeadlessHost::attribute(NodeId node, std::string_view name) const {
    const DomNode* n = find(node);
    if (!n)
        return std::nullopt;
    if (const std::string* v = n->attribute(name))
        return *v;
    return std::nullopt;
}

bool HeadlessHost::has_class(NodeId node, std::string_view cls) const {
    auto classes = attribute(node, "class");
    return classes && has_class_in(*classes, cls);
}

std::string HeadlessHost::value(NodeId node) const {
    const DomNode* n = find(node);
    return n ? n->value : std::string();
}

bool HeadlessHost::disabled(NodeId node) const {
    const DomNode* n = find(node);
    return n && n->disabled;
}

std::vector<NodeId> HeadlessHost::children(NodeId node) const {
    std::vector<NodeId> out;
    if (const DomNode* n = find(node))
        for (const DomNode* child : n->children)
            out.push_back(child->id);
    return out;
}

std::optional<NodeId> HeadlessHost::parent(NodeId node) const {
    const DomNode* n = find(node);
    if (!n || !n->parent)
        return std::nullopt;
    return n->parent->id;
}

std::vector<std::string> HeadlessHost::listened(NodeId node) const {
    std::vector<std::string> out;
    if (const DomNode* n = find(node))
        for (const auto& listen : n->listened)
            out.push_back(listen.type);
    return out;
}

// --- Acting like a user

Result<NodeId> HeadlessHost::one(std::string_view selector) const {
    auto all = query_all(selector);
    if (all.empty())
        return fail("no element matches " + std::string(selector));
    if (all.size() > 1)
        return fail(std::to_string(all.size()) + " elements match " + std::string(selector));
    return all.front();
}

bool HeadlessHost::fire(NodeId node, std::string_view type) {
    PageEvent event;
    event.type = std::string(type);
    return fire(node, std::move(event));
}

namespace {

// The key list limits key events alone: an event without a key passes, and an empty list lets
// every key through.
bool filter_passes(const ListenOptions& options, const PageEvent& event) {
    return !event.key || options.keys.empty() ||
           std::ranges::any_of(options.keys,
                               [&](const std::string& entry) { return key_matches(entry, event); });
}

} // namespace

// Delivers to one listener at most and returns whether there was one. The caller's `bubbles` is
// overwritten from the event type.
bool HeadlessHost::fire(NodeId node, PageEvent event) {
    event.bubbles = event_type_bubbles(event.type);
    if (!find(node))
        return false;
    // Page-wide listeners hear the event first, as the page's capturing listeners do, and keep
    // it from the elements.
    for (const auto& [id, n] : nodes_) {
        auto listen = std::ranges::find(n->listened, event.type, &Listen::type);
        if (listen == n->listened.end() || !listen->options.page_wide ||
            !filter_passes(listen->options, event))
            continue;
        last_prevented_ = listen->options.prevent_default;
        // The event names the node that listens, not the one it was fired at.
        event.node = id;
        deliver(page_event_to_json(event));
        return true;
    }
    // Climbs from the target to the nearest listener that accepts the event; a type that does not
    // bubble is tried on the target alone. Page-wide listeners are skipped, having had their turn
    // above.
    for (const DomNode* at = find(node); at; at = event.bubbles ? at->parent : nullptr) {
        auto listen = std::ranges::find(at->listened, event.type, &Listen::type);
        if (listen == at->listened.end() || listen->options.page_wide)
            continue;
        // The page reports only the keys asked for; the others go on up to the next listener.
        if (!filter_passes(listen->options, event))
            continue;
        last_prevented_ = listen->options.prevent_default;
        event.node = at->id;
        deliver(page_event_to_json(event));
        return true;
    }
    return false;
}

namespace {

// Fields this long report their changes as splices, as the page does.
constexpr std::size_t SPLICE_THRESHOLD = 1024;

} // namespace

// Reports the step from `reported` to `value` in one of three forms: an editor sends a splice in
// UTF-16 units, a short field its whole text, a long one a splice in bytes. The caller has to
// store the new `value` first.
void HeadlessHost::post_field_change(DomNode& n, std::string_view type) {
    PageEvent event;
    event.type = std::string(type);
    // The version of the last value applied to the field, so the receiver can tell which text the
    // user was editing. User changes do not raise it.
    event.version = n.version;
    const std::string& base = n.reported;
    const std::string& now = n.value;
    if (n.is_editor()) {
        // `text_change` works in bytes and the event in UTF-16 units, so the prefix and the
        // removed part are measured again. For a change at byte 3 of "aéb", the prefix "aé" gives
        // position 2.
        const TextChange change = text_change(base, now);
        const std::string* doc = n.attribute("data-doc");
        event.editor = EditorChange{
            doc ? *doc : std::string(),
            {Splice{utf16_length(std::string_view(base).substr(0, change.at)),
                    utf16_length(std::string_view(base).substr(change.at, change.removed)),
                    now.substr(change.at, change.inserted)}},
            utf16_length(now)};
        field_bytes_posted_ += change.inserted;
    } else if (base.size() < SPLICE_THRESHOLD && now.size() < SPLICE_THRESHOLD) {
        // Both texts must be short. One byte typed into a field of 1023 brings it to 1024 and is
        // already sent as a splice.
        event.value = now;
        field_bytes_posted_ += now.size();
    } else {
        const TextChange change = text_change(base, now);
        event.splice = Splice{change.at, change.removed, now.substr(change.at, change.inserted)};
        // The size of the whole new text in bytes, next to a splice that carries just the inserted
        // part.
        event.length = now.size();
        field_bytes_posted_ += event.splice->insert.size();
    }
    // Comes after the last use of `base`, which refers to this string, and before `fire`, whose
    // handlers may set a newer value that a later assignment would overwrite.
    n.reported = now;
    if (n.checked)
        event.checked = n.checked;
    fire(n.id, std::move(event));
}

// The change event carries the field's text as well as the new state, since it takes the same path
// as an edit of the text.
Result<void> HeadlessHost::set_checked(NodeId node, bool checked) {
    DomNode* n = find(node);
    if (!n || n->tag != "input")
        return fail("node " + std::to_string(node) + " is not an input");
    n->checked = checked;
    post_field_change(*n, "change");
    return {};
}

// Sends the key event alone: the field's value stays as it is, and use of `type` is what alters
// text. Success means the node exists, not that something listened.
Result<void> HeadlessHost::press_key(NodeId node, std::string_view type, std::string_view key,
                                     KeyModifiers modifiers) {
    if (!find(node))
        return fail("no node " + std::to_string(node));
    PageEvent event;
    event.type = std::string(type);
    event.key = std::string(key);
    event.ctrl = modifiers.ctrl;
    event.shift = modifiers.shift;
    event.alt = modifiers.alt;
    event.meta = modifiers.meta;
    fire(node, std::move(event));
    return {};
}

// The event starts at `node` and bubbles by its type; `href` is passed on as given, without being
// compared with the node's attributes.
Result<void> HeadlessHost::click_link(NodeId node, std::string_view href) {
    if (!find(node))
        return fail("no node " + std::to_string(node));
    PageEvent event;
    event.type = "click";
    event.href = std::string(href);
    fire(node, std::move(event));
    return {};
}

// Sends no event. It records which field keeps its caret when a SetValue edit arrives; each end of
// the selection is clamped on its own to the text's size.
void HeadlessHost::focus(NodeId node, std::size_t selection_start, std::size_t selection_end) {
    focused_ = node;
    if (DomNode* n = find(node)) {
        n->selection_start = std::min(selection_start, n->value.size());
        n->selection_end = std::min(selection_end, n->value.size());
    }
}

std::pair<std::size_t, std::size_t> HeadlessHost::selection(NodeId node) const {
    const DomNode* n = find(node);
    return n ? std::pair{n->selection_start, n->selection_end}
             : std::pair<std::size_t, std::size_t>{};
}

Result<void> HeadlessHost::click(NodeId node) {
    const DomNode* n = find(node);
    if (!n)
        return fail("no node " + std::to_string(node));
    // A disabled control gets no click, nor do the nodes inside it.
    for (const DomNode* at = n; at; at = at->parent)
        if (at->disabled && (at->tag == "button" || at->has_value()))
            return fail("<" + at->tag + "> is disabled");
    // Whether a listener heard it is not reported: a click on an element nobody listens to
    // succeeds.
    fire(node, "click");
    return {};
}

Result<void> HeadlessHost::click(std::string_view selector) {
    // `TRY` hands the error of `one` to the caller, so no match or several matches end here
    // without a click.
    return click(TRY(one(selector)));
}

Result<void> HeadlessHost::type(NodeId node, std::string_view text) {
    DomNode* n = find(node);
    if (!n || !n->has_value())
        return fail("node " + std::to_string(node) + " is not a field");
    if (n->disabled)
        return fail("<" + n->tag + "> is disabled");
    // Replaces the whole text instead of appending: typing "ab" and then "c" leaves "c". The caret
    // goes to the end of the new text.
    n->value = std::string(text);
    n->selection_start = n->selection_end = n->value.size();
    post_field_change(*n, "input");
    return {};
}

Result<void> HeadlessHost::type(std::string_view selector, std::string_view text) {
    return type(TRY(one(selector)), text);
}

// Posts the event even when the text is the same as before, as after `type` with an equal string.
Result<void> HeadlessHost::change(NodeId node, std::string_view v) {
    DomNode* n = find(node);
    if (!n || !n->has_value())
        return fail("node " + std::to_string(node) + " is not a field");
    n->value = std::string(v);
    post_field_change(*n, "change");
    return {};
}

} // namespace quill::ui
