#pragma once

// Owning holders for GLib objects, used by the WebKitGTK host only. Every way in says whether the
// holder takes over a reference the caller owns (`adopt`) or adds one of its own (`retain`).

#include <glib-object.h>
#include <glib.h>
#include <memory>
#include <utility>

namespace quill::ui::glib {

template <typename T>
class Ref {
  public:
    Ref() = default;
    // Takes over the caller's reference (a "transfer full" return value).
    static Ref adopt(T* object) noexcept { return Ref(object); }
    // Adds a reference of its own (a "transfer none" return value). Floating references are sunk.
    static Ref retain(T* object) noexcept {
        if (object)
            g_object_ref_sink(object);
        return Ref(object);
    }

    Ref(const Ref& other) noexcept : Ref(retain(other.object_)) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_)
            g_object_unref(object_);
    }

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

  private:
    explicit Ref(T* object) noexcept : object_(object) {}
    T* object_ = nullptr;
};

struct FreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
// A string GLib hands over ("transfer full").
using OwnedString = std::unique_ptr<char, FreeDeleter>;

struct ErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using OwnedError = std::unique_ptr<GError, ErrorDeleter>;

// Fills an OwnedError through a `GError**` out parameter: `call(..., ErrorOut(error))`.
class ErrorOut {
  public:
    explicit ErrorOut(OwnedError& target) noexcept : target_(target) {}
    ~ErrorOut() { target_.reset(raw_); }
    operator GError**() noexcept { return &raw_; }

  private:
    OwnedError& target_;
    GError* raw_ = nullptr;
};

// Connects `handler` to `signal` of `instance`. `Signature` is the signal's C signature without
// the trailing user-data pointer, e.g. `void(WebKitWebView*, WebKitLoadEvent)`. The callable lives
// as long as the connection and is freed through the destroy notify.
template <typename Signature>
struct Connector;

template <typename R, typename... Args>
struct Connector<R(Args...)> {
    template <typename Fn>
    static gulong connect(gpointer instance, const char* signal, Fn handler) {
        auto* data = new Fn(std::move(handler));
        R(*trampoline)
        (Args..., gpointer) = [](Args... args, gpointer user) -> R {
            return (*static_cast<Fn*>(user))(args...);
        };
        return g_signal_connect_data(
            instance, signal, G_CALLBACK(trampoline), data,
            [](gpointer p, GClosure*) { delete static_cast<Fn*>(p); }, GConnectFlags(0));
    }
};

template <typename Signature, typename Fn>
gulong connect(gpointer instance, const char* signal, Fn handler) {
    return Connector<Signature>::connect(instance, signal, std::move(handler));
}

} // namespace quill::ui::glib
