// Translations: only the text of a post goes to the model and comes back, the file is rebuilt from
// the source's bytes, written where the blog keeps the other language with its link to the
// source, and kept in step block by block when the source changes.
#include "api/llm_client.hpp"
#include "api/translation.hpp"
#include "state/env_guard.hpp"
#include "state/front_matter.hpp"
#include "state/post_files.hpp"
#include "support/loopback_server.hpp"
#include "support/provider_streams.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quill;
using quill::test::LoopbackServer;
using quill::test::slurp;
using quill::test::TempDir;
using state::LlmProvider;

namespace {

std::string event_stream_head() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}

// A stand-in translator: every piece in capitals, its marks (digits between ⟦⟧) left as they are.
std::string capitals_reply(const api::TranslationSource& source) {
    std::string reply;
    for (std::size_t n = 0; n < source.pieces.size(); ++n) {
        if (source.pieces[n].masked.empty())
            continue;
        std::string text = source.pieces[n].masked;
        std::ranges::transform(text, text.begin(), [](char c) {
            return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        });
        reply += "<<<" + std::to_string(n + 1) + ">>>\n" + text + "\n";
    }
    return reply;
}

// The same pieces as they were.
std::string same_reply(const api::TranslationSource& source) {
    std::string reply;
    for (std::size_t n = 0; n < source.pieces.size(); ++n)
        if (!source.pieces[n].masked.empty())
            reply += "<<<" + std::to_string(n + 1) + ">>>\n" + source.pieces[n].masked + "\n";
    return reply;
}

struct StructureCase {
    std::string name;
    std::string body;
    std::string expected; // with capitals_reply
};

const StructureCase STRUCTURE_CASES[] = {
    {"links_images_code_spans",
     "Intro avec du `code inline` et un [lien](https://exemple.org/a \"titre\") et ![un "
     "chat](images/chat.png).\nSuite sur deux lignes.\n",
     "INTRO AVEC DU `code inline` ET UN [LIEN](https://exemple.org/a \"titre\") ET ![UN "
     "CHAT](images/chat.png).\nSUITE SUR DEUX LIGNES.\n"},
    {"headings_lists_quotes",
     "## Section *deux* ##\n\n- premier <span class=\"x\">point</span>\n- second\n  1. sous "
     "point\n- [ ] tache\n\n> une citation\n> sur deux lignes\n\nTitre setext\n---\n",
     "## SECTION *DEUX* ##\n\n- PREMIER <span class=\"x\">POINT</span>\n- SECOND\n  1. SOUS "
     "POINT\n- [ ] TACHE\n\n> UNE CITATION\n> SUR DEUX LIGNES\n\nTITRE SETEXT\n---\n"},
    {"code_and_html_blocks",
     "Avant.\n\n```bash\necho \"ne pas traduire\"\n```\n\n<div class=\"note\">\nbloc html "
     "brut\n</div>\n\n    code indente\n\n- liste\n\n  ```\n  code dans la liste\n  ```\n\n***\n",
     "AVANT.\n\n```bash\necho \"ne pas traduire\"\n```\n\n<div class=\"note\">\nbloc html "
     "brut\n</div>\n\n    code indente\n\n- LISTE\n\n  ```\n  code dans la liste\n  ```\n\n***\n"},
    {"tables_references_footnotes_urls",
     "| Nom | Valeur |\n|-----|:------:|\n| un  | `deux` |\n\n[ref]: https://exemple.org/ref\n\n"
     "Voir [ici][ref] et [^1], https://nu.example/x et <https://auto.example>.\n{{< figure "
     "src=\"a.png\" >}}\n\n[^1]: Une note.\n",
     "| NOM | VALEUR |\n|-----|:------:|\n| UN  | `deux` |\n\n[ref]: https://exemple.org/ref\n\n"
     "VOIR [ICI][ref] ET [^1], https://nu.example/x ET <https://auto.example>.\n{{< figure "
     "src=\"a.png\" >}}\n\n[^1]: UNE NOTE.\n"},
    {"windows_line_ends", "Un paragraphe.\r\n\r\n```\r\ncode\r\n```\r\n\r\n- point\r\n",
     "UN PARAGRAPHE.\r\n\r\n```\r\ncode\r\n```\r\n\r\n- POINT\r\n"},
};

} // namespace

