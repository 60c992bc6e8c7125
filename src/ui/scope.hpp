#pragma once

// A component instance: the hooks a component keeps between renders and the tasks it owns.
// Hooks are keyed by call order, so call them unconditionally and in the same order every render.

#include "ui/node.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace quill::ui {

class Host;
class Runtime;
class Scope;

namespace detail {

struct HookBase {
    virtual ~HookBase() = default;
};

template <typename T>
struct Hook final : HookBase {
    explicit Hook(T v) : value(std::move(v)) {}
    T value;
};

// Runs its body after the render that created it, and again whenever a signal that the last run
// read changes (after the next render of the flush).
class Effect final : public Subscriber {
  public:
    explicit Effect(Scope& owner) : owner_(owner) {}
    ~Effect() override;
    void on_source_changed() override;
    void run();

    std::function<void()> body;
    Scope& owner() const noexcept { return owner_; }
    std::uint64_t serial = 0;

  private:
    Scope& owner_;
};

} // namespace detail

class Scope final : public detail::Subscriber {
  public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() override;

    // Local state living as long as the component; `initial` is used on the first render only.
    template <typename T>
    requires(!std::invocable<T&>) Signal<T> use_signal(T initial) {
        return use_hook([&] { return Signal<T>(std::move(initial)); });
    }
    // A text literal makes a std::string signal, not one of a pointer.
    Signal<std::string> use_signal(const char* initial) { return use_signal(std::string(initial)); }
    // Same, with the initial value computed on the first render only: use_signal([] { return
    // load(); }).
    template <std::invocable F>
    auto use_signal(F&& make) {
        using T = std::remove_cvref_t<std::invoke_result_t<F&>>;
        return use_hook([&] { return Signal<T>(make()); });
    }

    // Any value kept between renders (not reactive), made by `make()` on the first render.
    template <std::invocable F>
    auto& use_hook(F&& make) {
        using T = std::remove_cvref_t<std::invoke_result_t<F&>>;
        if (cursor_ == hooks_.size()) {
            assert(!rendered_ &&
                   "a hook was called on a later render only: hooks go by call order");
            detail::Tracking untracked(nullptr);
            hooks_.push_back(std::make_unique<detail::Hook<T>>(make()));
        }
        auto* hook = dynamic_cast<detail::Hook<T>*>(hooks_[cursor_++].get());
        assert(hook && "hooks were called in another order than on the first render");
        return hook->value;
    }

    // `fn()` runs after this render and again whenever a signal it read changes. Each render
    // replaces the body, so it sees the latest properties; only a change of what it read runs it.
    template <std::invocable F>
    void use_effect(F&& fn) {
        auto& effect = use_hook([this] { return make_effect(); });
        effect->body = std::forward<F>(fn);
    }

    // `fn()` runs once, during the first render, untracked.
    template <std::invocable F>
    void use_once(F&& fn) {
        bool& done = use_hook([] { return false; });
        if (!done) {
            done = true;
            detail::Tracking untracked(nullptr);
            std::forward<F>(fn)();
        }
    }

    // True while the component renders for the first time.
    bool first_render() const noexcept { return !rendered_; }

    // Starts `task` now (up to its first wait). The scope owns it: when the component goes away
    // the task is cancelled at its current wait and never resumes. Pass what the task needs as
    // coroutine parameters (signal handles are cheap to copy), not as lambda captures.
    void spawn(Task<void> task);

    Runtime& runtime() const noexcept { return runtime_; }
    Host& host() const noexcept;

  private:
    friend class Runtime;
    friend class detail::Effect;

    Scope(Runtime& runtime, std::shared_ptr<const detail::ComponentBase> component,
          std::uint32_t depth, NodeId parent);
    void on_source_changed() override;
    std::unique_ptr<detail::Effect> make_effect();

    Runtime& runtime_;
    std::shared_ptr<const detail::ComponentBase> component_;
    std::uint32_t depth_;
    std::uint64_t serial_;
    NodeId parent_; // the page element the component's nodes live in
    bool rendered_ = false;
    bool dirty_ = false;
    std::uint64_t flush_serial_ = 0;
    std::uint32_t renders_in_flush_ = 0;
    std::size_t cursor_ = 0;
    std::vector<std::unique_ptr<detail::HookBase>> hooks_;
    std::vector<RunningTask> tasks_;
    Node output_; // what the last render drew, as mounted
};

} // namespace quill::ui
