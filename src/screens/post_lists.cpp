#include "screens/post_lists.hpp"

#include "base/calendar.hpp"
#include "base/text.hpp"
#include "screens/git_bar.hpp"
#include "screens/list_actions.hpp"
#include "screens/list_family.hpp"
#include "screens/list_layout.hpp"
#include "screens/screen_parts.hpp"
#include "state/language_names.hpp"
#include "state/site_detection.hpp"
#include "ui/window_range.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace quill::screens {

using state::DraftKey;
using state::Section;
using ui::attr;
using ui::cls;
using ui::el;
using ui::Signal;

namespace {

// After the lists change, how long the search waits before it folds their keys: past the first
// paint.
constexpr std::chrono::milliseconds SEARCH_WARM_DELAY{300};

std::string count_label(std::string_view name, std::size_t shown, std::size_t total,
                        bool filtering) {
    std::string out(name);
    out += " (";
    if (filtering) {
        out += std::to_string(shown);
        out += " of ";
    }
    out += std::to_string(total);
    out += ')';
    return out;
}

// What a row draws and where it stands among its neighbours. Its place in the list is not here
// but on the row's element around it: a row taken out above changes that place for every row
// below, and those rows need not be drawn again for it.
struct RowPlace {
    DraftKey key;
    bool selected = false;
    // The row Tab stops at: the selected one, else the first drawn.
    bool current = false;
    bool confirming = false;
    // Its publication time is being chosen, and the time typed so far.
    bool scheduling = false;
    std::string schedule_at{};
    std::optional<std::string> focus_token{};
    // The rows before and after it across both lists.
    std::optional<DraftKey> previous{};
    std::optional<DraftKey> next{};
    bool operator==(const RowPlace&) const = default;
};

// The list's actions as its rows hold them: a row and its handlers copy one pointer, and a row
// compares what it points to.
struct RowActions {
    std::shared_ptr<const ListActions> of;
    const ListActions* operator->() const { return of.get(); }
    bool operator==(const RowActions& other) const { return *of == *other.of; }
};

// The row's publication time being chosen: the browser's own date and time field, kept by C++
// as it is typed.
ui::Node schedule_form(const RowActions& act, const PostRow& row, const RowPlace& place,
                       const char* tab) {
    const bool valid = is_schedule_time(place.schedule_at);
    auto typed = [act](const std::string& value) { act->schedule_at.set(value); };
    return el(
        "div", {cls("post-item-actions post-item-schedule")},
        el("input",
           {cls("schedule-at"), attr("type", "datetime-local"),
            attr("aria-label", "Publication date and time"), attr("tabindex", tab),
            attr("data-focus", "schedule:" + place.key.file_name), ui::value(place.schedule_at),
            ui::on_input(typed), ui::on("click", [](ui::Event& e) { e.stop_propagation(); }),
            ui::on("keydown", [act](ui::Event&) { act->scheduling.set(std::nullopt); },
                   {.prevent_default = true, .keys = {"Escape"}})}),
        el("button",
           {cls("btn-micro btn-publish"), attr("tabindex", tab), ui::disabled(!valid),
            ui::on("click", stop_then([act, key = place.key, at = place.schedule_at] {
                       act->schedule(key, at);
                   }))},
           "Schedule"),
        row.scheduled.empty() ? ui::none()
                              : el("button",
                                   {cls("btn-micro"), attr("tabindex", tab),
                                    ui::on("click", stop_then([act, key = place.key] {
                                               act->schedule(key, std::nullopt);
                                           }))},
                                   "Unschedule"),
        el("button",
           {cls("btn-micro"), attr("tabindex", tab),
            ui::on("click", stop_then([act] { act->scheduling.set(std::nullopt); }))},
           "Cancel"));
}

ui::Node queued_actions(const RowActions& act, const PostRow& row, const RowPlace& place) {
    const ListFamily& family = list_family(act->mode);
    const char* const tab = place.current ? "0" : "-1";
    // After the row goes, the focus goes on to the next row, or back to the one before.
    const std::optional<DraftKey> heir = place.next ? place.next : place.previous;
    if (place.confirming)
        return el("div", {cls("post-item-actions post-item-confirm")},
                  el("span", {cls("confirm-text")}, std::string(family.conflict_question)),
                  el("button",
                     {cls("btn-micro btn-publish"), attr("tabindex", tab),
                      ui::on("click", stop_then([=] {
                                 act->run(place.key, row.title, api::ExistingPost::Trash, heir);
                             }))},
                     "Replace"),
                  el("button",
                     {cls("btn-micro"), attr("tabindex", tab),
                      ui::on("click", stop_then([act] { act->confirming.set(std::nullopt); }))},
                     "Cancel"));

    if (place.scheduling)
        return schedule_form(act, row, place, tab);

    auto publish = [=] {
        if (act->conflicts(place.key))
            act->confirming.set(place.key);
        else
            act->run(place.key, row.title, api::ExistingPost::Refuse, heir);
    };
    return el("div", {cls("post-item-actions")},
              row.unreadable.empty()
                  ? el("button",
                       {cls("btn-micro btn-publish"), attr("tabindex", tab),
                        ui::when(!family.action_title.empty(),
                                 attr("title", std::string(family.action_title))),
                        ui::on("click", stop_then(publish))},
                       std::string(family.action_text))
                  : ui::none(),
              family.schedulable && row.unreadable.empty()
                  ? el("button",
                       {cls("btn-micro btn-schedule"), attr("tabindex", tab),
                        attr("title", "Publish at a date and time"),
                        ui::on("click",
                               stop_then([=] { act->begin_schedule(place.key, row.scheduled); }))},
                       "Schedule\u2026")
                  : ui::none(),
              el("button",
                 {cls("btn-micro btn-delete"), attr("title", "Delete"),
                  attr("aria-label", "Delete"), attr("tabindex", tab),
                  ui::on("click", stop_then([=] { act->remove(place.key, heir); }))},
                 "\u2715"));
}

// A published blog row's action: back to the queue, asking first when the queue has a post of
// that name.
ui::Node published_actions(const RowActions& act, const PostRow& row, const RowPlace& place) {
    if (act->mode != ContentMode::Blog || !row.unreadable.empty())
        return ui::none();
    const char* const tab = place.current ? "0" : "-1";
    const std::optional<DraftKey> heir = place.next ? place.next : place.previous;
    if (place.confirming)
        return el("div", {cls("post-item-actions post-item-confirm")},
                  el("span", {cls("confirm-text")}, "Already in the queue."),
                  el("button",
                     {cls("btn-micro btn-unpublish"), attr("tabindex", tab),
                      ui::on("click", stop_then([=] {
                                 act->unpublish(place.key, row.title, api::ExistingPost::Trash,
                                                heir);
                             }))},
                     "Replace"),
                  el("button",
                     {cls("btn-micro"), attr("tabindex", tab),
                      ui::on("click", stop_then([act] { act->confirming.set(std::nullopt); }))},
                     "Cancel"));
    auto unpublish = [=] {
        if (act->queue_conflicts(place.key))
            act->confirming.set(place.key);
        else
            act->unpublish(place.key, row.title, api::ExistingPost::Refuse, heir);
    };
    return el("div", {cls("post-item-actions")},
              el("button",
                 {cls("btn-micro btn-unpublish"), attr("tabindex", tab),
                  attr("title", "Move back to the queue"), ui::on("click", stop_then(unpublish))},
                 "Unpublish"));
}

// The status line's buttons: Undo while it is offered, "Run again" after a failed site script.
ui::Node status_buttons(const ListActions& act, const Notice& said) {
    return ui::fragment(
        said.offers_undo()
            ? el("button",
                 {cls("btn-micro btn-undo"), ui::on_click([act, said] { act.undo(said); })}, "Undo")
            : ui::none(),
        said.rerun_head.empty() ? ui::none()
                                : el("button",
                                     {cls("btn-micro btn-rerun"),
                                      ui::on_click([act, said] { act.run_script_again(said); })},
                                     "Run again"));
}

// A row's contents are a component of their own: when a change touches a few rows (a marker, the
// selection), the others, whose properties are equal, are neither drawn nor compared again.
ui::Node ListRow(ui::Scope&, RowActions act, PostRow row, RowPlace place) {
    // Home and End are the lists' own (a row does not hold the list's ends).
    auto keys = [act, place](ui::Event& e) {
        if (e.key == "Enter") {
            // Enter picks the row; on the picked row it moves on to the editor.
            if (place.selected)
                act->runtime->run_script("window.__quill.moveRegion(1);");
            else
                act->select(place.key);
        } else if (e.key == "ArrowDown" && place.next) {
            act->go(*place.next);
        } else if (e.key == "ArrowUp" && place.previous) {
            act->go(*place.previous);
        }
    };
    // The title is the row's button for the keyboard: its Space click bubbles to the row, which
    // takes clicks anywhere on it for the mouse.
    return ui::fragment(
        el("button",
           {cls("post-item-title"), attr("type", "button"),
            attr("tabindex", place.current ? "0" : "-1"),
            ui::when(place.current, attr("data-region-entry", "")),
            ui::when(place.selected, attr("aria-current", "true")),
            ui::when(place.focus_token.has_value(),
                     attr("data-focus", place.focus_token.value_or(""))),
            ui::on("keydown", keys,
                   {.prevent_default = true, .keys = {"Enter", "ArrowDown", "ArrowUp"}})},
           row.title),
        row.unsaved
            ? el("span", {cls("unsaved-marker"), attr("role", "img"),
                          attr("aria-label", "Unsaved changes"), attr("title", "Unsaved changes")})
            : ui::none(),
        el("div", {cls("post-item-date")}, row.date,
           row.section.empty()
               ? ui::none()
               : el("span", {cls("post-item-section"), attr("title", "Section")}, row.section),
           row.translations.empty()
               ? ui::none()
               : el("span", {cls("post-item-translations"), attr("title", "Translations")},
                    row.translations)),
        row.drift.empty() ? ui::none() : el("div", {cls("post-item-drift")}, row.drift),
        row.unreadable.empty()
            ? ui::none()
            : el("div", {cls("post-item-unreadable"), attr("title", "Why the post shows no text")},
                 row.unreadable),
        row.scheduled.empty() || place.key.section != Section::Queue
            ? ui::none()
            : el("div", {cls(row.overdue ? "post-item-scheduled overdue" : "post-item-scheduled")},
                 "Scheduled: " + schedule_text(row.scheduled) +
                     (row.overdue ? " \u2014 not published yet" : "")),
        place.key.section == Section::Queue ? queued_actions(act, row, place)
                                            : published_actions(act, row, place));
}

// The row's element: its place in its list (from 1) and the list's size, for screen readers.
ui::Node list_row(const RowActions& act, std::string key, PostRow row, RowPlace place,
                  std::size_t position, std::size_t set_size) {
    const bool selected = place.selected;
    auto pick = [act, k = place.key] { act->select(k); };
    return el("div",
              {cls(selected ? "post-item selected" : "post-item"), attr("role", "listitem"),
               attr("aria-posinset", std::to_string(position)),
               attr("aria-setsize", std::to_string(set_size)), attr("data-size-key", key),
               ui::on_click(std::move(pick))},
              ui::component(ListRow, act, std::move(row), std::move(place)))
        .key(std::move(key));
}

// The first and last rows the page holds.
struct HeldRows {
    ItemRef first;
    ItemRef last;
};

ui::Node spacer(const char* key, double height) {
    std::string style = "height:";
    style += std::to_string(static_cast<long>(height));
    style += "px";
    return el("div", {cls("list-spacer"), attr("aria-hidden", "true"), attr("style", style)})
        .key(key);
}

// Why the lists are empty, when the reason is not a search: the blog's layout was not recognised,
// or it has no posts in this language.
std::optional<ui::Node> lists_note(const state::ProjectConfig& project, const std::string& folder,
                                   ContentMode mode, const state::ProjectPosts& posts,
                                   const std::string& lang) {
    if (mode != ContentMode::Blog)
        return std::nullopt;
    if (!project.has_language(lang))
        return el("p", {cls("list-empty")},
                  "This blog has no posts in " + state::language_name(lang) + ".");
    const bool empty = std::ranges::all_of(posts.langs, [](const state::LanguagePosts& each) {
        return each.queue.empty() && each.published.empty();
    });
    if (project.content_paths || !empty || folder.empty())
        return std::nullopt;
    std::vector<ui::Node> places;
    for (const std::string& place : state::looked_at_places())
        places.push_back(el("li", place));
    return el("div", {cls("list-empty layout-unknown"), attr("role", "note")},
              el("p", "No posts found in " + folder + ": the layout was not recognised"),
              el("p", "Looked at:"), el("ul", std::move(places)));
}

} // namespace

