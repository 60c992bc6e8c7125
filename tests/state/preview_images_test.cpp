/*
 * Follows an image reference on its way to a preview: resolve_image_source turns it into a local
 * path, a remote address or a refusal, read_project_image loads a file if it lies inside the
 * project, and sniff_image_type names the format from the first bytes. detect_static_dirs builds
 * the kind of folder list that the resolver searches. The stages are called separately, so a path
 * the resolver accepts has still to pass the reader's checks. The sample bytes are shared, while
 * tests that touch the disk build their own temporary tree.
 */
#include "state/preview_images.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace quill::state;
using quill::test::TempDir;
using quill::test::write_file;
namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// The smallest files each format's readers accept as a start; the sniffer sees only this much.
const std::string PNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"s;
// The s suffix keeps the embedded NUL bytes. Without it the string would be built from a char
// pointer and stop at the first NUL, leaving four bytes.
const std::string JPEG = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
const std::string GIF = "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0,"s;
const std::string WEBP = "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0/\0\0\0"s;
// The literal is split because f is a hex digit and would be read as part of the escape before it.
// The box size 0x1c is 28, the length of the whole constant.
const std::string AVIF = "\0\0\0\x1c"
                         "ftypavif\0\0\0\0avifmif1miaf"s;
// The entity puts a closing angle bracket inside the doctype's square brackets, so a scan that
// ended the doctype at the first one would stop too early.
const std::string SVG = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!-- drawn by hand -->\n"
                        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
                        "  <!ENTITY sub \"<b>\">\n]>\n"
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>\n";

bool is_refused(const ImageSource& source) {
    return std::holds_alternative<RefusedImage>(source);
}

std::string describe(const ImageSource& source) {
    if (auto* local = std::get_if<LocalImage>(&source))
        return "local " + local->path;
    if (auto* remote = std::get_if<RemoteImage>(&source))
        return "remote " + remote->url + " at " + remote->host;
    return "refused: " + std::get<RefusedImage>(source).reason;
}

} // namespace

