#pragma once

#include "api/llm_client.hpp"
#include "async/task.hpp"
#include "base/result.hpp"
#include "state/posts.hpp"
#include "state/project_config.hpp"
#include "state/settings.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quill::api {

// The generations stream their reply: `on_text` is told the text so far as it grows. Each reaches
// its provider where api::provider_base_url says at the time of the call.

// Writes the Markdown body of a blog post; the reply's text is returned unchanged.
async::Task<Result<LlmReply>> generate_post(std::string api_key, state::LlmProvider provider,
                                            state::ProjectConfig config, std::string title,
                                            std::string summary, std::string lang,
                                            TextSink on_text = {});

// Writes the LinkedIn and Twitter/X teasers of a queued blog post.
async::Task<Result<state::SocialPosts>>
generate_social_posts(std::string api_key, state::LlmProvider provider, std::string title,
                      std::string summary, std::string url, std::string lang,
                      TextSink on_text = {});

// Writes a LinkedIn company-page post; the reply's text is returned unchanged. With `blog`, the
// post promotes that blog (a generator's blog, which is nobody's company page).
async::Task<Result<LlmReply>> generate_linkedin_post(std::string api_key,
                                                     state::LlmProvider provider, std::string topic,
                                                     std::string angle, std::string lang,
                                                     TextSink on_text = {},
                                                     std::optional<std::string> blog = {});

// What the editor's "Ask…" menu can ask of a passage of a post.
enum class SelectionAction { Rewrite, Shorten, Expand, FixGrammar, Translate, Instruction };

// One ask about a passage: the action, the free instruction (Instruction only), and the language
// the reply is written in (the post's, or the target of Translate).
struct SelectionEdit {
    SelectionAction action = SelectionAction::Rewrite;
    std::string instruction;
    std::string lang;
    std::string text;
};

// Rewrites a passage of a post as asked, with the project's system prompt; the reply is the
// replacement text, returned unchanged.
async::Task<Result<LlmReply>> edit_selection(std::string api_key, state::LlmProvider provider,
                                             state::ProjectConfig config, SelectionEdit edit,
                                             TextSink on_text = {});

// "{site_url}/{lang}/blog/{slug}", the slug being the saved file's name with every ".md" removed.
[[nodiscard]] std::string article_url(std::string_view site_url, std::string_view lang,
                                      std::string_view saved_path);

// The prompts. They ask for the language of `lang` by its English name ("de": German); what is
// not a language code ("", "EN") asks for English.
[[nodiscard]] std::string post_system_prompt(std::string_view project_prompt,
                                             std::string_view lang);
[[nodiscard]] std::string post_user_prompt(std::string_view title, std::string_view summary);
[[nodiscard]] std::string social_system_prompt(std::string_view lang);
[[nodiscard]] std::string social_user_prompt(std::string_view title, std::string_view summary,
                                             std::string_view url);
[[nodiscard]] std::string linkedin_system_prompt(std::string_view lang);
[[nodiscard]] std::string linkedin_system_prompt(std::string_view lang, std::string_view blog);
[[nodiscard]] std::string linkedin_user_prompt(std::string_view topic, std::string_view angle);
[[nodiscard]] std::string selection_system_prompt(std::string_view project_prompt,
                                                  std::string_view lang);
[[nodiscard]] std::string selection_user_prompt(const SelectionEdit& edit);

// The teaser reply without surrounding white space and without a closed ``` or ```json fence.
[[nodiscard]] std::string_view clean_social_reply(std::string_view reply);
// The teasers from a model reply (cleaned first).
[[nodiscard]] Result<state::SocialPosts> parse_social_reply(std::string_view reply);

} // namespace quill::api
