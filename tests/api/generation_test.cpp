#include "api/generation.hpp"
#include "api/llm_client.hpp"
#include "state/env_guard.hpp"
#include "support/loopback_server.hpp"
#include "support/provider_streams.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill;
using namespace std::chrono_literals;
using quill::state::LlmProvider;
using quill::state::SocialPosts;
using quill::test::LoopbackServer;

namespace {

// ---- Prompts

const std::string POST_USER =
    "Write a blog post with this title: \"Say \"hi\" {} \"\n"
    "Summary / angle: why {} matters \n"
    "\n"
    "Output ONLY the markdown body (no frontmatter). Start directly with the first paragraph. "
    "Structure: intro, 3-4 sections with ## headings, a conclusion. Aim for ~600-800 words.";

// The expected prompts hold the test's inputs already filled in. The title's trailing space
// therefore stands before the closing quote, and the summary's before the line feed, where
// trimming either would show.
const std::string SOCIAL_USER =
    "Generate social media teasers for this blog post:\n"
    "Title: \"Say \"hi\" {} \"\n"
    "Summary: why {} matters \n"
    "URL: https://ex.example/fr/blog/say-hi\n"
    "\n"
    "Reply with ONLY a JSON object (no markdown fences, no extra text):\n"
    "{\"linkedin\": \"...\", \"twitter\": \"...\"}\n"
    "\n"
    "LinkedIn: 2-3 sentences, professional tone, include the URL at the "
    "end.\n"
    "Twitter/X: max 250 chars (leave room for the URL), punchy, include "
    "the URL.";

const std::string LINKEDIN_USER =
    "Write a LinkedIn post about: \"Say \"hi\" {} \"\n"
    "Angle / key points: why {} matters \n"
    "\n"
    "Output ONLY the post text, ready to publish (no markdown headers, no frontmatter).";

// The instruction on the language is the one part that varies. Teasers get the short form, "Write
// in French.", while the LinkedIn prompt below takes the long one, "Write entirely in French.";
// the two are not interchangeable. The escaped bytes are a dash in UTF-8.
std::string social_system(std::string_view instruction) {
    return "You generate social media posts to promote blog articles. " + std::string(instruction) +
           " Be concise, engaging, and professional. Do NOT use hashtags excessively \xE2\x80\x94 "
           "max 3 for LinkedIn, max 2 for Twitter/X.";
}

std::string linkedin_system(std::string_view instruction) {
    return "You write LinkedIn posts for a company page promoting Quorbel's products. " +
           std::string(instruction) +
           " Professional but engaging tone, concrete value proposition, no corporate fluff. Max 3 "
           "hashtags. 4-8 short paragraphs/lines, easy to skim.";
}

TEST(Prompts, UserPromptsInsertInputsUnchanged) {
    // Quotes, braces and surrounding spaces in the input are copied as they are.
    const std::string title = "Say \"hi\" {} ";
    // The braces would be taken for a placeholder if an input ever became part of a format string,
    // and the text would change or the call fail.
    const std::string summary = "why {} matters ";
    EXPECT_EQ(api::post_user_prompt(title, summary), POST_USER);
    EXPECT_EQ(api::social_user_prompt(title, summary, "https://ex.example/fr/blog/say-hi"),
              SOCIAL_USER);
    EXPECT_EQ(api::linkedin_user_prompt(title, summary), LINKEDIN_USER);
}

TEST(Prompts, TheLanguageIsAskedForByItsEnglishName) {
    struct Case {
        std::string lang;
        std::string name;
    };
    // What is not a code as the app writes one (capitals, nothing) keeps English.
    for (const auto& c : std::vector<Case>{{"fr", "French"},
                                           {"en", "English"},
                                           {"EN", "English"},
                                           {"FR", "English"},
                                           {"de", "German"},
                                           {"zh", "Chinese"},
                                           {"pt-br", "Portuguese"},
                                           {"xq", "xq"},
                                           {"", "English"}}) {
        SCOPED_TRACE("lang '" + c.lang + "'");
        const std::string long_form = "Write entirely in " + c.name + ".";
        const std::string short_form = "Write in " + c.name + ".";
        EXPECT_EQ(api::post_system_prompt("A", c.lang), "A " + long_form);
        EXPECT_EQ(api::social_system_prompt(c.lang), social_system(short_form));
        EXPECT_EQ(api::linkedin_system_prompt(c.lang), linkedin_system(long_form));
        // A generator's blog is promoted by its own name, never as another company's page.
        const std::string own = api::linkedin_system_prompt(c.lang, "Harbour Notes");
        EXPECT_NE(own.find("\u201cHarbour Notes\u201d"), std::string::npos);
        EXPECT_NE(own.find(long_form), std::string::npos);
        EXPECT_EQ(own.find("Quorbel"), std::string::npos);
    }
    EXPECT_EQ(api::post_system_prompt("Schreib klar.", "de"),
              "Schreib klar. Write entirely in German.");
}

// The joining space is added whatever the project's prompt looks like: an empty prompt leaves it
// in front, and one that ends in a space gives two in a row.
TEST(Prompts, EmptyProjectPromptLeavesTheLeadingSpace) {
    EXPECT_EQ(api::post_system_prompt("", "en"), " Write entirely in English.");
    EXPECT_EQ(api::post_system_prompt("Be kind. ", "fr"), "Be kind.  Write entirely in French.");
}

// ---- Article URL

TEST(ArticleUrl, SlugFromTheSavedFileName) {
    struct Case {
        std::string site, lang, path, expected;
    };
    // The parts are joined without tidying, so a site ending in a slash gives `//fr`. The slug is
    // the text after the last slash with each `.md` taken out in a single pass, not just the final
    // one: `my.md.post.md` gives `my.post`. In `a.m.mdd.md` the pass removes two and leaves
    // `a.md`; the `.md` formed by that removal stays. A path ending in a slash has an empty slug.
    for (const auto& c : std::vector<Case>{
             {"https://s.example", "en", "/p/content/en/queue/my-post.md",
              "https://s.example/en/blog/my-post"},
             {"https://s.example/", "fr", "/p/q/mon-article.md",
              "https://s.example//fr/blog/mon-article"},
             {"S", "en", "plain.md", "S/en/blog/plain"},
             {"S", "en", "/q/my.md.post.md", "S/en/blog/my.post"},
             {"S", "en", "/q/a.m.mdd.md", "S/en/blog/a.md"},
             {"", "fr", "/q/x.md", "/fr/blog/x"},
             {"S", "en", "/q/dir.md/", "S/en/blog/"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(api::article_url(c.site, c.lang, c.path), c.expected);
    }
}

// ---- Teaser replies

const std::string PAIR = R"({"linkedin": "L text", "twitter": "T text"})";

TEST(SocialReply, CleaningStripsSpaceAndAClosedFence) {
    struct Case {
        std::string reply, cleaned;
    };
    // Fences go only as a pair, one at the start and one at the end: an unclosed one, or one
    // followed by more words, leaves the reply as it was. A lone fence cannot be both ends, so it
    // stays. The `json` label is matched in lower case, so `JSON` stays behind as text. White
    // space is trimmed outside the fences and not again inside, hence the line feeds left around
    // the object.
    for (const auto& c : std::vector<Case>{
             {"```json\n" + PAIR + "\n```", "\n" + PAIR + "\n"},
             {"```\n" + PAIR + "\n```", "\n" + PAIR + "\n"},
             {" \n\t" + PAIR + "\r\n ", PAIR},
             // Unicode white space (no-break space, ideographic space, line separator) too.
             {"\xC2\xA0\xE3\x80\x80" + PAIR + "\xE2\x80\xA8", PAIR},
             {"  ```json" + PAIR + "```  ", PAIR},
             {"```json\n" + PAIR, "```json\n" + PAIR},
             {"```JSON\n" + PAIR + "\n```", "JSON\n" + PAIR + "\n"},
             {"```json\n" + PAIR + "\n```\nEnjoy!", "```json\n" + PAIR + "\n```\nEnjoy!"},
             {"```", "```"},
             {"```json```", ""},
             {"", ""},
         }) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(api::clean_social_reply(c.reply), c.cleaned);
    }
}

TEST(SocialReply, ParsesTheTwoStringMembers) {
    struct Case {
        std::string reply;
        std::optional<SocialPosts> expected;
    };
    const SocialPosts lt{"L text", "T text"};
    for (const auto& c : std::vector<Case>{
             {"```json\n" + PAIR + "\n```", lt},
             {"```\n" + PAIR + "\n```", lt},
             {PAIR, lt},
             {"\n\n  " + PAIR + "  \n", lt},
             {R"({"twitter":"T text","hashtags":["#a"],"linkedin":"L text","n":{"linkedin":1}})",
              lt},
             {R"({"x":1,"x":2,"linkedin":"L text","twitter":"T text"})", lt},
             {R"({"linkedin":"a\nb \u00e9 \ud83d\ude00","twitter":"\"q\" \\ /"})",
              SocialPosts{"a\nb \xC3\xA9 \xF0\x9F\x98\x80", "\"q\" \\ /"}},
             {R"({"linkedin":"","twitter":""})", SocialPosts{"", ""}},
             // Failures.
             {"```json\n" + PAIR, std::nullopt},
             {"```JSON\n" + PAIR + "\n```", std::nullopt},
             {"Here you go: " + PAIR, std::nullopt},
             {PAIR + " Hope this helps!", std::nullopt},
             {PAIR + PAIR, std::nullopt},
             {R"({"linkedin":"L"})", std::nullopt},
             {R"({"twitter":"T"})", std::nullopt},
             {R"({"linkedin":"L","twitter":null})", std::nullopt},
             {R"({"linkedin":"L","twitter":280})", std::nullopt},
             {R"({"linkedin":["L"],"twitter":"T"})", std::nullopt},
             {R"({"linkedin":"L","twitter":"T","linkedin":"L2"})", std::nullopt},
             {R"({"linkedin":"L","twitter":"T","twitter":"T"})", std::nullopt},
             {R"({"linkedin":"L","twitter":"T",})", std::nullopt},
             {R"([{"linkedin":"L","twitter":"T"}])", std::nullopt},
             {R"("{\"linkedin\":\"L\",\"twitter\":\"T\"}")", std::nullopt},
             {"", std::nullopt},
         }) {
        SCOPED_TRACE(c.reply);
        const auto result = api::parse_social_reply(c.reply);
        if (c.expected) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, *c.expected);
        } else {
            // The failures share one message whether the JSON is malformed, has a wrong type or
            // lacks a member, so a caller cannot tell these apart.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message,
                      "Failed to parse social posts JSON from LLM response");
        }
    }
}