// References that start with a slash are looked up in the static folders and must exist, while
// relative ones are only joined to the post's folder. That is why a.png is expected as a local
// image although the setup never writes it.
TEST(ResolveImageSource, Forms) {
    TempDir dir;
    const fs::path root = dir / "blog";
    const fs::path post_dir = root / "content" / "posts";
    // Only the second static folder holds the image; the first exists but lacks it.
    fs::create_directories(root / "public");
    write_file(root / "static/images/b.png", PNG);
    write_file(root / "favicon.png", PNG);
    fs::create_directories(post_dir);
    // Scheme and host are compared without regard to case, so the lowercase https cases below
    // still belong to this site. The http case differs in scheme and stays remote.
    const ImageContext context{
        root.string(), {"public", "static", ""}, post_dir.string(), "HTTPS://Blog.Example/"};

    // An expected refusal with an empty reason matches any refusal.
    struct Case {
        std::string src;
        ImageSource expected;
    };
    const auto local = [](const fs::path& p) { return ImageSource(LocalImage{p.string()}); };
    // The address keeps its original spelling, while the host is in lower case without user part
    // or port: CDN.example:8443 gives cdn.example.
    const auto remote = [](std::string url, std::string host) {
        return ImageSource(RemoteImage{std::move(url), std::move(host)});
    };
    const ImageSource refusal = RefusedImage{};
    const ImageSource not_found = RefusedImage{"Not found"};
    // From content/posts, ../img/a.png climbs one level to content/img, but the third .. in
    // ../../../etc/passwd would leave the root, so it is refused. Percent escapes are decoded
    // first, so %2e%2e counts as .. there. Broken escapes such as %zz stay as written. Surrounding
    // whitespace, query and fragment are dropped, and a reference left empty is refused.
    const std::vector<Case> cases = {
        {"/images/b.png", local(root / "static/images/b.png")},
        {"/favicon.png", local(root / "favicon.png")}, // "" is the root itself
        {"/images/missing.png", not_found},
        {"/", not_found},
        // ".." cannot climb above the site root, as in a browser.
        {"/../../etc/passwd", not_found},
        {"/images/../../images/b.png", local(root / "static/images/b.png")},
        {"./a.png", local(post_dir / "a.png")},
        {"a.png", local(post_dir / "a.png")},
        {"../img/a.png", local(root / "content/img/a.png")},
        {"../../../etc/passwd", refusal},
        {"%2e%2e/%2E%2E/%2e%2e/etc/passwd", refusal},
        {"..\\..\\..\\etc\\passwd", refusal},
        {"a%20b.png", local(post_dir / "a b.png")},
        {"a%zzb%2.png", local(post_dir / "a%zzb%2.png")},
        {"a%00.png", refusal},
        {"img/a.png?v=2#top", local(post_dir / "img/a.png")},
        {"  img/a.png\n", local(post_dir / "img/a.png")},
        {"#top", refusal},
        {"https://blog.example/images/b.png?x=1#y", local(root / "static/images/b.png")},
        {"http://blog.example/images/b.png",
         remote("http://blog.example/images/b.png", "blog.example")},
        {"https://blog.example/images/missing.png", not_found},
        {"https://blog.example.evil.com/images/b.png",
         remote("https://blog.example.evil.com/images/b.png", "blog.example.evil.com")},
        {"https://blog.example@evil.com/x.png",
         remote("https://blog.example@evil.com/x.png", "evil.com")},
        {"HTTPS://CDN.example:8443/x.png", remote("HTTPS://CDN.example:8443/x.png", "cdn.example")},
        {"//cdn.example/x.png", remote("//cdn.example/x.png", "cdn.example")},
        {"javascript:alert(1)", refusal},
        {"file:///etc/passwd", refusal},
        {"ftp://files.example/a.png", refusal},
        {"data:image/png;base64,iVBORw0KGgo=", refusal},
        {"DATA:image/png;base64,iVBORw0KGgo=", refusal},
        {"", refusal},
        {" \t", refusal},
    };
    for (const auto& c : cases) {
        const ImageSource got = resolve_image_source(context, c.src);
        // Equality includes the reason, so not_found differs from the empty refusal and is
        // compared exactly, text included.
        if (c.expected == refusal)
            EXPECT_TRUE(is_refused(got)) << c.src << " -> " << describe(got);
        else
            EXPECT_EQ(got, c.expected) << c.src << " -> " << describe(got);
    }
}

TEST(ResolveImageSource, SiteUrlWithAPathAndFoldersThatLeaveTheProject) {
    TempDir dir;
    const fs::path root = dir / "blog";
    write_file(root / "images/b.png", PNG);
    write_file(dir / "elsewhere/images/b.png", PNG);
    // A configured folder outside the project is never looked in.
    const ImageContext context{root.string(),
                               {"../elsewhere", (dir / "elsewhere").string(), "."},
                               root.string(),
                               "https://host.example/blog"};
    const ImageSource inside = LocalImage{(root / "images/b.png").string()};
    EXPECT_EQ(resolve_image_source(context, "/images/b.png"), inside);
    // The site's own path is removed before the lookup: /blog/images/b.png becomes /images/b.png,
    // which the "." folder places under the root.
    EXPECT_EQ(resolve_image_source(context, "https://host.example/blog/images/b.png"), inside);
    // /blogging begins with the same letters as /blog but is another segment, so the prefix has to
    // end at a segment boundary.
    EXPECT_TRUE(std::holds_alternative<RemoteImage>(
        resolve_image_source(context, "https://host.example/blogging/images/b.png")));
    EXPECT_TRUE(std::holds_alternative<RemoteImage>(
        resolve_image_source(context, "https://host.example/images/b.png")));
}

