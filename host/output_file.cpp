#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uid_t root_user = 0;
constexpr mode_t private_mode = 0600;

const char* type_name(mode_t type)
{
    switch (type & S_IFMT) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFDIR:
        return "a directory";
    case S_IFSOCK:
        return "a socket";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "something else";
    }
}

output_refusal refused(output_fault fault, int error = 0)
{
    output_refusal refusal;
    refusal.fault = fault;
    refusal.error = error;
    return refusal;
}

// Each directory on the way, as the path names it (a link of another user that a link of the
// user's own points through is not seen). A part that cannot be looked at is left to the open,
// which then fails and says why.
output_refusal judge_components(const char* path, uid_t user)
{
    const std::size_t length = strlen(path);
    char part[PATH_MAX];
    if (length >= sizeof part) {
        return {};
    }
    for (std::size_t end = 1; end < length; ++end) {
        if (path[end] != '/' || path[end - 1] == '/') {
            continue;
        }
        memcpy(part, path, end);
        part[end] = '\0';
        struct stat component {};
        if (lstat(part, &component) != 0) {
            return {};
        }
        if (judge_output_component(component, user) != output_fault::none) {
            output_refusal refusal = refused(output_fault::foreign_link);
            refusal.link_length = static_cast<int>(end);
            return refusal;
        }
    }
    return {};
}

// The verdict on a file that is already there, before it is opened: a FIFO or a device is
// refused without the side effects of an open. A symbolic link is left to O_NOFOLLOW.
output_refusal judge_existing(const char* path, uid_t user)
{
    struct stat named {};
    if (lstat(path, &named) != 0 || S_ISLNK(named.st_mode)) {
        return {};
    }
    output_refusal refusal = refused(judge_output_file(named, user));
    refusal.type = named.st_mode & S_IFMT;
    return refusal;
}

// The same checks on the opened descriptor and then on the path again, so that nothing swapped in
// between the looks and the open is written into.
output_refusal judge_opened(int fd, const char* path, uid_t user)
{
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        return refused(output_fault::cannot_open, errno);
    }
    output_refusal refusal = refused(judge_output_file(opened, user));
    refusal.type = opened.st_mode & S_IFMT;
    if (refusal.fault != output_fault::none) {
        return refusal;
    }
    refusal = judge_components(path, user);
    if (refusal.fault != output_fault::none) {
        return refusal;
    }
    struct stat named {};
    if (lstat(path, &named) != 0) {
        return refused(output_fault::replaced);
    }
    return refused(judge_output_named(named, opened));
}

}  // namespace

output_fault judge_output_file(const struct stat& file, uid_t user)
{
    if (!S_ISREG(file.st_mode)) {
        return output_fault::not_regular;
    }
    return file.st_uid == user ? output_fault::none : output_fault::foreign_owner;
}

output_fault judge_output_component(const struct stat& component, uid_t user)
{
    if (S_ISLNK(component.st_mode) && component.st_uid != user && component.st_uid != root_user) {
        return output_fault::foreign_link;
    }
    return output_fault::none;
}

output_fault judge_output_named(const struct stat& named, const struct stat& opened)
{
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino ? output_fault::none : output_fault::replaced;
}

int format_output_refusal(char* text, std::size_t size, const char* path, const output_refusal& refusal)
{
    switch (refusal.fault) {
    case output_fault::cannot_open:
        return snprintf(text, size, "%s", strerror(refusal.error));
    case output_fault::not_regular:
        return snprintf(text, size, "it is %s, not a regular file", type_name(refusal.type));
    case output_fault::foreign_owner:
        return snprintf(text, size, "it is owned by another user");
    case output_fault::foreign_link:
        return snprintf(text, size, "%.*s is a symbolic link made by another user", refusal.link_length, path);
    case output_fault::replaced:
        return snprintf(text, size, "it was replaced while it was being opened");
    case output_fault::none:
        break;
    }
    if (size > 0) {
        text[0] = '\0';
    }
    return 0;
}

int output_file_reach(const char* path, output_refusal* refusal, bool* created)
{
    *created = false;
    const uid_t user = geteuid();
    *refusal = judge_components(path, user);
    if (refusal->fault == output_fault::none) {
        *refusal = judge_existing(path, user);
    }
    if (refusal->fault != output_fault::none) {
        return -1;
    }
    // Not emptied by the open: a file refused after it is left as it was. O_NONBLOCK so that a
    // FIFO swapped in after the looks cannot make the open wait for a reader. O_EXCL first, so
    // that a file this open makes is known as such; a symbolic link there meets O_NOFOLLOW.
    constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, flags | O_CREAT | O_EXCL, private_mode);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = open(path, flags);
    }
    if (fd < 0) {
        *refusal = refused(output_fault::cannot_open, errno);
        return -1;
    }
    *refusal = judge_opened(fd, path, user);
    if (refusal->fault != output_fault::none) {
        // Not taken away even when this open made it: the path may no longer name it.
        *created = false;
        close(fd);
        return -1;
    }
    return fd;
}

// The judged file made the caller's: emptied, private and blocking.
bool output_file_claim(int fd)
{
    if (ftruncate(fd, 0) != 0) {
        return false;
    }
    // A file system without modes of its own (vfat) refuses a change; its files stay as mounted.
    const int ignored = fchmod(fd, private_mode);
    (void)ignored;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int output_file_open(const char* path, output_refusal* refusal)
{
    bool created = false;
    const int fd = output_file_reach(path, refusal, &created);
    if (fd >= 0 && !output_file_claim(fd)) {
        *refusal = refused(output_fault::cannot_open, errno);
        close(fd);
        return -1;
    }
    return fd;
}
