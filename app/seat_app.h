#pragma once
// The program's side of the seats of the floors below: the link's clock, waits,
// debugger output, progress display and questions, and the base floor's notices.

// Fills in the link's seat and the base floor's notices with the program's own
// functions (the window system, the dialog manager, the progress display).
void vApp_fill_seats();
