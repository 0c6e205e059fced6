#include "check_output_files.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

output_identity identify_output(const char* path)
{
    output_identity identity;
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

bool same_output(const output_identity& a, const output_identity& b)
{
    if (!a.looked || !b.looked) {
        return !a.looked && !b.looked && strcmp(a.path, b.path) == 0;
    }
    if (a.exists != b.exists || a.dev != b.dev || a.ino != b.ino) {
        return false;
    }
    return a.exists || strcmp(a.name, b.name) == 0;
}

bool outputs_apart(const check_options& options, char* problem, std::size_t problem_size)
{
    std::array<output_identity, report_options.size()> identities{};
    for (std::size_t i = 0; i < report_options.size(); ++i) {
        if (options.report_paths[i] != nullptr) {
            identities[i] = identify_output(options.report_paths[i]);
        }
    }
    for (std::size_t later = 1; later < report_options.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (identities[earlier].path == nullptr || identities[later].path == nullptr ||
                !same_output(identities[earlier], identities[later])) {
                continue;
            }
            snprintf(problem, problem_size, "--%s %s is the file of --%s too: each report needs a file of its own",
                     report_options[later].name, identities[later].path, report_options[earlier].name);
            return false;
        }
    }
    return true;
}
