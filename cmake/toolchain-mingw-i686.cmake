# 32-bit Windows. The shipped DLL uses the win32 thread model, which keeps the
# threading runtime out: the library starts no threads, and the DLL then
# imports only long-standing KERNEL32 and msvcrt functions. The test programs
# (GoogleTest needs std::mutex) are built with -DVESK_MINGW_THREADS=posix and
# run under 32-bit wine.
if(NOT VESK_MINGW_THREADS)
  set(VESK_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESK_MINGW_THREADS)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${VESK_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${VESK_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
# Test programs carry their runtimes, so wine needs no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(VESK_OBJDUMP i686-w64-mingw32-objdump)
