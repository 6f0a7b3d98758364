// The few system calls of the POSIX platform that tests may replace, as
// SQLite's table of system calls lets its tests fail chosen calls on a real
// file system: a file system that keeps no permissions (fchmod and fchown
// answer ENOSYS), a saver who may not give a file away, a file system that
// cannot swap two names. Not exported.
#pragma once

#include <sys/types.h>

namespace veskdata {

struct PosixCalls {
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    // renameat2 with its flags; where the system has no such call, one that
    // answers ENOSYS.
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags);
};

// The calls the POSIX platform makes now. A test that changes one puts back
// what it found.
PosixCalls& PosixCallsForTesting();

}  // namespace veskdata
