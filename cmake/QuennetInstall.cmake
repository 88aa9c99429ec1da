# What `cmake --install` puts under the prefix, for games built outside the tree: the runner's floor
# libraries and its entry point, the platform layer, the script kit's headers, the data-file writer
# (library, headers and qn_datafile), the generated header of built-in calls, the author guide with
# the built-in reference, the example games and the copyright notices, the CMake package that
# find_package(Quennet) reads and a pkg-config file beside it.

# The target that builds everything the install takes: scripts/play.sh builds it with the game.
set(QN_KIT_TARGETS ${QN_FLOOR_LIBRARIES} platform quennet_main datafile qn_datafile)
add_custom_target(quennet_kit DEPENDS ${QN_REFERENCE_FILE})
add_dependencies(quennet_kit ${QN_KIT_TARGETS} reference_doc)

# The install checks first that all of it is built, so that a build without it installs nothing
# rather than half a kit.
set(QN_KIT_FILES ${QN_REFERENCE_FILE} ${QN_CALL_HEADER})
foreach(target ${QN_KIT_TARGETS})
  list(APPEND QN_KIT_FILES "$<TARGET_FILE:${target}>")
endforeach()
install(CODE "foreach(file ${QN_KIT_FILES})
  if(NOT EXISTS \"\${file}\")
    message(FATAL_ERROR \"The kit is not built (\${file} is missing): build it first with\\n  cmake --build ${CMAKE_BINARY_DIR} --target quennet_kit\")
  endif()
endforeach()")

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

# The same libraries for a build without CMake: pkg-config --cflags --libs quennet. The floors are
# listed top floor first, as the linker needs them; the path is taken from the file's own place.
set(QN_PC_LIBS "-lquennet_main")
set(floors_down ${QN_FLOOR_LIBRARIES})
list(REVERSE floors_down)
foreach(floor ${floors_down})
  string(APPEND QN_PC_LIBS " -l${floor}")
  # The platform layer sits below the devices' floor, the lowest that speaks to it.
  if(floor STREQUAL "devices")
    string(APPEND QN_PC_LIBS " -lplatform")
  endif()
endforeach()
# The same refusal of a function that can end without its return as the CMake package's.
set(QN_PC_CFLAGS "-std=c++20 -Werror=return-type")
if(QN_MEMORY_MANAGER)
  string(APPEND QN_PC_CFLAGS " -DQN_MEMORY_MANAGER=1")
endif()
configure_file(cmake/quennet.pc.in ${CMAKE_BINARY_DIR}/quennet.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quennet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The kit's headers and the writer's, with what they include.
file(GLOB QN_KIT_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS runner/runtime/kit/*.h)
# The install script runs without the project's policies: its own are pushed around the call.
install(CODE "cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include(\"${CMAKE_SOURCE_DIR}/cmake/QuennetHeaders.cmake\")
qn_install_header_closure(\"${CMAKE_SOURCE_DIR}\" \"${QN_INSTALL_INCLUDE_DIR}\" ${QN_KIT_HEADERS} tools/datafile/DataFile_Writer.h)
cmake_policy(POP)")
# The built-in calls, generated beside the reference, under the name the kit's headers give them.
install(FILES ${QN_CALL_HEADER} DESTINATION ${QN_INSTALL_INCLUDE_DIR}/runner/runtime/kit)

# The copyright notices: the project's own, then those of the Debian packages whose code a game
# built from the kit holds or loads, taken from the packages as installed here.
include(cmake/QuennetCopyright.cmake)
qn_write_copyright(${CMAKE_BINARY_DIR}/docs/copyright)
install(FILES docs/AUTHORING.md ${QN_REFERENCE_FILE} ${CMAKE_BINARY_DIR}/docs/copyright DESTINATION ${QN_INSTALL_DOC_DIR})
install(FILES tools/datafile/README.md DESTINATION ${QN_INSTALL_DOC_DIR} RENAME DATAFILE.md)
# The example games as their authors keep them, to be copied out and built against the kit.
install(DIRECTORY examples/ DESTINATION ${QN_INSTALL_DOC_DIR}/examples)
