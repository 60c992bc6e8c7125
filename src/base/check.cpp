/*
 * Reports a broken contract with its source position on stderr, then aborts the process.
 */
#include "base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace quill {

void contract_failed(const char* message, const char* file, int line) noexcept {
    std::fprintf(stderr, "quilltide: fatal: %s (%s:%d)\n", message, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace quill
