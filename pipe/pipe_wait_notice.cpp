/*
 * Has a helper thread write one line to standard error unless the wait it speaks of ends first.
 * Arming fills the shared state and starts the thread, which sleeps until the deadline or the
 * disarming. Disarming wakes and joins it, after which the notice can be armed again. `armed` is
 * used without the lock, so both calls belong to one thread.
 */
#include "pipe_wait_notice.h"

#include <cstring>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace {

// Set before the thread starts, read by it alone afterwards; `disarmed` under `lock`.
struct notice_state {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed{};
    const char* line = nullptr;
    timespec deadline{};
    bool disarmed = false;
    bool armed = false;
    pthread_t thread{};
};

notice_state notice;

void* say_notice(void*)
{
    pthread_mutex_lock(&notice.lock);
    int waited = 0;
    // A wake-up without cause returns 0 and leads back into the wait; ETIMEDOUT ends it.
    while (!notice.disarmed && waited == 0) {
        waited = pthread_cond_timedwait(&notice.changed, &notice.lock, &notice.deadline);
    }
    if (!notice.disarmed) {
        const ssize_t ignored = write(STDERR_FILENO, notice.line, strlen(notice.line));
        (void)ignored;
    }
    pthread_mutex_unlock(&notice.lock);
    return nullptr;
}

}  // namespace

void arm_wait_notice(const char* line, int after_ms)
{
    if (notice.armed || isatty(STDERR_FILENO) != 1) {
        return;
    }
    pthread_condattr_t monotonic;
    pthread_condattr_init(&monotonic);
    // Must be the clock that `deadline` is taken from: by the default real-time clock it would
    // have passed long ago.
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    pthread_cond_init(&notice.changed, &monotonic);
    pthread_condattr_destroy(&monotonic);
    notice.line = line;
    notice.disarmed = false;
    clock_gettime(CLOCK_MONOTONIC, &notice.deadline);
    // Carries whole seconds, as tv_nsec must stay below 1000000000: 700000000 plus 1500 ms gives
    // 1200000000, so 1 + 1 seconds are added and 200000000 stays.
    const long long nanoseconds = notice.deadline.tv_nsec + (after_ms % 1000) * 1000000LL;
    notice.deadline.tv_sec += after_ms / 1000 + static_cast<time_t>(nanoseconds / 1000000000LL);
    notice.deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    // Without a thread the wait goes unsaid, as on a pipe.
    notice.armed = pthread_create(&notice.thread, nullptr, say_notice, nullptr) == 0;
    if (!notice.armed) {
        pthread_cond_destroy(&notice.changed);
    }
}

void disarm_wait_notice()
{
    if (!notice.armed) {
        return;
    }
    pthread_mutex_lock(&notice.lock);
    notice.disarmed = true;
    pthread_cond_signal(&notice.changed);
    pthread_mutex_unlock(&notice.lock);
    // After this the line can no longer appear.
    pthread_join(notice.thread, nullptr);
    pthread_cond_destroy(&notice.changed);
    notice.armed = false;
}
