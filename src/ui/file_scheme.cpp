/*
 * Turns an image address of the app's file scheme into a document name and an image source, and
 * hands both to the function that serves files. Parsing comes first and is strict, so the source
 * is called only with two decoded values taken from an address of the one accepted form. What GLib
 * allocates is held by smart pointers, so the early returns release it.
 */
#include "ui/file_scheme.hpp"

#include <glib.h>
#include <memory>

namespace quill::ui {

namespace {

constexpr const char* PREVIEW_HOST = "preview";
constexpr std::string_view IMAGE_PATH = "/image";
constexpr std::string_view DOC_PARAM = "doc";
constexpr std::string_view SRC_PARAM = "src";

struct UriDeleter {
    void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};

struct FreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};

} // namespace

std::optional<FileRequest> parse_file_request(std::string_view uri) {
    const std::string text(uri);
    // g_uri_parse takes a C string and would stop at an embedded NUL, leaving the rest of the
    // address unchecked.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    // The query stays encoded here, so that an encoded "&" or "=" inside a value cannot split it.
    std::unique_ptr<GUri, UriDeleter> parsed(
        g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr));
    if (!parsed)
        return std::nullopt;
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    const char* query = g_uri_get_query(parsed.get());
    // The path of a GUri is never null, while its host and query can be, so only those two are
    // tested before use.
    if (!scheme || FILE_SCHEME != scheme || !host || g_ascii_strcasecmp(host, PREVIEW_HOST) != 0 ||
        g_uri_get_port(parsed.get()) != -1 || g_uri_get_userinfo(parsed.get()) ||
        IMAGE_PATH != g_uri_get_path(parsed.get()) || !query)
        return std::nullopt;

    std::optional<std::string> doc;
    std::optional<std::string> src;
    GUriParamsIter params;
    g_uri_params_iter_init(&params, query, -1, "&", G_URI_PARAMS_WWW_FORM);
    for (;;) {
        char* raw_name = nullptr;
        char* raw_value = nullptr;
        GError* error = nullptr;
        const bool more = g_uri_params_iter_next(&params, &raw_name, &raw_value, &error);
        std::unique_ptr<char, FreeDeleter> name(raw_name);
        std::unique_ptr<char, FreeDeleter> value(raw_value);
        // The iterator returns false both at the end and on a bad escape, and only the error tells
        // them apart, so it is looked at before `more`.
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        if (!more)
            break;
        std::optional<std::string>* slot = DOC_PARAM == name.get()   ? &doc
                                           : SRC_PARAM == name.get() ? &src
                                                                     : nullptr;
        if (!slot)
            continue; // room for cache breakers and the like
        if (*slot)
            return std::nullopt; // two answers to one question
        *slot = std::string(value.get());
    }
    // An empty value counts as present: "doc=&src=a.png" gives a request with an empty `doc`.
    if (!doc || !src)
        return std::nullopt;
    return FileRequest{std::move(*doc), std::move(*src)};
}

std::optional<ServedFile> answer_file_request(const FileSource& source, std::string_view uri) {
    if (!source)
        return std::nullopt;
    auto request = parse_file_request(uri);
    if (!request)
        return std::nullopt;
    return source(request->doc, request->src);
}

} // namespace quill::ui
