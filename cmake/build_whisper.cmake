# Script mode: cmake -DSOURCE_DIR=... -DCACHE_DIR=... -DOUTPUT_DIR=... -DJOBS=...
#   -DC_COMPILER=... -DCXX_COMPILER=... -DOPTIONS=<-D options joined by |>
#   -DLIBRARIES=<build-relative library paths joined by |> -P build_whisper.cmake
#
# Copies whisper.cpp's and ggml's static libraries from CACHE_DIR/lib to
# OUTPUT_DIR, building them first when the cache does not hold them. They are
# built Release and without the sanitizers: the sanitized tests link them as
# they are, which ASan and UBSan accept since every allocation that crosses
# between ggml and our code is made and freed on the same side.
foreach(var SOURCE_DIR CACHE_DIR OUTPUT_DIR JOBS C_COMPILER CXX_COMPILER OPTIONS LIBRARIES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_whisper: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/engine_build.cmake)
string(REPLACE "|" ";" options "${OPTIONS}")
string(REPLACE "|" ";" libraries "${LIBRARIES}")

engine_lock(${CACHE_DIR})
# Written last, so that an entry with it is always whole.
set(complete ${CACHE_DIR}/lib/.complete)
if(NOT EXISTS ${complete})
  set(work ${CACHE_DIR}/build)
  file(REMOVE_RECURSE ${work} ${CACHE_DIR}/lib)
  engine_build(${SOURCE_DIR} ${work} whisper ${options})
  file(MAKE_DIRECTORY ${CACHE_DIR}/lib)
  foreach(library ${libraries})
    file(COPY ${work}/${library} DESTINATION ${CACHE_DIR}/lib)
  endforeach()
  file(TOUCH ${complete})
  file(REMOVE_RECURSE ${work})
endif()

# Each renamed into place, so that a link never reads half a library.
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(library ${libraries})
  get_filename_component(name ${library} NAME)
  file(COPY_FILE ${CACHE_DIR}/lib/${name} ${OUTPUT_DIR}/${name}.tmp)
  file(RENAME ${OUTPUT_DIR}/${name}.tmp ${OUTPUT_DIR}/${name})
endforeach()
