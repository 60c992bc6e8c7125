#pragma once

// A private home and data directory for the whole test program, so that what the tests move to
// the desktop trash lands in a trash of their own (GIO reads both once per process). The scratch
// folders of TempDir share its file system, which makes GIO pick that home trash.

#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace quill::test {

class TrashHome : public testing::Environment {
  public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        ::setenv("HOME", home_->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_->path() / "state").c_str(), 1);
    }
    void TearDown() override { home_.reset(); }

    std::filesystem::path trash() const { return home_->path() / "data" / "Trash"; }

  private:
    std::unique_ptr<TempDir> home_;
};

inline TrashHome* const TRASH_HOME =
    static_cast<TrashHome*>(testing::AddGlobalTestEnvironment(new TrashHome));

// Where a trashed file's content goes.
inline std::filesystem::path trashed(const std::string& name) {
    return TRASH_HOME->trash() / "files" / name;
}

// Each test starts with an empty trash, so that a trashed name is not suffixed by an earlier one.
inline void empty_trash() {
    std::error_code ec;
    std::filesystem::remove_all(TRASH_HOME->trash(), ec);
}

// Makes the home trash unusable for the scope: a plain file stands where its directory belongs.
class BlockedTrash {
  public:
    BlockedTrash() {
        namespace fs = std::filesystem;
        if (fs::exists(trash()))
            fs::rename(trash(), aside());
        write_file(trash(), "not a directory");
    }
    BlockedTrash(const BlockedTrash&) = delete;
    BlockedTrash& operator=(const BlockedTrash&) = delete;
    ~BlockedTrash() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::remove(trash(), ec);
        if (fs::exists(aside(), ec))
            fs::rename(aside(), trash(), ec);
    }

  private:
    static std::filesystem::path trash() { return TRASH_HOME->trash(); }
    static std::filesystem::path aside() { return TRASH_HOME->trash().string() + ".aside"; }
};

} // namespace quill::test
