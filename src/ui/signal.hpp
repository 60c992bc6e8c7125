#pragma once

// Signals: copyable handles to a shared value. Reading one with `get()` while a component renders
// (or an effect runs) subscribes that reader; `set` to a different value marks every subscriber
// dirty, and the runtime re-renders them in one flush on the next idle turn of the main loop.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quill::ui {

namespace detail {

class SignalCore;
class Subscriber;

// One subscription: a node in the signal's list of subscribers, owned by the subscriber.
struct Link {
    std::shared_ptr<SignalCore> source;
    Subscriber* target = nullptr;
    Link* prev = nullptr;
    Link* next = nullptr;
};

// Something that reads signals and wants to hear when they change: a component scope or an effect.
class Subscriber {
  public:
    Subscriber() = default;
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;
    virtual ~Subscriber();

    virtual void on_source_changed() = 0;

    // Drops every subscription; called before each tracked run so that it re-collects them.
    void clear_sources() noexcept;
    std::size_t source_count() const noexcept { return links_.size(); }

  private:
    friend class SignalCore;
    friend class Tracking;
    std::vector<Link*> links_;
    std::uint64_t session_ = 0;
};

class SignalCore : public std::enable_shared_from_this<SignalCore> {
  public:
    SignalCore() = default;
    SignalCore(const SignalCore&) = delete;
    SignalCore& operator=(const SignalCore&) = delete;
    virtual ~SignalCore() = default;

    // Subscribes the current tracker, if any.
    void track();
    // Tells every subscriber that the value changed.
    void notify();

  private:
    friend class Subscriber;
    Link* head_ = nullptr;
    // Skips repeated reads by the same tracked run.
    const Subscriber* last_reader_ = nullptr;
    std::uint64_t last_session_ = 0;
};

template <typename T>
class SignalState final : public SignalCore {
  public:
    explicit SignalState(T v) : value(std::move(v)) {}
    T value;
    std::uint64_t version = 0;
};

// Makes `reader` the current tracker for its lifetime (nullptr: reads subscribe nobody), then
// restores the previous one. Starting a tracked run drops the reader's old subscriptions.
class Tracking {
  public:
    explicit Tracking(Subscriber* reader) noexcept;
    ~Tracking();
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;

  private:
    Subscriber* saved_;
};

Subscriber* current_reader() noexcept;

} // namespace detail

template <typename T>
class Signal {
  public:
    explicit Signal(T initial)
        : core_(std::make_shared<detail::SignalState<T>>(std::move(initial))) {}

    // Reads and subscribes the current reader (a rendering component or a running effect).
    const T& get() const {
        core_->track();
        return core_->value;
    }
    const T& operator()() const { return get(); }

    // Reads without subscribing (event handlers and tasks need not bother: they are not tracked).
    const T& peek() const noexcept { return core_->value; }

    // Counts the stores that changed the value: a cache of something computed from a large
    // value tells by it whether it is still good, without comparing the value.
    std::uint64_t version() const noexcept { return core_->version; }

    // Stores `v` and notifies the subscribers, unless it equals the current value. A handle is a
    // reference to the value, so a const handle (a lambda capture) writes too.
    void set(T v) const {
        if (core_->value == v)
            return;
        core_->value = std::move(v);
        ++core_->version;
        core_->notify();
    }

    // Edits the value in place with `fn(T&)`, which returns whether it changed it; a change
    // notifies as `set` does. A large value (a long list) is then neither copied nor compared.
    template <typename F>
    void modify(F&& fn) const {
        if (!std::forward<F>(fn)(core_->value))
            return;
        ++core_->version;
        core_->notify();
    }

    // Edits a copy with `fn(T&)` and stores it as `set` does.
    template <typename F>
    void update(F&& fn) const {
        T copy = core_->value;
        std::forward<F>(fn)(copy);
        set(std::move(copy));
    }

    // Handles are equal when they share the value: as component properties, the same handle
    // compares equal whatever it holds.
    bool operator==(const Signal& other) const noexcept { return core_ == other.core_; }

  private:
    std::shared_ptr<detail::SignalState<T>> core_;
};

} // namespace quill::ui
