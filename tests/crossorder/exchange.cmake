# One file between the two builds: the writer's tool writes FILE, the other
# build's tool verifies it as a file of the other byte order.
#   cmake -DDIRECTION=s390x_to_native|native_to_s390x -DNATIVE_TOOL=...
#         -DS390X_TOOL=... -DQEMU=... -DSYSROOT=... -DFILE=... -P exchange.cmake
if(NOT EXISTS "${S390X_TOOL}")
  message("crossorder: skipped: no s390x build of the tool at ${S390X_TOOL}")
  return()
endif()
set(native "${NATIVE_TOOL}")
set(s390x "${QEMU}" -L "${SYSROOT}" "${S390X_TOOL}")
if(DIRECTION STREQUAL "s390x_to_native")
  set(writer ${s390x})
  set(reader ${native})
elseif(DIRECTION STREQUAL "native_to_s390x")
  set(writer ${native})
  set(reader ${s390x})
else()
  message(FATAL_ERROR "crossorder: unknown direction '${DIRECTION}'")
endif()

file(REMOVE "${FILE}")
execute_process(COMMAND ${writer} write "${FILE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "crossorder: writing ${FILE} failed: ${rc}")
endif()
execute_process(COMMAND ${reader} verify "${FILE}" other RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "crossorder: verifying ${FILE} failed: ${rc}")
endif()
