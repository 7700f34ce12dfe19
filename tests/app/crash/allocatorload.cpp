// Preloaded into the agent: two threads named "allocatorload" allocate and
// free blocks of changing sizes without pause from the moment the program is
// loaded. The sizes are above the per-thread cache, so nearly every call
// takes an allocator lock, and a signal sent to one of these threads almost
// always finds it holding one.
#include <pthread.h>

#include <cstddef>
#include <cstdlib>

namespace {

void *allocateWithoutPause(void *)
{
    constexpr int slots = 64;
    void *blocks[slots] = {};
    unsigned state = 12345;
    for (;;) {
        state = state * 1103515245u + 12345u;
        const int slot = int((state >> 8) % slots);
        std::free(blocks[slot]);
        blocks[slot] = std::malloc(2048 + (state >> 12) % 60000);
    }
    return nullptr;
}

__attribute__((constructor)) void startAllocatorLoad()
{
    for (int i = 0; i < 2; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &allocateWithoutPause, nullptr) == 0) {
            pthread_setname_np(thread, "allocatorload");
            pthread_detach(thread);
        }
    }
}

} // namespace
