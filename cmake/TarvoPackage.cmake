# Install rules and package files of the core library: the headers, the shared
# library, a CMake package (find_package(tarvo) gives tarvo::core) and a
# pkg-config file. The Python module installs its own file (python/).

include(CMakePackageConfigHelpers)

set(TARVO_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/tarvo"
    CACHE STRING "Where the CMake package files are installed, relative to the prefix")

install(TARGETS tarvo_core EXPORT tarvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarvo
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT tarvoTargets
  NAMESPACE tarvo::
  DESTINATION ${TARVO_CMAKE_INSTALL_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/tarvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarvoConfig.cmake
  INSTALL_DESTINATION ${TARVO_CMAKE_INSTALL_DIR})
# Until 1.0 a minor version may change the interface.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/tarvoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tarvoConfig.cmake
  ${PROJECT_BINARY_DIR}/tarvoConfigVersion.cmake
  DESTINATION ${TARVO_CMAKE_INSTALL_DIR})

# The pkg-config file finds its prefix relative to its own place, so the
# installed tree may be moved (or staged with DESTDIR).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH tarvo_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" tarvo_pc_up "${tarvo_pc_up}")
  set(TARVO_PC_PREFIX "\${pcfiledir}/${tarvo_pc_up}")
endif()
set(TARVO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(TARVO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
foreach(dir LIBDIR INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${TARVO_PC_${dir}}")
    set(TARVO_PC_${dir} "\${prefix}/${TARVO_PC_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvo.pc.in ${PROJECT_BINARY_DIR}/tarvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
