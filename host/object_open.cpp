/*
 * Reaches files as O_PATH descriptors, by path or through a link's text, and reopens them by their
 * /proc/self/fd name; the caller closes whatever descriptor is returned.
 */
#include "object_open.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int open_parent_directory(const char* path, const char** name)
{
    const char* const slash = strrchr(path, '/');
    *name = slash == nullptr ? path : slash + 1;
    // For "a/b/" the directory opened is a/b itself, and "." then names it.
    if (**name == '\0') {
        *name = ".";
    }
    if (slash == nullptr) {
        return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // "/x" lies in "/"; the root's own slash is kept.
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    char directory[PATH_MAX];
    if (length >= sizeof directory) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(directory, path, length);
    directory[length] = '\0';
    return open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int open_link_target(int directory, int link, int flags)
{
    char text[PATH_MAX];
    const ssize_t length = readlinkat(link, "", text, sizeof text);
    // readlinkat cuts long text silently and adds no terminator, so a full buffer counts as too
    // long.
    if (length < 0 || length >= static_cast<ssize_t>(sizeof text)) {
        if (length >= 0) {
            errno = ENAMETOOLONG;
        }
        return -1;
    }
    text[length] = '\0';
    // Relative text is resolved from `directory`, where the link lies; absolute text ignores it.
    return openat(directory, text, O_PATH | O_CLOEXEC | flags);
}

void object_path(char (&text)[object_path_size], int object)
{
    snprintf(text, sizeof text, "/proc/self/fd/%d", object);
}

int open_object(int object, int flags)
{
    char name[object_path_size];
    object_path(name, object);
    return open(name, flags);
}