// ---- Workflows against a loopback server speaking both wire formats

std::string json_string(std::string_view text) {
    // Test replies only carry printable ASCII, quotes and line feeds.
    std::string out = "\"";
    // A backslash needs escaping as much as a quote, or it would join up with the character after
    // it. Control characters other than the line feed would go in raw and make the reply invalid
    // JSON. The comma puts two appends into one statement, so the branch needs no braces.
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// The text travels as a JSON string inside the reply, so a teaser reply, itself JSON, ends up
// escaped twice and has to be decoded twice.
std::string claude_reply(std::string_view text) {
    return LoopbackServer::response(200, "OK", "application/json",
                                    R"({"content":[{"type":"text","text":)" + json_string(text) +
                                        "}]}");
}

// Same job in the other wire format: the text sits in the first choice's message instead of in a
// list of content blocks.
std::string deepseek_reply(std::string_view text) {
    return LoopbackServer::response(200, "OK", "application/json",
                                    R"({"choices":[{"message":{"role":"assistant","content":)" +
                                        json_string(text) + "}}]}");
}

class Workflows : public ::testing::Test {
  protected:
    // Must stay the first member: members are built in order of declaration, and the two guards
    // below need `base_url()`. They are destroyed in reverse order, so the server outlives them.
    LoopbackServer server;
    // Both providers redirected to the loopback server for the whole test.
    test::EnvGuard claude_url{std::string(api::CLAUDE_BASE_URL_VARIABLE),
                              server.base_url().c_str()};
    test::EnvGuard deepseek_url{std::string(api::DEEPSEEK_BASE_URL_VARIABLE),
                                server.base_url().c_str()};

    // Uses EXPECT because an ASSERT returns without a value and so does not compile in a function
    // that returns one. With no request recorded it hands back an empty one, so the caller's
    // checks fail instead of reading past the end.
    test::RecordedRequest only_request() {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? test::RecordedRequest{} : requests[0];
    }
};

TEST_F(Workflows, BlogPostUsesTheProjectPromptAndReturnsTheReplyUnchanged) {
    // The line feeds at both ends are there to show that a post's text is not trimmed, unlike a
    // teaser reply.
    server.reply_with({claude_reply("\n## Intro\nBody.\n\n")});
    state::ProjectConfig config;
    config.system_prompt = "You write for Talvex.";
    auto result =
        async::block_on(api::generate_post("key", LlmProvider::Claude, config, "T", "S", "fr"));
    // Two layers again: `result` is empty when the call did not finish, and `has_value()` tells
    // whether the generation itself succeeded.
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->text, "\n## Intro\nBody.\n\n");
    const auto request = only_request();
    EXPECT_EQ(request.target, "/v1/messages");
    // Comparing the whole body also covers the joining of the project's prompt and the language
    // instruction, and shows that title and summary reach the server through the same prompt
    // function as tested above.
    EXPECT_EQ(request.body,
              api::claude_request_body("You write for Talvex. Write entirely in French.",
                                       api::post_user_prompt("T", "S")));
}

