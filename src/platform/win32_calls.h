// The system call of the Win32 platform that tests may replace, as SQLite's
// table of system calls lets its tests fail chosen calls on a real file
// system: a replace that has moved the data file aside and then cannot move
// the new file (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), a file system without
// ReplaceFileW. Not exported.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace veskdata {

struct Win32Calls {
    BOOL(WINAPI* replaceFile)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                              LPVOID reserved);
};

// The calls the Win32 platform makes now. A test that changes one puts back
// what it found.
Win32Calls& Win32CallsForTesting();

}  // namespace veskdata
