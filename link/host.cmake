# Instrument command set and the structure transfer engine.
# Window-free cores (also built natively) and their Windows binding.
wt_add_library(wt_link_host SOURCES host_core.cpp xfer_core.cpp)
