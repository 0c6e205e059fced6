// The one wait of port/'s network steps: for a descriptor until a deadline, or for a stop.
#pragma once

/// How a wait ended.
enum class wait_result { ready, timed_out, woken };

/// Waits for `events` on `fd` until `deadline_ms` (monotonic_ms), or for a readable `wake_fd`
/// (-1 for none), which is looked at first. A failed poll counts as the time run out.
wait_result wait_for(int fd, short events, int wake_fd, long long deadline_ms);
