/*
 * Starts programs as another user by way of setpriv, and makes a directory where that user can
 * write.
 */
#include "other_user.h"

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace kvo_test {

namespace {

const char* const setpriv_path = "/usr/bin/setpriv";

}  // namespace

std::string other_user_refusal()
{
    if (geteuid() != 0) {
        return "acting as another user needs root";
    }
    if (access(setpriv_path, X_OK) != 0) {
        return std::string(setpriv_path) + " is missing (util-linux; scripts/install-deps installs it)";
    }
    return "";
}

child_process spawn_as_other_user(const std::vector<std::string>& args)
{
    const std::string id = std::to_string(other_user);
    // The "--" ends setpriv's own options: what follows is the program and its arguments.
    std::vector<std::string> full{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    full.insert(full.end(), args.begin(), args.end());
    return spawn_with_pipes(setpriv_path, full);
}

std::string shared_directory(const temp_dir& dir)
{
    const std::string path = dir.file("shared");
    // Mode 0711 lets others pass through the directory without listing it. The umask may trim
    // mkdir's mode, so chmod sets 1777 afterwards.
    if (chmod(dir.path.c_str(), 0711) != 0 || mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), 01777) != 0) {
        throw std::runtime_error("cannot make the shared directory " + path);
    }
    return path;
}

}  // namespace kvo_test
