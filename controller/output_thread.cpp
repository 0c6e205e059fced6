#include "shared_data.h"
#include "status_line.h"
#include "threads.h"

#include <cstdio>

#include <pthread.h>

namespace {
int exit_value = 0;
}  // namespace

void* output_thread(void* arg)
{
    const auto* data = static_cast<const shared_data*>(arg);
    bool stop = false;
    while (!stop) {
        pthread_mutex_lock(&mtx);
        stop = data->quit;
        char line[status_line_capacity];
        format_status_line(line, sizeof line, *data);
        printf("%s", line);
        fflush(stdout);
        // Once quit is seen this is the last drawing. Waiting for one more wake-up here could
        // wait forever: every thread's last broadcast may already have come before it.
        if (!stop) {
            pthread_cond_wait(&cond, &mtx);
        }
        pthread_mutex_unlock(&mtx);
    }
    fprintf(stderr, "Exit output thread %p\n", reinterpret_cast<void*>(pthread_self()));
    return &exit_value;
}
