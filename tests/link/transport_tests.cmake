# The USB link against the simulated handpiece (Windows; runs under Wine).
if(WIN32)
  # Runs on a machine without COM ports (serial_ports.sh --empty): the search's steps
  # over COM1 to COM4 do not depend on the serial ports of the machine.
  add_executable(test_link_usb test_link_usb.cpp $<TARGET_OBJECTS:wt_mode0>)
  target_link_libraries(test_link_usb PRIVATE wt_app GTest::gtest_main GTest::gmock)
  target_include_directories(test_link_usb PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(test_link_usb PRIVATE ${WT_WARNINGS})
  target_compile_definitions(test_link_usb PRIVATE WT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(test_link_usb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME test_link_usb COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/serial_ports.sh --empty $<TARGET_FILE:test_link_usb>)
  set_tests_properties(test_link_usb PROPERTIES LABELS unit TIMEOUT 120)

  add_library(wt_test_link_rc OBJECT test_link_rc.rc)
  target_include_directories(wt_test_link_rc PRIVATE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR})
  file(GLOB WT_LINK_RC_DEPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.rc ${CMAKE_SOURCE_DIR}/resources/*.h
       ${CMAKE_SOURCE_DIR}/resources/icons/*.ico)
  set_source_files_properties(test_link_rc.rc PROPERTIES OBJECT_DEPENDS "${WT_LINK_RC_DEPS}")
  wt_test(test_link_main_window WINDOW SOURCES test_link_main_window.cpp $<TARGET_OBJECTS:wt_mode0>
          $<TARGET_OBJECTS:wt_test_link_rc> LIBS wt_app)
endif()
