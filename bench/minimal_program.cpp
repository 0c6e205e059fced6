// The yardstick for the programs' memory: the least a program with a thread and stdio loads and
// touches. Built with the programs' own flags, it links libc alone. It starts a thread that prints,
// prints itself, then sleeps until the benchmark ends it.
#include <cstdio>

#include <pthread.h>
#include <unistd.h>

namespace {

void* say_hello(void*)
{
    printf("minimal: thread running\n");
    fflush(stdout);
    return nullptr;
}

}  // namespace

int main()
{
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, say_hello, nullptr) == 0) {
        pthread_join(thread, nullptr);
    }
    printf("minimal: ready\n");
    fflush(stdout);
    sleep(60);
    return 0;
}
