# Link record, search and identification, the instrument USB transport and the
# Renesas transport with the boot-mode protocol.
wt_add_library(wt_link SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ren_proto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_proto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_step.cpp)
