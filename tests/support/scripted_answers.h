#pragma once
// Shared test support: a scripted answer for the program's message
// boxes, and a record of what they asked.
#include "base/message_box.h"

#include <string>
#include <vector>

namespace shell_test {

struct Asked {
    std::string sText;
    std::string sCaption;
    UINT uType;
};

inline std::vector<Asked> qAsked;
inline int iAnswer = IDYES;

inline int Scripted_box(HWND, const char *szText, const char *szCaption, UINT uType)
{
    qAsked.push_back({szText ? szText : "", szCaption ? szCaption : "", uType});
    return iAnswer;
}

// Answers every shell message box with iAnswer while it lives.
struct Scripted_answers {
    Message_box_fn pfnOld;
    explicit Scripted_answers(int iReply = IDYES)
    {
        qAsked.clear();
        iAnswer = iReply;
        pfnOld = pfnShell_message_box_replace(Scripted_box);
    }
    ~Scripted_answers() { pfnShell_message_box_replace(pfnOld); }
};

// Handles every waiting message of the thread.
inline void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace shell_test
