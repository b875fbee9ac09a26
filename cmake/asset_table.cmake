# tolvarin_asset_table(<target> <build folder> [BUILT_BY <stamp file>]): a
# static library whose one source is the embedded asset table generated from
# the front-end's build folder. It defines embedded_asset_table(); link
# exactly one such target. A folder that the build itself fills names the
# stamp file of that step, since its files are not known at configure time.
function(tolvarin_asset_table target dist)
  cmake_parse_arguments(A "" "BUILT_BY" "" ${ARGN})
  if(A_BUILT_BY)
    set(dist_files ${A_BUILT_BY})
  else()
    file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${dist}/*)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND tolvarin_embed_assets ${dist} ${out}
    DEPENDS tolvarin_embed_assets ${dist_files}
    COMMENT "Embedding the front-end from ${dist}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  tolvarin_defaults(${target})
  target_link_libraries(${target} PUBLIC tolvarin_shell)
endfunction()