ui::Node PostLists(ui::Scope& s, SharedState app, ContentMode mode, EditorModel model,
                   ui::TaskOwner work) {
    const ListFamily& family = list_family(mode);
    auto language = s.use_signal("fr");
    auto query = s.use_signal("");
    auto notice = s.use_signal(Notice{});
    auto confirming = s.use_signal(std::optional<DraftKey>{});
    auto focus = s.use_signal(std::optional<FocusRequest>{});
    auto view = s.use_signal(ui::WindowView{});
    auto measured = s.use_signal(std::uint64_t{0});
    auto sizes = s.use_hook([] { return std::make_shared<ui::RowSizes>(); });
    auto layout_cache = s.use_hook([] { return std::make_shared<LayoutCache>(); });
    auto& undo_timer = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    auto& search_warmer = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    auto& held = s.use_hook([] { return std::optional<HeldRows>{}; });
    auto scheduling = s.use_signal(std::optional<DraftKey>{});
    auto schedule_at = s.use_signal("");
    const ListActions act{mode,       app,   model,       work,       &s.runtime(), notice,
                          confirming, focus, &undo_timer, scheduling, schedule_at};

    const state::ProjectConfig& project = app.project.get();
    use_project_language(s, language, app.project);
    const std::string& lang = language.get();
    const std::string& typed = query.get();
    const state::ProjectPosts& posts = app.posts.get();
    const std::uint64_t measured_count = measured.get();
    const ui::WindowView window_view = view.get();

    const bool filtering = !trim_unicode_space(typed).empty();
    const Section sections[2] = {Section::Queue, Section::Published};
    const ListLayout& layout =
        layout_cache->get(family, posts, app.posts.version(), lang, typed, measured_count, *sizes);
    const auto& lists = layout.lists;
    // Once the lists have been shown, their search keys are folded while the user looks, so the
    // first keystroke in a long list costs what the next ones do.
    s.use_effect([&search_warmer, layout_cache, posts = app.posts, language] {
        (void)posts.get();
        (void)language.get();
        search_warmer.start([layout_cache]() -> ui::Task<void> {
            co_await ui::sleep_for(SEARCH_WARM_DELAY);
            layout_cache->prepare_search();
        });
    });
    const auto& items = layout.items;

    // The selected row, if the lists show it.
    std::optional<DraftKey> selected;
    if (mode == ContentMode::Blog) {
        selected = model.key.get();
    } else if (const auto& post = app.selected_linkedin_post.get()) {
        for (int l = 0; l < 2 && !selected; ++l)
            if (std::ranges::find(lists[l], post->file_name, &PostRow::file_name) != lists[l].end())
                selected = DraftKey{lang, sections[l], post->file_name};
    }
    const Drafts* drafts = family.marks_unsaved ? &model.drafts.get() : nullptr;

    const std::optional<FocusRequest>& wanted = focus.get();
    // The wanted row is looked up by its name, not by making every row's key: the request
    // stays after the focus moved, and a long list renders again at every scroll.
    std::optional<std::size_t> keep;
    for (int l = 0; l < 2 && wanted && !keep; ++l) {
        const std::string prefix = row_key({lang, sections[l], ""});
        if (!wanted->target.starts_with(prefix))
            continue;
        const std::string_view name = std::string_view(wanted->target).substr(prefix.size());
        if (const auto at = find_row_index(family, lists[l], name))
            keep = item_index(l, *at, lists[0].size());
    }
    // The rows the page holds stay where they went: a row published or trashed above them does
    // not bring a new row in below.
    std::optional<ui::RowSpan> present;
    if (held) {
        const auto first = find_item(family, layout, held->first);
        const auto last = find_item(family, layout, held->last);
        if (first && last && *first <= *last)
            present = ui::RowSpan{*first, *last + 1};
    }
    const ui::WindowRange range = ui::window_range(layout.heights, window_view, keep, present);
    if (range.first < range.last)
        held = HeldRows{item_ref(layout, range.first), item_ref(layout, range.last - 1)};
    else
        held.reset();

    auto key_at = [&](std::size_t item) {
        const ListItem& it = items[item];
        return DraftKey{lang, sections[it.list], lists[it.list][*it.row].file_name};
    };
    // The rows next to item `at` across both lists, skipping the second label.
    auto neighbour = [&](std::size_t at, int step) -> std::optional<DraftKey> {
        for (auto i = static_cast<std::ptrdiff_t>(at) + step;
             i >= 0 && i < static_cast<std::ptrdiff_t>(items.size()); i += step)
            if (items[static_cast<std::size_t>(i)].row)
                return key_at(static_cast<std::size_t>(i));
        return std::nullopt;
    };
    const bool any_rows = !lists[0].empty() || !lists[1].empty();
    const DraftKey first_row = any_rows ? *neighbour(0, 1) : DraftKey{};
    const DraftKey last_row = any_rows ? *neighbour(items.size(), -1) : DraftKey{};
    bool selected_drawn = false;
    for (std::size_t i = range.first; i < range.last; ++i)
        selected_drawn = selected_drawn || (items[i].row && selected && key_at(i) == *selected);

    std::vector<ui::Node> children;
    if (range.space_before > 0)
        children.push_back(spacer("space-before", range.space_before));
    std::vector<ui::Node> group;
    int group_list = -1;
    auto close_group = [&] {
        if (group_list < 0)
            return;
        children.push_back(
            el("div",
               {cls("post-list"), attr("role", "list"),
                attr("aria-label", group_list == 0 ? "Queue" : std::string(family.second_label))},
               std::move(group))
                .key(group_list == 0 ? "list-q" : "list-p"));
        group.clear();
        group_list = -1;
    };
    // Rows scheduled up to now that are still queued say so.
    const std::string now = now_local_minute();
    const RowActions row_actions{std::make_shared<const ListActions>(act)};
    bool tab_stop_given = false;
    for (std::size_t i = range.first; i < range.last; ++i) {
        const ListItem& it = items[i];
        if (!it.row) {
            close_group();
            const std::string label =
                it.list == 0 ? count_label("Queue", lists[0].size(), layout.totals[0], filtering)
                             : count_label(family.second_label, lists[1].size(), layout.totals[1],
                                           filtering);
            children.push_back(
                el("div",
                   {cls(it.list == 0 ? "section-label" : "section-label section-label-published"),
                    attr("data-size-key", it.list == 0 ? "label:q" : "label:p")},
                   label)
                    .key(it.list == 0 ? "label-q" : "label-p"));
            continue;
        }
        group_list = it.list;
        PostRow row = lists[it.list][*it.row];
        RowPlace place{.key = key_at(i), .previous = neighbour(i, -1), .next = neighbour(i, 1)};
        place.selected = selected && place.key == *selected;
        place.current = selected_drawn ? place.selected : !tab_stop_given;
        tab_stop_given = tab_stop_given || place.current;
        place.confirming = confirming.get() == place.key;
        place.scheduling = scheduling.get() == place.key;
        if (place.scheduling)
            place.schedule_at = schedule_at.get();
        std::string key = row_key(place.key);
        if (wanted && wanted->target == key)
            place.focus_token = wanted->token;
        if (drafts) {
            state::DraftKey draft_key = place.key;
            draft_key.family = family.lists;
            row.unsaved = drafts->contains(draft_key);
        }
        row.overdue = !row.scheduled.empty() && row.scheduled <= now;
        group.push_back(list_row(row_actions, std::move(key), std::move(row), std::move(place),
                                 *it.row + 1, lists[it.list].size()));
    }
    close_group();
    if (range.space_after > 0)
        children.push_back(spacer("space-after", range.space_after));

    auto on_viewport = [view, measured, sizes, focus](ui::Event& e) {
        if (!e.viewport)
            return;
        // The page reports after it applied the batch that asked for the focus: the request is
        // done, and must not hold the window on its row once the user scrolls away.
        focus.set(std::nullopt);
        if (!e.viewport->sizes.empty()) {
            sizes->take(*e.viewport);
            measured.set(measured.peek() + 1);
        }
        view.set(ui::WindowView{e.viewport->top, e.viewport->height});
    };
    auto search = [query, view, confirming, focus](const std::string& text) {
        query.set(text);
        confirming.set(std::nullopt);
        focus.set(std::nullopt);
        view.set(ui::WindowView{0, view.peek().height});
    };
    auto clear_search = [search](ui::Event& e) {
        e.stop_propagation();
        search("");
    };
    auto to_end = [act, any_rows, first_row, last_row](ui::Event& e) {
        if (any_rows)
            act.go(e.key == "Home" ? first_row : last_row);
    };
    auto to_search = [focus](ui::Event&) { focus.set(focus_on(std::string(SEARCH_TARGET))); };

    std::optional<ui::Node> note =
        lists_note(project, app.config.get().project_path.value_or(""), mode, posts, lang);
    // A folder the app could not read as a blog shows why instead of two empty lists.
    if (note)
        children.clear();
    const Notice& said = notice.get();
    const bool nothing_matches = !any_rows && filtering;
    std::string scroll_key = lang;
    scroll_key += '\n';
    scroll_key += typed;
    return el(
        "div",
        {cls("panel panel-left"), attr("data-region", "list"),
         ui::on("keydown", to_search,
                {.prevent_default = true, .keys = {"Ctrl+k"}, .page_wide = true})},
        lang_tabs(language, &project),
        mode == ContentMode::Blog ? ui::component(GitBar, app) : ui::none(),
        el("div", {cls("list-search-row")},
           el("input",
              {cls("list-search"), attr("type", "search"), attr("placeholder", "Search posts"),
               attr("aria-label", "Search posts"), attr("aria-keyshortcuts", "Control+K"),
               attr("title", "Search posts (Ctrl+K)"), ui::value(typed), ui::on_input(search),
               ui::on("keydown", clear_search, {.prevent_default = true, .keys = {"Escape"}}),
               ui::when(wanted && wanted->target == SEARCH_TARGET,
                        attr("data-focus", wanted ? wanted->token : std::string()))})),
        // One line is kept for the status; what needs more (a failure read whole, the push
        // question) opens over the rows instead of moving them.
        el("div", {cls("list-status-slot")},
           el("div", {cls("list-status-stack")},
              el("div",
                 {cls(said.rerun_head.empty() ? "list-status-line"
                                              : "list-status-line status-failed"),
                  attr("role", "status")},
                 said.text.empty()
                     ? ui::none()
                     : el("span", {cls("status-msg list-status"), attr("title", said.text)},
                          said.text),
                 status_buttons(act, said)),
              mode == ContentMode::Blog ? push_question(app, work) : ui::none())),
        nothing_matches ? el("p", {cls("list-empty")}, "No post matches \u201C" + typed + "\u201D.")
                        : ui::none(),
        note ? std::move(*note) : ui::none(),
        el("div",
           {cls("post-lists"), attr("data-window", ""), attr("data-scroll-key", scroll_key),
            ui::on("viewport", on_viewport),
            ui::on("keydown", to_end, {.prevent_default = true, .keys = {"Home", "End"}})},
           std::move(children)));
}

} // namespace quill::screens
