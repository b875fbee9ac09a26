# The program's face on the desktop: the icon drawn in tolvarin.svg, turned
# into the hicolor theme's PNG sizes at build time, the 32-pixel one carried
# in the program as the default window icon, and the desktop entry.
# Included by src/shell/CMakeLists.txt once tolvarin_shell exists.
find_program(TOLVARIN_RSVG_CONVERT rsvg-convert REQUIRED)
set(identity_dir ${CMAKE_CURRENT_SOURCE_DIR}/identity)
set(TOLVARIN_ICON_THEME_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor CACHE INTERNAL "")
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size ${icon_sizes})
  set(png ${TOLVARIN_ICON_THEME_DIR}/${size}x${size}/apps/tolvarin.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVARIN_ICON_THEME_DIR}/${size}x${size}/apps
    COMMAND ${TOLVARIN_RSVG_CONVERT} --width ${size} --height ${size} --format png
      --output ${png} ${identity_dir}/tolvarin.svg
    DEPENDS ${identity_dir}/tolvarin.svg
    COMMENT "Drawing the ${size}-pixel application icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(tolvarin_icons ALL DEPENDS ${icon_pngs})
install(FILES ${identity_dir}/tolvarin.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${identity_dir}/tolvarin.desktop DESTINATION share/applications)

# The default window icon, carried in the program as PNG bytes.
set(window_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/identity/window_icon_png.cpp)
add_custom_command(
  OUTPUT ${window_icon_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TOLVARIN_ICON_THEME_DIR}/32x32/apps/tolvarin.png -DOUTPUT=${window_icon_cpp}
    -P ${identity_dir}/embed_png.cmake
  DEPENDS ${TOLVARIN_ICON_THEME_DIR}/32x32/apps/tolvarin.png ${identity_dir}/embed_png.cmake
  COMMENT "Carrying the window icon in the program"
  VERBATIM)
target_sources(tolvarin_shell PRIVATE ${window_icon_cpp})
