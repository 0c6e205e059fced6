// The tables the kernel shows in /proc (/proc/locks, /proc/net/tcp), read a line at a time into a
// buffer of fixed size, for the searches that look for one line of them, and a line split into
// its words.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

/// The first words (split at spaces and tabs) of the `length` bytes at `line`, one for each entry
/// of `*words`, copied into `text` and pointing into it. False when the line does not fit there or
/// has fewer words.
template <std::size_t size, std::size_t count>
bool split_words(const char* line, std::size_t length, char (&text)[size], std::array<char*, count>* words)
{
    if (length >= size) {
        return false;
    }
    memcpy(text, line, length);
    text[length] = '\0';
    char* save = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        (*words)[i] = strtok_r(i == 0 ? text : nullptr, " \t", &save);
        if ((*words)[i] == nullptr) {
            return false;
        }
    }
    return true;
}

/// Calls `on_line` with each line of the file at `path` (its bytes and length, without the line's
/// end) until it returns true; lines longer than the buffer are skipped. True when one did; false
/// too when the file cannot be opened.
template <typename Visit>
bool any_line(const char* path, Visit on_line)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    char buffer[4096];
    std::size_t kept = 0;
    bool found = false;
    while (!found) {
        const ssize_t got = read(fd, buffer + kept, sizeof buffer - kept);
        if (got <= 0) {
            break;
        }
        kept += static_cast<std::size_t>(got);
        std::size_t start = 0;
        for (std::size_t i = 0; i < kept && !found; ++i) {
            if (buffer[i] == '\n') {
                found = on_line(buffer + start, i - start);
                start = i + 1;
            }
        }
        // A line that fills the whole buffer is none of the kernel's: dropped.
        kept = start == 0 && kept == sizeof buffer ? 0 : kept - start;
        memmove(buffer, buffer + start, kept);
    }
    close(fd);
    return found;
}
