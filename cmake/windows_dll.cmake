# VeskData.dll: exports and ordinals from the .def (undecorated stdcall
# names), a version resource, and the C and C++ runtimes linked in so that it
# imports from Windows' own DLLs only. Import libraries for MinGW
# (libVeskData.dll.a) and for MSVC (VeskData.lib, made by LLVM's dlltool
# from the same names) go beside it.
find_program(VESK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
target_sources(VeskData PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32/VeskData.rc)
target_include_directories(VeskData PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
set_target_properties(VeskData PROPERTIES
  PREFIX ""
  OUTPUT_NAME VeskData
  IMPORT_PREFIX "lib"
  IMPORT_SUFFIX ".dll.a"
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/VeskData.def)
target_link_options(VeskData PRIVATE
  -static -static-libgcc -static-libstdc++ -s
  -Wl,--kill-at
  -Wl,--enable-stdcall-fixup
  ${CMAKE_CURRENT_SOURCE_DIR}/win32/VeskData.def)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # A C host compiled with VeskData.h calls _VeskOpen@8 and so on; this
  # import library maps those stdcall names onto the DLL's undecorated exports.
  set(VESK_STDCALL_ARGUMENT_BYTES
    VeskClose 4 VeskColorGet 8 VeskColorSet 12 VeskCount 8 VeskDataDelete 8
    VeskDataGet 12 VeskDataSet 12 VeskLimit 16 VeskOpen 8 VeskVersion 4
    VeskOpenW 8 VeskLastError 8 VeskDataNext 8
    VeskFileOpen 12 VeskFileOpenW 12 VeskFileClose 8 VeskFileVersion 8 VeskFileCount 12 VeskFileLimit 20
    VeskFileColorGet 16 VeskFileColorSet 16 VeskFileDataGet 20 VeskFileDataSet 20 VeskFileDataDelete 12
    VeskFileDataNext 12)
  set(def "LIBRARY VeskData.dll\nEXPORTS\n")
  set(ordinal 1)
  list(LENGTH VESK_STDCALL_ARGUMENT_BYTES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET VESK_STDCALL_ARGUMENT_BYTES ${i} name)
    list(GET VESK_STDCALL_ARGUMENT_BYTES ${j} bytes)
    string(APPEND def "    ${name}@${bytes} @${ordinal}\n")
    math(EXPR ordinal "${ordinal} + 1")
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/VeskData-stdcall.def "${def}")
  string(REGEX REPLACE "-gcc(-posix|-win32)?$" "-dlltool" VESK_DLLTOOL "${CMAKE_C_COMPILER}")
  add_custom_command(TARGET VeskData POST_BUILD
    COMMAND ${VESK_DLLTOOL} --kill-at -d ${CMAKE_CURRENT_BINARY_DIR}/VeskData-stdcall.def
            -D VeskData.dll -l $<TARGET_LINKER_FILE:VeskData>
    COMMAND ${VESK_LLVM_DLLTOOL} -m i386 -k -d ${CMAKE_CURRENT_BINARY_DIR}/VeskData-stdcall.def
            -D VeskData.dll -l ${CMAKE_BINARY_DIR}/VeskData.lib
    COMMENT "Import libraries with stdcall names, for MinGW and for MSVC")
else()
  # x64 has one calling convention and undecorated names: the .def as it is.
  add_custom_command(TARGET VeskData POST_BUILD
    COMMAND ${VESK_LLVM_DLLTOOL} -m i386:x86-64 -d ${CMAKE_CURRENT_SOURCE_DIR}/win32/VeskData.def
            -D VeskData.dll -l ${CMAKE_BINARY_DIR}/VeskData.lib
    COMMENT "Import library for MSVC")
endif()
