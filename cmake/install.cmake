# cmake --install: the headers, libVeskData.so with its SONAME links, the
# vesk tool, a CMake package (find_package(VeskData) gives VeskData::VeskData)
# and a pkg-config file (veskdata).
include(CMakePackageConfigHelpers)

install(TARGETS VeskData EXPORT VeskDataTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/VeskData.h include/VeskData.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET vesk)
  install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(VESK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VeskData)
install(EXPORT VeskDataTargets NAMESPACE VeskData:: DESTINATION ${VESK_CMAKE_DIR})
configure_package_config_file(cmake/package/VeskDataConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VeskDataConfig.cmake INSTALL_DESTINATION ${VESK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VeskDataConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VeskDataConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VeskDataConfigVersion.cmake
        DESTINATION ${VESK_CMAKE_DIR})

# The prefix is written when installing, so that --prefix decides it, with
# a backslash before each space: pkg-config reads an unescaped space as the
# end of a flag.
install(CODE "
  string(REPLACE \" \" \"\\\\ \" VESK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/package/veskdata.pc.in\"
                 \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/veskdata.pc\" @ONLY)
  message(STATUS \"Installing: \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/veskdata.pc\")
")
