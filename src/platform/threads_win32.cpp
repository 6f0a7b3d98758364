// Win32 side of threads.h: a critical section; Windows processes do not fork.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/threads.h"

namespace veskdata {

namespace {
CRITICAL_SECTION* Native(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= alignof(std::max_align_t),
              "Mutex keeps a CRITICAL_SECTION in place");

Mutex::Mutex() { InitializeCriticalSection(Native(native_)); }
Mutex::~Mutex() { DeleteCriticalSection(Native(native_)); }
void Mutex::lock() { EnterCriticalSection(Native(native_)); }
void Mutex::unlock() { LeaveCriticalSection(Native(native_)); }

void RunAroundFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace veskdata
