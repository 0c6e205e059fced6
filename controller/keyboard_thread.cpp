#include "command_keys.h"
#include "kvo_exit_status.h"
#include "pipe_io.h"
#include "pipe_room.h"
#include "shared_data.h"
#include "threads.h"

#include <cstdio>

#include <pthread.h>

namespace {
int exit_value = 0;
constexpr int send_wait_ms = 1000;  // a board that takes no byte for this long counts as a failed send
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
    return &exit_value;
}
