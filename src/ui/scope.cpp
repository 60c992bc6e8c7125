#include "ui/scope.hpp"

#include "ui/runtime.hpp"

#include <algorithm>

namespace quill::ui {

namespace detail {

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
    tasks_.clear();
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
    std::erase_if(tasks_, [](const RunningTask& t) { return t.done(); });
    // The task's first steps run now, possibly inside a render: they must not subscribe it.
    detail::Tracking untracked(nullptr);
    tasks_.push_back(start(std::move(task)));
}

Host& Scope::host() const noexcept {
    return runtime_.host();
}

} // namespace quill::ui
