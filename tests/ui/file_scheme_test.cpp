/*
 * Checks how a quill-file address is taken apart into a document and a source, and how that pair
 * is put to a callback that either serves bytes or declines. The first test is a table of
 * addresses with the parse each should give, nullopt meaning the address is refused. The second
 * sends whole requests through a callback that records what it is asked, by the free function and
 * then through HeadlessHost, and expects the same answer from both.
 */
#include "ui/file_scheme.hpp"
#include "ui/testing/headless_host.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quill::ui;

TEST(ParseFileRequest, Addresses) {
    struct Case {
        std::string uri;
        std::optional<FileRequest> expected;
    };
    const std::string base = "quill-file://preview/image?";
    // Parameter order is free, an extra one such as v is ignored, an empty src is accepted and the
    // host matches in either case. A missing doc or src, a repeated src, a malformed escape or a
    // decoded NUL refuses the whole address. Paths are not judged here: ..%2F comes back as ../,
    // so code that opens files cannot take a parsed src as confined.
    const std::vector<Case> cases = {
        {base + "doc=en%2Fblog%2Fa.md&src=a%20b.png", FileRequest{"en/blog/a.md", "a b.png"}},
        // Encoded separators belong to the value.
        {base + "doc=d&src=x%26y%3Dz.png%3Fv%3D1%23top", FileRequest{"d", "x&y=z.png?v=1#top"}},
        {base + "doc=d&src=a+b%2Bc.png", FileRequest{"d", "a b+c.png"}},
        {base + "doc=d&src=%C3%A9t%C3%A9.png", FileRequest{"d", "\xc3\xa9t\xc3\xa9.png"}},
        {base + "src=..%2F..%2Fetc%2Fpasswd&doc=d", FileRequest{"d", "../../etc/passwd"}},
        {base + "doc=d&src=&v=2", FileRequest{"d", ""}},
        {"quill-file://PREVIEW/image?doc=d&src=s", FileRequest{"d", "s"}},
        // Not a preview image request.
        {"quill://preview/image?doc=d&src=s", std::nullopt},
        {"quill-file://app/image?doc=d&src=s", std::nullopt},
        {"quill-file://preview/images?doc=d&src=s", std::nullopt},
        {"quill-file://preview/image/x?doc=d&src=s", std::nullopt},
        {"quill-file://preview/?doc=d&src=s", std::nullopt},
        {"quill-file://preview:80/image?doc=d&src=s", std::nullopt},
        {"quill-file://user@preview/image?doc=d&src=s", std::nullopt},
        {"quill-file://preview/image", std::nullopt},
        {base + "doc=d", std::nullopt},
        {base + "src=s", std::nullopt},
        {base + "doc=d&src=s&src=t", std::nullopt},
        {base + "doc=d&src=%zz.png", std::nullopt},
        {base + "doc=d&src=a%00.png", std::nullopt},
        {"not a uri at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_file_request(c.uri);
        EXPECT_EQ(got, c.expected)
            << c.uri << " -> " << (got ? got->doc + " | " + got->src : "none");
    }
}

TEST(AnswerFileRequest, AsksTheSourceWithTheDecodedValues) {
    std::vector<FileRequest> asked;
    const FileSource source = [&](std::string_view doc,
                                  std::string_view src) -> std::optional<ServedFile> {
        // The arguments are views, so they are copied before being kept past the call.
        asked.push_back({std::string(doc), std::string(src)});
        if (src == "refused.png")
            return std::nullopt;
        return ServedFile{"bytes of " + std::string(src), "image/png"};
    };
    const std::string uri = "quill-file://preview/image?doc=fr%2Fqueue%2Fp.md&src=img%2Fa%20b.png";
    EXPECT_EQ(answer_file_request(source, uri), (ServedFile{"bytes of img/a b.png", "image/png"}));
    EXPECT_EQ(answer_file_request(source, "quill-file://preview/image?doc=d&src=refused.png"),
              std::nullopt);
    // The host is app, so the request ends at parsing and the source is not called: the list below
    // holds two entries after three requests.
    EXPECT_EQ(answer_file_request(source, "quill-file://app/image?doc=d&src=a.png"), std::nullopt);
    EXPECT_EQ(asked,
              (std::vector<FileRequest>{{"fr/queue/p.md", "img/a b.png"}, {"d", "refused.png"}}));
    EXPECT_EQ(answer_file_request(FileSource{}, uri), std::nullopt);

    // The headless host answers as the web view host does, from the source it was given.
    HeadlessHost host;
    EXPECT_EQ(host.request_file(uri), std::nullopt);
    host.set_file_source(source);
    EXPECT_EQ(host.request_file(uri), (ServedFile{"bytes of img/a b.png", "image/png"}));
}
