# The USB link against the simulated handpiece (Windows; runs under Wine).
wt_test(test_link_usb SOURCES test_link_usb.cpp $<TARGET_OBJECTS:wt_mode0> LIBS wt_all)
