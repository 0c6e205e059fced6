/*
 * Ties a directory under /tmp and open descriptors to the lifetime of the objects that hold them.
 */
#include "temp_dir.h"

#include "support_internal.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace kvo_test {

namespace {

void remove_tree(const std::string& path)
{
    // Test dirs hold only files and FIFOs, at most one level deep below directories we made.
    const std::string command = "rm -rf '" + path + "'";
    // Only reported, since this runs in a destructor, which must not throw.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
}

}  // namespace

temp_dir::temp_dir(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so `pattern` then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        detail::fail("mkdtemp");
    }
    path = pattern;
}

temp_dir::~temp_dir()
{
    remove_tree(path);
}

std::string temp_dir::fifo(const std::string& name) const
{
    const std::string p = file(name);
    if (mkfifo(p.c_str(), 0600) != 0) {
        detail::fail("mkfifo " + p);
    }
    return p;
}

scoped_fd::~scoped_fd()
{
    close();
}

scoped_fd& scoped_fd::operator=(scoped_fd&& other) noexcept
{
    // Without this test, self-assignment would close the descriptor and lose it.
    if (this != &other) {
        close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void scoped_fd::close()
{
    if (fd >= 0) {
        ::close(fd);
        // Makes a second close, such as the destructor's, do nothing.
        fd = -1;
    }
}

}  // namespace kvo_test
