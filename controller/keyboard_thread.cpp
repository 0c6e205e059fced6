#include "command_keys.h"
#include "kvo_exit_status.h"
#include "pipe_io.h"
#include "pipe_room.h"
#include "shared_data.h"
#include "threads.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <pthread.h>
#include <unistd.h>

namespace {

int exit_value = 0;
constexpr int send_wait_ms = 1000;  // a board that takes no byte for this long counts as a failed send

// Cuts the thread's read of a key short: no terminal signal, so it is not blocked in the threads,
// and by default ignored, so that it ends nothing when it comes from outside.
constexpr int wake_signal = SIGURG;
constexpr int wake_again_ms = 100;
// Set by the thread as it returns, read by main: an atomic, since two threads share it.
std::atomic<bool> ended{false};

void on_wake(int) {}

}  // namespace

void* keyboard_thread(void* arg)
{
    auto* data = static_cast<shared_data*>(arg);
    bool stop = false;
    for (;;) {
        const int key = getchar();
        // End of input (used-up redirection, a hung-up terminal) would otherwise return at once
        // forever: take it as the quit key.
        if (key == quit_key || key == EOF || stop) {
            break;
        }
        // The wait for room comes before shared_data_lock: a board that stops reading must not stop the others.
        const bool room = is_command_key(key) && io_wait_room(data->fd_out, send_wait_ms) == 1;
        pthread_mutex_lock(&shared_data_lock);
        if (is_command_key(key)) {
            if (room && io_putc(data->fd_out, static_cast<char>(key)) == 1) {
                data->sent = static_cast<char>(key);
                data->received = '?';
            } else {
                // Fixed by the manual and the tests as it stands, whatever board is on the pipes.
                fprintf(stderr, "ERROR: Cannot send command to Nucleo, exit program\n");
                stop = true;
                exit_value = exit_status_send_failed;
            }
        }
        // No broadcast: the new sent/received show at the next redraw another thread causes.
        pthread_mutex_unlock(&shared_data_lock);
    }
    fprintf(stderr, "set quit\n");
    pthread_mutex_lock(&shared_data_lock);
    data->quit = true;
    pthread_cond_broadcast(&shared_data_changed);
    pthread_mutex_unlock(&shared_data_lock);
    fprintf(stderr, "Exit keyboard thread %p\n", reinterpret_cast<void*>(pthread_self()));
    ended.store(true);
    return &exit_value;
}

int end_keyboard_thread(pthread_t thread, void** result)
{
    // A handler that restarts nothing: the read fails with EINTR and getchar returns EOF, which
    // the thread takes as the end of input. A signal that comes just before the read cuts nothing,
    // and one in the wait for room only ends that wait early, so it is sent until the thread ends.
    struct sigaction action{};
    action.sa_handler = on_wake;
    sigemptyset(&action.sa_mask);
    sigaction(wake_signal, &action, nullptr);
    while (!ended.load()) {
        if (pthread_kill(thread, wake_signal) != 0) {
            break;
        }
        usleep(wake_again_ms * 1000);
    }
    return pthread_join(thread, result);
}