TEST(ReadProjectImage, RefusesWhatIsNotAnImageOfTheProject) {
    TempDir dir;
    const fs::path root = dir / "blog";
    // A real image, so that only its place refuses it.
    write_file(dir / "outside/secret.png", PNG);
    write_file(root / "images/a.png", PNG);
    write_file(root / "images/text.png", "just some words\n");
    write_file(root / "images/empty.png", "");
    // PNG is 29 bytes, so this file has 129, over the limit of 64 passed below. It keeps the PNG
    // signature so that size alone refuses it.
    write_file(root / "images/big.png", PNG + std::string(100, '\0'));
    fs::create_symlink("../../outside/secret.png", root / "images/out.png");
    fs::create_symlink("../outside", root / "shared");
    fs::create_directories(root / "images/dir.png");
    // A plain open of a pipe for reading waits for a writer, so the file type has to be known
    // first or the test would hang.
    ASSERT_EQ(::mkfifo((root / "images/pipe.png").c_str(), 0600), 0);

    struct Case {
        fs::path path;
        std::string message;
    };
    // /etc/passwd is reported for its place although its text is no image either, so the place is
    // judged before the content. The path images/a.png/x runs through a regular file and counts as
    // not found.
    const std::vector<Case> cases = {
        {root / "images/../../outside/secret.png", "Outside the project"},
        {root / "images/out.png", "Outside the project"},
        {root / "shared/secret.png", "Outside the project"},
        {"/etc/passwd", "Outside the project"},
        {"images/a.png", "Outside the project"}, // not absolute
        {root / "images/dir.png", "Not a file"},
        {root / "images/pipe.png", "Not a file"},
        {root / "images/big.png", "Too large"},
        {root / "images/text.png", "Not an image"},
        {root / "images/empty.png", "Not an image"},
        {root / "images/missing.png", "Not found"},
        {root / "images/a.png/x", "Not found"},
    };
    for (const auto& c : cases) {
        auto image = read_project_image(root.string(), c.path.string(), 64);
        ASSERT_FALSE(image.has_value()) << c.path;
        EXPECT_EQ(image.error().message, c.message) << c.path;
    }
    EXPECT_FALSE(read_project_image((dir / "gone").string(), (dir / "gone/a.png").string()));
}

TEST(ReadProjectImage, ReadsEachImageTypeInsideTheProject) {
    TempDir dir;
    const fs::path root = dir / "blog";
    struct Case {
        std::string name;
        std::string bytes;
        std::string mime;
    };
    const std::vector<Case> cases = {
        {"a.png", PNG, "image/png"},        {"a.jpg", JPEG, "image/jpeg"},
        {"a.gif", GIF, "image/gif"},        {"a.webp", WEBP, "image/webp"},
        {"a.avif", AVIF, "image/avif"},     {"a.svg", SVG, "image/svg+xml"},
        {"no-extension", PNG, "image/png"}, // the content decides, not the name
        {"jpeg.png", JPEG, "image/jpeg"},
    };
    for (const auto& c : cases) {
        write_file(root / "img" / c.name, c.bytes);
        auto image = read_project_image(root.string(), (root / "img" / c.name).string());
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message;
        // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
        EXPECT_EQ(*image, (ImageFile{c.bytes, c.mime})) << c.name;
    }
}

TEST(ReadProjectImage, FollowsLinksThatStayInsideAndTakesTheLimitAsInclusive) {
    TempDir dir;
    const fs::path root = dir / "blog";
    write_file(root / "static/a.png", PNG);
    fs::create_directories(root / "content");
    fs::create_symlink("../static/a.png", root / "content/a.png");
    fs::create_directories(dir / "links");
    fs::create_symlink("../blog", dir / "links/blog");
    const ImageFile expected{PNG, "image/png"};

    EXPECT_EQ(read_project_image(root.string(), (root / "content/a.png").string()), expected);
    EXPECT_EQ(read_project_image(root.string(), (root / "content/../static/a.png").string()),
              expected);
    // A project opened through a link: the root and the path name the same place.
    const fs::path linked = dir / "links/blog";
    EXPECT_EQ(read_project_image(linked.string(), (linked / "static/a.png").string()), expected);
    EXPECT_EQ(read_project_image(linked.string() + "/", (linked / "static/a.png").string()),
              expected);
    // The limit may equal the file size: 29 passes for the 29 bytes of PNG, and 28 in the next
    // check is refused.
    EXPECT_EQ(read_project_image(root.string(), (root / "static/a.png").string(), PNG.size()),
              expected);
    EXPECT_FALSE(
        read_project_image(root.string(), (root / "static/a.png").string(), PNG.size() - 1));
}

