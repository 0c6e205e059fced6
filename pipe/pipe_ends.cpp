#include "pipe_ends.h"

#include "pipe_io.h"

#include <cerrno>

#include <unistd.h>

namespace {

constexpr mode_t access_of_others = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr uid_t root_user = 0;

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The checks are made on the opened descriptor, not on the path, so the path cannot be swapped
// between a check and the open; the path's own check then tells whether it still names that.
pipe_fault judge_descriptor(int fd, const char* path, pipe_end_kind kind)
{
    struct stat opened{};
    if (fstat(fd, &opened) != 0) {
        return pipe_fault::none;  // nothing to judge by; the pipe's own calls will fail if it is bad
    }
    const pipe_fault verdict = judge_opened_end(opened, kind, geteuid());
    if (verdict != pipe_fault::none) {
        return verdict;
    }
    struct stat named{};
    if (lstat(path, &named) != 0) {
        return pipe_fault::replaced;
    }
    return judge_named_end(named, opened, geteuid());
}

int open_checked(int fd, const char* path, pipe_end_kind kind, pipe_fault* fault)
{
    *fault = fd == -1 ? pipe_fault::cannot_open : judge_descriptor(fd, path, kind);
    if (*fault == pipe_fault::none || fd == -1) {
        return fd;
    }
    io_close(fd);
    errno = *fault == pipe_fault::not_a_pipe ? EINVAL : EACCES;
    return -1;
}

}  // namespace

pipe_fault judge_opened_end(const struct stat& opened, pipe_end_kind kind, uid_t user)
{
    const mode_t type = opened.st_mode & S_IFMT;
    // Bytes written into a regular file or a block device would overwrite the start of a file (or
    // a disk) someone mistyped. Reading one does no harm.
    if (type == S_IFDIR || (kind == pipe_end_kind::write && (type == S_IFREG || type == S_IFBLK))) {
        return pipe_fault::not_a_pipe;
    }
    if (type == S_IFIFO) {
        if (opened.st_uid != user) {
            return pipe_fault::foreign_owner;
        }
        if ((opened.st_mode & access_of_others) != 0) {
            return pipe_fault::open_to_others;
        }
    }
    return pipe_fault::none;
}

pipe_fault judge_named_end(const struct stat& named, const struct stat& opened, uid_t user)
{
    if (S_ISLNK(named.st_mode)) {
        return named.st_uid == user || named.st_uid == root_user ? pipe_fault::none : pipe_fault::foreign_link;
    }
    return same_file(named, opened) ? pipe_fault::none : pipe_fault::replaced;
}

pipe_fault judge_unopened_path(const struct stat* named, const struct stat* target, pipe_end_kind kind, uid_t user)
{
    if (named == nullptr || target == nullptr) {
        return pipe_fault::none;
    }
    const pipe_fault verdict = judge_opened_end(*target, kind, user);
    return verdict != pipe_fault::none ? verdict : judge_named_end(*named, *target, user);
}

pipe_fault judge_end_pair(const struct stat& read_end, const struct stat& write_end)
{
    if (S_ISFIFO(read_end.st_mode) && S_ISFIFO(write_end.st_mode) && same_file(read_end, write_end)) {
        return pipe_fault::same_fifo;
    }
    return pipe_fault::none;
}

const char* pipe_fault_reason(pipe_fault fault)
{
    switch (fault) {
    case pipe_fault::foreign_owner:
        return "  it is owned by another user";
    case pipe_fault::open_to_others:
        return "  other users may read or write it; make it private with chmod 600";
    case pipe_fault::foreign_link:
        return "  it is a symbolic link made by another user";
    case pipe_fault::replaced:
        return "  it was replaced while it was being opened";
    case pipe_fault::same_fifo:
        return "  it is also the pipe this program reads; each direction needs a FIFO of its own";
    case pipe_fault::held:
        return "  another program holds it: one controller and one board per pair of pipes; check the order "
               "of the two paths, or look for a program already running on them";
    case pipe_fault::none:
    case pipe_fault::cannot_open:
    case pipe_fault::not_a_pipe:
        break;
    }
    return nullptr;
}

int open_write_end(const char* path, pipe_fault* fault)
{
    // Opening a regular file write-only changes nothing in it: the refusal comes in time.
    return open_checked(io_open_write(path), path, pipe_end_kind::write, fault);
}

int open_read_end(const char* path, pipe_fault* fault)
{
    return open_checked(io_open_read(path), path, pipe_end_kind::read, fault);
}

int open_write_end(const char* path)
{
    pipe_fault ignored = pipe_fault::none;
    return open_write_end(path, &ignored);
}

int open_read_end(const char* path)
{
    pipe_fault ignored = pipe_fault::none;
    return open_read_end(path, &ignored);
}
