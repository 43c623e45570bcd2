#pragma once
// Start options of an installed program. The Start menu entries of the installed
// programs pass them; started without them, a program keeps the working folder it
// was started in (the updater keeps its backup files there).
//   /datafolder  the user's data folder, %LOCALAPPDATA%\Tintwand\wandtool (made when
//                missing), becomes the working folder: the program folder under
//                Program Files is read-only for a normal user.
//   /demo        as /datafolder, and the simulated handpiece "demo-pocket.hp" of the
//                data folder is used, copied from the program's folder when missing
//                (demo packages only).
#include <windows.h>

#include <string>

// The user's data folder below a local application data folder.
std::wstring App_data_folder(const std::wstring &sLocal_app_data);

// Applies the options of the command line. Answers 1 when the program may go on;
// 0 when an option could not be carried out: the reason has been shown in a message
// box and the program should end.
int bApp_start_options(const wchar_t *szCommand_line);
