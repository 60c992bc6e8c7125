#include "main/dotenv.hpp"

#include "state/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::startup {

namespace {

constexpr std::string_view DOTENV_NAME = ".env";
constexpr std::string_view EXPORT_PREFIX = "export";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
// Plain ASCII ranges, so the answer does not change with the locale as isalpha's can.
bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}
// Keys may also hold dots (as some tools write them); references cannot.
bool is_key_char(char c) {
    return is_name_char(c) || c == '.';
}

// CRLF files read like LF files, and a UTF-8 byte order mark is not part of the first key.
std::string normalise(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR right before an LF goes; a lone one stays. Every LF is kept, so line numbers
        // still match the file.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

// A single cursor that only moves forward. take() counts lines and records NUL bytes, so code that
// advances pos_ directly may pass only over characters known to be neither. The text and the
// getter are not copied and must outlive the parser.
class Parser {
  public:
    Parser(std::string_view text, const EnvGetter& get) : text_(text), get_(get) {}

    bool done() const { return pos_ >= text_.size(); }
    int line() const { return line_; }
    // The line of the first NUL byte taken so far, 0 while there is none.
    int nul_line() const { return nul_line_; }

    // Skips blank lines and comment lines; false at the end of the text.
    bool next_entry() {
        for (;;) {
            skip_blanks();
            if (done())
                return false;
            if (peek() == '\n') {
                take();
            } else if (peek() == '#') {
                skip_to_line_end();
            } else {
                // The cursor now rests on the entry's first character, so line() gives the line
                // where the entry starts.
                return true;
            }
        }
    }

    // One `[export ]KEY=VALUE` entry, through the end of its (last) line.
    Result<std::pair<std::string, std::string>> entry() {
        skip_export();
        std::string key;
        if (!is_name_start(peek()))
            return fail("expected a variable name");
        while (!done() && is_key_char(peek()))
            key.push_back(take());
        skip_blanks();
        if (peek() != '=')
            return fail("expected '=' after " + key);
        take();
        // Remembered before the blanks are skipped, because it decides what '#' means: `K=#x` has
        // the value "#x", while `K= #x` is empty with a comment.
        const bool blank_before_value = is_blank(peek());
        skip_blanks();

        std::string value;
        if (peek() == '\'') {
            take();
            value = TRY(single_quoted());
            TRY(line_end_after_quote());
        } else if (peek() == '"') {
            take();
            value = TRY(double_quoted());
            TRY(line_end_after_quote());
        } else if (peek() == '#' && blank_before_value) {
            skip_to_line_end();
        } else {
            value = TRY(unquoted());
        }
        // The environment is C strings: a NUL would silently cut the value.
        if (nul_line_ != 0)
            return fail("NUL byte");
        // expand bounds only the references it appends; this also catches long literal text.
        // Exactly MAX_DOTENV_VALUE bytes still pass.
        if (value.size() > MAX_DOTENV_VALUE)
            return fail("value longer than " + std::to_string(MAX_DOTENV_VALUE) + " bytes");
        return std::pair{std::move(key), std::move(value)};
    }

  private:
    // Past the end this gives NUL, which matches no syntax character. A real NUL in the text looks
    // the same, so loops also ask done().
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    // Needs a character left: callers check the position or have just seen a particular character
    // with peek().
    char take() {
        const char c = text_[pos_++];
        if (c == '\n')
            ++line_;
        else if (c == '\0' && nul_line_ == 0)
            nul_line_ = line_;
        return c;
    }
    void skip_blanks() {
        while (!done() && is_blank(peek()))
            take();
    }
    void skip_to_line_end() {
        // The newline is taken too, leaving the cursor at the start of the next line.
        while (!done() && take() != '\n') {
        }
    }
    void skip_export() {
        // The blank must follow directly, so `export=1` and `exported=1` are ordinary keys.
        if (text_.substr(pos_).starts_with(EXPORT_PREFIX) && is_blank(peek(EXPORT_PREFIX.size()))) {
            pos_ += EXPORT_PREFIX.size();
            skip_blanks();
        }
    }

    // Starts past the opening quote and takes the closing one. Backslashes, '$' and newlines are
    // kept as they are, so the value cannot contain a single quote.
    Result<std::string> single_quoted() {
        std::string value;
        while (!done()) {
            const char c = take();
            if (c == '\'')
                return value;
            value.push_back(c);
        }
        return fail("unterminated single-quoted value");
    }

    Result<std::string> double_quoted() {
        std::string value;
        while (!done()) {
            const char c = take();
            if (c == '"')
                return value;
            if (c == '\\') {
                // This break leaves the loop, so a backslash at the very end is reported as an
                // unterminated value.
                if (done())
                    break;
                const char e = take();
                switch (e) {
                case 'n':
                    value.push_back('\n');
                    break;
                case 'r':
                    value.push_back('\r');
                    break;
                case 't':
                    value.push_back('\t');
                    break;
                case '\n':
                    break; // a line continuation
                case '"':
                case '\\':
                case '\'':
                case '$':
                    value.push_back(e);
                    break;
                default:
                    return fail(std::string("unknown escape \\") + e);
                }
            } else if (c == '$') {
                TRY(expand(value));
            } else {
                value.push_back(c);
            }
        }
        return fail("unterminated double-quoted value");
    }

    Result<std::string> unquoted() {
        std::string value;
        while (!done() && peek() != '\n') {
            const char c = peek();
            if (is_blank(c)) {
                // Blanks inside the value stay; trailing ones and those before a comment go.
                std::size_t run = 0;
                while (is_blank(peek(run)))
                    ++run;
                // In `a b  # c` the first run is followed by 'b' and is kept; the second is
                // followed by '#' and ends the value as "a b". In `a#b` no blank comes first, so
                // '#' is ordinary text.
                const char after = peek(run);
                if (after == '#' || after == '\n' || pos_ + run >= text_.size())
                    break;
                value.append(text_.substr(pos_, run));
                pos_ += run;
            } else if (c == '\\' && peek(1) != '\n' && pos_ + 1 < text_.size()) {
                // Whatever follows is taken literally: `\$` is a dollar, `\n` a plain n, and an
                // escaped trailing blank survives. A backslash before a newline or at the end of
                // the text stays a backslash.
                take();
                value.push_back(take());
            } else if (c == '$') {
                take();
                TRY(expand(value));
            } else {
                value.push_back(take());
            }
        }
        skip_to_line_end();
        return value;
    }

    // After a closing quote: blanks, an optional comment, then the end of the line.
    Result<void> line_end_after_quote() {
        skip_blanks();
        if (done())
            return {};
        // No blank is needed before the comment here: `"a"#c` is accepted, `"a"b` is not.
        if (peek() == '#' || peek() == '\n') {
            skip_to_line_end();
            return {};
        }
        return fail("unexpected text after the closing quote");
    }

    // Called just past a '$': `${NAME}`, `$NAME`, or a literal '$'. Unset variables expand to
    // nothing.
    Result<void> expand(std::string& out) {
        std::string name;
        if (peek() == '{') {
            take();
            while (!done() && is_name_char(peek()))
                name.push_back(take());
            if (peek() != '}' || name.empty())
                return fail("malformed ${...} reference");
            take();
        } else if (is_name_start(peek())) {
            // Takes the longest name: `$AB` means AB, and A followed by a B has to be written
            // `${A}B`.
            while (!done() && is_name_char(peek()))
                name.push_back(take());
        } else {
            // Whatever follows the '$' is left for the caller, so `$5` stays "$5".
            out.push_back('$');
            return {};
        }
        // With 65530 bytes in `out` there is room for 6 more. Literal text may already have passed
        // the limit; std::min then makes the room 0 instead of letting the subtraction wrap.
        if (auto found = get_(name)) {
            // Checked before appending, so that references doubling a value line after line
            // cannot grow it without bound.
            if (found->size() > MAX_DOTENV_VALUE - std::min(out.size(), MAX_DOTENV_VALUE))
                return fail("value longer than " + std::to_string(MAX_DOTENV_VALUE) + " bytes");
            // Appended without another scan, so a '$' or a quote inside a variable's value has no
            // special meaning.
            out += *found;
        }
        return {};
    }

    std::string_view text_;
    const EnvGetter& get_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int nul_line_ = 0;
};

} // namespace

