# Installs the build into a prefix under WORK whose name holds a space (as
# "Program Files" or a user's folder may), then builds a small consumer
# against it twice, through find_package(VeskData) and through pkg-config,
# and runs both with no library search path from the environment.
cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()

set(prefix "${WORK}/pre fix")
file(REMOVE_RECURSE ${WORK})
unset(ENV{LD_LIBRARY_PATH})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(installed include/VeskData.h include/VeskData.hpp bin/vesk)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${WORK}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer ${WORK}/found.vsk)
run(${WORK}/consumer/consumer_cpp ${WORK}/found.vsk)

# pkg-config: the flags come with each space escaped by a backslash, as a
# shell or make reads them; libdir too, for the program's run-time path.
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
foreach(ask flags libdir)
  if(ask STREQUAL "flags")
    set(question --cflags --libs)
  else()
    set(question --variable=libdir)
  endif()
  execute_process(COMMAND pkg-config ${question} veskdata OUTPUT_VARIABLE answer RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config ${question} veskdata failed (looked in ${pc_dirs})")
  endif()
  separate_arguments(${ask} UNIX_COMMAND "${answer}")
endforeach()
# The package's version and the library's name carry the header's version.
file(STRINGS ${SOURCE}/include/VeskData.h version_lines REGEX "^#define VESK_VERSION_(MAJOR|MINOR|PATCH|BUILD) ")
set(version "")
foreach(part MAJOR MINOR PATCH BUILD)
  string(REGEX MATCH "VESK_VERSION_${part} ([0-9]+)" _ "${version_lines}")
  list(APPEND version ${CMAKE_MATCH_1})
endforeach()
list(JOIN version "." version)
execute_process(COMMAND pkg-config --modversion veskdata OUTPUT_VARIABLE modversion OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT modversion STREQUAL version)
  message(FATAL_ERROR "pkg-config gives version '${modversion}'; VeskData.h gives ${version}")
endif()
if(NOT EXISTS ${libdir}/libVeskData.so.${version})
  message(FATAL_ERROR "no ${libdir}/libVeskData.so.${version}, the library of VeskData.h's version")
endif()
run(${C_COMPILER} ${SOURCE}/tests/consumer/consumer.c ${flags} -Wl,-rpath,${libdir} -o ${WORK}/consumer_pc)
run(${WORK}/consumer_pc ${WORK}/pkg.vsk)
# The installed tool finds the installed library.
run(${prefix}/bin/vesk info ${WORK}/pkg.vsk)
message(STATUS "installed package used through find_package and pkg-config")
