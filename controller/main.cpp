// The controller program: opens the pipes, runs the four threads, undoes its set-up.
// argv[1] is the reply pipe (read), argv[2] the command pipe (write). Exits with 0 after an
// orderly end, with the keyboard thread's exit value (exit_status_send_failed) after a failed
// send, with exit_status_no_thread when a thread could not be created, with exit_status_no_pipe
// when a pipe cannot be opened.

#include "controller_usage.h"
#include "kvo_exit_status.h"
#include "kvo_protocol.h"
#include "pipe_io.h"
#include "pipe_pair_open.h"
#include "pipe_stale_bytes.h"
#include "pipe_standard_descriptors.h"
#include "shared_data.h"
#include "terminal.h"
#include "terminal_width.h"
#include "threads.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstdio>

#include <pthread.h>

namespace {

struct thread_row {
    const char* name;  // the thread's name in main's create and join lines
    void* (*function)(void*);
};

}  // namespace

int main(int argc, char* argv[])
{
    // `--help`, `-h` or `--version` alone: the text, and no pipe opened.
    if (print_requested_info(argc, argv, controller_usage)) {
        return 0;
    }
    // Before any open: a pipe on descriptor 0 would be read as keys, on 1 or 2 it would carry the
    // thread reports and the status line to the board.
    open_standard_descriptors();
    shared_data data = shared_data_initial;
    const char* const reply_path = argc >= 2 ? argv[1] : default_reply_pipe;
    const char* const command_path = argc >= 3 ? argv[2] : default_command_pipe;

    // A board that goes away must not kill the controller with the terminal left raw: a write
    // into a pipe without a reader then fails and takes the keyboard thread's send-error path.
    signal(SIGPIPE, SIG_IGN);

    // Said before raw mode and the status line, so that it stays above them on the screen.
    char waiting[2 * PATH_MAX];
    snprintf(waiting, sizeof waiting,
             "Waiting for a board to read %s: start the simulator, kvo-link or the emulated board; "
             "Ctrl-C ends the wait\n",
             command_path);
    char waiting_in_vain[3 * PATH_MAX];
    snprintf(waiting_in_vain, sizeof waiting_in_vain,
             "Waiting for a board to read %s, but the reply pipe %s does not exist: a board that comes ends the "
             "controller; Ctrl-C ends the wait\n",
             command_path, reply_path);
    const int open_status = open_program_pipes(reply_path, command_path, {waiting, waiting_in_vain},
                                               {"controller", command_path, reply_path, true}, &data.fd_in,
                                               &data.fd_out);
    if (open_status != 0) {
        return open_status;
    }
    // Whatever waits in the reply pipe answered the controller before this one.
    io_drop_stale(data.fd_in);

    // Created and joined in this order; main joins the keyboard thread first because only a key
    // ends the program (or main itself, when a thread could not be created).
    const std::array<thread_row, 4> threads{{
        {"Keyboard", keyboard_thread},  // keys into the command pipe
        {"Output", output_thread},      // the status line
        {"Input", pipe_reader_thread},  // the reply pipe into the record; "Input" is fixed by the manual
        {"Alarm", alarm_thread},        // the period estimate, every five seconds
    }};
    std::array<pthread_t, threads.size()> handles{};
    std::array<bool, threads.size()> created{};

    // One key per read: keys typed ahead after the quit key stay in the terminal for the shell.
    setvbuf(stdin, nullptr, _IONBF, 0);

    pthread_mutex_init(&shared_data_lock, nullptr);
    pthread_cond_init(&shared_data_changed, nullptr);
    // Its result is not examined: without a terminal (a script's pipe) the keys still come, cooked.
    terminal_enter_raw();
    // Before the threads, which inherit it blocked: a resize must cut none of their waits short.
    terminal_width_watch();

    bool all_created = true;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        created[i] = pthread_create(&handles[i], nullptr, threads[i].function, &data) == 0;
        printf("Create thread '%s' %s\n", threads[i].name, created[i] ? "OK" : "FAIL");
        all_created = all_created && created[i];
    }
    // The threads were created with the terminal's signals blocked: main alone takes them.
    take_terminal_signals();
    take_width_signal();
    // Without one of its threads the controller would run on blind (no status line, no reply read)
    // and end as a success: the threads that run are ended at once, as `q` ends them, the keyboard
    // thread without waiting for a key, and the status says the failure.
    if (!all_created) {
        fprintf(stderr, "ERROR: Cannot create all threads, exit program\n");
        pthread_mutex_lock(&shared_data_lock);
        data.quit = true;
        pthread_cond_broadcast(&shared_data_changed);
        pthread_mutex_unlock(&shared_data_lock);
    }
    // A failed send must not read as success to a script: the keyboard thread's exit value is the
    // program's status.
    int status = all_created ? 0 : exit_status_no_thread;
    // The create, join and exit-value lines are fixed by the manual and the tests, word for word.
    for (std::size_t i = 0; i < threads.size(); ++i) {
        printf("Call join to the thread %s\n", threads[i].name);
        void* result = nullptr;
        const bool keyboard = threads[i].function == keyboard_thread;
        const int joined = !created[i]               ? -1
                           : keyboard && !all_created ? end_keyboard_thread(handles[i], &result)
                                                      : pthread_join(handles[i], &result);
        // A row without a thread, or a failed join, has no result to read: say so instead.
        if (joined == 0 && result != nullptr) {
            const int exit_value = *static_cast<int*>(result);
            printf("Joining the thread %s has been %s - exit value %i\n", threads[i].name, "OK", exit_value);
            if (keyboard && exit_value != 0) {
                status = exit_value;
            }
        } else {
            printf("Joining the thread %s has been %s - exit value %s\n", threads[i].name, "FAIL", "none");
        }
    }

    io_close(data.fd_in);
    io_close(data.fd_out);
    terminal_restore();
    return status;
}
