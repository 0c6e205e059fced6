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
    pthread_mutex_lock(&mtx);
    bool stop = data->quit;
    pthread_mutex_unlock(&mtx);
    while (!stop) {
        usleep(estimate_window_ms * 1000);
        pthread_mutex_lock(&mtx);
        stop = data->quit;
        data->period_ms = estimate_period_ms(data->ticker);
        data->ticker = 0;
        pthread_cond_broadcast(&cond);
        pthread_mutex_unlock(&mtx);
    }
    fprintf(stderr, "Exit alarm thread %p\n", reinterpret_cast<void*>(pthread_self()));
    return &exit_value;
}
