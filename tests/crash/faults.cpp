#include "crash/campaign.hpp"
#include "crash/child.hpp"
#include "crash/io_shim.hpp"
#include "crash/world.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace quill::crash {

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;
// A round puts at most ten posts of about 300 KB on disk, some 3 MB, so 8 MB leaves room for
// temporary copies. The same options go into each remount, which keeps the size and mode.
constexpr const char* TMPFS_OPTIONS = "size=8m,mode=0755";

// Mounts made here stay in a mount namespace of this process and vanish with it.
bool private_mounts() {
    // The new namespace starts as a copy whose mounts can still pass changes back to the old one,
    // so all are made private before anything is mounted.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Takes every free block of the file system holding `path`.
void fill_up(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string chunk(1 << 16, 'f');
    // Each size is written until a write fails or comes back short; the next smaller one then
    // takes what is left, down to single bytes.
    for (size_t size : {size_t(1) << 16, size_t(4096), size_t(1)})
        while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

void set_tree_writable(const fs::path& root, bool writable) {
    std::error_code ec;
    const auto perms =
        writable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec
                 : fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // Only folders change, since creating, renaming and removing files depends on the folder's
    // mode; the files keep theirs. Links are skipped because a change of mode would go through to
    // their target. The walk does not yield the root, which follows separately.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), perms, ec);
    fs::permissions(root, perms, ec);
}

// Empty but needed: an ignored signal would interrupt no call, and the default action would end
// the child.
void on_alarm(int) {}

// SIGALRM every 20 us with a handler that does not restart calls, and EINTR injected into every
// other file call.
void interrupt_storm() {
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, nullptr);
    // Interval and first expiry, 20 us each; a first expiry of zero would leave the timer off.
    itimerval timer{{0, 20}, {0, 20}};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    inject_eintr(true);
}

std::vector<Op> fault_ops() {
    std::vector<Op> ops;
    ops.push_back({OpKind::Edit});
    ops.push_back({OpKind::Publish});
    ops.push_back({OpKind::Publish, false, true, true});
    ops.push_back({OpKind::Publish, true});
    ops.push_back({OpKind::Publish, true, true, true});
    ops.push_back({OpKind::Unpublish});
    ops.push_back({OpKind::Delete});
    ops.push_back({OpKind::Delete, true});
    ops.push_back({OpKind::Settings});
    ops.push_back({OpKind::ProjectFile});
    return ops;
}

struct Fault {
    const char* name;
    std::function<void()> arm;     // in the parent, before the child starts
    std::function<void()> prepare; // in the child
    std::function<void()> disarm;  // in the parent, after the child ended
    bool fails = true;             // whether the operations must fail under it
    // A full disk leaves room for a rename: a deletion (a move to the trash) may succeed.
    bool moves_may_succeed = false;
};

} // namespace

