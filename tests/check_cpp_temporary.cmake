# The walk over a temporary vesk::File is refused when it is compiled, and
# the walk over a File that outlives the loop is not: CXX compiles
# cpp_temporary_months.cpp both ways, under C++14 and C++17, and the refusal
# must be the deleted months() (not some other error).
#   cmake -DCXX=compiler -DINCLUDE=dir -DSOURCE=file -P check_cpp_temporary.cmake
foreach(standard 14 17)
  execute_process(COMMAND ${CXX} -std=c++${standard} -fsyntax-only -Wall -Wextra -Werror -pedantic
                          -I${INCLUDE} ${SOURCE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "C++${standard}: the walk over a File that outlives the loop does not compile:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CXX} -std=c++${standard} -fsyntax-only -DVESK_WALK_A_TEMPORARY -I${INCLUDE} ${SOURCE}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(result EQUAL 0)
    message(FATAL_ERROR "C++${standard}: the walk over a temporary File compiles")
  endif()
  if(NOT err MATCHES "deleted" OR NOT err MATCHES "months")
    message(FATAL_ERROR "C++${standard}: the walk over a temporary File is refused, not for its deleted months():\n${err}")
  endif()
  message(STATUS "C++${standard}: a temporary's months() is refused, a lasting File's compiles")
endforeach()
