# Device layer: the request record and the simulated backend (window-free), the real
# drivers and the choice of backend (Win32).
wt_add_library(wt_link_device SOURCES device.cpp)
wt_add_library(wt_link_device_win WINDOWS SOURCES device_win32.cpp)
