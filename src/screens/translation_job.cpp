#include "screens/translation_job.hpp"

#include "api/translation.hpp"
#include "screens/center_panel.hpp"
#include "screens/screen_parts.hpp"
#include "state/language_names.hpp"

#include <memory>
#include <utility>

namespace quill::screens {

using ui::cls;
using ui::el;

namespace {

// What a translation's run keeps between its reply and its save.
struct TranslationRun {
    api::TranslationSource source;
    std::string reply;
    bool complete = false;
    std::string title;
    std::string description;
};

// The translated body so far: the source's text where the reply has not come yet.
std::string preview_of(const TranslationRun& run) {
    auto translated = api::apply_translation(run.source, run.reply, true);
    return translated ? translated->body : run.source.body;
}

ui::Task<Result<api::LlmReply>> request_translation(GenerationStart start, std::string system,
                                                    std::string user,
                                                    std::shared_ptr<TranslationRun> run,
                                                    api::TextSink on_text) {
    api::TextSink sink = [run, on_text = std::move(on_text)](const std::string& text) {
        run->reply = text;
        on_text(preview_of(*run));
    };
    // Named, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
    auto call =
        api::translate_text(start.key, start.provider, std::move(system), std::move(user), sink);
    auto reply = co_await std::move(call);
    if (!reply)
        co_return reply;
    run->reply = reply->text;
    run->complete = reply->end != api::ReplyEnd::LengthLimit;
    api::LlmReply shown = *reply;
    shown.text = preview_of(*run);
    co_return shown;
}

std::string language_of(std::string_view lang) {
    return state::is_language_code(lang) ? state::language_name(lang) : std::string(lang);
}

// The section of the lists that holds `post`.
state::DraftKey key_of(const state::ProjectPosts& posts, const state::Post& post) {
    const auto& published = state::blog_list(posts, post.lang, state::Section::Published);
    const bool is_published =
        std::ranges::any_of(published, [&](const state::Post& each) { return &each == &post; });
    return {post.lang, is_published ? state::Section::Published : state::Section::Queue,
            post.file_name};
}

ui::Task<void> update_translation(TranslationBar bar, GenerationStart start,
                                  state::Post translation, state::Post source,
                                  ui::Signal<std::string> status) {
    const std::optional<state::DraftKey> open = bar.model.key.peek();
    auto plan = api::plan_update(bar.model.text.peek(), translation.source_blocks, source.body());
    if (!plan) {
        status.set(plan.error().message);
        co_return;
    }
    std::string reply;
    const bool any = std::ranges::any_of(plan->changed.pieces,
                                         [](const api::TextPiece& p) { return !p.masked.empty(); });
    if (any) {
        const auto project = state::ProjectConfig::load(start.folder);
        status.set(waiting_status(start.provider));
        api::TextSink on_text = [status](const std::string& text) {
            status.set("Updating the translation\u2026 " + std::to_string(word_count(text)) +
                       " words");
        };
        auto call = api::translate_text(
            start.key, start.provider,
            api::translation_system_prompt(project.system_prompt, translation.lang),
            api::translation_user_prompt(plan->changed, source.lang, translation.lang), on_text);
        auto answer = co_await std::move(call);
        if (!answer) {
            status.set(error_status(answer.error().message));
            co_return;
        }
        reply = answer->text;
    }
    if (bar.model.key.peek() != open) {
        status.set("The translation was closed before the update came; nothing changed.");
        co_return;
    }
    auto text = api::apply_update(*plan, reply);
    if (!text) {
        status.set(text.error().message);
        co_return;
    }
    propose_text(bar.model, std::move(*text));
    status.set("Translation updated in the editor: review it, then save.");
}

} // namespace

std::string translate_label(std::string_view lang) {
    return "Translate to " + language_of(lang);
}

std::string open_version_label(std::string_view lang) {
    return "Open the " + language_of(lang) + " version";
}

GenerationJob translation_job(const GenerationStart& start, state::Post source, std::string target,
                              state::ProjectConfig project, ui::Signal<std::string> status,
                              GenerationSignals gen) {
    auto run = std::make_shared<TranslationRun>();
    run->source = api::translation_source(source.title, source.description, source.body());
    std::string system = api::translation_system_prompt(project.system_prompt, target);
    std::string user = api::translation_user_prompt(run->source, source.lang, target);
    GenerationJob job;
    job.lang = target;
    job.request = [=](api::TextSink on_text) {
        return request_translation(start, system, user, run, std::move(on_text));
    };
    job.save = [=](const std::string&) -> Result<std::string> {
        // An interrupted reply keeps the source's text wherever a piece did not come whole.
        const api::Translated translated =
            TRY(api::apply_translation(run->source, run->reply, !run->complete));
        run->title = translated.title;
        run->description = translated.description;
        return api::save_translation(start.folder, project, source, target, translated);
    };
    if (!project.social_enabled)
        return job;
    job.after_save = [=](const std::string& path) {
        return write_teasers({run->title, run->description, target, project}, start, path, status,
                             gen);
    };
    job.stopped_after_save = [](const std::string& path) {
        return saved_status(path) + " (social posts stopped)";
    };
    return job;
}

ui::Node use_translation_bar(ui::Scope& s, TranslationBar bar, bool streaming) {
    auto status = s.use_signal("");
    auto target = s.use_signal(std::string());
    // Whether the generation on show is this preview's translation.
    auto mine = s.use_signal(false);
    auto& source_post = s.use_hook([] { return std::optional<state::Post>(); });
    auto& updating = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    const GenerationButtons buttons = use_generation(
        s, {bar.config, bar.posts, status, bar.gen},
        [=, &source_post](const GenerationStart& start) {
            return translation_job(start, source_post.value_or(state::Post{}), target.peek(),
                                   state::ProjectConfig::load(start.folder), status, bar.gen);
        });
    s.use_effect([=] {
        if (bar.gen.phase.get() == RunPhase::Idle && mine.get())
            mine.set(false);
    });
    s.use_effect([=] {
        (void)bar.selected_post.get();
        if (bar.gen.phase.peek() == RunPhase::Idle)
            status.set("");
    });

    const RunPhase phase = bar.gen.phase.get();
    std::vector<ui::Node> actions;
    if (mine.get() && phase == RunPhase::Running) {
        actions.push_back(el("button",
                             {cls("btn-small btn-stop"), ui::attr("data-focus-heir", ""),
                              ui::on_click(buttons.stop)},
                             "Stop")
                              .key("stop"));
    } else if (mine.get() && phase == RunPhase::Interrupted) {
        actions.push_back(el("button",
                             {cls("btn-small btn-queue-anyway"), ui::attr("data-focus-heir", ""),
                              ui::on_click(buttons.queue_anyway)},
                             "Queue anyway")
                              .key("queue"));
        actions.push_back(
            el("button", {cls("btn-small btn-discard"), ui::on_click(buttons.discard)}, "Discard")
                .key("discard"));
    } else if (const auto& selected = bar.selected_post.get();
               selected && selected->unreadable.empty() && !streaming) {
        const state::Post& post = *selected;
        const state::ProjectPosts& posts = bar.posts.get();
        const bool idle = phase == RunPhase::Idle;
        std::vector<const state::Post*> versions = api::translations_of(posts, post);
        const state::Post* source = api::translation_source_post(posts, post);
        if (source != nullptr)
            versions.insert(versions.begin(), source);
        for (const std::string& lang : bar.project.get().languages()) {
            // A language the post has a version in offers that version instead.
            if (lang == post.lang || std::ranges::any_of(versions, [&](const state::Post* each) {
                    return each->lang == lang;
                }))
                continue;
            auto translate = [=, &source_post] {
                source_post = bar.selected_post.peek();
                if (!source_post)
                    return;
                target.set(lang);
                mine.set(true);
                buttons.generate();
            };
            actions.push_back(
                el("button",
                   {cls("btn-small btn-translate"), ui::disabled(!idle), ui::on_click(translate)},
                   translate_label(lang))
                    .key("translate-" + lang));
        }
        for (const state::Post* version : versions) {
            auto open = [=, model = bar.model, selected_post = bar.selected_post, copy = *version,
                         key = key_of(posts, *version)] {
                open_post(model, selected_post, copy, key);
            };
            actions.push_back(el("button", {cls("btn-link btn-open-version"), ui::on_click(open)},
                                 open_version_label(version->lang))
                                  .key("version-" + version->lang + "/" + version->file_name));
        }
        if (source != nullptr && api::source_changed(post, *source)) {
            auto update = [=, &updating, copy = post, from = *source] {
                auto start = start_generation(bar.config.peek(), updating.running(), status);
                if (!start)
                    return;
                updating.start([=, start = std::move(*start)] {
                    return update_translation(bar, start, copy, from, status);
                });
            };
            actions.push_back(el("button",
                                 {cls("btn-small btn-update-translation"),
                                  ui::disabled(updating.running()), ui::on_click(update)},
                                 "Update translation")
                                  .key("update"));
        }
    }
    const std::string& said = status.get();
    if (actions.empty() && said.empty())
        return ui::none();
    return el("div", {cls("translation-bar")}, el("div", {cls("translation-actions")}, actions),
              said.empty() ? ui::none() : status_line(said));
}

} // namespace quill::screens
