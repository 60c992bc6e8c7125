#pragma once

// The toolkit's tasks are the async layer's; components name them ui::Task.

#include "async/task.hpp"

namespace quill::ui {

using async::block_on;
using async::Resumer;
using async::run_until;
using async::RunningTask;
using async::sleep_for;
using async::start;
using async::Task;

} // namespace quill::ui
