// The one clock of the host programs: CLOCK_MONOTONIC, which no change of the wall clock moves,
// from no start in particular, so that only differences count. Every deadline, pause and time
// stamp of the controller, kvo-link and kvo-check is read from it.
#pragma once

/// Now, in microseconds.
long long monotonic_us();

/// Now, in milliseconds (for poll's time-outs).
long long monotonic_ms();
