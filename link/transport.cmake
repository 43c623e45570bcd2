# Link record, search and identification, the instrument USB transport and the
# Renesas transport with the boot-mode protocol.
wt_add_library(wt_link SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ren_proto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ez_proto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_step.cpp)
wt_add_library(wt_link_win WINDOWS SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/link_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_dev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renesas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rs232_pending.cpp)
