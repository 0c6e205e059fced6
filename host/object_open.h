// Opening the very object that was judged. A path looked up twice can name two files: another user
// who may write a directory on the way can swap what it names between a check and the open. So a
// program reaches a file once, as a descriptor that opens nothing (O_PATH: no FIFO waits, no device
// wakes), judges that descriptor with fstat, and then opens that same object with the mode it wants
// through /proc/self/fd, where the kernel resolves the descriptor, not the path.
#pragma once

/// The directory that holds the last component of `path`, reached as O_PATH (the path's earlier
/// components resolved by the kernel, as any open resolves them), and in `*name` that component (a
/// pointer into `path`; "." for a path that ends in '/'). Returns the descriptor, or -1 with errno.
int open_parent_directory(const char* path, const char** name);

/// What the symbolic link `link` (an O_PATH|O_NOFOLLOW descriptor of a link in `directory`, once
/// judged) leads to, reached as O_PATH with `flags` added, through the link's own text: the link
/// that was judged is the link followed, not whatever its name holds by then. The links in that
/// text are the kernel's to follow. Returns the descriptor, or -1 with errno.
int open_link_target(int directory, int link, int flags);

/// Room for object_path's text.
constexpr int object_path_size = 32;

/// The name of the open descriptor `object` in /proc/self/fd, for a call that takes a path: the
/// kernel takes it for that very object.
void object_path(char (&text)[object_path_size], int object);

/// Opens `object` (an O_PATH descriptor, or any open one) anew with open(2) `flags`, through /proc/self/fd. Returns
/// the descriptor, or -1 with errno; ENOENT means that /proc is not mounted (the object cannot be
/// missing: the descriptor holds it), and then no open is made by any other way.
int open_object(int object, int flags);
