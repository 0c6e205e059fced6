// Whether two paths that a program writes for the user (kvo-link's trace and waveform, kvo-check's
// reports) are one file, so that the later record would be written over the earlier one. One file
// is one object: the same device and inode where the path names something (a hard link, a
// symbolic link, "./x" and "x" alike), and where it does not yet, the same name in the same
// directory (that directory's device and inode). The looks are stat, never an open; the verdict on
// what they saw is pure, tested on a table.
#pragma once

#include <sys/types.h>

/// What a path reaches, or would make.
struct file_identity {
    bool looked = false;  ///< the path, or its directory, could be looked at
    bool exists = false;  ///< the path names something: `dev` and `ino` are its own (stat)
    dev_t dev = 0;        ///< of what the path names, or of the directory it would be made in
    ino_t ino = 0;
    const char* name = nullptr;  ///< where it does not exist: its last component, within `path`
    const char* path = nullptr;  ///< the path as given
};

/// Looks at `path`: stat of it, or when it names nothing, stat of its directory. A path that
/// neither look reaches (its directory missing, a name too long) is left `looked` false.
file_identity identify_file(const char* path);

/// Whether two identities are one file: one object, one name in one directory, or (where
/// neither could be looked at) one path, as text.
bool same_file(const file_identity& a, const file_identity& b);