// An ask about a passage: the project's prompt with the language of the reply, the action and
// the passage in the user prompt, the reply unchanged.
TEST_F(Workflows, SelectionEditsUseTheProjectPromptAndTheReplyLanguage) {
    state::ProjectConfig config;
    config.system_prompt = "You write for Talvex.";
    const struct {
        api::SelectionEdit edit;
        const char* system;
        const char* task;
    } cases[] = {
        {{api::SelectionAction::Rewrite, "", "fr", "Le *phare* veille."},
         "You write for Talvex. Write entirely in French.",
         "Rewrite this passage"},
        {{api::SelectionAction::Shorten, "", "fr", "Le phare."},
         "Write entirely in French.",
         "Shorten this passage"},
        {{api::SelectionAction::Expand, "", "en", "The light."},
         "Write entirely in English.",
         "Expand this passage"},
        {{api::SelectionAction::FixGrammar, "", "fr", "Le phar veil."},
         "Write entirely in French.",
         "Fix the grammar and spelling"},
        {{api::SelectionAction::Translate, "", "en", "Le phare."},
         "Write entirely in English.",
         "Translate this passage of a blog post into English."},
        {{api::SelectionAction::Instruction, "Make it {rhyme}", "fr", "Le phare."},
         "Write entirely in French.",
         "as asked: Make it {rhyme}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        server.reply_with({claude_reply("\nLa lanterne.\n")});
        const std::size_t before = server.requests().size();
        auto result =
            async::block_on(api::edit_selection("key", LlmProvider::Claude, config, c.edit));
        ASSERT_TRUE(result && result->has_value());
        EXPECT_EQ((*result)->text, "\nLa lanterne.\n");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const std::string system = api::selection_system_prompt(config.system_prompt, c.edit.lang);
        EXPECT_NE(system.find(c.system), std::string::npos) << system;
        const std::string user = api::selection_user_prompt(c.edit);
        EXPECT_NE(user.find(c.task), std::string::npos) << user;
        EXPECT_TRUE(user.ends_with("Passage:\n" + c.edit.text)) << user;
        EXPECT_EQ(requests.back().body, api::claude_request_body(system, user));
    }
}

TEST_F(Workflows, PublicWorkflowsFollowTheEndpointVariables) {
    server.reply_with({claude_reply("Body")});
    test::EnvGuard claude(std::string(api::CLAUDE_BASE_URL_VARIABLE), server.base_url().c_str());
    test::EnvGuard deepseek(std::string(api::DEEPSEEK_BASE_URL_VARIABLE),
                            server.base_url().c_str());
    auto post = async::block_on(
        api::generate_post("key", LlmProvider::Claude, state::ProjectConfig{}, "T", "S", "fr"));
    ASSERT_TRUE(post && post->has_value());
    EXPECT_EQ((*post)->text, "Body");
    server.reply_with({deepseek_reply("Post")});
    auto linkedin = async::block_on(
        api::generate_linkedin_post("key", LlmProvider::DeepSeek, "topic", "angle", "en"));
    ASSERT_TRUE(linkedin && linkedin->has_value());
    EXPECT_EQ((*linkedin)->text, "Post");
    // Loading a new reply does not clear the record: both requests are here in the order they were
    // made, and the path of each shows which provider's format was used.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/messages");
    EXPECT_EQ(requests[1].target, "/chat/completions");
}

TEST_F(Workflows, LinkedInPostGoesToTheChosenProvider) {
    server.reply_with({deepseek_reply("Post text")});
    auto result = async::block_on(
        api::generate_linkedin_post("key", LlmProvider::DeepSeek, "Quorbel CV", "fast", "en"));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->text, "Post text");
    const auto request = only_request();
    EXPECT_EQ(request.target, "/chat/completions");
    // No blog name is passed to the call, so the system prompt expected is the default one.
    EXPECT_EQ(request.body,
              api::deepseek_request_body(api::linkedin_system_prompt("en"),
                                         api::linkedin_user_prompt("Quorbel CV", "fast")));
}

