/*
 * Picks the library's expected types or a fallback by the feature-test macro, so callers write the
 * same code for both. In the fallback, each form of expected keeps a std::variant whose index is
 * its whole state: 0 for success, 1 for an error. An unexpected or the unexpect tag steers
 * construction to index 1, and the combinators test the index before they touch either side.
 */
#pragma once

// quill::expected, quill::unexpected and quill::unexpect: the standard's own where the library has
// them. clang 14 (our libFuzzer compiler) cannot see libstdc++ 12's std::expected, which requires a
// newer __cpp_concepts; for that compiler only, the fallback below supplies the subset of
// std::expected the code uses, with the standard's names and semantics, in our own namespace (the
// standard forbids adding names to std).
#include <expected>

#if defined(__cpp_lib_expected)

namespace quill {
using std::expected;
using std::unexpect;
using std::unexpect_t;
using std::unexpected;
} // namespace quill

#else

#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quill {

// Wraps an error so that converting it to an expected selects the error side, even where the
// error's type could also build a value.
template <class E>
class unexpected {
  public:
    // The constraint keeps this forwarding constructor from capturing copies and moves of
    // unexpected itself.
    template <class Err = E>
    requires(!std::is_same_v<std::remove_cvref_t<Err>, unexpected>) constexpr explicit unexpected(
        Err&& e)
        : error_(std::forward<Err>(e)) {}
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }
    friend constexpr bool operator==(const unexpected& a, const unexpected& b) {
        return a.error_ == b.error_;
    }

  private:
    E error_;
};
// Takes the argument by value, so E is deduced without references or const.
template <class E>
unexpected(E) -> unexpected<E>;

struct unexpect_t {
    // Explicit, so that a bare {} does not turn into the tag.
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class T, class E>
class expected {
    // The wrapper keeps the two alternatives distinct types even when T and E are the same.
    struct Err {
        E e;
    };
    std::variant<T, Err> v_;

  public:
    using value_type = T;
    using error_type = E;

    constexpr expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // Implicit, so a function can return a plain value. An argument that is itself an expected is
    // left to the copy and move constructors.
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> && std::is_constructible_v<T, U> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>) constexpr expected(U&& u)
        : v_(std::in_place_index<0>, std::forward<U>(u)) {}
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, Err{E(u.error())}) {}
    // Moves the error out of the temporary, where the overload above copies it.
    template <class G>
    constexpr expected(unexpected<G>&& u)
        : v_(std::in_place_index<1>, Err{E(std::move(u).error())}) {}
    // Builds the error from any number of arguments, such as the single error() passed by the
    // combinators below.
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a)
        : v_(std::in_place_index<1>, Err{E(std::forward<A>(a)...)}) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // std::get checks the index: reading the value while an error is held throws
    // std::bad_variant_access, and so does error() on a success.
    constexpr T& value() & { return std::get<0>(v_); }
    constexpr const T& value() const& { return std::get<0>(v_); }
    constexpr T&& value() && { return std::move(std::get<0>(v_)); }
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::move(std::get<0>(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }
    constexpr E& error() & { return std::get<1>(v_).e; }
    constexpr const E& error() const& { return std::get<1>(v_).e; }
    constexpr E&& error() && { return std::move(std::get<1>(v_).e); }
    template <class U>
    constexpr T value_or(U&& d) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(d));
    }
    template <class U>
    constexpr T value_or(U&& d) && {
        // Inside the member *this is an lvalue, so the value needs this explicit move to avoid a
        // copy.
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(d));
    }
    // The callable must return an expected itself, which is passed on without another layer. On an
    // error it is not called, and the error is copied into its result type.
    template <class F>
    constexpr auto and_then(F&& f) const& {
        using R = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
        return has_value() ? std::invoke(std::forward<F>(f), **this) : R(unexpect, error());
    }
    // Wraps the callable's plain result: an expected holding 4, given a doubling function, yields
    // one holding 8. An error skips the call and is copied across.
    template <class F>
    constexpr auto transform(F&& f) const& {
        using U = std::remove_cv_t<std::invoke_result_t<F, const T&>>;
        // A void result cannot be stored, so the callable runs for its effect and success is
        // reported by expected<void, E>.
        if constexpr (std::is_void_v<U>) {
            if (!has_value())
                return expected<void, E>(unexpect, error());
            std::invoke(std::forward<F>(f), **this);
            return expected<void, E>();
        } else {
            return has_value() ? expected<U, E>(std::invoke(std::forward<F>(f), **this))
                               : expected<U, E>(unexpect, error());
        }
    }
    friend constexpr bool operator==(const expected& a, const expected& b) {
        if (a.has_value() != b.has_value())
            return false;
        // Both sides are in the same state by now, so each read matches the alternative held.
        return a.has_value() ? *a == *b : a.error() == b.error();
    }
};

// Success carries no data here, so std::monostate fills index 0 and the state test stays the same
// as in the primary template.
template <class E>
class expected<void, E> {
    std::variant<std::monostate, E> v_;

  public:
    using value_type = void;
    using error_type = E;

    // The variant starts with its first alternative, which makes a default-constructed object a
    // success.
    constexpr expected() noexcept {}
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, E(u.error())) {}
    template <class G>
    constexpr expected(unexpected<G>&& u) : v_(std::in_place_index<1>, E(std::move(u).error())) {}
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a)
        : v_(std::in_place_index<1>, E(std::forward<A>(a)...)) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // Lets generic code such as TRY call value() on either form; it neither checks the state nor
    // throws.
    constexpr void value() const {}
    constexpr void operator*() const noexcept {}
    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::move(std::get<1>(v_)); }
    friend constexpr bool operator==(const expected& a, const expected& b) {
        if (a.has_value() != b.has_value())
            return false;
        // Two successes are equal with nothing to compare; error() is read only when both hold
        // one.
        return a.has_value() || a.error() == b.error();
    }
};

} // namespace quill

#endif
