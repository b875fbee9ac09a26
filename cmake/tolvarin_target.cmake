# Flags every target of ours gets: warnings, and the sanitizers when asked for.
# Third-party code (whisper.cpp, ggml) is built without them.
set(TOLVARIN_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

function(tolvarin_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TOLVARIN_SANITIZE)
    target_compile_options(${target} PRIVATE ${TOLVARIN_SANITIZE_FLAGS})
    target_link_options(${target} PUBLIC ${TOLVARIN_SANITIZE_FLAGS})
  endif()
endfunction()

# One static library per source folder: tolvarin_library(<name> <sources...>)
function(tolvarin_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  tolvarin_defaults(${name})
endfunction()