TEST_F(Workflows, SocialPostsParseAFencedReply) {
    // Three levels of quoting: this literal holds teaser JSON with `\"this\"` in it,
    // `deepseek_reply` escapes that once more for the wire, and the two decodings lead back to
    // plain quotes. The line feed after the closing fence checks that trimming comes before the
    // fences are looked for.
    server.reply_with({deepseek_reply(
        "```json\n{\"linkedin\": \"Read \\\"this\\\"\", \"twitter\": \"Go\"}\n```\n")});
    const std::string url = api::article_url("https://ex.example", "fr", "/q/say-hi.md");
    auto result = async::block_on(
        api::generate_social_posts("key", LlmProvider::DeepSeek, "Say hi", "greetings", url, "fr"));
    ASSERT_TRUE(result && result->has_value()) << (*result).error().message;
    EXPECT_EQ(**result, (SocialPosts{"Read \"this\"", "Go"}));
    EXPECT_EQ(
        only_request().body,
        api::deepseek_request_body(
            api::social_system_prompt("fr"),
            api::social_user_prompt("Say hi", "greetings", "https://ex.example/fr/blog/say-hi")));
}

TEST_F(Workflows, SocialPostsReportClientAndParseErrors) {
    // A refusal by the provider passes through with provider name, status and body in the message.
    // It must not turn into the parse error expected further down, which would hide a bad key.
    server.reply_with({LoopbackServer::response(401, "Unauthorized", "text/plain", "X")});
    auto denied = async::block_on(
        api::generate_social_posts("key", LlmProvider::Claude, "T", "S", "U", "en"));
    ASSERT_TRUE(denied && !denied->has_value());
    EXPECT_EQ(denied->error().message, "Claude error 401 Unauthorized: X");

    // Here the HTTP exchange succeeds and the JSON in it is well formed, but the words in front
    // make the reply fail: the parser does not search a text for an object.
    server.reply_with({claude_reply("Sure! {\"linkedin\": \"L\", \"twitter\": \"T\"}")});
    auto chatty = async::block_on(
        api::generate_social_posts("key", LlmProvider::Claude, "T", "S", "U", "en"));
    ASSERT_TRUE(chatty && !chatty->has_value());
    EXPECT_EQ(chatty->error().message, "Failed to parse social posts JSON from LLM response");
}

