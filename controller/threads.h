// The controller's four thread functions. Each takes the address of the one shared_data record
// and returns the address of its own static exit value, never a null pointer.
// output_thread alone draws the status line; alarm_thread estimates the blink period.
#pragma once

void* keyboard_thread(void* arg);
void* output_thread(void* arg);
void* pipe_reader_thread(void* arg);
void* alarm_thread(void* arg);
