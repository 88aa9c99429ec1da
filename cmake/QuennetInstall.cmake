# What `cmake --install` puts under the prefix, for games built outside the tree: the runner's floor
# libraries and its entry point, the platform layer, the script kit's headers, the data-file writer
# (library, headers and qn_datafile), the author guide with the built-in reference, and the CMake
# package that find_package(Quennet) reads.
install(TARGETS ${QN_FLOOR_TARGETS} runner platform quennet_main datafile qn_datafile
        EXPORT QuennetTargets
        ARCHIVE DESTINATION ${QN_INSTALL_LIB_DIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT QuennetTargets NAMESPACE Quennet:: DESTINATION ${QN_INSTALL_CMAKE_DIR})
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuennetConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES cmake/QuennetConfig.cmake cmake/QuennetDependencies.cmake cmake/QuennetGame.cmake
              ${CMAKE_BINARY_DIR}/QuennetConfigVersion.cmake
        DESTINATION ${QN_INSTALL_CMAKE_DIR})

# The kit's headers and the writer's, with what they include.
file(GLOB QN_KIT_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS runner/runtime/kit/*.h)
# The install script runs without the project's policies: its own are pushed around the call.
install(CODE "cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include(\"${CMAKE_SOURCE_DIR}/cmake/QuennetHeaders.cmake\")
qn_install_header_closure(\"${CMAKE_SOURCE_DIR}\" \"${QN_INSTALL_INCLUDE_DIR}\" ${QN_KIT_HEADERS} tools/datafile/DataFile_Writer.h)
cmake_policy(POP)")

install(FILES docs/AUTHORING.md ${QN_REFERENCE_FILE} DESTINATION ${QN_INSTALL_DOC_DIR})
install(FILES tools/datafile/README.md DESTINATION ${QN_INSTALL_DOC_DIR} RENAME DATAFILE.md)