// ---- Streamed replies

std::string event_stream(std::string_view stream) {
    // There is no Content-Length: with `Connection: close` the body lasts until the server closes
    // the connection, so a stream of any length can follow this head.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" +
           std::string(stream);
}

// The stream sent one event at a time, so that the text grows over several reads.
test::ScriptedReply trickled(std::string_view stream) {
    // The reply starts as the head with an empty body; the events follow as steps.
    test::ScriptedReply reply{event_stream("")};
    for (size_t at = 0; at < stream.size();) {
        // A blank line ends an event, and the two line feeds go out with it. For "a\n\nb" the
        // first step is "a\n\n", from 0 to 3. No blank line is found after that, so the rest, "b",
        // goes out as the last step and `at` reaches the end.
        const size_t blank = stream.find("\n\n", at);
        const size_t end = blank == std::string_view::npos ? stream.size() : blank + 2;
        reply.steps.push_back({std::string(stream.substr(at, end - at)), 10ms});
        at = end;
    }
    return reply;
}

// Runs a generation on the whole reply carrying the pieces' text, then on the same text streamed:
// both give the same result from the same request, and the streamed one tells its text as it grows.
template <typename Generate>
void expect_streamed_like_whole(LoopbackServer& server, LlmProvider provider,
                                const std::vector<std::string>& pieces, Generate generate) {
    // The pieces joined are what the whole reply carries and what the sink must have been told by
    // the end.
    std::string text;
    for (const auto& piece : pieces)
        text += piece;
    const bool claude = provider == LlmProvider::Claude;
    server.reply_with({LoopbackServer::response(200, "OK", "application/json",
                                                claude ? test::streams::claude_whole(text)
                                                       : test::streams::deepseek_whole(text))});
    // An empty sink asks for no progress. `generate` is called a second time below, so it must not
    // use up anything it captured.
    const auto whole = async::block_on(generate(api::TextSink{}));

    server.reply_with(trickled(claude ? test::streams::claude_stream(pieces)
                                      : test::streams::deepseek_stream(pieces)));
    // Keeps each text in the order told. The sink gets the whole text so far, not the latest
    // piece, which is why the last entry can be compared with the full text.
    std::vector<std::string> told;
    const auto streamed =
        async::block_on(generate([&](const std::string& so_far) { told.push_back(so_far); }));

    ASSERT_TRUE(whole && streamed);
    // These two checks must come before the results are compared, since reading the value of a
    // failed result is not allowed. An ASSERT here leaves this helper, not the test that called
    // it.
    ASSERT_TRUE(whole->has_value()) << whole->error().message;
    ASSERT_TRUE(streamed->has_value()) << streamed->error().message;
    EXPECT_EQ(**streamed, **whole);
    // A single call would also pass the check on the last text, but would mean that the reply was
    // held back until complete.
    EXPECT_GT(told.size(), 1u);
    EXPECT_EQ(told.empty() ? "" : told.back(), text);
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    // The server is shared by several runs within one test, so the last two requests are this
    // run's. Equal bodies mean that passing a sink does not change what is asked of the provider.
    EXPECT_EQ(requests[requests.size() - 1].body, requests[requests.size() - 2].body);
}

