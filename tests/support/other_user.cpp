/*
 * Acts as a second user in two ways: setpriv starts a program under the other ids, while a forked
 * child changes its own ids, opens a listener and reports the port over its terminal. Both need
 * root, which other_user_refusal checks.
 */
#include "other_user.h"

#include "loopback_listener.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <grp.h>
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
    std::vector<std::string> full{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    full.insert(full.end(), args.begin(), args.end());
    return spawn_with_pipes(setpriv_path, full);
}

other_users_listener listen_as_other_user(const std::string& socket_path)
{
    other_users_listener made;
    made.holder = spawn_function_on_pty("other user's listener", [&socket_path] {
        // Groups go first and the user id last: once the process is no longer root, it may not
        // change its groups.
        if (setgroups(0, nullptr) != 0 || setresgid(other_user, other_user, other_user) != 0 ||
            setresuid(other_user, other_user, other_user) != 0) {
            _exit(1);
        }
        int port = 0;
        try {
            if (socket_path.empty()) {
                listen_on_loopback(8, &port);
            } else {
                listen_on_unix_socket(socket_path, 8);
                // The umask cuts the mode that bind gives the socket file, and connecting needs
                // write permission on it.
                if (chmod(socket_path.c_str(), 0777) != 0) {
                    _exit(1);
                }
            }
        } catch (const std::exception&) {
            _exit(1);
        }
        char text[32];
        const int length = snprintf(text, sizeof text, "port %d\n", port);
        if (write(STDOUT_FILENO, text, static_cast<std::size_t>(length)) != length) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    });
    // Waiting for the newline ensures the whole number has come: for "port 40213" the text from at
    // + 5 is "40213", and stoi stops at the line end.
    if (!wait_for_text(made.holder, stream::out, "\n", 10s)) {
        throw std::runtime_error("no listener of the other user's: " + made.holder.out_text);
    }
    const std::size_t at = made.holder.out_text.find("port ");
    if (at == std::string::npos) {
        throw std::runtime_error("no listener of the other user's: " + made.holder.out_text);
    }
    made.port = std::stoi(made.holder.out_text.substr(at + 5));
    return made;
}

std::string shared_directory(const temp_dir& dir)
{
    const std::string path = dir.file("shared");
    // mkdir's mode is subject to the umask, so chmod sets 1777 exactly. A second call for the same
    // dir throws, as mkdir finds the path already there.
    if (chmod(dir.path.c_str(), 0711) != 0 || mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), 01777) != 0) {
        throw std::runtime_error("cannot make the shared directory " + path);
    }
    return path;
}

}  // namespace kvo_test
