#pragma once

#include "base/expected_compat.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quill {

// The one error type: a message fit to show the user, and an optional cause that is never shown.
struct Error {
    std::string message;
    std::string cause{};

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = expected<T, Error>;

[[nodiscard]] inline unexpected<Error> fail(std::string message) {
    return unexpected(Error{std::move(message)});
}

// "<strerror text> (os error N)", the form every failed file operation reports.
[[nodiscard]] inline std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

[[nodiscard]] inline Error os_error(int code) {
    return Error{os_error_text(code)};
}

[[nodiscard]] inline unexpected<Error> fail_os(int code) {
    return unexpected(os_error(code));
}

} // namespace quill

// Propagates the error of a Result, else yields its value (works for Result<void> too). Uses the
// GNU statement-expression extension (GCC and Clang), which is why the warnings list leaves out
// -Wpedantic.
#define TRY(expr)                                                                                  \
    ({                                                                                             \
        auto&& try_result_ = (expr);                                                               \
        if (!try_result_)                                                                          \
            return ::quill::unexpected(std::move(try_result_).error());                            \
        std::move(try_result_).value();                                                            \
    })