TEST_F(Workflows, StreamedRepliesGiveWhatWholeRepliesGive) {
    state::ProjectConfig config;
    config.system_prompt = "You write for Talvex.";
    {
        SCOPED_TRACE("blog post");
        // The pieces carry characters of two and four bytes, so the text told along the way has to
        // come through as UTF-8 unchanged.
        expect_streamed_like_whole(server, LlmProvider::Claude,
                                   {"## Intro\n", "Caf\xC3\xA9 ", "\xF0\x9F\x9A\x80 body.\n"},
                                   [&](api::TextSink sink) {
                                       return api::generate_post("key", LlmProvider::Claude, config,
                                                                 "T", "S", "fr", std::move(sink));
                                   });
    }
    {
        SCOPED_TRACE("LinkedIn post");
        expect_streamed_like_whole(
            server, LlmProvider::DeepSeek, {"Post ", "text ", "\xC3\xA9"}, [&](api::TextSink sink) {
                return api::generate_linkedin_post("key", LlmProvider::DeepSeek, "topic", "angle",
                                                   "en", std::move(sink));
            });
    }
    // Teasers differ from posts in that the sink is told the raw reply, fences included, while the
    // result is the parsed pair. The first cut falls inside a JSON string, so the text so far
    // cannot be parsed until the stream is over.
    for (LlmProvider provider : {LlmProvider::Claude, LlmProvider::DeepSeek}) {
        SCOPED_TRACE(provider == LlmProvider::Claude ? "Claude teasers" : "DeepSeek teasers");
        expect_streamed_like_whole(
            server, provider,
            {"```json\n{\"linkedin\": \"Read", " it\", \"twitter\": \"Go\"}", "\n```"},
            [&](api::TextSink sink) {
                return api::generate_social_posts("key", provider, "T", "S", "U", "en",
                                                  std::move(sink));
            });
    }
}

TEST_F(Workflows, ReplyCutAtTheTokenLimitIsReportedSo) {
    // Each provider has its own word for a reply that hit the limit, `max_tokens` or `length`, and
    // both must come out as the same `LengthLimit`.
    const struct {
        LlmProvider provider;
        std::string stream;
    } cases[] = {
        {LlmProvider::Claude, test::streams::claude_stream({"Half ", "a sen"}, "max_tokens")},
        {LlmProvider::DeepSeek, test::streams::deepseek_stream({"Half ", "a sen"}, "length")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        // This one reply answers both generations below. Neither passes a sink, yet the reply is a
        // stream, so the client has to read it by what the server sends.
        server.reply_with({event_stream(c.stream)});
        auto post = async::block_on(
            api::generate_post("key", c.provider, state::ProjectConfig{}, "T", "S", "en"));
        ASSERT_TRUE(post);
        ASSERT_TRUE(post->has_value()) << post->error().message;
        // A cut reply counts as a success: the half sentence is returned with its mark, so the
        // caller keeps the text and can say that it is incomplete.
        EXPECT_EQ(**post, (api::LlmReply{"Half a sen", api::ReplyEnd::LengthLimit}));
        auto linkedin =
            async::block_on(api::generate_linkedin_post("key", c.provider, "topic", "angle", "en"));
        ASSERT_TRUE(linkedin);
        ASSERT_TRUE(linkedin->has_value()) << linkedin->error().message;
        EXPECT_EQ(**linkedin, (api::LlmReply{"Half a sen", api::ReplyEnd::LengthLimit}));
    }
}

} // namespace
