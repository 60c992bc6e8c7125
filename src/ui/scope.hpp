#pragma once

// A component instance: the hooks a component keeps between renders and the tasks it owns.
// Hooks are keyed by call order, so call them unconditionally and in the same order every render.

#include "base/check.hpp"
#include "ui/node.hpp"
#include "ui/page_tree.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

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
class Effect;
}

// What scopes and effects ask of the runtime that renders them. The runtime implements it
// privately, so components reach none of it through their Runtime&.
class RenderScheduler {
  public:
    virtual ~RenderScheduler() = default;
    // Something `scope` read changed: render it in the next flush.
    virtual void mark_dirty(Scope& scope) = 0;
    // `scope` is being destroyed: drop it from what the next flush renders.
    virtual void forget_scope(Scope& scope) = 0;
    // Run `effect` in the next flush.
    virtual void schedule_effect(detail::Effect& effect) = 0;
    // `effect` is being destroyed: drop it from what the next flush runs.
    virtual void forget_effect(detail::Effect& effect) = 0;
    // Scopes and effects of the same depth render and run in the order of these numbers, which
    // is the order they were made in.
    virtual std::uint64_t next_serial() noexcept = 0;
};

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
    Effect(Scope& owner, RenderScheduler& scheduler) : owner_(owner), scheduler_(scheduler) {}
    ~Effect() override;
    void on_source_changed() override;
    void run();

    std::function<void()> body;
    Scope& owner() const noexcept { return owner_; }
    std::uint64_t serial = 0;

  private:
    Scope& owner_;
    RenderScheduler& scheduler_;
};

// Tasks owned together: destroying the list cancels every task at its current wait. A task's
// callable (a coroutine lambda and its captures) lives as long as the task.
class TaskList {
  public:
    // Starts the task; the number names it for `cancel`.
    std::uint64_t add(Task<void> task, std::shared_ptr<void> callable = nullptr);
    void cancel(std::uint64_t id) noexcept;
    bool running(std::uint64_t id) const noexcept;
    std::size_t running() const noexcept;

  private:
    struct Entry {
        std::shared_ptr<void> callable; // destroyed after the frame that may use it
        RunningTask task;
        std::uint64_t id = 0;
    };
    std::vector<Entry> entries_;
    std::uint64_t last_id_ = 0;
};

template <typename F>
concept TaskFactory = std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Task<void>>;

} // namespace detail

// A handle to the tasks of a component that outlives the one using it: a list hands it to its
// rows, so that work a row's button starts (publishing, deleting) goes on when the row goes away
// and ends only with the list. Spawning through a handle whose component is gone does nothing.
class TaskOwner {
  public:
    TaskOwner() = default;

    void spawn(Task<void> task) const {
        if (auto list = list_.lock())
            list->add(std::move(task));
    }
    template <detail::TaskFactory F>
    void spawn(F&& make) const {
        if (auto list = list_.lock()) {
            auto callable = std::make_shared<std::decay_t<F>>(std::forward<F>(make));
            list->add((*callable)(), callable);
        }
    }
    // Whether the owning component is still there.
    bool alive() const noexcept { return !list_.expired(); }

    // For TaskSlot: spawn, naming the task (0 when the component is gone), and cancel by name.
    template <detail::TaskFactory F>
    std::uint64_t spawn_counted(F&& make) const {
        auto list = list_.lock();
        if (!list)
            return 0;
        auto callable = std::make_shared<std::decay_t<F>>(std::forward<F>(make));
        return list->add((*callable)(), callable);
    }
    void cancel(std::uint64_t id) const noexcept {
        if (auto list = list_.lock(); list && id != 0)
            list->cancel(id);
    }
    bool running(std::uint64_t id) const noexcept {
        auto list = list_.lock();
        return list && id != 0 && list->running(id);
    }

    // Handles to the same component's tasks compare equal.
    bool operator==(const TaskOwner& other) const noexcept {
        return !list_.owner_before(other.list_) && !other.list_.owner_before(list_);
    }

