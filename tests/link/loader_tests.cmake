# Loader-mode operations: the window-free core (also native) and the operations
# against the simulated first-generation handpiece.
wt_test(test_loader_core NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_loader_core.cpp LIBS wt_link)
if(WIN32)
  wt_test(test_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_loader.cpp $<TARGET_OBJECTS:wt_mode0> LIBS wt_app)
endif()
