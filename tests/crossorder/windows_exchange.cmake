# One file between the native build and the Windows build run under Wine:
# the writer's tool writes FILE, the other build's tool verifies it (both
# store words least significant byte first).
#   cmake -DDIRECTION=windows_to_native|native_to_windows -DNATIVE_TOOL=...
#         -DWINDOWS_TOOL=... -DWINE=... -DFILE=... -P windows_exchange.cmake
if(NOT EXISTS "${WINDOWS_TOOL}")
  message("crossorder: skipped: no Windows build of the tool at ${WINDOWS_TOOL}")
  return()
endif()
# Wine reaches the build machine's files through drive Z:.
set(native "${NATIVE_TOOL}")
set(windows "${WINE}" "${WINDOWS_TOOL}")
if(DIRECTION STREQUAL "windows_to_native")
  set(writer ${windows})
  set(writer_file "Z:${FILE}")
  set(reader ${native})
  set(reader_file "${FILE}")
elseif(DIRECTION STREQUAL "native_to_windows")
  set(writer ${native})
  set(writer_file "${FILE}")
  set(reader ${windows})
  set(reader_file "Z:${FILE}")
else()
  message(FATAL_ERROR "crossorder: unknown direction '${DIRECTION}'")
endif()

file(REMOVE "${FILE}")
execute_process(COMMAND ${writer} write "${writer_file}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "crossorder: writing ${FILE} failed: ${rc}")
endif()
execute_process(COMMAND ${reader} verify "${reader_file}" same RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "crossorder: verifying ${FILE} failed: ${rc}")
endif()

# A writer on one system keeps a second writer on the other out (Wine
# passes Windows locks on to the host's file locks, as a file server may).
execute_process(COMMAND ${writer} hold "${writer_file}"
                COMMAND ${reader} probe "${reader_file}"
                RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  message(FATAL_ERROR "crossorder: a writer of ${FILE} let a second one in: ${results}")
endif()
