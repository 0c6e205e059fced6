// A private directory and an owned descriptor, each given back at the end of its scope.
#pragma once

#include <string>

namespace kvo_test {

// A private directory in /tmp, named after `prefix`, removed with everything in it at the end of
// the scope.
struct temp_dir {
    std::string path;
    explicit temp_dir(const std::string& prefix = "kvo-test");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Makes a FIFO named `name` in the directory and returns its path.
    std::string fifo(const std::string& name) const;
};

// An open descriptor, closed at the end of the scope.
struct scoped_fd {
    int fd = -1;
    scoped_fd() = default;
    explicit scoped_fd(int f) : fd(f) {}
    ~scoped_fd();
    scoped_fd(scoped_fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    scoped_fd& operator=(scoped_fd&& other) noexcept;
    scoped_fd(const scoped_fd&) = delete;
    scoped_fd& operator=(const scoped_fd&) = delete;
    void close();
};

}  // namespace kvo_test
