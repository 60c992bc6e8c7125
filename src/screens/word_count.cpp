#include "screens/word_count.hpp"

#include "async/worker.hpp"
#include "base/text_counts.hpp"
#include "screens/markdown.hpp"
#include "screens/preview_parts.hpp"

#include <optional>

namespace quill::screens {

using ui::cls;
using ui::el;
using ui::Signal;

namespace {

struct Tally {
    std::optional<state::DraftKey> post;
    std::size_t words = 0;
    bool operator==(const Tally&) const = default;
};

ui::Task<void> count_post_words(EditorModel model, Signal<std::optional<Tally>> counted) {
    for (;;) {
        const std::optional<state::DraftKey> post = model.key.peek();
        const std::uint64_t version = model.text.version();
        // Named rather than a temporary of the co_await: GCC 12 destroys such temporaries twice.
        async::OnWorker<std::size_t> count(
            [text = model.text.peek()] { return count_words(markdown_source(text)); });
        const std::size_t words = co_await count;
        counted.set(Tally{post, words});
        if (model.text.version() == version && model.key.peek() == post)
            co_return;
    }
}

} // namespace

std::string word_count_text(std::size_t words) {
    std::string out = grouped_number(words) + (words == 1 ? " word" : " words");
    if (words > 0)
        out += " \u00b7 " + grouped_number(reading_minutes(words, WORDS_PER_MINUTE)) +
               " min read (" + std::to_string(WORDS_PER_MINUTE) + " words/min)";
    return out;
}

ui::Node EditorWordCount(ui::Scope& s, EditorModel model) {
    auto counted = s.use_signal(std::optional<Tally>());
    auto& counting = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
    s.use_effect([=, &counting] {
        (void)model.text.get();
        (void)model.key.get();
        if (!counting.running())
            counting.start([=] { return count_post_words(model, counted); });
    });
    const auto& tally = counted.get();
    const bool shown = tally && tally->post == model.key.get();
    return el("p", {cls("word-count"), ui::attr("aria-live", "off")},
              shown ? word_count_text(tally->words) : std::string());
}

} // namespace quill::screens
