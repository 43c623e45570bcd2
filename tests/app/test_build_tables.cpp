// The dialog table of the build this test program is linked with (one test program
// per product mode, each with its build's table as the program links it): the build
// carries every dialog its menu or loader reaches, and, apart from the utilities
// suite, nothing else.
#include "app/dialogs.h"
#include "app/main.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// What a main-window command opens: a dialog, or none (0) for the commands that
// act on the link or write a file without a dialog of their own.
struct Command_opens {
    UINT uId;
    std::uint32_t dNumber;
};
constexpr Command_opens qCOMMANDS[] = {
    {IDM_OPEN_USB, 0},
    {IDM_OPEN_RS232, DLG_SETUP_RS232},
    {IDM_CLOSE_PORT, 0},
    {IDM_SETUP_PORTS, DLG_SETUP_PORTS},
    {IDM_USB_PLUG_PLAY, DLG_USB_PLUG_PLAY},
    {IDM_SETUP_RS232, DLG_SETUP_RS232},
    {IDM_SETUP_PARALLEL, DLG_SETUP_PARALLEL},
    {IDM_SETUP_USB, DLG_SETUP_USB},
    {IDM_SETTINGS, DLG_SETTINGS},
    {IDM_STRUCTURES, DLG_STRUCTURES},
    {IDM_LIVE_DATA, DLG_LIVE_DATA},
    {IDM_MEASUREMENT, DLG_MEASUREMENT},
    {IDM_COMMAND_TESTER, DLG_COMMAND_TESTER},
    {IDM_TW_RS232_TEST, DLG_TW_RS232_TEST},
    {IDM_TW_USB_TEST, DLG_TW_USB_TEST},
    {IDM_TW_USB_STATUS, DLG_TW_USB_STATUS},
    {IDM_RENESAS_TESTER, DLG_RENESAS_TESTER},
    {IDM_RENESAS_FLASH, DLG_RENESAS_FLASH},
    {IDM_TWII_BOOT_LOADER, DLG_TWII_BOOT_LOADER},
    {IDM_TWII_SOFTWARE_LOADER, DLG_SW_LOADER},
    {IDM_BUTTON_BOX, DLG_BUTTON_BOX},
    {IDM_UTILITY_STATUS, DLG_UTILITY_STATUS},
    {IDM_PAUSE, DLG_PAUSE},
    {IDM_ROMAN_DATE, DLG_ROMAN_DATE},
    {IDM_RESOURCE_FILE, DLG_RESOURCE},
    {IDM_TEXT_EDITOR, DLG_EDIT_TEXT},
    {IDM_HEADER_INCLUDE, 0},
    {IDM_ABOUT, DLG_ABOUT},
};

// The dialogs a dialog opens itself (every dialog may show a message in the button
// box, dialog 1).
struct Dialog_opens {
    std::uint32_t dFrom, dTo;
};
constexpr Dialog_opens qDIALOGS[] = {
    {DLG_RENESAS_FLASH, DLG_SELECT_BLOCKS}, // the blocks to write or read
    {DLG_TW_USB_TEST, DLG_TW_ADDRESS},      // the range to erase or read
    {DLG_RESOURCE, DLG_EDIT_TEXT},          // the written header, shown in the editor
    {DLG_PAUSE, DLG_BUTTON_BOX},            // the number box before the pause
    {DLG_TWII_BOOT_LOADER, DLG_ABOUT},
    {DLG_SW_LOADER, DLG_ABOUT},
};

// Every command id of a menu and its popups.
void vMenu_commands(HMENU hMenu, std::vector<UINT> &qIds)
{
    const int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; ++i) {
        if (HMENU hPopup = GetSubMenu(hMenu, i)) {
            vMenu_commands(hPopup, qIds);
            continue;
        }
        const UINT uState = GetMenuState(hMenu, static_cast<UINT>(i), MF_BYPOSITION);
        if (uState & MF_SEPARATOR) continue;
        qIds.push_back(GetMenuItemID(hMenu, i));
    }
}

