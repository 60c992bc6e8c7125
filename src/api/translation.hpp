#pragma once

// Translating a post while keeping its Markdown byte for byte: the body is cut into top-level
// blocks (cmark-gfm's source positions), only the text of each block is sent, with code spans,
// link targets, HTML and URLs masked by marks the reply must keep, and the file is rebuilt from
// the original bytes with the translated text put back. A translation records its source and a
// digest per top-level block of the source, which tells later which blocks changed.

#include "api/llm_client.hpp"
#include "async/task.hpp"
#include "base/result.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill::api {

// The bytes [begin, end) of one top-level block of a body, its line end left out.
struct BodyBlock {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const BodyBlock&) const = default;
};

[[nodiscard]] std::vector<BodyBlock> top_level_blocks(std::string_view body);

// A digest per top-level block, space-separated: what a translation keeps of its source.
[[nodiscard]] std::string block_fingerprint(std::string_view body);

// A run of text to translate: `masked` is the text with each kept piece replaced by "⟦n⟧"
// (n from 1), `kept` the pieces. A single-line piece's reply is put back on one line.
struct TextPiece {
    std::string masked;
    std::vector<std::string> kept;
    bool single_line = true;
};

// The text of a post to translate: its title, its description (possibly empty) and the runs of
// its body, each run at [begin, end) of the body.
struct TranslationSource {
    std::string body;
    std::vector<TextPiece> pieces; // title, description, then the body's runs
    std::vector<BodyBlock> ranges; // the body's runs, one per piece after the first two
};

// The pieces of the post's title, description and body; with `only`, the body's runs inside
// those blocks alone.
[[nodiscard]] TranslationSource
translation_source(std::string_view title, std::string_view description, std::string_view body);
[[nodiscard]] TranslationSource translation_source(std::string_view title,
                                                   std::string_view description,
                                                   std::string_view body,
                                                   const std::vector<BodyBlock>& only);

// The prompts: the project's system prompt with the target language's sentence, and the pieces
// numbered "<<<n>>>".
[[nodiscard]] std::string translation_system_prompt(std::string_view project_prompt,
                                                    std::string_view target_lang);
[[nodiscard]] std::string translation_user_prompt(const TranslationSource& source,
                                                  std::string_view source_lang,
                                                  std::string_view target_lang);

// The translated title, description and body.
struct Translated {
    std::string title;
    std::string description;
    std::string body;
};

// The source with the reply's pieces put back. `partial`: a reply still streaming, whose missing
// pieces keep the source's text; otherwise every piece must be there with its marks, each once,
// or it fails saying which piece broke.
[[nodiscard]] Result<Translated> apply_translation(const TranslationSource& source,
                                                   std::string_view reply, bool partial = false);

// The translation's file text from the source's: title and description set, the language set and
// the draft mark where the blog keeps them, the link to the source and its fingerprint added,
// every other key and byte kept.
[[nodiscard]] std::string translation_text(const state::ProjectConfig& config,
                                           const state::Post& source, std::string_view target_lang,
                                           const Translated& translated);

// Where the translation goes, relative to the project folder for a generator's blog and to the
// target language's queue for the app's own layout.
[[nodiscard]] Result<std::string> translation_file(const state::ProjectConfig& config,
                                                   const state::Post& source,
                                                   std::string_view target_lang,
                                                   std::string_view translated_title);

// Writes the translation as a new draft (never over an existing file) and returns its full path.
[[nodiscard]] Result<std::string> save_translation(std::string_view project_folder,
                                                   const state::ProjectConfig& config,
                                                   const state::Post& source,
                                                   std::string_view target_lang,
                                                   const Translated& translated);

// "{lang}:{file name}", what a translation's link to its source holds.
[[nodiscard]] std::string translation_link(const state::Post& source);

// The source of a translation in the lists, queued or published; none when it is gone.
[[nodiscard]] const state::Post* translation_source_post(const state::ProjectPosts& posts,
                                                         const state::Post& translation);
// The translations of a post in the lists, in the order of the languages.
[[nodiscard]] std::vector<const state::Post*> translations_of(const state::ProjectPosts& posts,
                                                              const state::Post& source);
// Whether the source changed since the translation was made from it.
[[nodiscard]] bool source_changed(const state::Post& translation, const state::Post& source);

// An update: the source's blocks that changed since the fingerprint (new or edited) to send, and
// how the translation's new body is made of its own kept blocks and those.
struct TranslationUpdate {
    struct Part {
        bool from_source = false;
        std::size_t block = 0; // of the translation's body, or of the source's
    };
    TranslationSource changed;        // its body is the source's
    std::string translation_text;     // the translation's whole text
    std::size_t translation_body = 0; // where its body begins
    std::vector<BodyBlock> translation_blocks;
    std::vector<BodyBlock> source_blocks;
    std::vector<Part> parts;
    std::string source_fingerprint;
};

// What to send to bring `translation_text` (the whole file, as in its editor) in step with the
// source's body. Fails when the translation has a different number of blocks than its
// fingerprint, as blocks are matched by their place.
[[nodiscard]] Result<TranslationUpdate> plan_update(std::string_view translation_text,
                                                    std::string_view recorded_fingerprint,
                                                    std::string_view source_body);
// The translation's new whole text from the reply to the update's pieces: the changed blocks
// replaced, the others as they were, the fingerprint renewed.
[[nodiscard]] Result<std::string> apply_update(const TranslationUpdate& update,
                                               std::string_view reply);

// The reply streamed (the limits of generation) for a translation's prompts.
async::Task<Result<LlmReply>> translate_text(std::string api_key, state::LlmProvider provider,
                                             std::string system, std::string user,
                                             TextSink on_text = {});

} // namespace quill::api
