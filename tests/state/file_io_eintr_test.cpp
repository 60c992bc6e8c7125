// Every other open, read, write and fsync of this program fails with EINTR (see io_shim): the file
// functions must start such calls again rather than fail a save or a read.

#include "crash/io_shim.hpp"
#include "state/file_io.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>

using namespace quill::state;
using quill::test::TempDir;
using quill::test::write_file;

namespace {

class Interrupted : public testing::Test {
  protected:
    Interrupted() { quill::crash::inject_eintr(true); }
    ~Interrupted() override { quill::crash::inject_eintr(false); }
};

} // namespace

TEST_F(Interrupted, WritesAndReadsGoThrough) {
    TempDir dir;
    const std::string big(100'000, 'x');
    const std::pair<Existing, const char*> cases[] = {{Existing::Refuse, "refused.md"},
                                                      {Existing::Replace, "replaced.md"},
                                                      {Existing::ReplaceThroughLinks, "linked.md"}};
    for (const auto& [existing, name] : cases) {
        const auto target = dir / name;
        auto written = write_file_atomic(target, big, existing);
        ASSERT_TRUE(written) << written.error().message;
        auto read = read_text_file(target);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, big);
    }
}

TEST_F(Interrupted, TheCleanUpStillTakesAnAbandonedFile) {
    TempDir dir;
    write_file(dir / ".a.md.quilltide-tmp-aaaaaa", "partial");
    remove_stale_temporaries(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / ".a.md.quilltide-tmp-aaaaaa"));
}
