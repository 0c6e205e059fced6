/*
 * Opens a path as one end of a pipe in two steps: it first gets a descriptor that only refers to
 * the object and judges that, then opens the same object for reading or writing. The judging
 * functions work on stat results alone and touch no file. Failures pass through one helper that
 * closes the descriptor, stores the fault and returns -1, with errno set to suit. The path is not
 * looked up again after the judgement, so the order reach, judge, open has to stay.
 */
#include "pipe_ends.h"

#include "pipe_io.h"

#include "object_open.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Execute bits are left out, as they give no access to a FIFO's bytes. Mode 0620 leaves 0020 under
// this mask and is refused; 0600 leaves 0.
constexpr mode_t access_of_others = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr uid_t root_user = 0;

// Inode numbers are unique only within one device, so both fields have to match.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Other errors, such as EACCES or ENOTDIR, become cannot_open, and errno is then what tells them
// apart.
pipe_fault fault_of_errno(int error)
{
    if (error == ENOENT) {
        return pipe_fault::missing;
    }
    return error == EMFILE || error == ENFILE ? pipe_fault::no_descriptors : pipe_fault::cannot_open;
}

// Closes `fd` and fails with `fault`, errno set as a refused open always set it.
int refuse(int fd, pipe_fault verdict, pipe_fault* fault)
{
    // Callers pass -1 when there is nothing to close yet.
    if (fd >= 0) {
        io_close(fd);
    }
    *fault = verdict;
    // errno is set after the close, which could change it. The faults that come from a failed open
    // get no value here: errno must already hold their cause when this is called.
    if (verdict == pipe_fault::not_a_pipe || verdict == pipe_fault::directory) {
        errno = EINVAL;
    } else if (verdict != pipe_fault::cannot_open && verdict != pipe_fault::missing &&
               verdict != pipe_fault::no_descriptors) {
        errno = EACCES;
    }
    return -1;
}

// reach_pipe_end, then open_reached_end.
int open_end(const char* path, pipe_end_kind kind, pipe_fault* fault)
{
    const int object = reach_pipe_end(path, kind, fault);
    if (object < 0) {
        return -1;
    }
    const int fd = open_reached_end(object, kind, fault);
    // The reached descriptor is closed on success and on failure alike. errno is carried across
    // that close so that the caller sees why the open failed.
    const int error = errno;
    io_close(object);
    errno = error;
    return fd;
}

}  // namespace

// The type is judged before the owner, so another user's directory is reported as a directory.
// Only a FIFO has its mode checked: one's own regular file with mode 0644 may be read, while a
// FIFO with 0644 is open_to_others. Types not named here, character devices among them, pass.
pipe_fault judge_opened_end(const struct stat& opened, pipe_end_kind kind, uid_t user)
{
    const mode_t type = opened.st_mode & S_IFMT;
    if (type == S_IFDIR) {
        return pipe_fault::directory;
    }
    // Bytes written into a regular file or a block device would overwrite the start of a file (or
    // a disk) someone mistyped. Reading one does no harm.
    if (kind == pipe_end_kind::write && (type == S_IFREG || type == S_IFBLK)) {
        return pipe_fault::not_a_pipe;
    }
    if (type == S_IFIFO || type == S_IFREG) {
        if (opened.st_uid != user) {
            return pipe_fault::foreign_owner;
        }
        if (type == S_IFIFO && (opened.st_mode & access_of_others) != 0) {
            return pipe_fault::open_to_others;
        }
    }
    return pipe_fault::none;
}

pipe_fault judge_named_end(const struct stat& named, const struct stat& opened, uid_t user)
{
    // A link is judged by its owner alone. Its inode differs from its target's, so comparing the
    // two would refuse every link.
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
    // The target's own fault wins over the link's, so the words describe the object itself first.
    const pipe_fault verdict = judge_opened_end(*target, kind, user);
    return verdict != pipe_fault::none ? verdict : judge_named_end(*named, *target, user);
}

pipe_fault judge_end_pair(const struct stat& read_end, const struct stat& write_end)
{
    // Both must be FIFOs before identity counts, which lets a serial port serve as both ends.
    if (S_ISFIFO(read_end.st_mode) && S_ISFIFO(write_end.st_mode) && same_file(read_end, write_end)) {
        return pipe_fault::same_fifo;
    }
    return pipe_fault::none;
}

