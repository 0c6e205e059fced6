/*
 * Turns stat records and lines from /proc into verdicts, parsed records and a message. Devices and
 * links are judged by one shared rule on owners, and the two parsers write to their output only
 * once the whole shape has been accepted. holds_terminal compares a parsed stat line with a number
 * that must be in the encoding terminal_number produces. The message is worded from those fields
 * of the refusal that its fault gives a meaning to.
 */
#include "device_verdict.h"

#include "proc_lines.h"
#include "text_escape.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/sysmacros.h>

namespace {

constexpr uid_t root_user = 0;

// For user 1000 the owners 1000 and 0 pass and 1001 does not; when the user is root, only 0
// passes.
bool trusted_owner(uid_t owner, uid_t user)
{
    return owner == user || owner == root_user;
}

// One field of a /proc stat line: a space, then an unsigned decimal number. Advances `*at`.
bool read_number(const char** at, const char* end, unsigned long long* value)
{
    const char* p = *at;
    if (p == end || *p != ' ') {
        return false;
    }
    ++p;
    const bool negative = p != end && *p == '-';  // ppid, pgrp, session of a few kernel tasks
    // The sign is accepted but the value becomes 0: " -1 7" gives 0 and leaves `*at` on the space
    // before the 7. On failure neither `*at` nor `*value` is touched.
    if (negative) {
        ++p;
    }
    if (p == end || *p < '0' || *p > '9') {
        return false;
    }
    unsigned long long number = 0;
    while (p != end && *p >= '0' && *p <= '9') {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    *value = negative ? 0 : number;
    *at = p;
    return true;
}

}  // namespace

device_fault judge_opened_device(const struct stat& opened, bool terminal, uid_t user)
{
    // Judged before the owner, so another user's device that is no terminal is reported as
    // not_terminal, not as foreign_owner.
    if (!S_ISCHR(opened.st_mode) || !terminal) {
        return device_fault::not_terminal;
    }
    return trusted_owner(opened.st_uid, user) ? device_fault::none : device_fault::foreign_owner;
}

device_fault judge_device_link(const struct stat& link, uid_t user)
{
    return trusted_owner(link.st_uid, user) ? device_fault::none : device_fault::foreign_link;
}

bool parse_process_stat(const char* line, std::size_t length, process_stat* out)
{
    const char* const end = line + length;
    const char* p = line;
    unsigned long long pid = 0;
    while (p != end && *p >= '0' && *p <= '9') {
        pid = pid * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    // At least one digit, then " (". The length test comes before p[0] and p[1] are read, as the
    // line has no terminator.
    if (p == line || end - p < 2 || p[0] != ' ' || p[1] != '(') {
        return false;
    }
    // The name ends at the last parenthesis: the fields after it are numbers and one letter.
    const char* close = end;
    // Searches backwards, leaving `close` one past the parenthesis. In "77 (a) b (c) R 1" it stops
    // after "(c)"; the first parenthesis would make "b" the state.
    while (close != p && close[-1] != ')') {
        --close;
    }
    // Without a closing parenthesis `close` has run back to `p`. The parenthesis must also come
    // after the opening one; "()" just passes, as an empty name.
    if (close == p || close - 1 < p + 2) {
        return false;
    }
    p = close;
    if (end - p < 2 || p[0] != ' ') {
        return false;
    }
    const char state = p[1];
    // Leaves `p` on the space before ppid, where read_number expects to start.
    p += 2;
    unsigned long long field = 0;
    for (int skipped = 0; skipped < 3; ++skipped) {  // ppid, pgrp, session
        if (!read_number(&p, end, &field)) {
            return false;
        }
    }
    unsigned long long terminal = 0;
    // The number must end at a space, a newline or the end of the line, so "3482x" is refused
    // rather than read as 3482.
    if (!read_number(&p, end, &terminal) || (p != end && *p != ' ' && *p != '\n')) {
        return false;
    }
    out->pid = static_cast<pid_t>(pid);
    out->state = state;
    out->terminal = static_cast<unsigned>(terminal);
    return true;
}

bool holds_terminal(const process_stat& process, unsigned terminal)
{
    const bool ended = process.state == 'Z' || process.state == 'X' || process.state == 'x';
    // 0 means no controlling terminal, so two zeros are not a match.
    return terminal != 0 && process.terminal == terminal && !ended;
}

bool parse_file_lock(const char* line, std::size_t length, file_lock* out)
{
    char text[256];
    // The kernel's "ID:", then the lock's kind, mode and access, the pid and MAJOR:MINOR:INODE.
    std::array<char*, 6> words{};
    if (!split_words(line, length, text, &words)) {
        return false;
    }
    const char* const id = words[0];
    const std::size_t id_length = strlen(id);
    // The id needs a character before its colon. A waiter's "->" is an extra word that would push
    // the pid from the fifth place to the sixth, so it is refused before any number is read.
    if (id_length < 2 || id[id_length - 1] != ':' || strcmp(words[1], "->") == 0) {
        return false;
    }
    file_lock lock;
    char* end = nullptr;
    lock.pid = static_cast<pid_t>(strtol(words[4], &end, 10));
    if (end == words[4] || *end != '\0') {
        return false;
    }
    const char* const place = words[5];
    // Major and minor are hexadecimal, the inode decimal: "fd:01:1310721" gives 253, 1 and
    // 1310721. Each number must end exactly at its separator, so "00-05-87" fails at the first
    // dash.
    lock.dev_major = static_cast<unsigned>(strtoul(place, &end, 16));
    if (end == place || *end != ':') {
        return false;
    }
    const char* const minor_text = end + 1;
    lock.dev_minor = static_cast<unsigned>(strtoul(minor_text, &end, 16));
    if (end == minor_text || *end != ':') {
        return false;
    }
    const char* const inode_text = end + 1;
    lock.inode = strtoul(inode_text, &end, 10);
    if (end == inode_text || *end != '\0') {
        return false;
    }
    *out = lock;
    return true;
}

unsigned terminal_number(dev_t device)
{
    // The kernel's new_encode_dev: the minor's low byte, the major, then the minor's high bits.
    const unsigned major_number = major(device);
    const unsigned minor_number = minor(device);
    // For 136:300 the low byte of 300 is 44, the major adds 136 * 256 = 34816, and the remaining
    // 256 moves up 12 bits to 1048576: 1083436 in all. A minor below 256 leaves the last part 0.
    return (minor_number & 0xffU) | (major_number << 8) | ((minor_number & ~0xffU) << 12);
}

int format_device_refusal(char* out, std::size_t size, const char* given, const device_refusal& refusal)
{
    // The path as given, the link's and the program's names as the system has them: each shown as
    // every text from outside is, so that no terminal takes a process's chosen name for controls.
    char path[8192];
    format_shown(path, sizeof path, given);
    // Four times the field, because a single byte may be shown as four characters, as in \x1b.
    char link[4 * sizeof refusal.link];
    format_shown(link, sizeof link, refusal.link);
    char program[4 * sizeof refusal.program];
    format_shown(program, sizeof program, refusal.program);
    // Stays -1 for a value outside the enumeration, which then returns as a failure.
    int length = -1;
    switch (refusal.fault) {
    case device_fault::not_terminal:
        length = snprintf(out, size, "%s is not a terminal device", path);
        break;
    case device_fault::foreign_owner:
        length = snprintf(out, size, "%s is a terminal of another user (uid %u), not a board", path,
                          static_cast<unsigned>(refusal.owner));
        break;
    case device_fault::foreign_link:
        // Compares the raw paths, not the shown ones. When the path given is itself the link, the
        // message names it once.
        if (strcmp(given, refusal.link) == 0) {
            length = snprintf(out, size, "%s is a symbolic link made by another user (uid %u), not a board's name",
                              path, static_cast<unsigned>(refusal.owner));
        } else {
            length = snprintf(out, size, "%s goes through %s, a symbolic link made by another user (uid %u)", path,
                              link, static_cast<unsigned>(refusal.owner));
        }
        break;
    case device_fault::session_terminal:
        length = snprintf(out, size, "%s is the terminal of a running session (process %d), not a board", path,
                          static_cast<int>(refusal.process));
        break;
    case device_fault::held:
        // Needs both pid and name; either one alone falls back to the general wording.
        if (refusal.process > 0 && refusal.program[0] != '\0') {
            length = snprintf(out, size, "cannot use %s: held by %s (pid %d)", path, program,
                              static_cast<int>(refusal.process));
        } else {
            length = snprintf(out, size, "cannot use %s: another program holds it", path);
        }
        break;
    case device_fault::replaced:
        length = snprintf(out, size, "%s changed while it was being opened", path);
        break;
    case device_fault::none:
        length = snprintf(out, size, "%s", path);
        break;
    }
    // snprintf returns the length the whole text needs, so a value of `size` or more means that
    // `out` holds only a cut text.
    return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}
