# Pocket-model software updater: the step machine and the backup file (window-free)
# and dialog 32.
wt_add_library(wt_update_updater SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/updater_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_backup.cpp
)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/updater_dlg.cpp)
  wt_add_library(wt_update_updater_win WINDOWS SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/updater_dlg.cpp
  )
endif()
