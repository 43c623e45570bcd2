#pragma once
// The key that opens a window never acts inside it. A key held down when a dialog or
// a message box opens (the key that opened it, repeating while the person still
// holds it) reaches no window of the program until it has been released: its
// repeats and its release are dropped, so that the focused button of the new window
// is never pressed by it. A press of the key after its release is taken as usual.
#include <windows.h>

// Called just before a window opens: takes note of the keys held now (the keyboard
// state of this thread, as of the messages read so far) and, the first time, puts
// the filter on this thread's message loops (those of modal dialogs included).
void vKey_guard_arm();

// Whether the message is one the guard drops (a press or release of a held key),
// and the guard's state after it: the release ends the guard for its key. Used by
// the filter; exposed for tests.
bool bKey_guard_drops(const MSG &msg);