Result<void> apply_dotenv(std::string_view text, const EnvGetter& get, const EnvSetter& set,
                          const NameFilter& settable) {
    const std::string source = normalise(text);
    Parser parser(source, get);
    for (;;) {
        const bool more = parser.next_entry();
        // A NUL in a comment line, skipped by next_entry.
        if (parser.nul_line() != 0)
            return fail("line " + std::to_string(parser.nul_line()) + ": NUL byte");
        if (!more)
            return {};
        const int line = parser.line();
        auto entry = parser.entry();
        if (!entry)
            return fail("line " + std::to_string(line) + ": " + entry.error().message);
        // Checked only after parsing, so a malformed entry stops the loading even when its name
        // would be ignored. When `get` sees what `set` stored, the first of two entries for one
        // name wins.
        if (settable(entry->first) && !get(entry->first))
            set(entry->first, entry->second);
    }
}

Result<std::string> read_dotenv(const std::filesystem::path& file) {
    return state::read_file_of(file, state::ReadKind::DotEnv);
}

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
    namespace fs = std::filesystem;
    // From "/a/b" this tries "/a/b/.env", "/a/.env" and "/.env". The root is its own parent, which
    // ends the walk; a relative start ends at the empty path.
    for (fs::path dir = start;; dir = dir.parent_path()) {
        const fs::path candidate = dir / DOTENV_NAME;
        std::error_code ec;
        const auto status = fs::status(candidate, ec);
        // A directory of that name, or a candidate whose status cannot be read, is passed over for
        // the next parent. A FIFO or device is returned, and read_dotenv refuses it.
        if (!ec && fs::exists(status) && !fs::is_directory(status))
            return candidate;
        if (dir.empty() || dir.parent_path() == dir)
            return std::nullopt;
    }
}

// setenv must not run while another thread reads the environment, so this belongs before threads
// start.
void load_dotenv(const NameFilter& settable) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec)
        return;
    const auto file = find_dotenv(cwd);
    if (!file)
        return;
    const auto text = read_dotenv(*file);
    if (!text)
        return;
    // A variable set to nothing comes back as an empty string, not nullopt, and so keeps its empty
    // value.
    const EnvGetter get = [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
    // The final 0 tells setenv not to replace an existing value, the same rule apply_dotenv
    // follows.
    const EnvSetter set = [](const std::string& name, const std::string& value) {
        ::setenv(name.c_str(), value.c_str(), 0);
    };
    // A malformed line only ends the loading; start-up goes on without a message.
    (void)apply_dotenv(*text, get, set, settable);
}

} // namespace quill::startup
