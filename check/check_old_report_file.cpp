// The report before, read from its file: a file of the user's choosing, which may be anything.
#include "check_exporters.h"
#include "check_old_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The biggest JSON report and its NUL.
char old_text[report_file_size + 1];

}  // namespace

bool load_old_report(const char* path, old_report* report, char* problem, std::size_t size)
{
    problem[0] = '\0';
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        snprintf(problem, size, "cannot open it: %s", strerror(errno));
        return false;
    }
    struct stat info {};
    bool read_whole = false;
    std::size_t length = 0;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        snprintf(problem, size, "not a regular file");
    } else if (static_cast<unsigned long long>(info.st_size) > report_file_size) {
        snprintf(problem, size, "larger than any report of this version (%lld bytes)",
                 static_cast<long long>(info.st_size));
    } else {
        // One byte more than the room: a file that grew since its size was taken is told apart.
        for (ssize_t got = 1; got > 0 && length <= report_file_size;) {
            got = read(fd, old_text + length, report_file_size + 1 - length);
            length += got > 0 ? static_cast<std::size_t>(got) : 0;
            if (got < 0 && errno != EINTR) {
                snprintf(problem, size, "cannot read it: %s", strerror(errno));
                break;
            }
            got = got < 0 ? 1 : got;
        }
        read_whole = problem[0] == '\0' && length <= report_file_size;
        if (problem[0] == '\0' && !read_whole) {
            snprintf(problem, size, "larger than any report of this version");
        }
    }
    close(fd);
    if (!read_whole) {
        return false;
    }
    old_text[length] = '\0';
    return read_old_report(old_text, length, report, problem, size);
}