TEST(TranslationStructure, OnlyTheTextChangesAndEveryOtherByteIsKept) {
    for (const StructureCase& each : STRUCTURE_CASES) {
        SCOPED_TRACE(each.name);
        const api::TranslationSource source = api::translation_source("Titre", "", each.body);
        // No piece carries code, a URL or markup of its own.
        for (const api::TextPiece& piece : source.pieces) {
            EXPECT_EQ(piece.masked.find("http"), std::string::npos) << piece.masked;
            EXPECT_EQ(piece.masked.find('`'), std::string::npos) << piece.masked;
        }
        const auto same = api::apply_translation(source, same_reply(source));
        ASSERT_TRUE(same) << same.error().message;
        EXPECT_EQ(same->body, each.body);
        const auto translated = api::apply_translation(source, capitals_reply(source));
        ASSERT_TRUE(translated) << translated.error().message;
        EXPECT_EQ(translated->body, each.expected);
        EXPECT_EQ(translated->title, "TITRE");
    }
}

TEST(TranslationStructure, AReplyThatBreaksTheMarksOrPiecesIsRefused) {
    const api::TranslationSource source =
        api::translation_source("Titre", "", "Un `code` et [lien](a.md).\n");
    ASSERT_EQ(source.pieces.size(), 3u);
    ASSERT_EQ(source.pieces[2].masked, "Un \u27e61\u27e7 et \u27e62\u27e7lien\u27e63\u27e7.");
    const struct {
        std::string reply;
        std::string says;
    } broken[] = {
        {"<<<1>>>\nTitle\n<<<3>>>\nA \u27e61\u27e7 and link\u27e63\u27e7.\n",
         "\u27e62\u27e7 is missing"},
        {"<<<1>>>\nTitle\n<<<3>>>\nA \u27e61\u27e7\u27e61\u27e7 \u27e62\u27e7link\u27e63\u27e7.\n",
         "\u27e61\u27e7 came twice"},
        {"<<<1>>>\nTitle\n<<<3>>>\nA \u27e69\u27e7 \u27e61\u27e7\u27e62\u27e7x\u27e63\u27e7\n",
         "unknown mark"},
        {"<<<1>>>\nTitle\n", "no segment 3"},
        {"<<<1>>>\nT\n<<<1>>>\nT\n<<<3>>>\n\u27e61\u27e7\u27e62\u27e7\u27e63\u27e7\n",
         "came twice"},
    };
    for (const auto& each : broken) {
        SCOPED_TRACE(each.reply);
        const auto result = api::apply_translation(source, each.reply);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find(each.says), std::string::npos)
            << result.error().message;
        EXPECT_NE(result.error().message.find("Nothing was written"), std::string::npos);
    }
    // While it streams, what is missing or not whole yet keeps the source's text.
    const auto partial = api::apply_translation(source, "<<<1>>>\nTitle\n<<<3>>>\nA \u27e61", true);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->title, "Title");
    EXPECT_EQ(partial->body, "Un `code` et [lien](a.md).\n");
}

// ---- Where the translation goes and what it records

