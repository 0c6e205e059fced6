#include "kvo_io_nonblock.h"
#include "reply_decoding.h"
#include "shared_data.h"
#include "threads.h"

#include <cstdio>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace {

int exit_value = 0;
constexpr int receive_timeout_ms = 500;

// A monotonic time stamp, taken before a wait.
timespec pass_start()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Sleeps for whatever is left of `min_ms` since `start`. A wait that ended early without data
// (end of file on a pipe whose writer has gone) then still takes as long as a time-out would.
void pace_pass(const timespec& start, int min_ms)
{
    const timespec now = pass_start();
    const long long elapsed_us =
        (static_cast<long long>(now.tv_sec) - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
    const long long left_us = static_cast<long long>(min_ms) * 1000 - elapsed_us;
    if (left_us > 0) {
        usleep(static_cast<useconds_t>(left_us));
    }
}

}  // namespace

void* pipe_reader_thread(void* arg)
{
    auto* data = static_cast<shared_data*>(arg);
    pthread_mutex_lock(&mtx);
    bool stop = data->quit;
    pthread_mutex_unlock(&mtx);
    while (!stop) {
        unsigned char byte = 0;
        const timespec started = pass_start();
        const int result = io_getc_timeout(data->fd_in, receive_timeout_ms, &byte);
        if (result == 0) {
            // Once the board has closed its end every wait returns at once: without this the
            // thread would spin and redraw the status line without pause.
            pace_pass(started, receive_timeout_ms);
        }
        pthread_mutex_lock(&mtx);
        bool broadcast = true;
        if (result > 0) {
            if (!decode_reply_byte(data, byte)) {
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
            pthread_cond_broadcast(&cond);
        }
        pthread_mutex_unlock(&mtx);
    }
    pthread_mutex_lock(&mtx);
    data->quit = true;
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mtx);
    fprintf(stderr, "Exit in_pipe thread %p\n", reinterpret_cast<void*>(pthread_self()));
    return &exit_value;
}