// The dialogs this build's program can open: from its menu (modes 0 and 1) or its
// loader (modes 2 and 3), then whatever those dialogs open.
std::set<std::uint32_t> qReachable()
{
    std::set<std::uint32_t> qSet{DLG_BUTTON_BOX};
    if (iProduct_mode == 2) qSet.insert(DLG_TWII_BOOT_LOADER);
    if (iProduct_mode == 3) qSet.insert(DLG_SW_LOADER);
    if (iProduct_mode <= 1) {
        const char *szMenu = iProduct_mode == 0 ? "TUVO_UTILITIES_MENU" : "KRV_UTILITIES_RENESAS_ONLY_MENU";
        HMENU hMenu = LoadMenuA(GetModuleHandleA(nullptr), szMenu);
        EXPECT_NE(hMenu, nullptr) << szMenu;
        std::vector<UINT> qIds;
        if (hMenu) vMenu_commands(hMenu, qIds);
        if (hMenu) DestroyMenu(hMenu);
        EXPECT_FALSE(qIds.empty());
        for (UINT uId : qIds) {
            const auto it = std::find_if(std::begin(qCOMMANDS), std::end(qCOMMANDS),
                                         [&](const Command_opens &c) { return c.uId == uId; });
            EXPECT_NE(it, std::end(qCOMMANDS)) << "menu command " << uId << " is missing from this test's map";
            if (it != std::end(qCOMMANDS) && it->dNumber) qSet.insert(it->dNumber);
        }
    }
    for (bool bGrew = true; bGrew;) {
        bGrew = false;
        for (const Dialog_opens &d : qDIALOGS)
            if (qSet.count(d.dFrom) && !qSet.count(d.dTo)) bGrew = qSet.insert(d.dTo).second;
    }
    return qSet;
}

std::set<std::uint32_t> qRegistered()
{
    std::uint32_t qd[N_DLG_ENTRIES];
    const std::uint32_t n = Dlg_registered_numbers(qd, N_DLG_ENTRIES);
    return std::set<std::uint32_t>(qd, qd + n);
}

TEST(Build_table, every_dialog_the_build_reaches_is_registered_and_can_open)
{
    Dlg_forget_all();
    Dlg_register_all();
    const std::set<std::uint32_t> qCarried = qRegistered();
    for (std::uint32_t dNumber : qReachable()) {
        EXPECT_TRUE(qCarried.count(dNumber)) << "mode " << iProduct_mode << " reaches dialog " << dNumber;
        EXPECT_TRUE(Dlg_available(dNumber)) << "dialog " << dNumber;
        // Its template is among the program's resources.
        EXPECT_NE(FindResourceA(GetModuleHandleA(nullptr), Dlg_entry_copy(dNumber).szTemplate, RT_DIALOG), nullptr)
            << Dlg_entry_copy(dNumber).szTemplate;
    }
}

TEST(Build_table, a_product_build_carries_no_dialog_it_cannot_reach)
{
    if (iProduct_mode == 0) {
        // The utilities suite carries every dialog, the transfer dialog too.
        EXPECT_EQ(qRegistered().size(), 27u);
        return;
    }
    const std::set<std::uint32_t> qReach = qReachable();
    for (std::uint32_t dNumber : qRegistered())
        EXPECT_TRUE(qReach.count(dNumber))
            << "mode " << iProduct_mode << " carries dialog " << dNumber << " that nothing in it opens";
    // A dialog left out is not registered: opening it by number opens nothing.
    for (std::uint32_t dNumber = 0; dNumber < N_DLG_ENTRIES; ++dNumber) {
        if (!qReach.count(dNumber)) {
            EXPECT_FALSE(Dlg_available(dNumber)) << dNumber;
        }
    }
}

TEST(Build_table, registration_keeps_the_table_order)
{
    std::uint32_t qd[N_DLG_ENTRIES];
    const std::uint32_t n = Dlg_registered_numbers(qd, N_DLG_ENTRIES);
    const std::vector<std::uint32_t> qOrder(qd, qd + n);
    const std::vector<std::vector<std::uint32_t>> qExpected = {
        {10, 14, 11, 12, 13, 26, 16, 17, 15, 25, 27, 1, 3, 4, 6, 7, 2, 5, 21, 18, 19, 20, 22, 23, 24, 31, 32},
        {13, 1, 7, 22, 23, 24},
        {1, 7, 31},
        {1, 7, 32},
    };
    EXPECT_EQ(qOrder, qExpected[iProduct_mode]);
    // A short buffer takes the first numbers only.
    std::uint32_t qTwo[2] = {};
    EXPECT_EQ(Dlg_registered_numbers(qTwo, 2), 2u);
    EXPECT_EQ(qTwo[0], qExpected[iProduct_mode][0]);
}

} // namespace
