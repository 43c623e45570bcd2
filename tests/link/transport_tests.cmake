# The USB link against the simulated handpiece (Windows; runs under Wine).
if(WIN32)
  wt_test(test_link_usb SOURCES test_link_usb.cpp $<TARGET_OBJECTS:wt_mode0> LIBS wt_app)

  add_library(wt_test_link_rc OBJECT test_link_rc.rc)
  target_include_directories(wt_test_link_rc PRIVATE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR})
  file(GLOB WT_LINK_RC_DEPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.rc ${CMAKE_SOURCE_DIR}/resources/*.h
       ${CMAKE_SOURCE_DIR}/resources/icons/*.ico)
  set_source_files_properties(test_link_rc.rc PROPERTIES OBJECT_DEPENDS "${WT_LINK_RC_DEPS}")
  wt_test(test_link_main_window WINDOW SOURCES test_link_main_window.cpp $<TARGET_OBJECTS:wt_mode0>
          $<TARGET_OBJECTS:wt_test_link_rc> LIBS wt_app)
endif()
