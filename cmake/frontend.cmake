# The web front-end: npm installs its packages from the committed lock file
# and Vite builds the six pages into frontend/dist, which the asset table then
# embeds. npm ci runs again only when node_modules is missing or older than
# the lock file (npm rewrites node_modules/.package-lock.json on each install).
#
# Defines:
#   TOLVARIN_FRONTEND_DIR      the front-end's source folder
#   TOLVARIN_FRONTEND_MODULES  a file that is up to date once the packages are
#   TOLVARIN_FRONTEND_STAMP    a file that is up to date once dist is
#   tolvarin_frontend          the target that builds dist
set(TOLVARIN_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(TOLVARIN_FRONTEND_MODULES ${TOLVARIN_FRONTEND_DIR}/node_modules/.package-lock.json)
set(TOLVARIN_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend/dist.stamp)

find_program(TOLVARIN_NPM npm REQUIRED)
find_program(TOLVARIN_NODE node REQUIRED)
# Caches live outside the clone.
if(DEFINED ENV{XDG_CACHE_HOME})
  set(npm_cache $ENV{XDG_CACHE_HOME}/tolvarin-build/npm)
else()
  set(npm_cache $ENV{HOME}/.cache/tolvarin-build/npm)
endif()

add_custom_command(
  OUTPUT ${TOLVARIN_FRONTEND_MODULES}
  COMMAND ${CMAKE_COMMAND} -E env npm_config_cache=${npm_cache}
          ${TOLVARIN_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${TOLVARIN_FRONTEND_MODULES}
  DEPENDS ${TOLVARIN_FRONTEND_DIR}/package-lock.json ${TOLVARIN_FRONTEND_DIR}/package.json
  WORKING_DIRECTORY ${TOLVARIN_FRONTEND_DIR}
  COMMENT "Installing the front-end's packages"
  VERBATIM)

file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS ${TOLVARIN_FRONTEND_DIR}/src/*)
file(GLOB frontend_pages CONFIGURE_DEPENDS ${TOLVARIN_FRONTEND_DIR}/*.html)
add_custom_command(
  OUTPUT ${TOLVARIN_FRONTEND_STAMP}
  COMMAND ${TOLVARIN_NODE} node_modules/vite/bin/vite.js build --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${TOLVARIN_FRONTEND_STAMP}
  DEPENDS ${TOLVARIN_FRONTEND_MODULES} ${frontend_sources} ${frontend_pages} ${TOLVARIN_FRONTEND_DIR}/vite.config.js
  WORKING_DIRECTORY ${TOLVARIN_FRONTEND_DIR}
  COMMENT "Building the front-end"
  VERBATIM)
add_custom_target(tolvarin_frontend DEPENDS ${TOLVARIN_FRONTEND_STAMP})
