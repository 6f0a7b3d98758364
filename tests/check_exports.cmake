# Fails unless the shared library's dynamic symbol table defines exactly the
# exported functions: the twelve classic ones and the eleven VeskFile ones
# (VeskOpenW and VeskFileOpenW are Windows only).
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # Version nodes are not functions.
  if(NOT line MATCHES " A ")
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT found)
set(expected VeskClose VeskColorGet VeskColorSet VeskCount VeskDataDelete VeskDataGet
             VeskDataNext VeskDataSet VeskFileClose VeskFileColorGet VeskFileColorSet VeskFileCount
             VeskFileDataDelete VeskFileDataGet VeskFileDataNext VeskFileDataSet VeskFileLimit VeskFileOpen
             VeskFileVersion VeskLastError VeskLimit VeskOpen VeskVersion)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports are: ${found}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${found}")
