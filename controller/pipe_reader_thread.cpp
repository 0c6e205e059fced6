#include "monotonic_clock.h"
#include "pipe_io.h"
#include "reply_decoding.h"
#include "shared_data.h"
#include "threads.h"

#include <cstdio>

#include <pthread.h>
#include <unistd.h>

namespace {

int exit_value = 0;
constexpr int receive_timeout_ms = 500;

// Sleeps for whatever is left of `min_ms` since `start_us`. A wait that ended early without data
// (end of file on a pipe whose writer has gone) then still takes as long as a time-out would.
void pace_pass(long long start_us, int min_ms)
{
    const long long left_us = static_cast<long long>(min_ms) * 1000 - (monotonic_us() - start_us);
    if (left_us > 0) {
        usleep(static_cast<useconds_t>(left_us));
    }
}

}  // namespace

void* pipe_reader_thread(void* arg)
{
    auto* data = static_cast<shared_data*>(arg);
    pthread_mutex_lock(&shared_data_lock);
    bool stop = data->quit;
    pthread_mutex_unlock(&shared_data_lock);
    while (!stop) {
        unsigned char byte = 0;
        const long long started_us = monotonic_us();
        const int result = io_getc_timeout(data->fd_in, receive_timeout_ms, &byte);
        if (result == 0) {
            // Once the board has closed its end every wait returns at once: without this the
            // thread would spin and redraw the status line without pause.
            pace_pass(started_us, receive_timeout_ms);
        }
        pthread_mutex_lock(&shared_data_lock);
        bool broadcast = true;
        if (result > 0) {
            if (!decode_reply_byte(data, byte)) {
                // Spelled so on purpose: the manual and the tests fix this text byte for byte.
                fprintf(stderr, "Warn: discar some characters\n");
                broadcast = false;
            }
        } else if (result < 0) {
            fprintf(stderr, "Error: cannot receive data from in pipe\n");
            stop = true;
        }
        if (!stop) {
            stop = data->quit;
        }
        if (broadcast) {
            pthread_cond_broadcast(&shared_data_changed);
        }
        pthread_mutex_unlock(&shared_data_lock);
    }
    pthread_mutex_lock(&shared_data_lock);
    data->quit = true;
    pthread_cond_broadcast(&shared_data_changed);
    pthread_mutex_unlock(&shared_data_lock);
    // "in_pipe" is this thread's name in its exit message, fixed by the manual and the tests.
    fprintf(stderr, "Exit in_pipe thread %p\n", reinterpret_cast<void*>(pthread_self()));
    return &exit_value;
}
