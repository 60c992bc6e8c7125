#pragma once

namespace quill::crash {

// While on, every other call of open, openat (directories aside), read, write and fsync in this
// process fails with EINTR before doing anything, as a signal arriving at the wrong moment would.
void inject_eintr(bool on);

} // namespace quill::crash
