# find_package(Quennet): the runner's libraries (Quennet::runner, and Quennet::main, its entry
# point), the script kit's headers, the data-file writer (Quennet::datafile and Quennet::qn_datafile)
# and quennet_add_game, which builds a game's executable and its data file (docs/AUTHORING.md).
include(CMakeFindDependencyMacro)
# The libraries the runner links come from the same Debian packages as when it was built.
include("${CMAKE_CURRENT_LIST_DIR}/QuennetDependencies.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/QuennetTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/QuennetGame.cmake")
