// Making a file that a program writes for the user (kvo-link's trace and waveform, kvo-check's
// reports), refusing what cannot be, or must not be, written into. The verdicts are pure functions
// of what stat says; the opens and looks that feed them are apart, so that every rule is tested on
// a table.
//
// Such a path often lies in /tmp, shared ground: another user may have put there a FIFO (whose
// open would wait for a reader for ever), a file of theirs open to all, or a symbolic link to a
// directory of the user's (through which a program would overwrite a private file). So the path
// must end in a regular file of the user's own, or nothing yet, and reach it through no symbolic
// link of another user (root's, as /var/run is, are fine). Each directory on the way is reached
// from the one before and judged on its descriptor, and the file is made or opened in the last of
// them (openat): what was judged is where the file is made, whatever is swapped in under the path
// meanwhile, and a file that the program made and then gives up is removed from that directory.
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

/// Why an output path was refused; `none` when it may be written.
enum class output_fault {
    none,
    cannot_open,    ///< the open failed: the reason is in errno
    not_regular,    ///< a FIFO, a device, a directory or a socket
    foreign_owner,  ///< a regular file of another user
    foreign_link,   ///< a directory on the way is a symbolic link of another user than root
    replaced,       ///< the path no longer names what the open reached
    no_proc,        ///< /proc is not mounted, so an existing file cannot be opened as the file judged
};

/// Where a reached file lies, for a program that may have to take it away again.
struct output_place {
    int directory = -1;          ///< the directory that holds it, judged (O_PATH); -1 when none is held
    const char* name = nullptr;  ///< its name there: a pointer into the path
    bool created = false;        ///< whether this open made the file
};

/// A refusal and what its text needs.
struct output_refusal {
    output_fault fault = output_fault::none;
    int error = 0;        ///< errno, for cannot_open
    mode_t type = 0;      ///< the file's type (S_IFMT bits), for not_regular
    int link_length = 0;  ///< the first this many bytes of the path name the link, for foreign_link
};

/// The verdict on the file itself: `file` is lstat of the path before the open or fstat of the
/// opened descriptor, `user` the effective user id.
output_fault judge_output_file(const struct stat& file, uid_t user);

/// The verdict on a directory on the way to it: `component` is lstat of the path up to it.
output_fault judge_output_component(const struct stat& component, uid_t user);

/// The verdict on the path after the open: `named` is lstat of the path, `opened` fstat of the
/// descriptor. With O_NOFOLLOW the path is no symbolic link: it must still name the file opened.
output_fault judge_output_named(const struct stat& named, const struct stat& opened);

/// The text after "cannot make PATH: ", without a newline, into `text` (truncated to `size`).
/// Returns its length as snprintf does.
int format_output_refusal(char* text, std::size_t size, const char* path, const output_refusal& refusal);

/// Opens `path` for writing: created with mode 0600 when missing, and an existing file,
/// once judged, emptied and made 0600. A FIFO cannot make the open wait, a final symbolic link is
/// not followed, and the descriptor is not inherited. Returns the descriptor, blocking, or -1 with
/// the reason in `*refusal` (a refused descriptor is closed; a refused file is left as it was, and
/// one this open made is removed). output_file_reach, then output_file_claim.
int output_file_open(const char* path, output_refusal* refusal);

/// The first half of output_file_open, for a program that makes several files and changes none
/// until every one is accepted: the same walk and open, an existing file left as it was. `*place`
/// holds the judged directory (to be closed with output_place_close) and whether this open made
/// the file, which the program then removes (output_file_remove) should it give the file up.
/// Returns the descriptor (not blocking yet) or -1 as output_file_open, `*place` then closed.
int output_file_reach(const char* path, output_refusal* refusal, output_place* place);

/// Removes the file open as `fd` from `place`'s directory, as long as its name there still names
/// that file. True when it was removed.
bool output_file_remove(int fd, const output_place& place);

/// The place's directory closed; safe to call twice.
void output_place_close(output_place* place);

/// The second half: the reached file emptied, made 0600 (where the file system has modes) and
/// blocking. False with errno when it cannot be.
bool output_file_claim(int fd);
