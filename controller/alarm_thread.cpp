/*
 * Turns the ticks counted in each window into a period for the shared record, until quit is set
 * there.
 */
#include "period_estimate.h"
#include "shared_data.h"
#include "threads.h"

#include <cstdio>

#include <pthread.h>
#include <unistd.h>

namespace {
int exit_value = 0;
}  // namespace

void* alarm_thread(void* arg)
{
    auto* data = static_cast<shared_data*>(arg);
    pthread_mutex_lock(&shared_data_lock);
    bool stop = data->quit;
    pthread_mutex_unlock(&shared_data_lock);
    while (!stop) {
        usleep(estimate_window_ms * 1000);
        pthread_mutex_lock(&shared_data_lock);
        stop = data->quit;
        data->period_ms = estimate_period_ms(data->ticker);
        // Cleared under the same lock as the reading above, so a tick counted under that lock
        // falls in exactly one window.
        data->ticker = 0;
        pthread_cond_broadcast(&shared_data_changed);
        pthread_mutex_unlock(&shared_data_lock);
    }
    fprintf(stderr, "Exit alarm thread %p\n", reinterpret_cast<void*>(pthread_self()));
    return &exit_value;
}
