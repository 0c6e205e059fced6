/*
 * Tells whether two paths reach one file in two steps: stat looks at each path on its own, then
 * the two records are compared without touching the file system. A record keeps pointers into the
 * caller's path text, so that text must outlive it.
 */
#include "output_identity.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

file_identity identify_file(const char* path)
{
    file_identity identity;
    identity.path = path;
    struct stat info {};
    if (stat(path, &info) == 0) {
        identity.looked = true;
        identity.exists = true;
        identity.dev = info.st_dev;
        identity.ino = info.st_ino;
        return identity;
    }
    // Nothing there yet (or a link to nothing): the directory it would be made in, and its name.
    const char* const slash = strrchr(path, '/');
    char directory[PATH_MAX];
    const std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof directory) {
        return identity;
    }
    if (slash == nullptr) {
        snprintf(directory, sizeof directory, ".");
    } else if (length == 0) {
        // For "/x" the slash is at index 0, and the cut before it would leave an empty directory
        // name.
        snprintf(directory, sizeof directory, "/");
    } else {
        snprintf(directory, sizeof directory, "%.*s", static_cast<int>(length), path);
    }
    if (stat(directory, &info) != 0) {
        return identity;
    }
    identity.looked = true;
    identity.dev = info.st_dev;
    identity.ino = info.st_ino;
    identity.name = slash == nullptr ? path : slash + 1;
    return identity;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    if (!a.looked || !b.looked) {
        return !a.looked && !b.looked && strcmp(a.path, b.path) == 0;
    }
    // The numbers mean the object or its directory depending on `exists`, so that flag has to
    // agree first.
    if (a.exists != b.exists || a.dev != b.dev || a.ino != b.ino) {
        return false;
    }
    return a.exists || strcmp(a.name, b.name) == 0;
}
