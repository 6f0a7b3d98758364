// POSIX side of threads.h: a pthread mutex, and pthread_atfork.
#include <pthread.h>

#include "platform/threads.h"

namespace veskdata {

namespace {
pthread_mutex_t* Native(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
}  // namespace

static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= alignof(std::max_align_t),
              "Mutex keeps a pthread_mutex_t in place");

Mutex::Mutex() { pthread_mutex_init(Native(native_), nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(Native(native_)); }
void Mutex::lock() { pthread_mutex_lock(Native(native_)); }
// A default mutex does not ask who unlocks it: in a forked child the thread
// that forked has another thread id, and may unlock what it locked before.
void Mutex::unlock() { pthread_mutex_unlock(Native(native_)); }

void RunAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    pthread_atfork(prepare, parent, child);
}

}  // namespace veskdata
