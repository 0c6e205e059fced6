#include "host_lookup.h"

#include "deadline_wait.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child writes, whole in one write: a pipe's write of at most PIPE_BUF bytes is never
// split, so the parent reads it whole or not at all.
struct lookup_record {
    int status = 0;  // 0 or EAI_*
    int error = 0;   // errno for EAI_SYSTEM
    host_addresses addresses;
};
static_assert(sizeof(lookup_record) <= PIPE_BUF, "the child's answer goes in one write");

[[noreturn]] void run_child(const char* host, const char* port, host_lookup lookup, int write_fd)
{
    // A parent that is killed outright takes its lookup along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    lookup_record record;
    record.status = lookup(host, port, &record.addresses);
    record.error = errno;
    const ssize_t wrote = write(write_fd, &record, sizeof record);
    _exit(wrote == static_cast<ssize_t>(sizeof record) ? 0 : 1);
}

enum class answer_wait { answered, closed, timed_out, woken };

// Reads the child's record until it is whole, the pipe ends, `deadline_ms` or a wake.
answer_wait wait_for_answer(int read_fd, int wake_fd, long long deadline_ms, lookup_record* record)
{
    auto* const bytes = reinterpret_cast<unsigned char*>(record);
    std::size_t have = 0;
    for (;;) {
        const wait_result waited = wait_for(read_fd, POLLIN, wake_fd, deadline_ms);
        if (waited == wait_result::woken) {
            return answer_wait::woken;
        }
        if (waited == wait_result::timed_out) {
            return answer_wait::timed_out;
        }
        const ssize_t got = read(read_fd, bytes + have, sizeof *record - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return answer_wait::closed;
        }
        have += static_cast<std::size_t>(got);
        if (have == sizeof *record) {
            return answer_wait::answered;
        }
    }
}

}  // namespace

int lookup_by_getaddrinfo(const char* host, const char* port, host_addresses* out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host, port, &hints, &found);
    if (status != 0) {
        return status;
    }
    out->count = 0;
    for (const addrinfo* info = found; info != nullptr && out->count < out->entries.size(); info = info->ai_next) {
        if (info->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        host_address& entry = out->entries[out->count++];
        memcpy(&entry.address, info->ai_addr, info->ai_addrlen);
        entry.length = info->ai_addrlen;
        entry.family = info->ai_family;
    }
    freeaddrinfo(found);
    return 0;
}

lookup_result look_up_host(const char* host, const char* port, host_lookup lookup, int wake_fd, long long deadline_ms,
                           host_addresses* out, int* error, char* problem, std::size_t problem_size)
{
    *out = host_addresses{};
    *error = 0;
    problem[0] = '\0';
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = errno;
        return lookup_result::failed;
    }
    const pid_t child = fork();
    if (child < 0) {
        *error = errno;
        close(ends[0]);
        close(ends[1]);
        return lookup_result::failed;
    }
    if (child == 0) {
        close(ends[0]);
        run_child(host, port, lookup, ends[1]);
    }
    close(ends[1]);
    lookup_record record;
    const answer_wait waited = wait_for_answer(ends[0], wake_fd, deadline_ms, &record);
    close(ends[0]);
    // Killed whatever it is doing (it has written, or is still asking), then reaped: no child
    // outlives the lookup. A child that has ended is a zombie until reaped, so its pid is not reused.
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    switch (waited) {
    case answer_wait::timed_out:
        return lookup_result::timed_out;
    case answer_wait::woken:
        return lookup_result::stopped;
    case answer_wait::closed:
        snprintf(problem, problem_size, "the lookup ended without an answer");
        return lookup_result::not_found;
    case answer_wait::answered:
        break;
    }
    if (record.status != 0) {
        const char* const why = record.status == EAI_SYSTEM ? strerror(record.error) : gai_strerror(record.status);
        snprintf(problem, problem_size, "%s", why);
        return lookup_result::not_found;
    }
    if (record.addresses.count == 0 || record.addresses.count > host_addresses_max) {
        snprintf(problem, problem_size, "no address");
        return lookup_result::not_found;
    }
    *out = record.addresses;
    return lookup_result::found;
}
