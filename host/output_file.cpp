#include "output_file.h"

#include "object_open.h"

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

output_refusal cannot_open(int error)
{
    return refused(output_fault::cannot_open, error);
}

// The directory that holds the file, reached one component at a time, each from the one before:
// looked at without following it and judged on that descriptor, so that nothing swapped in under
// the path is passed through. A symbolic link that may be passed is followed through its own
// text (the links in that text are the kernel's to follow, unjudged). Returns its O_PATH
// descriptor, and the last component in `*name`; or -1 with the reason in `*refusal`.
int reach_directory(const char* path, uid_t user, output_refusal* refusal, const char** name)
{
    const char* const last_slash = strrchr(path, '/');
    *name = last_slash == nullptr ? path : last_slash + 1;
    int directory = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        *refusal = cannot_open(errno);
        return -1;
    }
    const char* at = path;
    while (true) {
        while (*at == '/') {
            ++at;
        }
        if (at >= *name) {
            return directory;
        }
        const char* const end = strchr(at, '/');
        char part[NAME_MAX + 1];
        const auto length = static_cast<std::size_t>(end - at);
        int next = -1;
        if (length >= sizeof part) {
            errno = ENAMETOOLONG;
        } else {
            memcpy(part, at, length);
            part[length] = '\0';
            next = openat(directory, part, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        struct stat component {};
        if (next < 0 || fstat(next, &component) != 0) {
            *refusal = cannot_open(errno);
        } else if (judge_output_component(component, user) != output_fault::none) {
            *refusal = refused(output_fault::foreign_link);
            refusal->link_length = static_cast<int>(end - path);
        } else if (S_ISLNK(component.st_mode)) {
            const int link = next;
            next = open_link_target(directory, link, O_DIRECTORY);
            *refusal = next < 0 ? cannot_open(errno) : output_refusal{};
            close(link);
        } else if (!S_ISDIR(component.st_mode)) {
            *refusal = cannot_open(ENOTDIR);
        }
        close(directory);
        if (refusal->fault != output_fault::none) {
            if (next >= 0) {
                close(next);
            }
            return -1;
        }
        directory = next;
        at = end;
    }
}

// The file that is there already, reached without following it, judged on that descriptor and
// opened as itself: a FIFO or a device is refused without the side effects of an open.
int open_existing(int directory, const char* name, int flags, uid_t user, output_refusal* refusal)
{
    const int object = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat named {};
    if (object < 0 || fstat(object, &named) != 0) {
        *refusal = cannot_open(errno);
        if (object >= 0) {
            close(object);
        }
        return -1;
    }
    // As an open with O_NOFOLLOW has always said it.
    if (S_ISLNK(named.st_mode)) {
        *refusal = cannot_open(ELOOP);
        close(object);
        return -1;
    }
    *refusal = refused(judge_output_file(named, user));
    refusal->type = named.st_mode & S_IFMT;
    int fd = -1;
    if (refusal->fault == output_fault::none) {
        // Not O_NOFOLLOW: /proc/self/fd/N is a link of the kernel's, to the object itself.
        fd = open_object(object, flags);
        if (fd < 0) {
            *refusal = errno == ENOENT ? refused(output_fault::no_proc) : cannot_open(errno);
        }
    }
    close(object);
    return fd;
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
    case output_fault::no_proc:
        return snprintf(text, size,
                        "/proc is not mounted, and without it the file cannot be opened as the file that was checked");
    case output_fault::none:
        break;
    }
    if (size > 0) {
        text[0] = '\0';
    }
    return 0;
}

int output_file_reach(const char* path, output_refusal* refusal, output_place* place)
{
    *place = output_place{};
    *refusal = output_refusal{};
    const uid_t user = geteuid();
    if (path[0] == '\0') {
        *refusal = cannot_open(ENOENT);
        return -1;
    }
    place->directory = reach_directory(path, user, refusal, &place->name);
    if (place->directory < 0) {
        return -1;
    }
    if (place->name[0] == '\0') {
        // A path that ends in '/' names a directory, as an open for writing has always said.
        *refusal = cannot_open(EISDIR);
        output_place_close(place);
        return -1;
    }
    // Not emptied by the open: a file refused after it is left as it was. O_NONBLOCK so that no
    // open can wait for a reader. O_EXCL first, so that a file this open makes is known as such; a
    // symbolic link there meets O_NOFOLLOW.
    constexpr int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(place->directory, place->name, flags | O_NOFOLLOW | O_CREAT | O_EXCL, private_mode);
    place->created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = open_existing(place->directory, place->name, flags, user, refusal);
    } else if (fd < 0) {
        *refusal = cannot_open(errno);
    }
    if (fd >= 0) {
        struct stat opened {};
        *refusal = fstat(fd, &opened) != 0 ? cannot_open(errno) : refused(judge_output_file(opened, user));
        refusal->type = opened.st_mode & S_IFMT;
    }
    if (refusal->fault != output_fault::none) {
        if (fd >= 0 && place->created) {
            output_file_remove(fd, *place);
        }
        if (fd >= 0) {
            close(fd);
        }
        output_place_close(place);
        return -1;
    }
    return fd;
}

bool output_file_remove(int fd, const output_place& place)
{
    struct stat opened {};
    struct stat named {};
    return place.directory >= 0 && fstat(fd, &opened) == 0 &&
           fstatat(place.directory, place.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           judge_output_named(named, opened) == output_fault::none && unlinkat(place.directory, place.name, 0) == 0;
}

void output_place_close(output_place* place)
{
    if (place->directory >= 0) {
        close(place->directory);
    }
    place->directory = -1;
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
    output_place place;
    const int fd = output_file_reach(path, refusal, &place);
    if (fd >= 0 && !output_file_claim(fd)) {
        *refusal = cannot_open(errno);
        if (place.created) {
            output_file_remove(fd, place);
        }
        close(fd);
        output_place_close(&place);
        return -1;
    }
    output_place_close(&place);
    return fd;
}
