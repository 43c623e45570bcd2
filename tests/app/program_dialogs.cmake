# The four programs link the dialogs of their own build only: the symbols of each
# program (nm) hold the procedures of the dialogs it carries and none of the code
# of the dialogs it leaves out. Run by CTest: cmake -DNM=<nm> -DBIN=<bin dir> -P ...
set(UTILITIES_ONLY
  Settings_dlg_proc Structures_dlg_proc Live_data_dlg_proc Measurement_dlg_proc Command_tester_dlg_proc
  Transfer_dlg_proc Edit_text_dlg_proc Resource_dlg_proc TW_address_dlg_proc TW_usb_status_dlg_proc
  TW_usb_test_dlg_proc TW_rs232_test_dlg_proc)
set(RENESAS Setup_usb_dlg_proc Renesas_tester_dlg_proc Renesas_flash_dlg_proc Select_blocks_dlg_proc)
set(SHARED Button_box_proc About_proc)

# program | procedures it must carry | procedures it must leave out
set(wandtool_CARRIES ${SHARED} Sw_loader_dlg_proc)
set(wandtool_LEAVES ${UTILITIES_ONLY} ${RENESAS} Boot_loader_dlg_proc)
set(wandtool-bootloader_CARRIES ${SHARED} Boot_loader_dlg_proc)
set(wandtool-bootloader_LEAVES ${UTILITIES_ONLY} ${RENESAS} Sw_loader_dlg_proc)
set(wandtool-renesas_CARRIES ${SHARED} ${RENESAS})
set(wandtool-renesas_LEAVES ${UTILITIES_ONLY} Boot_loader_dlg_proc Sw_loader_dlg_proc)
set(wandtool-utils_CARRIES ${SHARED} ${UTILITIES_ONLY} ${RENESAS} Boot_loader_dlg_proc Sw_loader_dlg_proc)
set(wandtool-utils_LEAVES)

set(failures "")
foreach(program wandtool wandtool-utils wandtool-renesas wandtool-bootloader)
  execute_process(COMMAND ${NM} -C --defined-only ${BIN}/${program}.exe OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n  ${program}: nm failed (${rc})")
    continue()
  endif()
  foreach(proc ${${program}_CARRIES})
    string(FIND "${symbols}" " ${proc}(" at)
    if(at EQUAL -1)
      string(APPEND failures "\n  ${program} lacks ${proc}")
    endif()
  endforeach()
  foreach(proc ${${program}_LEAVES})
    string(FIND "${symbols}" " ${proc}(" at)
    if(NOT at EQUAL -1)
      string(APPEND failures "\n  ${program} links ${proc}, a dialog it does not carry")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Dialogs linked into the programs:${failures}")
endif()
