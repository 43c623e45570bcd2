# Stand-ins of the link while parts of it were not built. None are left: the link
# record, its search and the transports are in transport.cmake, the command set in
# host.cmake.