TEST(SniffImageType, Starts) {
    struct Case {
        std::string name;
        std::string head;
        std::optional<std::string_view> expected;
    };
    // Brands count only within the box size. With 0x18 (24) the brands at offsets 16 and 20 are
    // both read, so avif is found; with 0x14 (20) the second starts where the box ends and is
    // ignored. An SVG name must be followed by a character that ends it, so svgx and a text cut
    // right after svg are refused.
    const std::vector<Case> cases = {
        {"png", PNG, "image/png"},
        {"jpeg", JPEG, "image/jpeg"},
        {"gif87a", "GIF87a\x01\0"s, "image/gif"},
        {"gif89a", GIF, "image/gif"},
        {"webp", WEBP, "image/webp"},
        {"avif major brand", AVIF, "image/avif"},
        {"avif compatible brand",
         "\0\0\0\x18"
         "ftypmif1\0\0\0\0mif1avif"s,
         "image/avif"},
        {"avif sequence",
         "\0\0\0\x14"
         "ftypavis\0\0\0\0avis"s,
         "image/avif"},
        {"heic is not avif",
         "\0\0\0\x18"
         "ftypheic\0\0\0\0mif1heic"s,
         std::nullopt},
        {"avif brand past the box",
         "\0\0\0\x14"
         "ftypmif1\0\0\0\0mif1avif"s,
         std::nullopt},
        {"riff that is not webp", "RIFF\x1a\0\0\0WAVEfmt "s, std::nullopt},
        {"svg alone", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"svg with every kind of prolog", SVG, "image/svg+xml"},
        {"svg after whitespace", "\n\t <svg>", "image/svg+xml"},
        {"lowercase doctype", "<!doctype svg><svg\n>", "image/svg+xml"},
        {"html", "<!DOCTYPE html><html><svg></svg></html>", std::nullopt},
        {"svg later in the text", "hello <svg>", std::nullopt},
        {"another element starting with svg", "<svgx>", std::nullopt},
        {"svg start cut short", "<svg", std::nullopt},
        {"unterminated comment", "<!-- <svg>", std::nullopt},
        {"unterminated declaration", "<?xml version=\"1.0\" <svg>", std::nullopt},
        {"text", "just text", std::nullopt},
        {"empty", "", std::nullopt},
        {"png signature cut short", "\x89PNG\r\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniff_image_type(c.head), c.expected) << c.name;
}

TEST(DetectStaticDirs, ExistingFoldersInOrderThenTheRoot) {
    struct Case {
        std::vector<std::string> dirs;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
    // The result follows the function's own order, not that of creation: assets, static, public
    // comes back as public, static, assets. The images folder exists but is not a name it looks
    // for.
    const std::vector<Case> cases = {
        {{}, {}, {""}},
        {{"assets", "static", "public"}, {}, {"public", "static", "assets", ""}},
        {{"static", "images"}, {"public", "assets"}, {"static", ""}}, // files are not folders
    };
    for (const auto& c : cases) {
        // A new folder per case keeps one case's directories out of the next.
        TempDir dir;
        for (const auto& d : c.dirs)
            fs::create_directories(dir / d);
        for (const auto& f : c.files)
            write_file(dir / f, "x");
        EXPECT_EQ(detect_static_dirs(dir.path().string()), c.expected);
    }
}
