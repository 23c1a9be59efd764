# One static library per subsystem folder of the native shell. Its headers are reachable as
# "<folder>/name.h" only through an include root of the library's own (a link to the folder in
# the build tree), so a folder can include another folder's headers only when its link line names
# that library: the build, not habit, keeps lower layers from reaching upper ones.
#
#   orlaya_subsystem(<target> <folder below src_root> SRC_ROOT <dir> SOURCES ... [PUBLIC ...] [PRIVATE ...])
function(orlaya_subsystem target folder)
  cmake_parse_arguments(ARG "" "SRC_ROOT" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/subsystem-include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${ARG_SRC_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${ARG_SRC_ROOT}/${folder}/)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  orlaya_warnings(${target})
endfunction()
