#include "api/generation.hpp"

#include "api/llm_client.hpp"
#include "base/text.hpp"
#include "state/language_names.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace quill::api {

namespace {

using state::LlmProvider;

// One message for every way a reply can be unusable: bad syntax, not an object, or a teaser that
// is missing, repeated or not a string.
constexpr std::string_view SOCIAL_PARSE_ERROR =
    "Failed to parse social posts JSON from LLM response";
constexpr std::string_view FENCE = "```";
constexpr std::string_view JSON_FENCE = "```json";

// "fr" and "en" by their fixed names, another code by its English name; what is not a code keeps
// the English default.
std::string language_of(std::string_view lang) {
    if (lang == "fr")
        return "French";
    if (lang == "en" || !state::is_language_code(lang))
        return "English";
    return state::language_name(lang);
}

std::string long_language_instruction(std::string_view lang) {
    return "Write entirely in " + language_of(lang) + ".";
}

std::string short_language_instruction(std::string_view lang) {
    return "Write in " + language_of(lang) + ".";
}

// Concatenates the pieces; the prompts are built this way so that braces in the user's text are
// never taken for placeholders.
template <typename... Parts>
std::string join(const Parts&... parts) {
    // The fold appends the pieces from left to right, each viewed as a string_view, so literals,
    // strings and views can be mixed in one call.
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

} // namespace

// The project's own prompt comes first and the language instruction closes it, joined by one
// space.
std::string post_system_prompt(std::string_view project_prompt, std::string_view lang) {
    return join(project_prompt, " ", long_language_instruction(lang));
}

// Asks for a body without front matter and with headings from ## down, which fits a post file
// whose front matter and # title are written separately.
std::string post_user_prompt(std::string_view title, std::string_view summary) {
    return join("Write a blog post with this title: \"", title, "\"\n",
                "Summary / angle: ", summary, "\n", "\n",
                "Output ONLY the markdown body (no frontmatter). Start directly with the first "
                "paragraph. Structure: intro, 3-4 sections with ## headings, a conclusion. Aim "
                "for ~600-800 words.");
}

std::string social_system_prompt(std::string_view lang) {
    return join("You generate social media posts to promote blog articles. ",
                short_language_instruction(lang),
                " Be concise, engaging, and professional. Do NOT use hashtags excessively — max 3 "
                "for LinkedIn, max 2 for Twitter/X.");
}

// The keys "linkedin" and "twitter" are the ones parse_social_reply requires; rename them in both
// places or every reply is refused.
std::string social_user_prompt(std::string_view title, std::string_view summary,
                               std::string_view url) {
    return join("Generate social media teasers for this blog post:\n", "Title: \"", title, "\"\n",
                "Summary: ", summary, "\n", "URL: ", url, "\n", "\n",
                "Reply with ONLY a JSON object (no markdown fences, no extra text):\n",
                "{\"linkedin\": \"...\", \"twitter\": \"...\"}\n", "\n",
                "LinkedIn: 2-3 sentences, professional tone, include the URL at the end.\n",
                "Twitter/X: max 250 chars (leave room for the URL), punchy, include the URL.");
}

std::string linkedin_system_prompt(std::string_view lang) {
    return join("You write LinkedIn posts for a company page promoting Quorbel's products. ",
                long_language_instruction(lang),
                " Professional but engaging tone, concrete value proposition, no corporate fluff. "
                "Max 3 hashtags. 4-8 short paragraphs/lines, easy to skim.");
}

// The variant for a named blog; generate_linkedin_post picks it when it is given a blog name.
std::string linkedin_system_prompt(std::string_view lang, std::string_view blog) {
    return join("You write LinkedIn posts promoting the blog \u201c", blog,
                "\u201d and its articles. ", long_language_instruction(lang),
                " Professional but engaging tone, concrete value for the reader, no corporate "
                "fluff. Max 3 hashtags. 4-8 short paragraphs/lines, easy to skim.");
}

std::string linkedin_user_prompt(std::string_view topic, std::string_view angle) {
    return join("Write a LinkedIn post about: \"", topic, "\"\n", "Angle / key points: ", angle,
                "\n", "\n",
                "Output ONLY the post text, ready to publish (no markdown headers, no "
                "frontmatter).");
}

std::string selection_system_prompt(std::string_view project_prompt, std::string_view lang) {
    return join(project_prompt, " ", long_language_instruction(lang));
}

std::string selection_user_prompt(const SelectionEdit& edit) {
    std::string task;
    switch (edit.action) {
    case SelectionAction::Rewrite:
        task = "Rewrite this passage of a blog post: clearer and better written, same meaning.";
        break;
    case SelectionAction::Shorten:
        task = "Shorten this passage of a blog post, keeping what matters.";
        break;
    case SelectionAction::Expand:
        task = "Expand this passage of a blog post with more detail, in the same voice.";
        break;
    case SelectionAction::FixGrammar:
        task = "Fix the grammar and spelling of this passage of a blog post; change nothing else.";
        break;
    case SelectionAction::Translate:
        task = join("Translate this passage of a blog post into ", language_of(edit.lang), ".");
        break;
    case SelectionAction::Instruction:
        task = join("Change this passage of a blog post as asked: ", edit.instruction);
        break;
    }
    return join(task, "\n\n",
                "Keep its Markdown (links, emphasis, code, images) as it is. Output ONLY the new "
                "passage, with no comment, no quotes and no fence around it.\n\n",
                "Passage:\n", edit.text);
}

// Joins the parts with slashes of its own, so site_url should come without a trailing one. With
// lang "fr", a path ending in "queue/mon-article.md" gives site_url followed by
// "/fr/blog/mon-article".
std::string article_url(std::string_view site_url, std::string_view lang,
                        std::string_view saved_path) {
    const size_t slash = saved_path.rfind('/');
    std::string_view name =
        slash == std::string_view::npos ? saved_path : saved_path.substr(slash + 1);
    // One left-to-right pass, so ".m.mdd" keeps the ".md" that the removal brings together.
    std::string slug;
    // Removes each ".md", not just a final one: "notes.mdx.md" yields "notes", then "x", hence
    // "notesx". The name shrinks with each round, so every search starts at its new beginning.
    for (size_t at = name.find(".md"); at != std::string_view::npos; at = name.find(".md")) {
        slug.append(name.substr(0, at));
        name.remove_prefix(at + 3);
    }
    slug.append(name);
    return join(site_url, "/", lang, "/blog/", slug);
}

// Strips one Markdown code fence around the reply, in case the model adds one despite the prompt.
// The result is a view into the reply, which must outlive it.
std::string_view clean_social_reply(std::string_view reply) {
    const std::string_view trimmed = trim_unicode_space(reply);
    std::string_view inner = trimmed;
    // The longer fence is tried first, since the plain one is its prefix and would leave "json" in
    // front of the object.
    if (inner.starts_with(JSON_FENCE))
        inner.remove_prefix(JSON_FENCE.size());
    else if (inner.starts_with(FENCE))
        inner.remove_prefix(FENCE.size());
    else
        return trimmed;
    // The closing fence is looked for after the opening one is removed, so a lone "```" cannot
    // serve as both. An unclosed reply comes back with its fence, and the parse then refuses it.
    if (!inner.ends_with(FENCE))
        return trimmed;
    inner.remove_suffix(FENCE.size());
    // Line breaks inside the fence may remain; the JSON parser skips them.
    return inner;
}

Result<state::SocialPosts> parse_social_reply(std::string_view reply) {
    using nlohmann::json;
    const std::string_view cleaned = clean_social_reply(reply);

    // The library keeps the last of two equal keys; the two teasers may appear only once each.
    bool duplicate = false;
    bool seen_linkedin = false, seen_twitter = false;
    // Called by the parser as it reads. Depth 1 means a key of the outermost object, so a
    // "linkedin" nested deeper is not counted.
    auto watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            bool* seen = key == "linkedin"  ? &seen_linkedin
                         : key == "twitter" ? &seen_twitter
                                            : nullptr;
            if (seen) {
                // The first sighting only sets the flag; a second one finds it set and marks the
                // reply as duplicate.
                duplicate = duplicate || *seen;
                *seen = true;
            }
        }
        // Returning false would make the parser drop the element; the callback only watches.
        return true;
    };

    json value;
    // With exceptions off, a syntax error yields a discarded value, which the is_object test below
    // turns into the error. The catch keeps anything thrown all the same from leaving this
    // function.
    try {
        value = json::parse(cleaned.begin(), cleaned.end(), watch_keys,
                            /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        return fail(std::string(SOCIAL_PARSE_ERROR));
    }
    if (duplicate || !value.is_object())
        return fail(std::string(SOCIAL_PARSE_ERROR));
    const auto linkedin = value.find("linkedin");
    const auto twitter = value.find("twitter");
    // Each end test must precede its is_string, which would otherwise dereference a missing entry.
    // Other keys are ignored, and an empty string is accepted.
    if (linkedin == value.end() || !linkedin->is_string() || twitter == value.end() ||
        !twitter->is_string())
        return fail(std::string(SOCIAL_PARSE_ERROR));
    return state::SocialPosts{linkedin->get<std::string>(), twitter->get<std::string>()};
}

