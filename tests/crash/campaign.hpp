#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quill::crash {

// Kills a child with SIGKILL at a random moment of each of `kills` operations and checks the
// files after each kill and after the next start. Returns the exit status (0: no violation).
int run_kill_campaign(const std::filesystem::path& root, int kills, std::uint64_t seed);

// Runs each operation against a full disk, a read-only folder and a storm of EINTR, and checks
// that it reports its error and leaves the files as they were (or, for EINTR, succeeds). `only`
// picks the cases whose description holds it.
int run_fault_injection(const std::filesystem::path& root, std::string_view only = {});

// Kills a blog and a LinkedIn publication at each of their file steps in turn (just before, then
// just after each rename, link, unlink and fsync), restarts, and checks that the post is then in
// one list only, nothing of it lost, and the interruption said once. Returns the exit status.
int run_step_kills(const std::filesystem::path& root);

} // namespace quill::crash