namespace {

struct PlaceCase {
    std::string name;
    state::ProjectConfig config;
    std::string source_file;
    std::string source_text;
    std::string expected_file;         // relative to the project
    std::vector<std::string> expected; // lines the translation's front matter has
    std::vector<std::string> absent;   // and lines it has not
};

state::ProjectConfig site(state::Generator generator, state::LanguageRule rule,
                          state::FrontMatterFormat format,
                          std::unordered_map<std::string, state::LangPaths> langs) {
    state::ProjectConfig config;
    state::SiteRules rules;
    rules.generator = generator;
    rules.language = "fr";
    rules.languages_by = rule;
    rules.front_matter = format;
    config.site = rules;
    config.content_paths = state::ContentPaths{std::move(langs)};
    return config;
}

const std::string BODY = "# Marees\n\nLa mer monte.\n\n```\nkeep\n```\n";

std::vector<PlaceCase> place_cases() {
    using state::FrontMatterFormat;
    using state::Generator;
    using state::LanguageRule;
    return {
        {"own_layout",
         {},
         "marees.md",
         "---\ntitle: \"Marees\"\ndescription: \"La mer\"\ndate: \"2026-01-10\"\nauthor: "
         "\"Anne\"\ntags: [\"mer\"]\nlang: \"fr\"\nstatus: \"published\"\n---\n\n" +
             BODY,
         "content/en/queue/marees-en.md",
         {"title: \"MAREES EN\"", "description: \"LA MER\"", "lang: \"en\"", "status: \"draft\"",
          "author: \"Anne\"", "tags: [\"mer\"]", "date: \"2026-01-10\"",
          "translation_of: \"fr:marees.md\""},
         {"lang: \"fr\"", "status: \"published\""}},
        {"hugo_suffix_toml",
         site(Generator::Hugo, LanguageRule::FileSuffix, FrontMatterFormat::Toml,
              {{"fr", {"content/posts", "content/posts"}},
               {"en", {"content/posts", "content/posts"}}}),
         "content/posts/marees/index.md",
         "+++\ntitle = \"Marees\"\ndate = 2026-01-10\ntranslationKey = \"tides\"\ndraft = "
         "false\n+++\n\n" +
             BODY,
         "content/posts/marees/index.en.md",
         {"title = \"MAREES EN\"", "translationKey = \"tides\"", "draft = true",
          "date = 2026-01-10", "translation_of = \"fr:content/posts/marees/index.md\""},
         {"draft = false", "description = \"\""}},
        {"hugo_folders_yaml",
         site(Generator::Hugo, LanguageRule::Folder, FrontMatterFormat::Yaml,
              {{"fr", {"content/fr/posts", "content/fr/posts"}},
               {"en", {"content/en/posts", "content/en/posts"}}}),
         "content/fr/posts/marees.fr.md",
         "---\ntitle: Marees\ndescription: La mer\ntags: [mer]\n---\n" + BODY,
         "content/en/posts/marees.md",
         {"title: \"MAREES EN\"", "description: \"LA MER\"", "tags: [mer]", "draft: true"},
         {}},
        {"jekyll_folders_dated",
         site(Generator::Jekyll, LanguageRule::Folder, FrontMatterFormat::Yaml,
              {{"fr", {"_drafts", "_posts"}}, {"en", {"en/_drafts", "en/_posts"}}}),
         "_posts/2026-01-10-marees.md",
         "---\nlayout: post\ntitle: \"Marees\"\n---\n" + BODY,
         "en/_drafts/marees.md",
         {"layout: post", "title: \"MAREES EN\"",
          "translation_of: \"fr:_posts/2026-01-10-marees.md\""},
         {"draft: true"}},
        {"jekyll_languages_by_key",
         site(Generator::Jekyll, LanguageRule::FrontMatter, FrontMatterFormat::Yaml,
              {{"fr", {"_drafts", "_posts"}}, {"en", {"_drafts", "_posts"}}}),
         "_drafts/marees.md",
         "---\ntitle: \"Marees\"\nlang: fr\n---\n" + BODY,
         "_drafts/marees-en.md",
         {"lang: \"en\"", "title: \"MAREES EN\""},
         {"lang: fr"}},
    };
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

} // namespace

TEST(TranslationPlace, FileNameKeysAndBodyFollowTheBlog) {
    for (PlaceCase& each : place_cases()) {
        SCOPED_TRACE(each.name);
        TempDir dir;
        const std::filesystem::path project = dir / "blog";
        std::filesystem::create_directories(project);
        state::Post source;
        source.file_name = each.source_file;
        source.lang = "fr";
        source.content = each.source_text;
        source.body_offset = each.source_text.size() - BODY.size();
        const api::TranslationSource pieces = api::translation_source("Marees en", "La mer", BODY);
        auto translated = api::apply_translation(pieces, capitals_reply(pieces));
        ASSERT_TRUE(translated) << translated.error().message;

        const auto saved =
            api::save_translation(project.string(), each.config, source, "en", *translated);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(std::filesystem::relative(*saved, project).string(), each.expected_file);
        const std::string text = slurp(*saved);
        const auto lines = lines_of(text);
        for (const std::string& line : each.expected)
            EXPECT_NE(std::ranges::find(lines, line), lines.end()) << line << "\n" << text;
        for (const std::string& line : each.absent)
            EXPECT_EQ(std::ranges::find(lines, line), lines.end()) << line << "\n" << text;
        EXPECT_TRUE(text.ends_with("# MAREES\n\nLA MER MONTE.\n\n```\nkeep\n```\n")) << text;

        // The lists read the link and the fingerprint back, and find the source by them.
        const state::ProjectPosts posts = state::load_posts(project.string(), each.config);
        const state::Post* read = nullptr;
        for (const auto& lang : posts.langs)
            for (const auto* list : {&lang.queue, &lang.published})
                for (const state::Post& post : *list)
                    if (post.translation_of == api::translation_link(source))
                        read = &post;
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->lang, "en");
        EXPECT_EQ(read->source_blocks, api::block_fingerprint(BODY));
        EXPECT_FALSE(api::source_changed(*read, source));

        // A second translation of the same post never replaces the first.
        EXPECT_FALSE(
            api::save_translation(project.string(), each.config, source, "en", *translated));
    }
}

