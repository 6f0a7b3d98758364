// What several threads and a forked child need of the system: a lock of
// the library's own, and a say in what a fork does to what the library holds.
#pragma once

#include <cstddef>

namespace veskdata {

// A plain lock, which a thread never takes twice, for std::lock_guard. It
// makes no memory from the heap and can be set up at any time, also before
// main and while a DLL is loaded.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    // Also in a forked child, by the thread that forked, for a lock it took
    // in the fork's prepare step.
    void unlock();

private:
    // The system's lock (pthread_mutex_t, CRITICAL_SECTION), in place.
    alignas(alignof(std::max_align_t)) unsigned char native_[64];
};

// Has prepare run in the forking thread right before every fork of this
// process, and after it parent in the parent and child in the child, whose
// one thread is the one that forked. Where processes do not fork (Windows)
// it does nothing. Called once; the three run for as long as the library is
// loaded.
void RunAroundFork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace veskdata
