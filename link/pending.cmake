# The link as far as the shell needs it while the transports are not built:
# the link record, the open that answers "no transport", the empty event poll
# and the Renesas error texts. The transport work replaces this list.
wt_add_library(wt_link_pending_win WINDOWS SOURCES link_pending.cpp)
