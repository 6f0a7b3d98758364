# Builds a host the way an MSVC toolchain does (clang for the MSVC target,
# lld-link, VeskData.lib made by llvm-dlltool, no C runtime), checks that it
# imports the functions it calls by their undecorated names from VeskData.dll,
# and, when RUN names a way to run it (wine), runs it beside the DLL.
cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                  WORKING_DIRECTORY ${WORK})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

find_program(CLANG NAMES clang clang-14 REQUIRED)
find_program(LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

if(ARCH STREQUAL "i386")
  set(triple i686-pc-windows-msvc)
  set(machine i386)
  set(kernel32 "LIBRARY KERNEL32.dll\nEXPORTS\n ExitProcess@4\n CreateFileA@28\n WriteFile@20\n CloseHandle@4\n GetStdHandle@4\n DeleteFileA@4\n")
  set(kill -k)
else()
  set(triple x86_64-pc-windows-msvc)
  set(machine i386:x86-64)
  set(kernel32 "LIBRARY KERNEL32.dll\nEXPORTS\n ExitProcess\n CreateFileA\n WriteFile\n CloseHandle\n GetStdHandle\n DeleteFileA\n")
  set(kill)
endif()
file(WRITE ${WORK}/kernel32.def "${kernel32}")
run(${LLVM_DLLTOOL} -m ${machine} ${kill} -d ${WORK}/kernel32.def -l ${WORK}/kernel32.lib)
run(${CLANG} --target=${triple} -ffreestanding -fno-builtin -O1 -I${SOURCE}/../include
    -c ${SOURCE}/msvc_host.c -o ${WORK}/msvc_host.obj)
run(${LLD_LINK} /nologo /entry:mainCRTStartup /subsystem:console /nodefaultlib /out:${WORK}/msvc_host.exe
    ${WORK}/msvc_host.obj ${LIB} ${WORK}/kernel32.lib)

run(${OBJDUMP} -p ${WORK}/msvc_host.exe)
string(REGEX MATCH "DLL Name: VeskData.dll\n[^\n]*\n(([^\n]+\n)+)" _ "${output}")
set(imports "${CMAKE_MATCH_1}")
foreach(name VeskClose VeskColorGet VeskColorSet VeskCount VeskDataDelete VeskDataGet VeskDataSet
             VeskLimit VeskOpen VeskVersion VeskDataNext VeskFileOpen VeskFileDataGet VeskFileClose)
  if(NOT imports MATCHES "[0-9]+  ${name}\n")
    message(FATAL_ERROR "the MSVC-style host does not import ${name} from VeskData.dll:\n${output}")
  endif()
endforeach()
message(STATUS "the MSVC-style host imports the functions it calls from VeskData.dll by name")

if(RUN)
  file(COPY ${DLL} DESTINATION ${WORK})
  separate_arguments(RUN)
  run(${RUN} ${WORK}/msvc_host.exe)
  message(STATUS "${output}")
  if(NOT output MATCHES "all checks passed")
    message(FATAL_ERROR "the MSVC-style host did not report success")
  endif()
else()
  message(STATUS "not run: no way to run ${ARCH} Windows programs here")
endif()