// ---- Drift and the update

TEST(TranslationUpdate, OnlyTheChangedBlocksAreSentAndReplaced) {
    const std::string old_source = "# Titre\n\nPremier bloc.\n\n```\ncode\n```\n\nDernier bloc.\n";
    state::Post source;
    source.lang = "fr";
    source.file_name = "a.md";
    source.content = old_source;
    const std::string fingerprint = api::block_fingerprint(old_source);
    // The translation, its first paragraph edited by hand since.
    const std::string translation = "---\ntitle: \"Title\"\nsource_blocks: \"" + fingerprint +
                                    "\"\n---\n\n# Title\n\nFirst block, edited by hand.\n\n```\n"
                                    "code\n```\n\nLast block.\n";
    state::Post translated_post;
    translated_post.source_blocks = fingerprint;
    EXPECT_FALSE(api::source_changed(translated_post, source));

    // The source: its last paragraph changed and a new one added after the code.
    source.content = "# Titre\n\nPremier bloc.\n\n```\ncode\n```\n\nNouveau bloc.\n\nDernier bloc "
                     "change.\n";
    EXPECT_TRUE(api::source_changed(translated_post, source));

    const auto update = api::plan_update(translation, fingerprint, source.body());
    ASSERT_TRUE(update) << update.error().message;
    std::vector<std::string> sent;
    for (const api::TextPiece& piece : update->changed.pieces)
        if (!piece.masked.empty())
            sent.push_back(piece.masked);
    EXPECT_EQ(sent, (std::vector<std::string>{"Nouveau bloc.", "Dernier bloc change."}));

    const auto text = api::apply_update(*update, capitals_reply(update->changed));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "---\ntitle: \"Title\"\nsource_blocks: \"" +
                         api::block_fingerprint(source.body()) +
                         "\"\n---\n\n# Title\n\nFirst block, edited by hand.\n\n```\ncode\n```\n\n"
                         "NOUVEAU BLOC.\n\nDERNIER BLOC CHANGE.\n");

    // A translation whose blocks no longer line up with its fingerprint is not patched.
    const auto misaligned =
        api::plan_update("---\ntitle: x\n---\n\nOne block only.\n", fingerprint, source.body());
    EXPECT_FALSE(misaligned);
}

// ---- Over the loopback stand-in for both providers

