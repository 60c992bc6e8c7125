#pragma once

namespace quill::crash {

// While on, every other call of open, openat (directories aside), read, write and fsync in this
// process fails with EINTR before doing anything, as a signal arriving at the wrong moment would.
void inject_eintr(bool on);

// While on, a write call writes at most 4 KiB and then takes a short nap: a slow disk, on which a
// save spans many calls and a kill can land between any two.
void slow_writes(bool on);

// Kills this process with SIGKILL at the `step`th file step from now (a rename, link, unlink or
// fsync, whoever makes it: our code or GIO's trash), just before it runs or just after. 0: never.
void kill_at_step(int step, bool after);

} // namespace quill::crash
