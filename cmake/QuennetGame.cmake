# quennet_add_game: one game's executable and its data file.
#
#   quennet_add_game(<name>
#     SOURCES <file>...        the game's compiled scripts and objects
#     MANIFEST <file>...       the manifest; several are read in order as one
#     [ASSET_DIRS <dir>...]    where the files it names are looked for, after the first manifest's folder
#     [LIBRARIES <target>...]  game code kept in libraries (object or static), linked whole
#     [DATA_FILE <file name>]  the data file, in the current binary folder (default <name>.win)
#     [DATA_TARGET <target>]   the target that writes it (default <name>_data)
#     [DEPENDS <target or file>...]  what writing the data file waits for (generated art)
#     [ASSET_HEADER <include name>     the header of the game's asset indices, written with the data file:
#      [ASSET_NAMESPACE <name>]])      one constant per asset, named as the manifest names it, in the
#                                      namespace (asset unless told); included as <include name>
#
# The executable is the runner with this game's code linked in and nothing of any other game's, so
# every compiled function it holds is one its manifest can name. Building it writes the data file
# too; run it with `<name> -game <data file>`. The build (the target <name>_code_check, part of all)
# then fails when a line of the manifest names a function the executable lacks, or when an event
# function of the executable is bound by no line. Relative paths are taken from the current source
# folder. The same function builds the games of the engine's own tree and games outside it (with
# find_package(Quennet)). With ASSET_HEADER, the game's sources include the header, and so does
# code of other targets that links <name>_assets (an interface target that also waits for the data
# file); the header is rewritten only when an index or a name changes.
function(quennet_add_game name)
  cmake_parse_arguments(PARSE_ARGV 1 game "" "DATA_FILE;DATA_TARGET;ASSET_HEADER;ASSET_NAMESPACE" "SOURCES;MANIFEST;ASSET_DIRS;LIBRARIES;DEPENDS")
  if(game_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quennet_add_game(${name}): unknown arguments: ${game_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT game_MANIFEST)
    message(FATAL_ERROR "quennet_add_game(${name}): MANIFEST names no manifest")
  endif()
  if(NOT game_SOURCES AND NOT game_LIBRARIES)
    message(FATAL_ERROR "quennet_add_game(${name}): no SOURCES and no LIBRARIES: the game has no code")
  endif()
  if(NOT game_DATA_FILE)
    set(game_DATA_FILE ${name}.win)
  endif()
  if(NOT game_DATA_TARGET)
    set(game_DATA_TARGET ${name}_data)
  endif()
  if(game_ASSET_NAMESPACE AND NOT game_ASSET_HEADER)
    message(FATAL_ERROR "quennet_add_game(${name}): ASSET_NAMESPACE names the namespace of an ASSET_HEADER")
  endif()

  add_executable(${name} ${game_SOURCES})
  # Compiled functions register themselves while the program starts, and nothing calls them by
  # name at link time: a static library's objects would be dropped unless linked whole.
  foreach(library ${game_LIBRARIES})
    set(link ${library})
    if(TARGET ${library})
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        set(link "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
      endif()
    endif()
    target_link_libraries(${name} PRIVATE ${link})
  endforeach()
  target_link_libraries(${name} PRIVATE Quennet::main Quennet::runner)

  set(manifests "")
  foreach(manifest ${game_MANIFEST})
    get_filename_component(manifest ${manifest} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND manifests ${manifest})
  endforeach()
  list(GET manifests 0 first_manifest)
  get_filename_component(manifest_dir ${first_manifest} DIRECTORY)
  set(asset_dirs "")
  foreach(dir ${game_ASSET_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND asset_dirs ${dir})
  endforeach()

  # In the tree the writer is the project's own target, outside it the package's imported one.
  get_target_property(writer Quennet::qn_datafile ALIASED_TARGET)
  if(NOT writer)
    set(writer Quennet::qn_datafile)
  endif()
  set(data ${CMAKE_CURRENT_BINARY_DIR}/${game_DATA_FILE})
  list(LENGTH manifests manifest_count)
  if(manifest_count EQUAL 1)
    set(read_manifest ${first_manifest})
    set(join_command "")
  else()
    # Joined into one file whose names are still looked for beside the first manifest.
    set(read_manifest ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
    set(join_command COMMAND ${CMAKE_COMMAND} -E cat ${manifests} > ${read_manifest})
    list(PREPEND asset_dirs ${manifest_dir})
  endif()
  set(header_options "")
  set(header_file "")
  set(header_folder_command "")
  if(game_ASSET_HEADER)
    # A folder of the game's own, so that two games' headers of the same include name stay apart.
    set(header_root ${CMAKE_CURRENT_BINARY_DIR}/${name}_assets)
    set(header_file ${header_root}/${game_ASSET_HEADER})
    get_filename_component(header_folder ${header_file} DIRECTORY)
    set(header_folder_command COMMAND ${CMAKE_COMMAND} -E make_directory ${header_folder})
    set(header_options --asset-header ${header_file})
    if(game_ASSET_NAMESPACE)
      list(APPEND header_options --asset-namespace ${game_ASSET_NAMESPACE})
    endif()
  endif()
  add_custom_command(
    OUTPUT ${data}
    BYPRODUCTS ${header_file}
    ${join_command}
    ${header_folder_command}
    COMMAND ${writer} ${header_options} ${read_manifest} ${data} ${asset_dirs}
    DEPENDS ${writer} ${manifests} ${game_DEPENDS}
    COMMENT "Writing ${game_DATA_FILE}, the data file of ${name}")
  add_custom_target(${game_DATA_TARGET} ALL DEPENDS ${data})
  add_dependencies(${name} ${game_DATA_TARGET})
  # Once the program is linked, its compiled functions are held against the manifest's lines: a
  # line naming a function the program lacks, or an event function no line binds, fails the build
  # here rather than showing when the game runs (or never). The stamp is written only when they
  # agree, so a build after a failure checks again.
  set(functions ${CMAKE_CURRENT_BINARY_DIR}/${name}.functions)
  set(checked ${CMAKE_CURRENT_BINARY_DIR}/${name}.functions-checked)
  add_custom_command(
    OUTPUT ${checked}
    BYPRODUCTS ${functions}
    COMMAND $<TARGET_FILE:${name}> --compiled-functions > ${functions}
    COMMAND ${writer} --check-code ${functions} ${read_manifest} ${asset_dirs}
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${name} ${writer} ${data}
    COMMENT "Checking that the manifest of ${name} and its compiled functions bind each other")
  add_custom_target(${name}_code_check ALL DEPENDS ${checked})
  if(game_ASSET_HEADER)
    # What links this waits for the data file, which writes the header, before it compiles.
    add_library(${name}_assets INTERFACE)
    target_include_directories(${name}_assets INTERFACE ${header_root})
    add_dependencies(${name}_assets ${game_DATA_TARGET})
    target_link_libraries(${name} PRIVATE ${name}_assets)
  endif()
endfunction()
