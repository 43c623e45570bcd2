# Compiles the program's resource scripts with the header the resource tool
# wrote (PEER_DIR/resource.h) in place of the program's own id headers, links
# the result into the dump program, and writes the dumps of both builds:
# PEER_DIR/work/original.txt and PEER_DIR/work/generated.txt.
foreach(v SOURCE_DIR PEER_DIR WINDRES CXX DUMP_OBJECT DUMP_ORIGINAL EMULATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "resource_peer.cmake: ${v} not set")
  endif()
endforeach()
set(HEADER ${PEER_DIR}/resource.h)
if(NOT EXISTS ${HEADER})
  message(FATAL_ERROR "No header from the resource tool: ${HEADER}")
endif()

set(WORK ${PEER_DIR}/work)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SOURCE_DIR}/resources DESTINATION ${WORK})
set(RES ${WORK}/resources)

# The tool's header stands for every id header of the program.
file(COPY_FILE ${HEADER} ${RES}/resource.h)
file(GLOB ids_headers ${RES}/*_ids.h)
foreach(h ${ids_headers})
  file(WRITE ${h} "// Its names are defined by the generated resource.h.\n")
endforeach()

execute_process(COMMAND ${WINDRES} -I ${RES} -i ${RES}/wandtool.rc -o ${WORK}/generated_res.o
                WORKING_DIRECTORY ${RES} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres failed on the scripts with the generated header:\n${out}${err}")
endif()

execute_process(COMMAND ${CXX} -static -o ${WORK}/menu_dump_generated.exe ${DUMP_OBJECT} ${WORK}/generated_res.o
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The program did not link with the generated resources:\n${err}")
endif()

foreach(pair "${DUMP_ORIGINAL};original" "${WORK}/menu_dump_generated.exe;generated")
  list(GET pair 0 exe)
  list(GET pair 1 name)
  execute_process(COMMAND ${EMULATOR} ${exe} OUTPUT_FILE ${WORK}/${name}.txt RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${exe} failed (${rc}): ${err}")
  endif()
endforeach()
file(STRINGS ${WORK}/generated.txt lines)
list(LENGTH lines n)
message(STATUS "Dumped ${n} lines of each build")
