# Backup image of the calibration records and the backup file writer.
wt_add_library(wt_update_backup SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_file_core.cpp)
wt_add_library(wt_update_backup_win WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_file.cpp)