TEST(TranslationCall, BothProvidersStreamATranslationThatIsPutBack) {
    LoopbackServer server;
    test::EnvGuard claude(std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str());
    test::EnvGuard deepseek(std::string(api::DEEPSEEK_BASE_URL_VARIABLE),
                            server.base_url().c_str());
    const api::TranslationSource source =
        api::translation_source("Titre", "Resume", "Un [lien](https://a.example).\n\n- point\n");
    const std::string reply = capitals_reply(source);
    // The reply cut in three, so that it grows over several reads.
    const std::vector<std::string> parts{reply.substr(0, 10), reply.substr(10, 20),
                                         reply.substr(30)};
    for (LlmProvider provider : {LlmProvider::Claude, LlmProvider::DeepSeek}) {
        const bool is_claude = provider == LlmProvider::Claude;
        test::ScriptedReply scripted{event_stream_head()};
        const std::string stream =
            is_claude ? test::streams::claude_stream(parts) : test::streams::deepseek_stream(parts);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t end = std::min(stream.find("\n\n", at), stream.size() - 2) + 2;
            scripted.steps.push_back({stream.substr(at, end - at), std::chrono::milliseconds(5)});
            at = end;
        }
        server.reply_with(std::move(scripted));
        std::vector<std::string> previews;
        const std::string system = api::translation_system_prompt("You write for Talvex.", "en");
        const std::string user = api::translation_user_prompt(source, "fr", "en");
        auto result = async::block_on(
            api::translate_text("key", provider, system, user, [&](const std::string& so_far) {
                auto partial = api::apply_translation(source, so_far, true);
                ASSERT_TRUE(partial);
                previews.push_back(partial->body);
            }));
        ASSERT_TRUE(result && result->has_value());
        EXPECT_GT(previews.size(), 1u);
        const auto done = api::apply_translation(source, (*result)->text);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(done->body, "UN [LIEN](https://a.example).\n\n- POINT\n");
        EXPECT_EQ(done->description, "RESUME");
        const auto request = server.requests().back();
        EXPECT_EQ(request.body, is_claude ? api::claude_request_body(system, user)
                                          : api::deepseek_request_body(system, user));
        EXPECT_NE(system.find("You write for Talvex. Write entirely in English."),
                  std::string::npos);
        EXPECT_NE(user.find("from French to English"), std::string::npos);
    }
}

TEST(TranslationCall, AReplyCutMidwayKeepsTheSourcesTextWhereNothingCameWhole) {
    LoopbackServer server;
    test::EnvGuard claude(std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str());
    test::EnvGuard deepseek(std::string(api::DEEPSEEK_BASE_URL_VARIABLE),
                            server.base_url().c_str());
    const std::string body = "Un `code` ici.\n\n- point\n";
    const api::TranslationSource source = api::translation_source("Titre", "", body);
    // The title whole, the paragraph begun with half a mark, then the connection closes.
    const std::vector<std::string> parts{"<<<1>>>\nTITLE\n<<<3>>>\nA \u27e6", "1"};
    for (LlmProvider provider : {LlmProvider::Claude, LlmProvider::DeepSeek}) {
        const bool is_claude = provider == LlmProvider::Claude;
        std::string stream =
            is_claude ? test::streams::claude_head() : test::streams::DEEPSEEK_ROLE;
        for (const std::string& part : parts)
            stream += is_claude ? test::streams::claude_delta(part)
                                : test::streams::deepseek_content(part);
        server.reply_with({event_stream_head() + stream});
        std::string told;
        auto result = async::block_on(api::translate_text(
            "key", provider, "sys", api::translation_user_prompt(source, "fr", "en"),
            [&](const std::string& so_far) { told = so_far; }));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value()) << "a cut stream is no whole reply";
        ASSERT_EQ(told, parts[0] + parts[1]);
        // What "Queue anyway" writes: the pieces that came whole, the source's text elsewhere.
        EXPECT_FALSE(api::apply_translation(source, told));
        const auto kept = api::apply_translation(source, told, true);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->title, "TITLE");
        EXPECT_EQ(kept->body, body);
    }
}
