# Instrument command set and the structure transfer engine.
# Window-free cores (also built natively) and their binding to the program.
wt_add_library(wt_link_host SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xfer_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xfer_records.cpp)
wt_add_library(wt_link_host_win WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/host.cpp)
