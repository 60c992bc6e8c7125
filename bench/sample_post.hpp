#pragma once

// A blog post file of about `size` bytes (front matter, then Markdown of the kinds a post mixes:
// headings, paragraphs with emphasis, links and strikethrough, lists, quotes, code and tables),
// for the benchmarks that render or edit a large post.

#include <cstddef>
#include <string>

namespace quill::bench {

inline std::string sample_post(std::size_t size = 100 * 1024) {
    std::string text = "---\n"
                       "title: \"Votre carrière est-elle un carré dans un rond ?\"\n"
                       "description: \"Explorer le concept du P-E Fit\"\n"
                       "date: \"2024-06-30\"\n"
                       "lang: \"fr\"\n"
                       "status: \"draft\"\n"
                       "---\n\n"
                       "# Votre carrière est-elle un carré dans un rond ?\n\n";
    static const std::string section =
        "## Section\n\n"
        "Le *P-E Fit* décrit l'adéquation entre une **personne** et son environnement : "
        "~~une simple mode~~ un cadre étudié depuis des décennies. Voir "
        "[l'article](https://example.com/p-e-fit) et `le code` associé — café, été, naïve.\n\n"
        "- premier point avec du *texte*\n"
        "- second point avec un [lien](https://example.org)\n"
        "  1. sous-point\n"
        "  2. autre sous-point\n\n"
        "> Une citation qui s'étend\n> sur deux lignes.\n\n"
        "```cpp\nint main() { return 0; }\n```\n\n"
        "| Critère | Score | Note |\n"
        "|---|:-:|--:|\n"
        "| Valeurs | 4 | bien |\n"
        "| Compétences | 5 | très bien |\n\n"
        "Un paragraphe plus long pour le rythme du texte, avec une phrase qui continue assez "
        "loin pour ressembler à de la prose ordinaire, & quelques <em>balises</em> HTML.\n\n";
    while (text.size() + section.size() <= size)
        text += section;
    return text;
}

} // namespace quill::bench
