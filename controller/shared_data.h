// The controller's one state record, and the lock and condition that guard it.
#pragma once

#include <pthread.h>

// Every field but the two descriptors is read and written only with `shared_data_lock` held. The descriptors
// are set by main before any thread starts and never change afterwards.
struct shared_data {
    bool quit;      // stop request; once true it stays true
    bool led_on;    // LED state as last reported by the board
    char sent;      // last command byte written to the command pipe
    char received;  // last byte accepted from the reply pipe, '?' after every send
    int fd_in;      // reply pipe, read end
    int fd_out;     // command pipe, write end
    int ticker;     // LED-on events in the current five-second window
    int period_ms;  // estimated blink period, negative when there is no estimate
};

// Before the board has said anything the LED counts as on, nothing has been sent, '?' received.
constexpr shared_data shared_data_initial{false, true, ' ', '?', -1, -1, 0, -1};

extern pthread_mutex_t shared_data_lock;    // guards shared_data
extern pthread_cond_t shared_data_changed;  // a change of shared_data; the output thread is its only waiter
