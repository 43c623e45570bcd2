# Files, the file queue and the shared utility dialogs.
wt_add_library(wt_shell_files SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/files_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utility_core.cpp
)
wt_add_library(wt_shell_files_win WINDOWS SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utility_view.cpp
)