int run_fault_injection(const fs::path& base, std::string_view only) {
    World world{base / "world", false, "2026-01-01"};
    fs::create_directories(world.root);
    const bool root_user = ::geteuid() == 0;
    // Each step runs only if the one before worked, so nothing is mounted outside a private
    // namespace.
    const bool mounts = root_user && private_mounts() &&
                        ::mount("tmpfs", world.root.c_str(), "tmpfs", 0, TMPFS_OPTIONS) == 0;
    use_world_environment(world);
    std::mt19937_64 random(7);

    std::vector<Fault> faults;
    if (mounts) {
        faults.push_back({"full disk (tmpfs)", [&] { fill_up(world.root / "filler"); }, [] {},
                          [&] { fs::remove(world.root / "filler"); }, true, true});
        faults.push_back(
            {"read-only folder (ro remount)",
             [&] {
                 ::mount(nullptr, world.root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                         TMPFS_OPTIONS);
             },
             [] {},
             [&] { ::mount(nullptr, world.root.c_str(), nullptr, MS_REMOUNT, TMPFS_OPTIONS); }});
    } else {
        std::printf("no mount permitted: a file size limit stands for the full disk\n");
        faults.push_back({"full disk (file size limit)", [] {},
                          [] {
                              // Writing past the limit raises SIGXFSZ, which would end the child;
                              // with the signal ignored, the write fails with EFBIG instead. The
                              // limit does not apply to the pipe, so the report still gets out.
                              std::signal(SIGXFSZ, SIG_IGN);
                              rlimit limit{16, 16};
                              ::setrlimit(RLIMIT_FSIZE, &limit);
                          },
                          [] {}, true, true});
        if (root_user) {
            std::printf("no mount permitted: the child runs as nobody in root's folders\n");
            // Only our scratch folders open up; the one above them (a mktemp folder in /tmp) must
            // already let nobody through.
            std::error_code ec;
            for (fs::path p = world.root; p != base.parent_path(); p = p.parent_path())
                fs::permissions(p, fs::perms::others_read | fs::perms::others_exec,
                                fs::perm_options::add, ec);
            // Root is not held back by folder modes, so the child gives up root. The groups go
            // first, because a process without root may no longer change them.
            faults.push_back({"read-only folder (as nobody)", [] {},
                              [] {
                                  ::setgroups(0, nullptr);
                                  (void)::setresgid(NOBODY, NOBODY, NOBODY);
                                  (void)::setresuid(NOBODY, NOBODY, NOBODY);
                              },
                              [] {}});
        } else {
            faults.push_back({"read-only folder (chmod)",
                              [&] { set_tree_writable(world.root, false); }, [] {},
                              [&] { set_tree_writable(world.root, true); }});
        }
    }
    // The last value clears fails: here retries must carry the operation through to its normal
    // end.
    faults.push_back({"EINTR storm", [] {}, interrupt_storm, [] {}, false});

    int violations = 0;
    std::printf("%-62s %-30s %s\n", "operation", "fault", "result");
    for (const bool linked : {false, true}) {
        world.linked = linked;
        for (const Op& op : fault_ops()) {
            for (const Fault& fault : faults) {
                std::string name = op.describe() + (linked ? ", symlinked files" : "");
                // An empty filter matches every case; "EINTR" picks the storm for all operations.
                if (!(name + " " + fault.name).contains(only))
                    continue;
                const Round round = build_round(world, op, random);
                const Snapshot before = snapshot(world.root);
                // Armed only now, since build_round could not write its files on a full or
                // read-only disk.
                fault.arm();
                std::optional<std::string> done;
                {
                    Child child(world, round, fault.prepare);
                    child.wait_started();
                    done = child.finish();
                }
                fault.disarm();
                Snapshot after = snapshot(world.root);
                after.erase("filler");

                std::vector<std::string> problems;
                // No kill is sent here, so a missing result means that the child died by itself.
                if (!done) {
                    problems.push_back("the operation did not finish");
                } else if (!fault.fails || (fault.moves_may_succeed && op.kind == OpKind::Delete &&
                                            done->empty())) {
                    problems = check_round(world, before, after, round.allowed, done);
                } else {
                    // The project file's write is part of a load that never fails: it can only
                    // keep the file as it was.
                    const bool reports = op.kind != OpKind::ProjectFile;
                    if (reports && done->empty())
                        problems.push_back("reported success");
                    // Stricter than check_round: a temporary file left behind counts as a change
                    // as well.
                    if (after != before)
                        problems.push_back("the files changed");
                }
                const std::string result = !done           ? "-"
                                           : done->empty() ? "success"
                                                           : "error: " + *done;
                std::printf("%-62s %-30s %s\n", name.c_str(), fault.name, result.c_str());
                for (const auto& problem : problems)
                    std::printf("  VIOLATION %s\n", problem.c_str());
                violations += static_cast<int>(problems.size());
            }
        }
    }
    if (mounts)
        ::umount2(world.root.c_str(), MNT_DETACH);
    std::printf("fault injection: %d violations\n", violations);
    return violations == 0 ? 0 : 1;
}

} // namespace quill::crash