const char* pipe_fault_reason(pipe_fault fault)
{
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new fault that has no line here.
    switch (fault) {
    case pipe_fault::not_a_pipe:
        return "  it is a regular file or a block device, which the bytes this program writes would overwrite";
    case pipe_fault::directory:
        return "  it is a directory, not a FIFO";
    case pipe_fault::no_descriptors:
        return "  no file descriptor is left to open it: too many files are open";
    case pipe_fault::no_proc:
        return "  /proc is not mounted, and without it the pipe cannot be opened as the file that was checked";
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
    case pipe_fault::missing:
        break;
    }
    return nullptr;
}

int reach_pipe_end(const char* path, pipe_end_kind kind, pipe_fault* fault)
{
    struct stat ignored{};
    return reach_pipe_end(path, kind, fault, &ignored);
}

int reach_pipe_end(const char* path, pipe_end_kind kind, pipe_fault* fault, struct stat* reached)
{
    *fault = pipe_fault::none;
    if (path[0] == '\0') {
        // No name at all: nothing that mkfifo could make, said by the first line alone.
        errno = ENOENT;
        return refuse(-1, pipe_fault::cannot_open, fault);
    }
    const char* name = nullptr;
    const int directory = open_parent_directory(path, &name);
    if (directory < 0) {
        return refuse(-1, fault_of_errno(errno), fault);
    }
    // O_PATH does not wait for a partner on a FIFO and has no effect on a device. Together with
    // O_NOFOLLOW it yields the symbolic link itself, so its owner can be read.
    int object = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat named{};
    // Either call may have failed; after a failed fstat the object is still open, and refuse
    // closes it.
    if (object < 0 || fstat(object, &named) != 0) {
        const int error = errno;
        io_close(directory);
        errno = error;
        return refuse(object, fault_of_errno(error), fault);
    }
    // Without a link to follow, both looks are the same, so the identity check holds by itself. A
    // link made by another user is not followed either: it stays its own target, passes the type
    // rules and is then refused as foreign_link.
    struct stat target = named;
    if (S_ISLNK(named.st_mode) && judge_named_end(named, target, geteuid()) == pipe_fault::none) {
        const int link = object;
        // The directory is kept open until here because the link's text may be relative to it.
        // From now on `object` is the target, and the link's descriptor is closed below.
        object = open_link_target(directory, link, 0);
        const bool looked = object >= 0 && fstat(object, &target) == 0;
        const int error = errno;
        io_close(link);
        if (!looked) {
            io_close(directory);
            errno = error;
            return refuse(object, fault_of_errno(error), fault);
        }
    }
    io_close(directory);
    *reached = target;
    // `*reached` is filled before this verdict, so a caller can describe an end that is refused.
    const pipe_fault verdict = judge_unopened_path(&named, &target, kind, geteuid());
    if (verdict != pipe_fault::none) {
        return refuse(object, verdict, fault);
    }
    return object;
}

// O_NONBLOCK lets a FIFO be opened for reading before it has a writer. The write end goes without
// it and blocks until there is a reader, so it must be judged before this call. ENOENT is taken as
// no_proc, since the object itself is already held.
int open_reached_end(int object, pipe_end_kind kind, pipe_fault* fault)
{
    *fault = pipe_fault::none;
    // Opening a regular file write-only changes nothing in it, and a write end is judged before it
    // is opened anyway.
    const int fd = io_open_object(object, kind == pipe_end_kind::read ? O_RDONLY | O_NONBLOCK : O_WRONLY);
    if (fd < 0) {
        // Not a fall-back to the path: that is the open that another user could redirect.
        return refuse(-1, errno == ENOENT ? pipe_fault::no_proc : fault_of_errno(errno), fault);
    }
    return fd;
}

int open_write_end(const char* path, pipe_fault* fault)
{
    return open_end(path, pipe_end_kind::write, fault);
}

int open_read_end(const char* path, pipe_fault* fault)
{
    return open_end(path, pipe_end_kind::read, fault);
}

int open_write_end(const char* path)
{
    // A real variable is needed, since the fault is written through the pointer even on success.
    pipe_fault ignored = pipe_fault::none;
    return open_write_end(path, &ignored);
}

int open_read_end(const char* path)
{
    pipe_fault ignored = pipe_fault::none;
    return open_read_end(path, &ignored);
}
