#include "ui/signal.hpp"

namespace quill::ui::detail {

namespace {

// The UI runs on one thread; these say who is reading right now.
Subscriber* g_reader = nullptr;
std::uint64_t g_session = 0;

} // namespace

Subscriber::~Subscriber() {
    clear_sources();
}

void Subscriber::clear_sources() noexcept {
    for (Link* link : links_) {
        SignalCore& source = *link->source;
        if (link->prev)
            link->prev->next = link->next;
        else
            source.head_ = link->next;
        if (link->next)
            link->next->prev = link->prev;
        delete link;
    }
    links_.clear();
}

void SignalCore::track() {
    Subscriber* reader = g_reader;
    if (!reader || (last_reader_ == reader && last_session_ == reader->session_))
        return;
    last_reader_ = reader;
    last_session_ = reader->session_;
    auto* link = new Link{shared_from_this(), reader, nullptr, head_};
    if (head_)
        head_->prev = link;
    head_ = link;
    reader->links_.push_back(link);
}

void SignalCore::notify() {
    // Subscribers only mark themselves due here; none unsubscribes while the list is walked.
    for (Link* link = head_; link; link = link->next)
        link->target->on_source_changed();
}

Tracking::Tracking(Subscriber* reader) noexcept : saved_(g_reader) {
    g_reader = reader;
    if (reader) {
        reader->clear_sources();
        reader->session_ = ++g_session;
    }
}

Tracking::~Tracking() {
    g_reader = saved_;
}

Subscriber* current_reader() noexcept {
    return g_reader;
}

} // namespace quill::ui::detail
