#pragma once
// Shared fixture of the link tests against the simulated handpiece: a test clock
// and waits in the link's seat, recorded debugger lines and questions answered by
// the test, a fresh link record, and a temporary handpiece file per test.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/link_session.h"
#include "base/message_box.h"
#include "base/progress_state.h"
#include "link/link.h"
#include "link/seat.h"
#include "model/version_table.h"

namespace link_fixture {

inline DWORD dNow = 100000;                 // the test clock, milliseconds
inline std::vector<DWORD> qdWaits;          // every wait asked for, in order
inline std::vector<std::string> qsDebug;    // debugger lines
inline std::vector<std::string> qsBoxes;    // questions asked: "caption|text"
inline std::deque<int> qiAnswers;           // answers of the next questions, in turn
inline int iBox_answer = IDNO;              // the answer to every question after those
inline std::function<void()> fnOn_progress; // runs at every progress step

inline DWORD Fake_ticks()
{
    return dNow;
}
inline void Fake_wait(DWORD d)
{
    qdWaits.push_back(d);
    dNow += d;
}
inline void Fake_debug(const char *sz)
{
    qsDebug.emplace_back(sz);
}
inline std::uint32_t Fake_progress(LINK_session &, std::uint32_t)
{
    if (fnOn_progress) fnOn_progress();
    return 0;
}
inline int Fake_box(HWND, const char *szText, const char *szCaption, UINT)
{
    qsBoxes.push_back(std::string(szCaption ? szCaption : "") + "|" + (szText ? szText : ""));
    if (qiAnswers.empty()) return iBox_answer;
    const int i = qiAnswers.front();
    qiAnswers.pop_front();
    return i;
}

// Puts the test clock, waits, debugger output and answers into the link's seat
// and the program's message boxes, with iAnswer for every question not scripted
// in qiAnswers. A progress step runs fnOn_progress and never halts.
inline void vInstall_seat(int iAnswer)
{
    Link_session().Seat.dTicks = [] { return std::uint32_t(Fake_ticks()); };
    Link_session().Seat.vWait_busy = [](std::uint32_t d) { Fake_wait(d); };
    Link_session().Seat.vWait_pumped = [](std::uint32_t d) { Fake_wait(d); };
    Link_session().Seat.vDebug = Fake_debug;
    Link_session().Seat.dProgress_step = Fake_progress;
    Link_session().Seat.iAsk = [](const char *t, const char *c, std::uint32_t u) { return Fake_box(nullptr, t, c, u); };
    pfnShell_message_box_replace(Fake_box);
    fnOn_progress = nullptr;
    qdWaits.clear();
    qsDebug.clear();
    qsBoxes.clear();
    qiAnswers.clear();
    iBox_answer = iAnswer;
}

// A closed link record made the main window's, reporting no errors, nothing halted.
inline void vReset_link_record()
{
    Link_session().lpComm = nullptr;
    std::memset(&Link_session().Main_comm, 0, sizeof Link_session().Main_comm);
    Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
    Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
    Link_session().Main_comm.hRS232 = INVALID_HANDLE_VALUE;
    Link_session().bReport_errors = 0;
    Link_session().dAbort_state = ABORT_RUNNING;
}

// The same, and the starting sizes.
inline void vReset_link()
{
    vReset_link_record();
    vVersion_sizes_start(Link_session().Copies.qdWindows_size);
}

// A temporary handpiece file name of the running test: "<temp><prefix>_<pid>_<test>.hp".
inline std::string sTemp_handpiece(const char *szPrefix)
{
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof szTemp, szTemp);
    char szFile[MAX_PATH];
    std::snprintf(szFile, sizeof szFile, "%s%s_%lu_%s.hp", szTemp, szPrefix, GetCurrentProcessId(),
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (char *p = szFile; *p; ++p)
        if (*p == '/') *p = '_';
    return szFile;
}

} // namespace link_fixture
