# 32-bit x86 Linux from the machine's own compilers (-m32, with g++-multilib
# and the i386 libraries of multiarch). Where the kernel runs 32-bit x86
# programs, the tests run as they are; where it refuses them, every program
# of the build runs through qemu-i386-static: CTest starts the tests through
# it, and the tool's tests start the tool through it. A probe asks the
# kernel once per build folder; VESK_I386_EMULATOR keeps the answer.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# The system's GoogleTest is built for the machine's own word size.
set(VESK_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from /usr/src/googletest (for -m32 builds)")

if(NOT CMAKE_IN_TRY_COMPILE AND NOT DEFINED CACHE{VESK_I386_EMULATOR})
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/runs_i386)
  execute_process(COMMAND gcc -m32 -nostdlib -static ${CMAKE_CURRENT_LIST_DIR}/runs_i386.S -o ${probe}
                  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  if(built EQUAL 0)
    execute_process(COMMAND ${probe} RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "gcc -m32 cannot build a 32-bit program: install g++-multilib")
  elseif(ran EQUAL 0)
    set(emulator "")
  else()
    find_program(emulator qemu-i386-static NO_CACHE)
    if(NOT emulator)
      message(FATAL_ERROR "this kernel does not run 32-bit x86 programs, and qemu-i386-static (qemu-user-static) "
                          "is not installed to run them")
    endif()
  endif()
  set(VESK_I386_EMULATOR "${emulator}" CACHE FILEPATH
      "What runs the 32-bit programs of this build (empty: the kernel runs them)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_I386_EMULATOR})