namespace {

// Takes the task by value so that the coroutine owns the call until it has finished. A failed call
// passes its own error on; only a reply that arrived can give the parse error.
async::Task<Result<state::SocialPosts>> social_posts_from(async::Task<Result<LlmReply>> call) {
    auto reply = co_await std::move(call);
    if (!reply)
        co_return unexpected(std::move(reply).error());
    // A reply cut at the length limit is an unfinished object, which the parse refuses.
    co_return parse_social_reply(reply->text);
}

} // namespace

// Not coroutines: the provider's address is read, and the prompts built and copied, before the
// call returns.
async::Task<Result<LlmReply>> generate_post(std::string api_key, LlmProvider provider,
                                            state::ProjectConfig config, std::string title,
                                            std::string summary, std::string lang,
                                            TextSink on_text) {
    return call_llm(provider, post_system_prompt(config.system_prompt, lang),
                    post_user_prompt(title, summary), api_key, std::move(on_text));
}

async::Task<Result<LlmReply>> generate_linkedin_post(std::string api_key, LlmProvider provider,
                                                     std::string topic, std::string angle,
                                                     std::string lang, TextSink on_text,
                                                     std::optional<std::string> blog) {
    // The choice rests on whether blog holds a value, not on its content: an empty name still
    // selects the blog wording.
    return call_llm(provider,
                    blog ? linkedin_system_prompt(lang, *blog) : linkedin_system_prompt(lang),
                    linkedin_user_prompt(topic, angle), api_key, std::move(on_text));
}

async::Task<Result<LlmReply>> edit_selection(std::string api_key, LlmProvider provider,
                                             state::ProjectConfig config, SelectionEdit edit,
                                             TextSink on_text) {
    return call_llm(provider, selection_system_prompt(config.system_prompt, edit.lang),
                    selection_user_prompt(edit), api_key, std::move(on_text));
}

async::Task<Result<state::SocialPosts>>
generate_social_posts(std::string api_key, LlmProvider provider, std::string title,
                      std::string summary, std::string url, std::string lang, TextSink on_text) {
    // The sink goes to the model call, ahead of the parse, so the parsed teasers reach the caller
    // only through the task's result.
    return social_posts_from(call_llm(provider, social_system_prompt(lang),
                                      social_user_prompt(title, summary, url), api_key,
                                      std::move(on_text)));
}

} // namespace quill::api
