#include "own_tmp.h"

#include "support_internal.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvo_test {

namespace {

// The steps of enter_own_tmp, by the index a failure reports.
constexpr std::array<const char*, 8> tmp_steps{
    "unshare(CLONE_NEWNS)",       "unshare(CLONE_NEWUSER | CLONE_NEWNS)",
    "write /proc/self/setgroups", "write /proc/self/uid_map",
    "write /proc/self/gid_map",   "make every mount private",
    "mount the dir on /tmp",      "keep the build tree in view",
};

// Writes `text` to the file at `path` in one write, as /proc's map files take it; errno on failure.
int write_whole(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const ssize_t n = write(fd, text.data(), text.size());
    const int error = n == static_cast<ssize_t>(text.size()) ? 0 : n < 0 ? errno : EIO;
    close(fd);
    return error;
}

// A user namespace that maps this user and group to themselves: a user who is not root has every
// capability in it until the exec, enough to mount in the mount namespace made with it, and runs
// the program as itself.
detail::tmp_failure enter_user_namespace(const detail::tmp_plan& plan)
{
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return {1, errno};
    }
    // A user without privilege may map its group only once setgroups is denied.
    if (const int error = write_whole("/proc/self/setgroups", "deny"); error != 0) {
        return {2, error};
    }
    if (const int error = write_whole("/proc/self/uid_map", plan.uid_map); error != 0) {
        return {3, error};
    }
    if (const int error = write_whole("/proc/self/gid_map", plan.gid_map); error != 0) {
        return {4, error};
    }
    return {};
}

std::string file_content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

namespace detail {

tmp_plan plan_tmp(const std::string& dir)
{
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    // The programs a test starts lie in the build tree beside the test itself: when that tree is
    // below /tmp (a clone made there), the child keeps its top entry in view at the same path.
    std::string kept;
    std::array<char, 4096> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    const std::string self = n > 0 ? std::string(exe.data(), static_cast<std::size_t>(n)) : std::string();
    if (self.rfind("/tmp/", 0) == 0) {
        kept = self.substr(0, self.find('/', 5));
    }
    return {dir, uid + " " + uid + " 1\n", gid + " " + gid + " 1\n", kept};
}

tmp_failure enter_own_tmp(const tmp_plan& plan)
{
    if (unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM) {
            return {0, errno};
        }
        if (const tmp_failure failed = enter_user_namespace(plan); failed.error != 0) {
            return failed;
        }
    }
    // A new mount namespace shares its mounts' events with the machine's, where they are shared:
    // the mount on /tmp would show there too.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return {5, errno};
    }
    // Nothing allocated here: this runs in a child after fork.
    const char* const kept = plan.kept_path.c_str();
    const int kept_fd = plan.kept_path.empty() ? -1 : open(kept, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!plan.kept_path.empty() && kept_fd < 0) {
        return {7, errno};
    }
    if (mount(plan.dir.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
        return {6, errno};
    }
    if (kept_fd >= 0) {
        // An empty directory of the test's own dir, covered in this namespace only.
        std::array<char, 32> from{};
        std::snprintf(from.data(), from.size(), "/proc/self/fd/%d", kept_fd);
        if ((mkdir(kept, 0700) != 0 && errno != EEXIST) ||
            mount(from.data(), kept, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            return {7, errno};
        }
        close(kept_fd);
    }
    return {};
}

}  // namespace detail

std::string own_tmp_refusal()
{
    const temp_dir tmp("kvo-own-tmp");
    const detail::tmp_plan plan = detail::plan_tmp(tmp.path);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        detail::fail("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        detail::fail("fork");
    }
    if (pid == 0) {
        const detail::tmp_failure failed = detail::enter_own_tmp(plan);
        ssize_t ignored = write(report[1], &failed, sizeof failed);
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    detail::tmp_failure failed{};
    ssize_t n = 0;
    do {
        n = read(report[0], &failed, sizeof failed);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n != static_cast<ssize_t>(sizeof failed)) {
        return "the child that tried a /tmp of its own ended without a word";
    }
    if (failed.error == 0) {
        return "";
    }
    return std::string("no /tmp of a child's own (a private mount namespace) for this user: ") +
           tmp_steps.at(static_cast<std::size_t>(failed.step)) + ": " + std::strerror(failed.error);
}

std::string rerun_over_planted_defaults(const std::string& gtest_filter, int passed, milliseconds deadline)
{
    for (const bool fifos : {true, false}) {
        const std::string planted = fifos ? "FIFOs of mode 600" : "regular files of mode 644";
        const temp_dir machine_tmp("kvo-planted");
        std::vector<std::string> defaults;
        std::vector<std::string> before;
        for (const char* name : {"kvoa-hw9.in", "kvoa-hw9.out"}) {
            defaults.push_back(fifos ? machine_tmp.fifo(name) : machine_tmp.file(name));
            if (!fifos) {
                std::ofstream(defaults.back()) << "someone else's\n";
                chmod(defaults.back().c_str(), 0644);
            }
            before.push_back(file_state(defaults.back()));
        }
        child_process run =
            spawn_with_pipes_with_tmp(machine_tmp, "/proc/self/exe", {"--gtest_filter=" + gtest_filter});
        if (!wait_exit(run, deadline)) {
            return "over " + planted + ": the run did not end in time:\n" + run.out_text;
        }
        const std::string summary = "[  PASSED  ] " + std::to_string(passed) + " tests.";
        if (exit_code(run) != 0 || run.out_text.find(summary) == std::string::npos ||
            count_of(run.out_text, "[  SKIPPED ]") != 0) {
            return "over " + planted + ": the run did not pass " + std::to_string(passed) + " cases:\n" + run.out_text;
        }
        for (std::size_t i = 0; i < defaults.size(); ++i) {
            if (file_state(defaults[i]) != before[i]) {
                return "over " + planted + ": " + defaults[i] + " changed: " + before[i] + " -> " +
                       file_state(defaults[i]);
            }
        }
    }
    return "";
}

std::string file_state(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return "absent";
    }
    std::ostringstream state;
    state << "inode " << info.st_ino << ", mode " << std::oct << info.st_mode << std::dec << ", owner " << info.st_uid
          << ":" << info.st_gid << ", size " << info.st_size << ", modified " << info.st_mtim.tv_sec << "."
          << info.st_mtim.tv_nsec << ", changed " << info.st_ctim.tv_sec << "." << info.st_ctim.tv_nsec;
    if (S_ISREG(info.st_mode)) {
        state << ", content \"" << file_content(path) << "\"";
    }
    return state.str();
}

}  // namespace kvo_test