  private:
    friend class Scope;
    explicit TaskOwner(std::weak_ptr<detail::TaskList> list) : list_(std::move(list)) {}
    std::weak_ptr<detail::TaskList> list_;
};

// One task at a time that its owner can cancel, kept in a hook and started into the component's
// tasks (so it goes with them, in their order, when the component does):
//   auto& job = s.use_hook([&] { return ui::TaskSlot(s.task_owner()); });
// Starting a task cancels the one before.
class TaskSlot {
  public:
    explicit TaskSlot(TaskOwner owner) : owner_(std::move(owner)) {}

    template <detail::TaskFactory F>
    void start(F&& make) {
        cancel();
        id_ = owner_.spawn_counted(std::forward<F>(make));
    }
    // Stops the task at its current wait; it never resumes. Not from inside the task itself.
    void cancel() noexcept { owner_.cancel(std::exchange(id_, 0)); }
    bool running() const noexcept { return owner_.running(id_); }

  private:
    TaskOwner owner_;
    std::uint64_t id_ = 0;
};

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
            QUILL_CHECK(!rendered_,
                        "a hook was called on a later render only: hooks go by call order");
            detail::Tracking untracked(nullptr);
            hooks_.push_back(std::make_unique<detail::Hook<T>>(make()));
        }
        auto* hook = dynamic_cast<detail::Hook<T>*>(hooks_[cursor_++].get());
        QUILL_CHECK(hook, "hooks were called in another order than on the first render");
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
    // the task is cancelled at its current wait and never resumes.
    void spawn(Task<void> task);
    // The same for a callable that makes the task, typically a coroutine lambda: the callable is
    // kept alive as long as the task, so its captures stay valid across every wait.
    //   s.spawn([=]() -> Task<void> { co_await ...; status.set("Done"); });
    template <detail::TaskFactory F>
    void spawn(F&& make) {
        task_owner().spawn(std::forward<F>(make));
    }
    // A handle that spawns into this component's tasks from elsewhere (see TaskOwner).
    TaskOwner task_owner() const noexcept { return TaskOwner(tasks_); }

    Runtime& runtime() const noexcept { return runtime_; }
    Host& host() const noexcept;

    // The runtime's side: it makes the scope, renders it and mounts what it drew. Components
    // have no RenderScheduler to make one with (the runtime implements it privately).
    Scope(Runtime& runtime, RenderScheduler& scheduler,
          std::shared_ptr<const detail::ComponentBase> component, std::uint32_t depth,
          NodeId parent);
    std::uint32_t depth() const noexcept { return depth_; }
    std::uint64_t serial() const noexcept { return serial_; }
    NodeId parent() const noexcept { return parent_; }
    // Renders so far in the flush numbered `flush`, to stop a component that keeps dirtying
    // itself.
    std::uint32_t renders_in(std::uint64_t flush) const noexcept {
        return flush_serial_ == flush ? renders_in_flush_ : 0;
    }
    // A parent's render describes this component again with `next` props, inside `parent`.
    // False when they equal the current ones and nothing it read changed: it need not render,
    // and `next` is pointed at the props it keeps.
    bool take_props(std::shared_ptr<const detail::ComponentBase>& next, NodeId parent);
    // Runs the component's render function inside `parent`, during the flush numbered `flush`,
    // tracking the signals it reads; the caller mounts or patches the result into `output()`.
    Node render(NodeId parent, std::uint64_t flush);
    MountedNode& output() noexcept { return output_; }
    const MountedNode& output() const noexcept { return output_; }

  private:
    void on_source_changed() override;
    std::unique_ptr<detail::Effect> make_effect();

    Runtime& runtime_;
    RenderScheduler& scheduler_;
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
    std::shared_ptr<detail::TaskList> tasks_ = std::make_shared<detail::TaskList>();
    MountedNode output_; // what the last render drew
};

} // namespace quill::ui
