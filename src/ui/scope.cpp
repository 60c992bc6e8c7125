#include "ui/scope.hpp"

#include "ui/runtime.hpp"

#include <algorithm>

namespace quill::ui {

namespace detail {

void TaskList::add(Task<void> task, std::shared_ptr<void> callable) {
    std::erase_if(entries_, [](const Entry& e) { return e.task.done(); });
    // The task's first steps run now, possibly inside a render: they must not subscribe it.
    Tracking untracked(nullptr);
    // The entry goes in before the task starts, so a task that spawns more finds the list whole.
    auto& entry = entries_.emplace_back(Entry{std::move(callable), RunningTask()});
    auto handle = task.release();
    entry.task = RunningTask(handle);
    handle.resume();
}

std::size_t TaskList::running() const noexcept {
    return static_cast<std::size_t>(
        std::ranges::count_if(entries_, [](const Entry& e) { return !e.task.done(); }));
}

Effect::~Effect() {
    owner_.runtime_.forget_effect(*this);
}

void Effect::on_source_changed() {
    owner_.runtime_.schedule_effect(*this);
}

void Effect::run() {
    Tracking tracking(this);
    if (body)
        body();
}

} // namespace detail

Scope::Scope(Runtime& runtime, std::shared_ptr<const detail::ComponentBase> component,
             std::uint32_t depth, NodeId parent)
    : runtime_(runtime), component_(std::move(component)), depth_(depth),
      serial_(++runtime.serial_), parent_(parent) {}

Scope::~Scope() {
    runtime_.forget_scope(*this);
    // Tasks first: cancelling one destroys frames that may still hold this scope's signals.
    tasks_.reset();
    output_ = Node();
    hooks_.clear();
}

void Scope::on_source_changed() {
    runtime_.mark_dirty(*this);
}

std::unique_ptr<detail::Effect> Scope::make_effect() {
    auto effect = std::make_unique<detail::Effect>(*this);
    effect->serial = ++runtime_.serial_;
    runtime_.schedule_effect(*effect);
    return effect;
}

void Scope::spawn(Task<void> task) {
    tasks_->add(std::move(task));
}

Host& Scope::host() const noexcept {
    return runtime_.host();
}

} // namespace quill::ui
