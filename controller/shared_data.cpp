#include "shared_data.h"

// Made by main with pthread_mutex_init/pthread_cond_init before any thread starts; never destroyed.
pthread_mutex_t shared_data_lock;
pthread_cond_t shared_data_changed;
