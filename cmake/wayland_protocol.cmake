# The client code of a Wayland interface description, as wayland-scanner
# writes it: adds its C file to the target and its header to the target's
# own include path.
function(tolvarin_wayland_protocol target xml)
  get_filename_component(protocol ${xml} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/wayland_protocols)
  add_custom_command(
    OUTPUT ${out}/${protocol}-client-protocol.h ${out}/${protocol}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${out}/${protocol}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${out}/${protocol}-protocol.c
    DEPENDS ${xml} VERBATIM)
  target_sources(${target} PRIVATE ${out}/${protocol}-protocol.c ${out}/${protocol}-client-protocol.h)
  target_include_directories(${target} PRIVATE ${out})
endfunction()
