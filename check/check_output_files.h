// The files kvo-check writes for the user (its reports), each named by an option: no two may be
// one file, or the later report would be written over the earlier one. One file is one object:
// the same device and inode where the path names something (a hard link, a symbolic link, "./x"
// and "x" alike), and where it does not yet, the same name in the same directory (that
// directory's device and inode). The looks are lstat and stat, never an open; the verdict on what
// they saw is pure.
#pragma once

#include "check_options.h"

#include <cstddef>

#include <sys/types.h>

/// What a path reaches, or would make.
struct output_identity {
    bool looked = false;  ///< the path, or its directory, could be looked at
    bool exists = false;  ///< the path names something: `dev` and `ino` are its own (stat)
    dev_t dev = 0;        ///< of what the path names, or of the directory it would be made in
    ino_t ino = 0;
    const char* name = nullptr;  ///< where it does not exist: its last component, within `path`
    const char* path = nullptr;  ///< the path as given
};

/// Looks at `path`: stat of it, or when it names nothing, stat of its directory.
output_identity identify_output(const char* path);

/// Whether two identities are one file: one object, one name in one directory, or (where
/// neither could be looked at) one path, as text.
bool same_output(const output_identity& a, const output_identity& b);

/// The first pair of report files (report_options, check_exporters.h), in the table's order,
/// that name one file: false with "--B PATH is the file of --A too: each report needs a file of
/// its own" in `problem`.
bool outputs_apart(const check_options& options, char* problem, std::size_t problem_size);
