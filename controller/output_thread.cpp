#include "shared_data.h"
#include "status_line.h"
#include "terminal_width.h"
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
        pthread_mutex_lock(&shared_data_lock);
        stop = data->quit;
        char line[status_line_capacity];
        format_status_line(line, sizeof line, *data);
        // A line wider than the terminal would wrap, and each drawing would leave a line behind.
        bool resized = false;
        fit_status_line(line, terminal_columns(&resized));
        printf("%s%s", resized ? status_line_clear : "", line);
        fflush(stdout);
        // Once quit is seen this is the last drawing. Waiting for one more wake-up here could
        // wait forever: every thread's last broadcast may already have come before it.
        if (!stop) {
            pthread_cond_wait(&shared_data_changed, &shared_data_lock);
        }
        pthread_mutex_unlock(&shared_data_lock);
    }
    fprintf(stderr, "Exit output thread %p\n", reinterpret_cast<void*>(pthread_self()));
    return &exit_value;
}
