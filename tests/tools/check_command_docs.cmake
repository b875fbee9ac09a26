# Script mode: cmake -DTABLE_TOOL=... -DGOLDEN=... -DOUT=... -P check_command_docs.cmake
#
# Compares the doc column of the printed command table with the golden
# file: one line per command in registration order, the name, a tab and the
# doc comment exactly as printed (empty for a command without one).
foreach(var TABLE_TOOL GOLDEN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_command_docs: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${TABLE_TOOL} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TABLE_TOOL} failed: ${status}")
endif()
string(JSON count LENGTH "${table}" commands)
set(column "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${table}" commands ${i} name)
  string(JSON docs GET "${table}" commands ${i} docs)
  string(APPEND column "${name}\t${docs}\n")
endforeach()
file(WRITE ${OUT} "${column}")
file(READ ${GOLDEN} golden)
if(NOT column STREQUAL golden)
  execute_process(COMMAND diff -u ${GOLDEN} ${OUT})
  message(FATAL_ERROR "The command table's doc column differs from ${GOLDEN} (printed: ${OUT})")
endif()
