# Installs headers with every project header they include, followed include by include, so the
# installed kit holds what a game's code can reach and nothing else. Run at install time, so the
# set follows the headers as they are then.
#
#   qn_install_header_closure(<source dir> <destination under the prefix> <header>...)
#
# Headers are named from the source dir, as the project's includes name them
# (#include "runner/runtime/kit/Script_Kit.h"); system headers (<...>) are not followed.
function(qn_install_header_closure source_dir destination)
  set(pending ${ARGN})
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    if(NOT EXISTS "${source_dir}/${header}")
      message(FATAL_ERROR "installing the kit's headers: ${header} is included but not in ${source_dir}")
    endif()
    list(APPEND found ${header})
    file(STRINGS "${source_dir}/${header}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT found)
  foreach(header ${found})
    get_filename_component(folder ${header} DIRECTORY)
    file(INSTALL "${source_dir}/${header}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}/${folder}")
  endforeach()
endfunction()
