#include "ui/scope.hpp"

#include "ui/runtime.hpp"

#include <algorithm>

namespace quill::ui {

namespace detail {

std::uint64_t TaskList::add(Task<void> task, std::shared_ptr<void> callable) {
    std::erase_if(entries_, [](const Entry& e) { return e.task.done(); });
    // The task's first steps run now, possibly inside a render: they must not subscribe it.
    Tracking untracked(nullptr);
    const std::uint64_t id = ++last_id_;
    // The entry goes in before the task starts, so a task that spawns more finds the list whole.
    auto& entry = entries_.emplace_back(Entry{std::move(callable), RunningTask(), id});
    auto handle = task.release();
    entry.task = RunningTask(handle);
    handle.resume();
    return id;
}

void TaskList::cancel(std::uint64_t id) noexcept {
    auto it = std::ranges::find(entries_, id, &Entry::id);
    if (it == entries_.end())
        return;
    // Out of the list first: destroying the frame may reach back into the list.
    Entry entry = std::move(*it);
    entries_.erase(it);
    entry.task.cancel();
}

bool TaskList::running(std::uint64_t id) const noexcept {
    auto it = std::ranges::find(entries_, id, &Entry::id);
    return it != entries_.end() && !it->task.done();
}

std::size_t TaskList::running() const noexcept {
    return static_cast<std::size_t>(
        std::ranges::count_if(entries_, [](const Entry& e) { return !e.task.done(); }));
}

Effect::~Effect() {
    scheduler_.forget_effect(*this);
}

void Effect::on_source_changed() {
    scheduler_.schedule_effect(*this);
}

void Effect::run() {
    Tracking tracking(this);
    if (body)
        body();
}

} // namespace detail

Scope::Scope(Runtime& runtime, RenderScheduler& scheduler,
             std::shared_ptr<const detail::ComponentBase> component, std::uint32_t depth,
             NodeId parent)
    : runtime_(runtime), scheduler_(scheduler), component_(std::move(component)), depth_(depth),
      serial_(scheduler.next_serial()), parent_(parent) {}

Scope::~Scope() {
    scheduler_.forget_scope(*this);
    // Tasks first: cancelling one destroys frames that may still hold this scope's signals.
    tasks_.reset();
    output_ = MountedNode();
    hooks_.clear();
}

void Scope::on_source_changed() {
    if (dirty_)
        return;
    dirty_ = true;
    scheduler_.mark_dirty(*this);
}

std::unique_ptr<detail::Effect> Scope::make_effect() {
    auto effect = std::make_unique<detail::Effect>(*this, scheduler_);
    effect->serial = scheduler_.next_serial();
    scheduler_.schedule_effect(*effect);
    return effect;
}

bool Scope::take_props(std::shared_ptr<const detail::ComponentBase>& next, NodeId parent) {
    parent_ = parent;
    if (!dirty_ && component_->same_props(*next)) {
        next = component_;
        return false;
    }
    component_ = next;
    return true;
}

Node Scope::render(NodeId parent, std::uint64_t flush) {
    dirty_ = false;
    parent_ = parent;
    if (flush_serial_ != flush) {
        flush_serial_ = flush;
        renders_in_flush_ = 0;
    }
    ++renders_in_flush_;
    Node next;
    {
        detail::Tracking tracking(this);
        cursor_ = 0;
        next = component_->render(*this);
    }
    QUILL_CHECK(!rendered_ || cursor_ == hooks_.size(),
                "a render called fewer hooks than the first one: hooks go by call order");
    rendered_ = true;
    return next;
}

void Scope::spawn(Task<void> task) {
    tasks_->add(std::move(task));
}

Host& Scope::host() const noexcept {
    return runtime_.host();
}

} // namespace quill::ui
