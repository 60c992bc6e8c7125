#pragma once

// Contract checks that stay in release builds: a broken rule of the caller ends the process with
// a message that names it, instead of undefined behaviour further on once -DNDEBUG removed an
// assert.

namespace quill {

[[noreturn]] void contract_failed(const char* message, const char* file, int line) noexcept;

} // namespace quill

#define QUILL_CHECK(condition, message)                                                            \
    do {                                                                                           \
        if (!(condition)) [[unlikely]]                                                             \
            ::quill::contract_failed(message, __FILE__, __LINE__);                                 \
    } while (false)
