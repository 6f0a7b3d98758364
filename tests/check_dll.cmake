# Checks a shipped VeskData.dll from its own bytes, whether or not this
# machine can run it: the machine (ARCH i386 or x86-64); exactly the
# twenty-five exports, undecorated, with ordinals 1 to 10 in alphabetical
# order, 11, 12, 13 for VeskOpenW, VeskLastError and VeskDataNext, and 14 to
# 25 for the VeskFile functions in the order the header declares them; on i386
# each export returning with its stdcall argument size; imports from
# Windows' own DLLs only; the version resource. With HOST set, also that a C
# host linked through the import library imports the functions from
# VeskData.dll by their undecorated names.
cmake_minimum_required(VERSION 3.16)

set(failures "")
macro(fail what)
  string(APPEND failures "  ${what}\n")
endmacro()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

if(NOT headers MATCHES "file format pei-${ARCH}")
  fail("not a ${ARCH} image")
endif()
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${headers}")
set(image_base "0x${CMAKE_MATCH_1}")

# Ordinal -> RVA, and name table index -> name.
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" rvas "${headers}")
# By ordinal: the ten in alphabetical order, then those added after them.
set(expected_names VeskClose VeskColorGet VeskColorSet VeskCount VeskDataDelete
                   VeskDataGet VeskDataSet VeskLimit VeskOpen VeskVersion VeskOpenW VeskLastError
                   VeskDataNext VeskFileOpen VeskFileOpenW VeskFileClose VeskFileVersion VeskFileCount
                   VeskFileLimit VeskFileColorGet VeskFileColorSet VeskFileDataGet VeskFileDataSet
                   VeskFileDataDelete VeskFileDataNext)
set(expected_bytes 4 8 12 8 8 12 12 16 8 4 8 8 8 12 12 8 8 12 20 16 16 20 20 12 12)
list(LENGTH expected_names expected_count)
list(LENGTH rvas n)
if(NOT n EQUAL expected_count)
  fail("export address table has ${n} entries, not ${expected_count}")
endif()
# The name table lists names in their sorted order, each with its ordinal
# less the base: names[i] is the name of ordinal i + 1.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(.*)" _ "${headers}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_@0-9]+" name_lines "${CMAKE_MATCH_1}")
set(names "")
foreach(i RANGE 1 ${expected_count})
  list(APPEND names "-")
endforeach()
list(LENGTH name_lines named)
if(NOT named EQUAL expected_count)
  fail("the name table has ${named} names, not ${expected_count}")
endif()
foreach(line IN LISTS name_lines)
  string(REGEX MATCH "\\[ *([0-9]+)\\] ([A-Za-z_@0-9]+)" _ "${line}")
  if(CMAKE_MATCH_1 LESS expected_count)
    list(REMOVE_AT names ${CMAKE_MATCH_1})
    list(INSERT names ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
if(NOT names STREQUAL expected_names)
  fail("exported names by ordinal are '${names}'")
endif()

foreach(entry IN LISTS rvas)
  string(REGEX MATCH "\\+base\\[ *([0-9]+)\\] ([0-9a-fA-F]+)" _ "${entry}")
  set(ordinal ${CMAKE_MATCH_1})
  set(rva "0x${CMAKE_MATCH_2}")
  math(EXPR index "${ordinal} - 1")
  list(GET expected_names ${index} name)
  list(GET expected_bytes ${index} bytes)
  list(GET names ${index} actual_name)
  if(NOT actual_name STREQUAL name)
    fail("ordinal ${ordinal} is ${actual_name}, not ${name}")
  endif()
  if(NOT ARCH STREQUAL "i386")
    continue()  # one calling convention: nothing to check in the code
  endif()
  math(EXPR start "${image_base} + ${rva}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR stop "${start} + 4096" OUTPUT_FORMAT HEXADECIMAL)
  execute_process(COMMAND ${OBJDUMP} -d --start-address=${start} --stop-address=${stop} ${DLL}
                  OUTPUT_VARIABLE code)
  string(REGEX MATCH "\tret[ \t]*(\\$0x[0-9a-f]+)?" ret "${code}")
  math(EXPR hex "${bytes}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT ret MATCHES "\\$${hex}$")
    fail("${name} returns with '${ret}', expected ret $${hex}")
  endif()
endforeach()

# Imports: Windows' own DLLs only.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll)\\.dll$")
    fail("imports ${dll}")
  endif()
endforeach()

# Version resource: the numeric versions of VeskData.h (VERSION, as CMake
# read them there) and the strings, in UTF-16.
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.rsrc ${DLL} ${WORK}/rsrc.bin
                RESULT_VARIABLE rc)
file(READ ${WORK}/rsrc.bin rsrc HEX)
string(REPLACE "." ";" numbers "${VERSION}")
list(JOIN numbers ", " version_text)
# VS_FIXEDFILEINFO: signature, structure version, file and product versions,
# each as two little-endian 32-bit words, major << 16 | minor and patch << 16 | build.
set(words "")
foreach(i 0 2)
  math(EXPR j "${i} + 1")
  list(GET numbers ${i} high)
  list(GET numbers ${j} low)
  math(EXPR word "(${high} << 16) | ${low}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" word "${word}")
  string(LENGTH "${word}" length)
  while(length LESS 8)
    string(PREPEND word "0")
    math(EXPR length "${length} + 1")
  endwhile()
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" word "${word}")
  string(APPEND words "${word}")
endforeach()
string(TOLOWER "${words}" words)
if(NOT rsrc MATCHES "bd04effe00000100${words}${words}")
  fail("fixed file info does not give ${VERSION}")
endif()
foreach(pair
    "FileVersion=${version_text}" "ProductVersion=${version_text}"
    "FileDescription=VeskData Dynamic Link Library" "ProductName=VeskData Dynamic Link Library"
    "InternalName=VeskData" "OriginalFilename=VeskData.dll")
  string(REPLACE "=" ";" kv "${pair}")
  list(GET kv 0 key)
  list(GET kv 1 value)
  foreach(text IN ITEMS "${key}" "${value}")
    string(HEX "${text}" ascii)
    string(REGEX REPLACE "(..)" "\\100" utf16 "${ascii}")
    if(NOT rsrc MATCHES "${utf16}")
      fail("version resource lacks '${text}'")
    endif()
  endforeach()
endforeach()

if(HOST)
  execute_process(COMMAND ${OBJDUMP} -p ${HOST} OUTPUT_VARIABLE host_headers)
  string(REGEX MATCH "DLL Name: VeskData.dll\n[^\n]*\n(([^\n]+\n)+)" _ "${host_headers}")
  set(host_imports "${CMAKE_MATCH_1}")
  foreach(name IN LISTS expected_names)
    if(NOT host_imports MATCHES "[0-9]+  ${name}\n")
      fail("the C host does not import ${name} from VeskData.dll")
    endif()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "VeskData.dll:\n${failures}")
endif()
message(STATUS "VeskData.dll: ${ARCH}, ${expected_count} exports with ordinals, system imports, version resource")
