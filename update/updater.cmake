# Pocket-model software updater: the step machine (window-free) and dialog 32.
wt_add_library(wt_update_updater SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/updater_steps.cpp
)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/updater_dlg.cpp)
  wt_add_library(wt_update_updater_win WINDOWS SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/updater_dlg.cpp
  )
endif()
