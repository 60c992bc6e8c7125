#pragma once

#include "state/env_guard.hpp"

#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// GLib's hook for its own tests' isolated directories (G_TEST_OPTION_ISOLATE_DIRS): exported by
// libglib, declared only in a header it does not install.
extern "C" void g_set_user_dirs(const gchar* first_dir_type, ...) G_GNUC_NULL_TERMINATED;

namespace quill::test {

// Points one of the user's directories (HOME, XDG_CONFIG_HOME, XDG_STATE_HOME) at an absolute
// folder for the scope, both in the environment (children see it) and in GLib, which reads them
// only once per process; then puts both back. How the app derives a directory from an unset or
// relative variable is asked in a fresh process instead (EXPECT_IN_FRESH_PROCESS).
class UserDirGuard {
  public:
    UserDirGuard(std::string name, const std::filesystem::path& folder)
        : name_(std::move(name)), old_glib_(glib_dir(name_)), env_(name_, folder.c_str()) {
        if (!folder.is_absolute())
            std::abort(); // what GLib derives from a relative value is for a fresh process
        set_glib(folder.c_str());
    }
    UserDirGuard(const UserDirGuard&) = delete;
    UserDirGuard& operator=(const UserDirGuard&) = delete;
    ~UserDirGuard() { set_glib(old_glib_.c_str()); }

  private:
    static const char* glib_dir(const std::string& name) {
        if (name == "HOME")
            return g_get_home_dir();
        if (name == "XDG_CONFIG_HOME")
            return g_get_user_config_dir();
        if (name == "XDG_STATE_HOME")
            return g_get_user_state_dir();
        std::abort();
    }
    void set_glib(const char* value) const {
        // GLib keeps the value it replaces for callers that still hold it, referenced by no one.
#if defined(__SANITIZE_ADDRESS__)
        __lsan_ignore_object(glib_dir(name_));
#endif
        g_set_user_dirs(name_.c_str(), value, nullptr);
    }

    std::string name_;
    std::string old_glib_;
    EnvGuard env_;
};

} // namespace quill::test

// Checks that `expression`, streamed, reads `expected` when evaluated in a child process that
// starts afresh with the environment as the test has set it: GLib then reads the user's
// directories anew. The child re-runs the test up to this point, so set the environment first.
#define EXPECT_IN_FRESH_PROCESS(expression, expected)                                              \
    do {                                                                                           \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                            \
        EXPECT_EXIT(                                                                               \
            {                                                                                      \
                std::cerr << (expression) << std::flush;                                           \
                std::_Exit(0);                                                                     \
            },                                                                                     \
            ::testing::ExitedWithCode(0), ::testing::Eq(std::string(expected)));                   \
    } while (false)
