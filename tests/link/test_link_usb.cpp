// The USB link against the simulated handpiece, through the device layer: the
// identification of every kind, the search, the block transfers of both transports
// as the handpiece receives them, their refusals and failures, the boot mode, and
// the USB reports.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/link.h"
#include "link/seat.h"
#include "tests/support/link_fixture.h"
#include "link/ren_usb.h"
#include "link/usb.h"
#include "link/usb_dev.h"
#include "link/xfer_records.h"
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/version_table.h"
#include "base/message_box.h"
#include "app/progress.h"
#include "sim/be.h"
#include "sim/sim.h"

namespace {

using namespace link_fixture;

std::vector<DEV_REQUEST> Requests(std::uint32_t dCode)
{
    std::vector<DEV_REQUEST> q;
    for (const DEV_REQUEST &r : Dev_requests())
        if (r.dCode == dCode) q.push_back(r);
    return q;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> q)
{
    std::vector<std::uint8_t> v;
    for (int b : q) v.push_back(std::uint8_t(b));
    return v;
}

std::vector<std::uint8_t> Header(int iArea, std::uint32_t dAddress, std::uint32_t dLength, int bRead)
{
    return Bytes({0, 0, iArea, 0, int(dAddress & 0xFF), int(dAddress >> 8 & 0xFF), int(dAddress >> 16 & 0xFF),
                  int(dAddress >> 24), int(dLength & 0xFF), int(dLength >> 8), bRead, 0});
}

std::vector<std::uint8_t> Peek(std::uint32_t dAddress, std::uint32_t dLength)
{
    std::vector<std::uint8_t> q(dLength);
    EXPECT_TRUE(bSim_peek(pDev_sim_device(), dAddress, q)) << std::hex << dAddress;
    return q;
}

class Link_usb : public ::testing::Test {
protected:
    std::string sPath;

    void SetUp() override
    {
        vInstall_seat(IDNO);
        pUSB_dev_ops = nullptr;
        vReset_link();
        Link_session().szUSB_last_error[0] = 0;
        Link_session().dRenesas_error = 0;
        Link_session().dLast_transfer = 0;
        Link_session().dLink_search_index = 0;
        sPath = sTemp_handpiece("link_usb");
    }

    void TearDown() override
    {
        if (Link_session().lpComm) vLink_close(Link_session());
        pUSB_dev_ops = nullptr;
        vLink_seat_default();
        _putenv_s("TINTWAND_SIM", "");
        vDev_sim_reload();
        DeleteFileA(sPath.c_str());
    }

    // A handpiece file of the kind, changed by fnChange before it is written.
    void Handpiece(std::uint32_t iKind, const char *szVersion = "",
                   const std::function<void(Sim_state &)> &fnChange = nullptr)
    {
        Sim_new_options opt;
        opt.iKind = iKind;
        opt.szVersion = szVersion;
        opt.szSerial = "H77";
        Sim_state st;
        std::string sWhy;
        ASSERT_TRUE(bSim_new(opt, &st, &sWhy)) << sWhy;
        if (fnChange) fnChange(st);
        ASSERT_TRUE(bSim_save(sPath, st, &sWhy)) << sWhy;
        _putenv_s("TINTWAND_SIM", sPath.c_str());
        vDev_sim_reload();
        vDev_record_clear();
    }

    void Fault(Sim_state &st, const char *szRule)
    {
        Sim_fault f;
        std::string sWhy;
        ASSERT_TRUE(bSim_fault_parse(szRule, &f, &sWhy)) << sWhy;
        st.qFaults.push_back(f);
    }

    std::uint32_t Open_usb()
    {
        Link_session().Main_comm.iPort = LINK_PORT_USB;
        return iLink_search(Link_session(), &Link_session().Main_comm);
    }
};

// ---- Identification -------------------------------------------------------------------

struct Kind_case {
    std::uint32_t iKind;
    const char *szVersion;
    std::uint32_t iDevice;
    std::uint32_t dProduct;
    const char *szName;
    std::uint32_t dSetup_size;
};

// Every identity figure the program keeps and shows (the face's name, release, version
// and serial, and the ten identity fields of the workbench) is the connected
// handpiece's own: the same texts the handpiece reports when it powers up (what
// "handsim show" prints), for every kind, including a Summit and a serial number and
// release that differ from the defaults.
TEST_F(Link_usb, Identity_figures_are_the_handpiece_own_for_every_kind)
{
    LINK_session &S = Link_session();
    struct Case {
        std::uint32_t iKind;
        const char *szVersion;
    };
    const Case qCases[] = {{SIM_KIND_POCKET, "TW0A.00.26.00"},
                           {SIM_KIND_SUMMIT, "TW0A.00.23.00"},
                           {SIM_KIND_POCKET, "TW0A.00.22.00"},
                           {SIM_KIND_TW_USB, "TW0A.00.20.00"},
                           {SIM_KIND_TW_USB, "TW0A.00.11.00"}};
    for (const Case &c : qCases) {
        SCOPED_TRACE(c.szVersion);
        Handpiece(c.iKind, c.szVersion);
        // The handpiece's own identity as it reports it at power-up.
        Sim_state st;
        std::string sWhy;
        ASSERT_TRUE(bSim_load(sPath, &st, &sWhy)) << sWhy;
        Sim_device *d = pSim_create(st, "");
        const std::vector<std::uint8_t> qbyOwn = Sim_state_of(d).qbyIdentity;
        vSim_destroy(d);
        ASSERT_GE(qbyOwn.size(), sizeof(COMM_version));
        auto Field = [&](std::size_t i) {
            char sz[27];
            simbe::gettext(qbyOwn, 26 * i, 26, sz);
            return std::string(sz);
        };
        std::memset(&Link_session().Copies.gCOMM_version, 0x5A, sizeof Link_session().Copies.gCOMM_version);
        ASSERT_EQ(Open_usb(), 1u) << Link_session().Main_comm.szStatus;
        EXPECT_EQ(std::string(Link_session().Main_comm.szSerial), Field(1));
        EXPECT_EQ(std::string(Link_session().Main_comm.szRelease), Field(2));
        EXPECT_EQ(std::string(Link_session().Main_comm.szVersion), Field(3));
        EXPECT_EQ(Field(1), "H77") << "the file holds the serial number it was made with";
        const char *qszFields[10] = {
            Link_session().Copies.gCOMM_version.snName,         Link_session().Copies.gCOMM_version.snSerial_number,
            Link_session().Copies.gCOMM_version.snRelease,      Link_session().Copies.gCOMM_version.snVersion,
            Link_session().Copies.gCOMM_version.snRelease_date, Link_session().Copies.gCOMM_version.snInstall_date,
            Link_session().Copies.gCOMM_version.snPart,         Link_session().Copies.gCOMM_version.snMFG1,
            Link_session().Copies.gCOMM_version.snMFG2,         Link_session().Copies.gCOMM_version.snMFG3};
        for (std::size_t i = 0; i < 10; ++i) {
            char sz[27] = {};
            std::memcpy(sz, qszFields[i], 26);
            EXPECT_EQ(std::string(sz), Field(i)) << "identity field " << i;
        }
        vLink_close(S);
    }
}

TEST_F(Link_usb, Identifies_every_kind_and_release)
{
    LINK_session &S = Link_session();
    const Kind_case qCases[] = {
        {SIM_KIND_POCKET, "TW0A.00.26.00", LINK_TWII_USB, 0x5062, "Tintwand\xAE Pocket", 1392},
        {SIM_KIND_POCKET, "TW0A.00.25.00", LINK_TWII_USB, 0x5062, "Tintwand\xAE Pocket", 1392},
        {SIM_KIND_POCKET, "TW0A.00.24.00", LINK_TWII_USB, 0x5062, "Tintwand\xAE Pocket", 1392},
        {SIM_KIND_SUMMIT, "TW0A.00.23.00", LINK_TWII_USB, 0x5062, "Tintwand\xAE Pocket", 1392},
        {SIM_KIND_POCKET, "TW0A.00.22.00", LINK_TWII_USB, 0x5062, "Tintwand\xAE Pocket", 1072},
        {SIM_KIND_TW_USB, "TW0A.00.20.00", LINK_TW_USB, 0x5061, "Tintwand\xAE", 1856},
        {SIM_KIND_TW_USB, "TW0A.00.15.00", LINK_TW_USB, 0x5061, "Tintwand\xAE", 1540},
        {SIM_KIND_TW_USB, "TW0A.00.11.00", LINK_TW_USB, 0x5061, "Tintwand\xAE", 1312},
    };
    for (const Kind_case &c : qCases) {
        SCOPED_TRACE(c.szVersion);
        Handpiece(c.iKind, c.szVersion);
        std::memset(&Link_session().Copies.gCOMM_version, 0x5A, sizeof Link_session().Copies.gCOMM_version);
        std::memset(&Link_session().Xfer.gTWII_mode, 0x5A, sizeof Link_session().Xfer.gTWII_mode);
        ASSERT_EQ(Open_usb(), 1u) << Link_session().Main_comm.szStatus;
        EXPECT_EQ(Link_session().Main_comm.tLink, LINK_UP | LINK_TRY_USB);
        EXPECT_EQ(Link_session().Main_comm.iDevice, c.iDevice);
        EXPECT_EQ(Link_session().Main_comm.dVendor_id, LINK_INSTRUMENT_VENDOR);
        EXPECT_EQ(Link_session().Main_comm.dProduct_id, c.dProduct);
        EXPECT_STREQ(Link_session().Main_comm.szName, c.szName);
        EXPECT_STREQ(Link_session().Main_comm.szVersion, c.szVersion);
        EXPECT_STREQ(Link_session().Main_comm.szSerial, "H77")
            << "the serial number is the handpiece's own, of every kind";
        EXPECT_NE(Link_session().Main_comm.szRelease[0], 0);
        EXPECT_TRUE(Link_session().bSoftware_loaded && Link_session().bTable_loaded && Link_session().bSetup_loaded);
        EXPECT_EQ(Link_session().Copies.qdWindows_size[SLOT_SETUP_ROM], c.dSetup_size);
        EXPECT_EQ(iLink_state_text(S, nullptr), c.iDevice == LINK_TW_USB ? 12u : 15u);
        const TWII_mode zero{};
        EXPECT_EQ(0, std::memcmp(&Link_session().Xfer.gTWII_mode, &zero, sizeof zero))
            << "identification clears TWII_mode";
        // The catalogue was the first memory read, at the generation's fixed address.
        if (c.iDevice == LINK_TWII_USB) {
            auto q = Requests(REN_IOCTL_BULK_OUT);
            ASSERT_GE(q.size(), 2u);
            EXPECT_EQ(q[0].qbyIn, Header(1, 0x00FF2400, 64, 1));
            EXPECT_EQ(q[1].qbyIn, Header(1, 0x00FF2440, 4, 1));
            EXPECT_EQ(Link_session().Copies.gCOMM_structure_size.dCOMM_structure_size, 68u) << "size table read";
        } else {
            auto q = Requests(EZ_IOCTL_BULK_WRITE);
            ASSERT_GE(q.size(), 2u);
            EXPECT_EQ(q[0].qbyOut, Bytes({0x23, 0x80, 0x80, 0x00, 0x00, 64}));
            EXPECT_EQ(q[1].qbyOut, Bytes({0x23, 0x80, 0x80, 0x00, 0x40, 4}));
        }
        vLink_close(S);
        EXPECT_STREQ(Link_session().Main_comm.szStatus, "Ports closed, not interfaced");
        EXPECT_EQ(Link_session().Main_comm.hUSB, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Link_session().Main_comm.tLink, 0u);
        EXPECT_EQ(Link_session().Main_comm.iDevice, 0u);
        EXPECT_FALSE(Link_session().bSoftware_loaded || Link_session().bTable_loaded || Link_session().bSetup_loaded);
        EXPECT_EQ(Requests(1).size(), 1u) << "the device handle was closed once";
    }
}

TEST_F(Link_usb, First_generation_with_unknown_release_is_up_but_marked)
{
    Handpiece(SIM_KIND_TW_USB, "TW0A.00.20.00", [](Sim_state &st) {
        std::memset(&st.qbyIdentity[78], 0, 26);
        std::memcpy(&st.qbyIdentity[78], "TW0A.00.21.00", 13);
        std::copy(st.qbyIdentity.begin(), st.qbyIdentity.end(), st.qbyFlash.begin() + dSIM_TW_IDENTITY_FLASH);
    });
    EXPECT_EQ(Open_usb(), 1u);
    EXPECT_EQ(Link_session().Main_comm.tLink, LINK_UP | LINK_TRY_USB | LINK_ERR_TARGET);
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_TW_USB);
    EXPECT_STREQ(Link_session().Main_comm.szName, "Tintwand\xAE");
    EXPECT_STREQ(Link_session().Main_comm.szVersion, "TW0A.00.21.00");
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Software not loaded");
    EXPECT_TRUE(qsBoxes.empty()) << "errors are not reported while bReport_errors is clear";
}

TEST_F(Link_usb, Pocket_without_a_catalogue_fails_identification)
{
    // Boot code without a catalogue: the application blocks are erased.
    Handpiece(SIM_KIND_POCKET, "TW0A.00.26.00", [this](Sim_state &st) {
        std::fill(st.qbyFlash.begin() + dSim_block_start(3), st.qbyFlash.end(), 0xFF);
        Fault(st, "boot-nocat");
    });
    Link_session().bReport_errors = 1;
    EXPECT_EQ(Open_usb(), 3u);
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_TWII_USB);
    EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_ERR_TARGET);
    EXPECT_STREQ(Link_session().Main_comm.szName, "Tintwand\xAE Pocket");
    ASSERT_FALSE(qsBoxes.empty());
    EXPECT_EQ(qsBoxes[0], "USB interface not ready|Software Version not loaded or defective.");
}

TEST_F(Link_usb, Boot_mode_device_is_connected_step_by_step)
{
    LINK_session &S = Link_session();
    Handpiece(SIM_KIND_BOOT);
    ASSERT_EQ(Open_usb(), 1u) << Link_session().Main_comm.szStatus;
    EXPECT_EQ(Link_session().Main_comm.tLink, LINK_UP | LINK_TRY_USB);
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_RENESAS_BOOT);
    EXPECT_EQ(Link_session().Main_comm.dVendor_id, 0x045Bu);
    EXPECT_EQ(Link_session().Main_comm.dProduct_id, 0x0025u);
    EXPECT_STREQ(Link_session().Main_comm.szName, "Renesas H8SX\\1653 'boot' ");
    EXPECT_EQ(Link_session().dRenesas_error, 0u);
    EXPECT_EQ(0, std::memcmp(Link_session().Ren_boot_info.qbyDevice_code, "1653", 4));
    EXPECT_EQ(Link_session().Ren_boot_info.dProgram_unit, 128u);
    EXPECT_EQ(Link_session().Ren_boot_info.qUser_boot[0].dEnd, 0x3FFFu);
    EXPECT_EQ(Link_session().Ren_boot_info.qUser[0].dEnd, 0x5FFFFu);
    std::vector<int> qCommands;
    for (const DEV_REQUEST &r : Requests(REN_IOCTL_BULK_OUT)) qCommands.push_back(r.qbyIn.at(0));
    EXPECT_EQ(qCommands,
              (std::vector<int>{0x55, 0x20, 0x10, 0x21, 0x11, 0x22, 0x23, 0x25, 0x26, 0x27, 0x3F, 0x06, 0x40, 0x4F}));
    auto q = Requests(REN_IOCTL_BULK_OUT);
    EXPECT_EQ(q[2].qbyIn, Bytes({0x10, 4, '1', '6', '5', '3', 0x100 - ((0x10 + 4 + '1' + '6' + '5' + '3') & 0xFF)}));
    // The chip lists two clocks with the ratios 4 and 2 each: one ratio per clock,
    // the first list's second and first.
    EXPECT_EQ(q[10].qbyIn,
              Bytes({0x3F, 7, 0, 0, 0x04, 0xB0, 2, 2, 4, (0x100 - (0x3F + 7 + 4 + 0xB0 + 2 + 2 + 4) % 256) % 256}));
    EXPECT_EQ(iLink_state_text(S, nullptr), 15u);
    // Memory cannot be read in boot mode; writes fail without a request.
    vDev_record_clear();
    std::uint8_t qby[16];
    EXPECT_FALSE(bUSB_read(S, qby, 0, 16));
    EXPECT_FALSE(bUSB_write(S, qby, 0, 16));
    EXPECT_TRUE(Dev_requests().empty());
}

TEST_F(Link_usb, Boot_inquiry_failing_is_up_with_its_flag)
{
    LINK_session &S = Link_session();
    Handpiece(SIM_KIND_BOOT, "", [this](Sim_state &st) { Fault(st, "inquiry"); });
    EXPECT_EQ(Open_usb(), 1u);
    EXPECT_EQ(Link_session().Main_comm.tLink, LINK_UP | LINK_TRY_USB | LINK_ERR_BOOT);
    EXPECT_EQ(Link_session().Main_comm.iDevice, LINK_RENESAS_BOOT);
    EXPECT_EQ(Link_session().dRenesas_error, 15u);
    char sz[200];
    szRenesas_error(S, sz, sizeof sz);
    EXPECT_STREQ(sz, "Flash Initialization failed\r\nSwitch the handpiece off and on, then try again.");
    // Cut to the caller's room, always terminated.
    char szShort[20];
    szRenesas_error(S, szShort, sizeof szShort);
    EXPECT_STREQ(szShort, "Flash Initializatio");
}

// ---- A foreign USB device (a peer the simulated handpiece cannot be) -------------------

std::uint8_t qbyForeign_descriptor[18];
DWORD dForeign_length = 18;
std::vector<DWORD> qdForeign_codes;

HANDLE Foreign_open()
{
    return reinterpret_cast<HANDLE>(0x4711);
}
HANDLE Foreign_open_name(const char *)
{
    return INVALID_HANDLE_VALUE;
}
bool Foreign_request(HANDLE, DWORD dCode, const void *, DWORD, void *pOut, DWORD nOut, DWORD *pdReturned)
{
    qdForeign_codes.push_back(dCode);
    if (dCode != REN_IOCTL_DESCRIPTOR) return false;
    const DWORD n = dForeign_length < nOut ? dForeign_length : nOut;
    std::memcpy(pOut, qbyForeign_descriptor, n);
    *pdReturned = n;
    return true;
}
void Foreign_close(HANDLE) {}
const USB_DEV_OPS Foreign_ops = {Foreign_open, Foreign_open_name, Foreign_request, Foreign_close};

void Foreign(std::uint16_t wVendor, std::uint16_t wProduct, DWORD dLength = 18)
{
    std::memset(qbyForeign_descriptor, 0, sizeof qbyForeign_descriptor);
    qbyForeign_descriptor[0] = 18;
    qbyForeign_descriptor[1] = 1;
    qbyForeign_descriptor[8] = std::uint8_t(wVendor);
    qbyForeign_descriptor[9] = std::uint8_t(wVendor >> 8);
    qbyForeign_descriptor[10] = std::uint8_t(wProduct);
    qbyForeign_descriptor[11] = std::uint8_t(wProduct >> 8);
    dForeign_length = dLength;
    qdForeign_codes.clear();
    pUSB_dev_ops = &Foreign_ops;
}

TEST_F(Link_usb, Unknown_devices_end_the_usb_attempt_and_the_search_moves_on)
{
    LINK_session &S = Link_session();
    const struct {
        std::uint16_t wVendor, wProduct;
    } qCases[] = {{0x1ADC, 0x5063}, {0x1ADC, 0x0025}, {0x1234, 0x5062}};
    for (const auto &c : qCases) {
        SCOPED_TRACE(c.wProduct);
        Foreign(c.wVendor, c.wProduct);
        std::memset(&Link_session().Main_comm, 0, sizeof Link_session().Main_comm);
        Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
        EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 3u);
        EXPECT_EQ(Link_session().Main_comm.tLink, LINK_UP | LINK_TRY_USB | LINK_ERR_TARGET);
        EXPECT_STREQ(Link_session().Main_comm.szName, "KRV Unknown Device");
        EXPECT_EQ(Link_session().Main_comm.dVendor_id, c.wVendor);
        EXPECT_EQ(Link_session().Main_comm.iDevice, 0u);
        // The automatic search goes on with COM1 at the next step.
        EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 2u);
        EXPECT_EQ(Link_session().dLink_search_index, 2u);
        EXPECT_EQ(Link_session().Main_comm.tLink, LINK_SEARCHING | LINK_TRY_COM1);
        // The port could not be opened: its name is cleared, the status names it.
        EXPECT_STREQ(Link_session().Main_comm.szPort, "");
        EXPECT_STREQ(Link_session().Main_comm.szStatus, "Testing RS232 COM1");
        EXPECT_EQ(Link_session().Main_comm.hUSB, INVALID_HANDLE_VALUE) << "the USB handle was closed on moving on";
    }
    // Another Renesas product is taken as a device without a kind, which is
    // neither read nor written.
    Foreign(0x045B, 0x0026);
    vLink_close(S);
    EXPECT_EQ(Open_usb(), 1u);
    EXPECT_STREQ(Link_session().Main_comm.szName, "Renesas unknown device");
    EXPECT_EQ(Link_session().Main_comm.iDevice, 0u);
    qdForeign_codes.clear();
    std::uint8_t qby[8] = {};
    EXPECT_FALSE(bUSB_write(S, qby, 0x80800000, 8));
    EXPECT_FALSE(bUSB_read(S, qby, 0x80800000, 8));
    EXPECT_TRUE(qdForeign_codes.empty());
}

TEST_F(Link_usb, Short_descriptor_leaves_the_ids_and_fails)
{
    LINK_session &S = Link_session();
    Foreign(0x1ADC, 0x5062, 10);
    std::uint32_t dVendor = 77, dProduct = 88;
    Link_session().Main_comm.hUSB = Foreign_open();
    Link_session().lpComm = &Link_session().Main_comm;
    EXPECT_EQ(bUSB_descriptor(S, nullptr, &dVendor, &dProduct), 10u);
    EXPECT_EQ(dVendor, 77u);
    EXPECT_EQ(dProduct, 88u);
    Link_session().Main_comm.hUSB = INVALID_HANDLE_VALUE;
    EXPECT_EQ(Open_usb(), 3u);
    EXPECT_EQ(Link_session().Main_comm.tLink & LINK_ERR_DESCRIPTOR, LINK_ERR_DESCRIPTOR);
    EXPECT_EQ(Link_session().Main_comm.dVendor_id, 0u);
}

// A first-generation handpiece's driver scripted for one block transfer: the request
// numbered iEz_fail fails (0 the command; a read then asks the status and the data, a
// write sends the data and asks the status), the status names byEz_status and is
// dEz_status_bytes long.
int iEz_fail = -1;
int iEz_request = 0;
std::uint8_t byEz_status = 0;
DWORD dEz_status_bytes = EZ_STATUS_SIZE;
bool Ez_request(HANDLE, DWORD dCode, const void *pIn, DWORD, void *pOut, DWORD nOut, DWORD *pdReturned)
{
    if (iEz_request++ == iEz_fail) return false;
    std::uint32_t dPipe = 0;
    std::memcpy(&dPipe, pIn, sizeof dPipe);
    *pdReturned = nOut;
    if (dCode == EZ_IOCTL_BULK_READ && dPipe == EZ_PIPE_STATUS) {
        static_cast<std::uint8_t *>(pOut)[0] = byEz_status;
        *pdReturned = dEz_status_bytes;
    }
    return true;
}
const USB_DEV_OPS Ez_ops = {Foreign_open, Foreign_open_name, Ez_request, Foreign_close};

// Each way a block transfer can fail is said with where it failed and counts nothing
// as moved; a status that names another command is a failure too.
TEST_F(Link_usb, Block_transfer_failures_say_where_they_failed)
{
    LINK_session &S = Link_session();
    struct Case {
        bool bWrite;
        int iFail;
        std::uint8_t byStatus;
        DWORD dStatus_bytes;
        const char *szStatus; // null: the block is moved
    };
    const Case q[] = {
        {false, -1, EZ_CMD_READ, 3, nullptr},
        {false, 0, EZ_CMD_READ, 3, "Read MEM - FAILED, USB write, Address = 0x80800000, Length = 16 - \r\nUSB read"},
        {false, 1, EZ_CMD_READ, 3, "Read MEM - FAILED - Read status, Address = 0x80800000, Length = 16 - \r\nUSB read"},
        {false, -1, EZ_CMD_READ, 0,
         "Read MEM - FAILED - Read status, Address = 0x80800000, Length = 16 - \r\nUSB read"},
        {false, -1, EZ_STATUS_INVALID, 3, "Read MEM - FAILED, Invalid command, Address = 0x80800000, Length = 16 - "},
        {false, -1, EZ_STATUS_READ_ERROR, 3, "Read MEM - FAILED, Read error, Address = 0x80800000, Length = 16 - "},
        {false, -1, EZ_CMD_WRITE, 3, "Read MEM - FAILED, Unknown error, Address = 0x80800000, Length = 16 - "},
        {false, 2, EZ_CMD_READ, 3,
         "Read MEM - FAILED, download error, Address = 0x80800000, Length = 16 - \r\nUSB read"},
        {true, -1, EZ_CMD_WRITE, 3, nullptr},
        {true, 0, EZ_CMD_WRITE, 3, "Write MEM - FAILED, USB write, Address = 0x80800000, Length = 16 - \r\nUSB write"},
        {true, 1, EZ_CMD_WRITE, 3,
         "Write MEM - FAILED, download error, Address = 0x80800000, Length = 16 - \r\nUSB write"},
        {true, 2, EZ_CMD_WRITE, 3,
         "Write MEM - FAILED - Read status, Address = 0x80800000, Length = 16 - \r\nUSB write"},
        {true, -1, EZ_CMD_WRITE, 0,
         "Write MEM - FAILED - Read status, Address = 0x80800000, Length = 16 - \r\nUSB write"},
        {true, -1, EZ_STATUS_INVALID, 3, "Write MEM - FAILED, Invalid command, Address = 0x80800000, Length = 16 - "},
        {true, -1, EZ_STATUS_READ_ERROR, 3, "Write MEM - FAILED, Read error, Address = 0x80800000, Length = 16 - "},
        {true, -1, EZ_CMD_READ, 3, "Write MEM - FAILED, Unknown error, Address = 0x80800000, Length = 16 - "},
    };
    pUSB_dev_ops = &Ez_ops;
    Link_session().lpComm = &Link_session().Main_comm;
    Link_session().Main_comm.hUSB = Foreign_open();
    std::uint8_t qby[16] = {};
    for (const Case &c : q) {
        SCOPED_TRACE(std::string(c.bWrite ? "write, " : "read, ") + (c.szStatus ? c.szStatus : "moved"));
        iEz_fail = c.iFail;
        iEz_request = 0;
        byEz_status = c.byStatus;
        dEz_status_bytes = c.dStatus_bytes;
        std::strcpy(Link_session().Main_comm.szStatus, "before");
        Link_session().szUSB_last_error[0] = 0;
        Link_session().dAbort_state = ABORT_RUNNING;
        const int iMoved = c.bWrite ? iEZ_write_block(S, qby, 0x80800000, 16) : iEZ_read_block(S, qby, 0x80800000, 16);
        // A failure ends the transfer where it happens (a read asks its status before the data).
        const bool bStatus_bad = c.dStatus_bytes == 0 || c.byStatus != (c.bWrite ? EZ_CMD_WRITE : EZ_CMD_READ);
        EXPECT_EQ(iEz_request, c.iFail >= 0 ? c.iFail + 1 : bStatus_bad && !c.bWrite ? 2 : 3);
        if (!c.szStatus) {
            EXPECT_EQ(iMoved, 16);
            EXPECT_STREQ(Link_session().Main_comm.szStatus, "before");
            EXPECT_EQ(Link_session().dAbort_state, ABORT_RUNNING);
            continue;
        }
        EXPECT_EQ(iMoved, 0);
        EXPECT_STREQ(Link_session().Main_comm.szStatus, c.szStatus);
        EXPECT_EQ(Link_session().dAbort_state, ABORT_FAILED);
    }
}

std::vector<std::string> qsOpened;
bool bClass_present = true;
HANDLE Order_open_class()
{
    qsOpened.push_back("class");
    return bClass_present ? reinterpret_cast<HANDLE>(0x4711) : INVALID_HANDLE_VALUE;
}
HANDLE Order_open_name(const char *szName)
{
    qsOpened.push_back(szName);
    return std::string(szName) == "\\\\.\\ezusb-0" ? reinterpret_cast<HANDLE>(0x4712) : INVALID_HANDLE_VALUE;
}
const USB_DEV_OPS Order_ops = {Order_open_class, Order_open_name, Foreign_request, Foreign_close};

TEST_F(Link_usb, Open_takes_the_interface_class_first_then_the_two_names)
{
    LINK_session &S = Link_session();
    pUSB_dev_ops = &Order_ops;
    Link_session().lpComm = &Link_session().Main_comm;
    qsOpened.clear();
    bClass_present = true;
    ASSERT_TRUE(bUSB_open(S));
    EXPECT_EQ(qsOpened, (std::vector<std::string>{"class"}));
    EXPECT_EQ(Link_session().Main_comm.hUSB, reinterpret_cast<HANDLE>(0x4711));
    qsOpened.clear();
    bClass_present = false;
    ASSERT_TRUE(bUSB_open(S));
    EXPECT_EQ(qsOpened, (std::vector<std::string>{"class", "\\\\.\\Tntwnd0-0", "\\\\.\\ezusb-0"}));
    EXPECT_EQ(Link_session().Main_comm.hUSB, reinterpret_cast<HANDLE>(0x4712));
    // A recent transfer answers the alive check without asking the device.
    Foreign(0x1ADC, 0x5062);
    pUSB_dev_ops = &Order_ops;
    Link_session().dLast_transfer = dNow - 1999;
    EXPECT_TRUE(bUSB_alive(S));
    EXPECT_TRUE(qdForeign_codes.empty());
    Link_session().dLast_transfer = dNow - 2000;
    EXPECT_TRUE(bUSB_alive(S));
    EXPECT_EQ(qdForeign_codes, (std::vector<DWORD>{REN_IOCTL_DESCRIPTOR}));
    vLink_close(S);
}

// ---- Search without a device ------------------------------------------------------------

TEST_F(Link_usb, Search_tries_every_port_for_its_time_then_gives_up)
{
    LINK_session &S = Link_session();
    _putenv_s("TINTWAND_SIM", (sPath + ".missing").c_str());
    vDev_sim_reload();
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 2u);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Testing USB");
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 2u);
    const char *qszPorts[] = {"COM1", "COM2", "COM3", "COM4"};
    for (const char *szPort : qszPorts) {
        dNow += 5001;
        EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 2u);
        EXPECT_EQ(Link_session().Main_comm.tLink & 0x0F00, LINK_TRY_COM1 << (szPort[3] - '1'));
        EXPECT_STREQ(Link_session().Main_comm.szPort, "") << "a port that cannot be opened has its name cleared";
        EXPECT_EQ(Link_session().Main_comm.szStatus, std::string("Testing RS232 ") + szPort);
    }
    dNow += 5001;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 3u);
    EXPECT_EQ(Link_session().Main_comm.tLink, 0x2008u);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Can't find a comm port");
}

TEST_F(Link_usb, Explicit_usb_port_times_out_after_its_time)
{
    LINK_session &S = Link_session();
    _putenv_s("TINTWAND_SIM", (sPath + ".missing").c_str());
    vDev_sim_reload();
    EXPECT_EQ(Open_usb(), 2u);
    dNow += 5000;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 2u);
    dNow += 1;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 3u);
    // The search has ended and failed, and says why: the face reads "Failed to open
    // USB port" under the reason.
    EXPECT_EQ(Link_session().Main_comm.tLink, LINK_NOT_FOUND | LINK_TRY_USB | LINK_ERR_TIMEOUT);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "USB not connected or power off");
    EXPECT_EQ(Link_session().Main_comm.hUSB, INVALID_HANDLE_VALUE);
}

// The reset the boot loader and the updater make before their search: nothing of the
// earlier link stays (a halt, a COM port, its texts), and the search that follows
// tries USB alone until its time is up.
TEST_F(Link_usb, Reset_for_usb_forgets_the_earlier_link_and_searches_usb_alone)
{
    LINK_session &S = Link_session();
    _putenv_s("TINTWAND_SIM", (sPath + ".missing").c_str());
    vDev_sim_reload();
    Link_session().Main_comm.tLink = LINK_SUSPENDED | LINK_ERR_TIMEOUT;
    Link_session().Main_comm.iPort = 3;
    Link_session().Main_comm.iDevice = LINK_TW_RS232;
    Link_session().Main_comm.dSize = 0;
    std::strcpy(Link_session().Main_comm.szStatus, "Ports closed, not interfaced");
    std::strcpy(Link_session().Main_comm.szPort, "COM2");
    vLink_reset_for_usb(&Link_session().Main_comm);
    EXPECT_EQ(Link_session().Main_comm.dSize, sizeof(KRV_COMM));
    EXPECT_EQ(Link_session().Main_comm.hUSB, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Link_session().Main_comm.hRS232, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Link_session().Main_comm.iPort, LINK_PORT_USB);
    EXPECT_EQ(Link_session().Main_comm.tLink, 0u);
    EXPECT_EQ(Link_session().Main_comm.iDevice, 0u);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "");
    EXPECT_STREQ(Link_session().Main_comm.szPort, "");

    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 2u);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Testing USB");
    dNow += 5001;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 3u);
    EXPECT_EQ(Link_session().Main_comm.tLink, LINK_NOT_FOUND | LINK_TRY_USB | LINK_ERR_TIMEOUT);
}

// Every way "Open USB" fails ends the search as failed with a reason, and leaves no
// device handle open behind it: the device layer's opens and closes balance once the
// link is closed (a wrong target keeps its handle until then, for the question whether
// to close it).
TEST_F(Link_usb, Failed_usb_opens_end_with_a_reason_and_leave_no_handle)
{
    LINK_session &S = Link_session();
    const struct {
        const char *szName;
        bool bHandpiece;
        bool bBroken;       // the Pocket has no catalogue
        const char *szHeld; // held by another program (the device layer's TINTWAND_HELD)
        bool bHandle_kept;
        const char *szStatus;
    } qCases[] = {
        {"no handpiece", false, false, "", false, "USB not connected or power off"},
        {"Pocket without a catalogue", true, true, "", true, "Software not loaded"},
        {"Pocket another program holds", true, false, "COM3, usb", false,
         "USB port busy: another program holds the handpiece. Close that program first."},
    };
    for (const auto &c : qCases) {
        SCOPED_TRACE(c.szName);
        vReset_link();
        Link_session().dLink_search_index = 0;
        _putenv_s("TINTWAND_HELD", c.szHeld);
        if (c.bHandpiece) {
            Handpiece(SIM_KIND_POCKET, "TW0A.00.26.00", [this, &c](Sim_state &st) {
                if (!c.bBroken) return;
                std::fill(st.qbyFlash.begin() + dSim_block_start(3), st.qbyFlash.end(), 0xFF);
                Fault(st, "boot-nocat");
            });
        } else {
            _putenv_s("TINTWAND_SIM", (sPath + ".missing").c_str());
            vDev_sim_reload();
            vDev_record_clear();
        }
        std::uint32_t iResult = Open_usb();
        for (int i = 0; i < 10 && iResult == 2; ++i) {
            dNow += 1000;
            iResult = iLink_search(S, &Link_session().Main_comm);
        }
        EXPECT_EQ(iResult, 3u);
        EXPECT_EQ(Link_session().Main_comm.tLink & (LINK_UP | LINK_SEARCHING | LINK_NOT_FOUND), LINK_NOT_FOUND);
        EXPECT_STREQ(Link_session().Main_comm.szStatus, c.szStatus);
        EXPECT_EQ(bLink_handle_open(Link_session().Main_comm.hUSB), c.bHandle_kept);
        vLink_close(S);
        std::size_t nOpened = 0, nClosed = 0;
        for (const DEV_REQUEST &r : Dev_requests()) {
            if (r.dCode == 0 && r.bResult) ++nOpened;
            if (r.dCode == 1 && r.bResult) ++nClosed;
        }
        EXPECT_EQ(nOpened, nClosed) << "every handle that opened was closed";
        EXPECT_EQ(nOpened, c.bHandle_kept ? 1u : 0u);
    }
    _putenv_s("TINTWAND_HELD", "");
}

TEST_F(Link_usb, Records_that_are_not_right_are_refused)
{
    LINK_session &S = Link_session();
    EXPECT_EQ(iLink_search(S, nullptr), 3u);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "ERROR|lpComm not defined");
    Link_session().Main_comm.dSize = 12;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 3u);
    EXPECT_EQ(Link_session().Main_comm.tLink, 0x1008u);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Internal errror\r\nsizeof(KRV_COMM) != dSize");
    EXPECT_EQ(bLink_RS232_identify(S, &Link_session().Main_comm), 8u);
    EXPECT_EQ(Link_session().Main_comm.tLink, 0x1000u);
    Link_session().Main_comm.dSize = sizeof Link_session().Main_comm;
    Link_session().Main_comm.tLink = LINK_SUSPENDED;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 4u);
    Link_session().Main_comm.tLink = 0;
    Link_session().Main_comm.iPort = 9;
    EXPECT_EQ(iLink_search(S, &Link_session().Main_comm), 3u);
    EXPECT_EQ(Link_session().Main_comm.tLink, 0x4008u);
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Unknown Interface Port");
}

// ---- TWII transfers ---------------------------------------------------------------------

class Link_twii : public Link_usb {
protected:
    void SetUp() override
    {
        Link_usb::SetUp();
        Handpiece(SIM_KIND_POCKET, "TW0A.00.26.00");
        ASSERT_EQ(Open_usb(), 1u);
        vDev_record_clear();
        qdWaits.clear();
        qsDebug.clear();
    }
};

TEST_F(Link_twii, Block_read_of_100_bytes_sends_two_headers)
{
    LINK_session &S = Link_session();
    std::uint8_t qby[100] = {};
    ASSERT_TRUE(bRen_read(S, qby, 0x00FF2400, 100));
    auto qOut = Requests(REN_IOCTL_BULK_OUT);
    auto qIn = Requests(REN_IOCTL_BULK_IN);
    ASSERT_EQ(qOut.size(), 2u);
    ASSERT_EQ(qIn.size(), 2u);
    EXPECT_EQ(qOut[0].qbyIn, Header(1, 0x00FF2400, 64, 1));
    EXPECT_EQ(qOut[1].qbyIn, Header(1, 0x00FF2440, 36, 1));
    EXPECT_EQ(qIn[0].qbyOut.size(), 64u);
    EXPECT_EQ(qIn[1].qbyOut.size(), 36u);
    EXPECT_EQ(std::vector<std::uint8_t>(qby, qby + 100), Peek(0x00FF2400, 100));
    ASSERT_EQ(qsDebug.size(), 4u);
    EXPECT_EQ(qsDebug[0], "RenRea WB1 - Adr: 0x00ff2400, len: 0x0040, recb: 0x0000c, res:1\n");
    EXPECT_EQ(qsDebug[3], "RenRea RB2 - Len: 0x0024, recb: 0x00024, res:1\n");
}

TEST_F(Link_twii, Reads_go_in_128_byte_blocks)
{
    LINK_session &S = Link_session();
    std::vector<std::uint8_t> qby(300);
    const std::uint32_t dAddress = Link_session().Copies.gCOMM_structure_table.dSETUP_ROM;
    ASSERT_TRUE(bUSB_read(S, qby.data(), dAddress, 300));
    auto qOut = Requests(REN_IOCTL_BULK_OUT);
    ASSERT_EQ(qOut.size(), 5u);
    EXPECT_EQ(qOut[0].qbyIn, Header(1, dAddress, 64, 1));
    EXPECT_EQ(qOut[2].qbyIn, Header(1, dAddress + 128, 64, 1));
    EXPECT_EQ(qOut[4].qbyIn, Header(1, dAddress + 256, 44, 1));
    EXPECT_EQ(qby, Peek(dAddress, 300));
    EXPECT_EQ(Link_session().dLast_transfer, dNow);
}

TEST_F(Link_twii, Write_of_300_bytes_goes_as_128_128_44_with_its_delays)
{
    LINK_session &S = Link_session();
    Link_session().Host.dUSB_delay = 50;
    std::vector<std::uint8_t> qby(300);
    for (std::size_t i = 0; i < qby.size(); ++i) qby[i] = std::uint8_t(i * 13 + 1);
    const std::uint32_t dAddress = Link_session().Copies.gCOMM_structure_table.dRESULTS;
    ASSERT_TRUE(bUSB_write(S, qby.data(), dAddress, 300));
    auto qOut = Requests(REN_IOCTL_BULK_OUT);
    ASSERT_EQ(qOut.size(), 10u); // 128: header, 64, header, 64; again; 44: header, 44
    EXPECT_EQ(qOut[0].qbyIn, Header(2, dAddress, 64, 0));
    EXPECT_EQ(qOut[1].qbyIn, std::vector<std::uint8_t>(qby.begin(), qby.begin() + 64));
    EXPECT_EQ(qOut[2].qbyIn, Header(2, dAddress + 64, 64, 0));
    EXPECT_EQ(qOut[4].qbyIn, Header(2, dAddress + 128, 64, 0));
    EXPECT_EQ(qOut[8].qbyIn, Header(2, dAddress + 256, 44, 0));
    EXPECT_EQ(qOut[9].qbyIn.size(), 44u);
    EXPECT_EQ(qdWaits, (std::vector<DWORD>{50, 50, 50, 50, 20, 20, 20, 20, 20}));
    ASSERT_EQ(qsDebug.size(), 10u);
    char szLine[200];
    std::snprintf(szLine, sizeof szLine, "RenWri WB1 - Com: 0x02, adr: 0x%08x, len: 0x0040, recb: 0x0000c, res:1\n",
                  unsigned(dAddress));
    EXPECT_EQ(qsDebug[0], szLine);
    EXPECT_EQ(qsDebug[1], "RenWri WB2 - Len: 0x0040, delay: 50, recb: 0x00040, res:1\n");
    EXPECT_EQ(qsDebug[3], "RenWri WB4 - Len: 0x0040, delay: 50, recb: 0x00040, res:1\n");
    EXPECT_EQ(qsDebug[9], "RenWri WB2 - Len: 0x002c, delay: 20, recb: 0x0002c, res:1\n");
    EXPECT_EQ(Peek(dAddress, 300), qby);
}

TEST_F(Link_twii, Flash_write_is_a_full_128_byte_unit_on_a_boundary)
{
    LINK_session &S = Link_session();
    ASSERT_TRUE(bRen_command(S, REN_CMD_ERASE_BLOCK, 13));
    vDev_record_clear();
    const std::uint8_t qby[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(bRen_write(S, qby, 0x00050000, 10, 5));
    auto qOut = Requests(REN_IOCTL_BULK_OUT);
    ASSERT_EQ(qOut.size(), 4u);
    EXPECT_EQ(qOut[0].qbyIn, Header(4, 0x00050000, 64, 0));
    EXPECT_EQ(qOut[2].qbyIn, Header(4, 0x00050040, 64, 0));
    std::vector<std::uint8_t> qbyUnit(128, 0xFF);
    std::memcpy(qbyUnit.data(), qby, 10);
    qOut[1].qbyIn.insert(qOut[1].qbyIn.end(), qOut[3].qbyIn.begin(), qOut[3].qbyIn.end());
    EXPECT_EQ(qOut[1].qbyIn, qbyUnit);
    EXPECT_EQ(Peek(0x00050000, 128), qbyUnit);
    // The last unit of the flash can be written too.
    ASSERT_TRUE(bRen_write(S, qbyUnit.data(), 0x0005FF80, 128, 5));
    EXPECT_EQ(Peek(0x0005FF80, 10), std::vector<std::uint8_t>(qby, qby + 10));
    // Off the boundary: the message, and nothing sent.
    vDev_record_clear();
    EXPECT_FALSE(bRen_write(S, qby, 0x00050010, 10, 5));
    EXPECT_TRUE(Dev_requests().empty());
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Error|FLASH write must be on a 128 byte boundry!\r\n\r\nAddress = 0x00050010 is illegal");
}

TEST_F(Link_twii, Refused_ranges_send_nothing)
{
    LINK_session &S = Link_session();
    std::uint8_t qby[200] = {};
    EXPECT_FALSE(bRen_read(S, qby, 0x00FFBFF0, 32));
    EXPECT_EQ(Link_session().dRenesas_error, 1u);
    EXPECT_FALSE(bRen_write(S, qby, 0x00FFBFF0, 32, 0));
    EXPECT_EQ(Link_session().dRenesas_error, 4u);
    EXPECT_FALSE(bRen_write(S, qby, 0x00FF2400, 129, 0));
    EXPECT_EQ(Link_session().dRenesas_error, 6u);
    EXPECT_FALSE(bRen_read(S, nullptr, 0x00FF2400, 10));
    EXPECT_EQ(Link_session().dRenesas_error, 3u);
    EXPECT_FALSE(bUSB_read(S, qby, 0x00100000, 16));
    EXPECT_TRUE(Dev_requests().empty());
    EXPECT_EQ(Link_session().dAbort_state, ABORT_RUNNING) << "Renesas failures are reported by the Renesas report";
}

TEST_F(Link_twii, Control_command_is_sent_twice_and_executed)
{
    LINK_session &S = Link_session();
    ASSERT_TRUE(bRen_command(S, REN_CMD_ERASE_BLOCK, 12));
    auto qOut = Requests(REN_IOCTL_BULK_OUT);
    ASSERT_EQ(qOut.size(), 2u);
    EXPECT_EQ(qOut[0].qbyIn, Header(9, 12, 64, 0));
    EXPECT_EQ(qOut[1].qbyIn, qOut[0].qbyIn);
    EXPECT_EQ(Peek(dSim_block_start(12), 64), std::vector<std::uint8_t>(64, 0xFF));
    ASSERT_EQ(qsDebug.size(), 2u);
    EXPECT_EQ(qsDebug[1], "RenCom WB2 - Com: 0x0009, data: 0x000c, res:1, success\n");
}

TEST_F(Link_usb, Failing_control_command_tries_three_times_with_growing_waits)
{
    LINK_session &S = Link_session();
    Handpiece(SIM_KIND_POCKET, "TW0A.00.26.00", [this](Sim_state &st) { Fault(st, "unplug:after=0,kind=control"); });
    ASSERT_EQ(Open_usb(), 1u);
    vDev_record_clear();
    qdWaits.clear();
    qsDebug.clear();
    const DWORD dStart = dNow;
    EXPECT_FALSE(bRen_command(S, REN_CMD_LOCK, 0));
    EXPECT_EQ(Link_session().dRenesas_error, 7u);
    EXPECT_EQ(Requests(REN_IOCTL_BULK_OUT).size(), 3u);
    EXPECT_EQ(qdWaits, (std::vector<DWORD>{200, 400, 600}));
    EXPECT_GE(dNow - dStart, 1200u);
    ASSERT_EQ(qsDebug.size(), 3u);
    EXPECT_EQ(qsDebug[2], "RenCom WB1 - Com: 0x000b, data: 0x0000, Trys: 0x03, recb: 0x00000, res:0\n");
}

TEST_F(Link_usb, Control_command_needs_a_twii_link)
{
    LINK_session &S = Link_session();
    Handpiece(SIM_KIND_TW_USB, "TW0A.00.20.00");
    ASSERT_EQ(Open_usb(), 1u);
    vDev_record_clear();
    EXPECT_FALSE(bRen_command(S, REN_CMD_RESET, 0));
    EXPECT_EQ(Link_session().dRenesas_error, 9u);
    const std::uint8_t qby[4] = {};
    EXPECT_FALSE(bRen_write(S, qby, 0x00FF2400, 4, 0));
    EXPECT_EQ(Link_session().dRenesas_error, 9u);
    EXPECT_TRUE(Dev_requests().empty());
}

TEST_F(Link_twii, Halt_stops_a_read_after_its_block)
{
    LINK_session &S = Link_session();
    int iBlocks = 0;
    fnOn_progress = [&] {
        if (++iBlocks == 2) Link_session().dAbort_state = ABORT_HALTED;
    };
    std::vector<std::uint8_t> qby(1000);
    EXPECT_FALSE(bUSB_read(S, qby.data(), Link_session().Copies.gCOMM_structure_table.dSETUP_ROM, 1000));
    EXPECT_EQ(Requests(REN_IOCTL_BULK_IN).size(), 4u) << "two 128-byte blocks, then the halt";
}

// A write halted by the user ends after the block in hand; one whose block the Pocket
// does not take ends there, with the Renesas error reported. Nothing after is sent.
TEST_F(Link_twii, Write_ends_at_a_halt_or_a_block_not_taken)
{
    LINK_session &S = Link_session();
    const std::uint32_t dAddress = Link_session().Copies.gCOMM_structure_table.dRESULTS;
    const std::vector<std::uint8_t> qby(300, 0x5A);
    auto bThird_block_sent = [&] {
        for (const DEV_REQUEST &r : Requests(REN_IOCTL_BULK_OUT))
            if (r.qbyIn == Header(2, dAddress + 256, 44, 0)) return true;
        return false;
    };
    int iBlocks = 0;
    fnOn_progress = [&] {
        if (++iBlocks == 1) Link_session().dAbort_state = ABORT_HALTED;
    };
    EXPECT_FALSE(bUSB_write(S, qby.data(), dAddress, 300));
    EXPECT_EQ(Requests(REN_IOCTL_BULK_OUT).size(), 8u) << "two 128-byte blocks, then the halt";
    EXPECT_FALSE(bThird_block_sent());

    // The Pocket goes away at the second block.
    vLink_close(S);
    Handpiece(SIM_KIND_POCKET, "TW0A.00.26.00", [this](Sim_state &st) { Fault(st, "unplug:after=2,kind=write"); });
    ASSERT_EQ(Open_usb(), 1u);
    vDev_record_clear();
    fnOn_progress = nullptr;
    Link_session().dAbort_state = ABORT_RUNNING;
    Link_session().bReport_errors = 1;
    qsBoxes.clear();
    EXPECT_FALSE(bUSB_write(S, qby.data(), dAddress, 300));
    EXPECT_FALSE(bThird_block_sent());
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0].rfind("Renesas USB error|", 0), 0u) << qsBoxes[0];
}

// ---- First-generation transfers ---------------------------------------------------------

class Link_tw : public Link_usb {
protected:
    void SetUp() override
    {
        Link_usb::SetUp();
        Handpiece(SIM_KIND_TW_USB, "TW0A.00.20.00");
        ASSERT_EQ(Open_usb(), 1u);
        vDev_record_clear();
    }
    // Memory commands sent on pipe 2.
    static std::vector<std::vector<std::uint8_t>> Commands()
    {
        std::vector<std::vector<std::uint8_t>> q;
        for (const DEV_REQUEST &r : Requests(EZ_IOCTL_BULK_WRITE))
            if (r.qbyIn == Bytes({2, 0, 0, 0})) q.push_back(r.qbyOut);
        return q;
    }
};

TEST_F(Link_tw, Read_of_100_bytes_sends_64_and_36)
{
    LINK_session &S = Link_session();
    std::vector<std::uint8_t> qby(100);
    ASSERT_TRUE(bUSB_read(S, qby.data(), 0x80800000, 100));
    auto q = Commands();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], Bytes({0x23, 0x80, 0x80, 0x00, 0x00, 64}));
    EXPECT_EQ(q[1], Bytes({0x23, 0x80, 0x80, 0x00, 0x40, 36}));
    auto qReads = Requests(EZ_IOCTL_BULK_READ);
    ASSERT_EQ(qReads.size(), 4u); // status, data, status, data
    EXPECT_EQ(qReads[0].qbyIn, Bytes({0, 0, 0, 0}));
    EXPECT_EQ(qReads[1].qbyIn, Bytes({1, 0, 0, 0}));
    EXPECT_EQ(qby, Peek(0x80800000, 100));
}

TEST_F(Link_tw, Out_of_window_and_empty_reads_send_nothing)
{
    LINK_session &S = Link_session();
    std::uint8_t qby[16];
    EXPECT_TRUE(bUSB_read(S, qby, 0x80800000, 0));
    EXPECT_FALSE(bUSB_read(S, qby, 0x00802000, 16));
    EXPECT_TRUE(Dev_requests().empty());
    EXPECT_STREQ(Link_session().Main_comm.szStatus,
                 "Read memory FAILED, Address = 0x00802000, Length = 16, Out of Range - \r\nUSB read");
    EXPECT_EQ(Link_session().dAbort_state, ABORT_FAILED);
    EXPECT_TRUE(Link_session().Main_comm.tLink & LINK_ERR_USB);
    // Starting inside a window and running past its end is sent.
    Link_session().dAbort_state = ABORT_RUNNING;
    std::uint8_t qbyTail[32];
    bUSB_read(S, qbyTail, 0x00801FF0, 32);
    EXPECT_FALSE(Commands().empty());
}

TEST_F(Link_tw, Write_goes_in_full_commands_and_lands)
{
    LINK_session &S = Link_session();
    std::vector<std::uint8_t> qby(300);
    for (std::size_t i = 0; i < qby.size(); ++i) qby[i] = std::uint8_t(255 - i);
    ASSERT_TRUE(bUSB_write(S, qby.data(), 0x80808000, 300));
    auto q = Commands();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0], Bytes({0x22, 0x80, 0x80, 0x80, 0x00, 64}));
    EXPECT_EQ(q[4], Bytes({0x22, 0x80, 0x80, 0x81, 0x00, 44}));
    EXPECT_EQ(Peek(0x80808000, 300), qby);
}

TEST_F(Link_tw, Combiner_joins_two_short_writes_into_one_command)
{
    LINK_session &S = Link_session();
    const std::uint8_t qbyA[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::uint8_t qbyB[10] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    iEZ_gather(S, nullptr, 0, 0);
    EXPECT_EQ(iEZ_gather(S, qbyA, 0x80809000, 10), 0u);
    EXPECT_EQ(iEZ_gather(S, qbyB, 0x8080900A, 10), 0u);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(iEZ_gather(S, qbyA, 0, 0), 20u);
    auto q = Commands();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], Bytes({0x22, 0x80, 0x80, 0x90, 0x00, 20}));
    auto qData = Peek(0x80809000, 20);
    EXPECT_EQ(qData[0], 1);
    EXPECT_EQ(qData[19], 20);
}

TEST_F(Link_tw, Halt_stops_a_read_after_its_current_block)
{
    LINK_session &S = Link_session();
    fnOn_progress = [] { Link_session().dAbort_state = ABORT_HALTED; };
    std::vector<std::uint8_t> qby(1000);
    EXPECT_FALSE(bUSB_read(S, qby.data(), 0x80800000, 1000));
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(Link_tw, Block_length_above_64_is_refused)
{
    LINK_session &S = Link_session();
    std::uint8_t qby[65];
    EXPECT_EQ(iEZ_read_block(S, qby, 0x80800000, 65), 0);
    EXPECT_EQ(iEZ_write_block(S, qby, 0x80800000, -1), 0);
    EXPECT_TRUE(Dev_requests().empty());
    EXPECT_STREQ(Link_session().Main_comm.szStatus,
                 "Write memory FAILED, Address = 0x80800000, Length = -1, Length too long - ");
}

TEST_F(Link_tw, Descriptor_text_lists_the_fields)
{
    LINK_session &S = Link_session();
    char szText[5000] = "";
    ASSERT_TRUE(bUSB_descriptor_text(S, szText));
    EXPECT_NE(std::strstr(szText, "bLength\t18\r\n"), nullptr) << szText;
    EXPECT_NE(std::strstr(szText, "idVendor\t0x1adc\r\nidProduct\t0x5061\r\n"), nullptr) << szText;
    EXPECT_NE(std::strstr(szText, "bNumConfigurations\t"), nullptr);
    EXPECT_EQ(std::string(szText).substr(std::strlen(szText) - 4), "\r\n\r\n");
}

// ---- Boot mode erase and program -------------------------------------------------------

class Link_boot : public Link_usb {
protected:
    void SetUp() override
    {
        Link_usb::SetUp();
        Handpiece(SIM_KIND_BOOT);
        ASSERT_EQ(Open_usb(), 1u);
        vDev_record_clear();
    }
};

TEST_F(Link_boot, Erase_and_program_the_user_boot_area)
{
    LINK_session &S = Link_session();
    bool bFirst = true;
    ASSERT_TRUE(bBoot_erase(S, &bFirst, 0)) << Link_session().dRenesas_error;
    EXPECT_FALSE(bFirst);
    auto qOut = Requests(REN_IOCTL_BULK_OUT);
    ASSERT_EQ(qOut.size(), 3u);
    EXPECT_EQ(qOut[0].qbyIn, Bytes({0x4F}));
    EXPECT_EQ(qOut[1].qbyIn, Bytes({0x48}));
    EXPECT_EQ(qOut[2].qbyIn, Bytes({0x58, 1, 0, 0xA7}));
    // A block the chip does not have is refused by the boot program.
    EXPECT_FALSE(bBoot_erase(S, &bFirst, 14));
    EXPECT_EQ(Link_session().dRenesas_error, 20u);
    // A second selection while erasing is selected: the selection processing error.
    EXPECT_FALSE(bBoot_program_select(S));
    EXPECT_EQ(Link_session().dRenesas_error, 22u);
    ASSERT_TRUE(bBoot_erase(S, &bFirst, 0xFF));
    EXPECT_EQ(Requests(REN_IOCTL_BULK_OUT).back().qbyIn, Bytes({0x58, 1, 0xFF, 0xA8}));

    std::vector<std::uint8_t> qby(256);
    for (std::size_t i = 0; i < qby.size(); ++i) qby[i] = std::uint8_t(i ^ 0x5A);
    // A length that is not a whole number of units fails before anything is sent.
    vDev_record_clear();
    bFirst = true;
    EXPECT_FALSE(bBoot_program(S, &bFirst, qby.data(), 0x100, 100));
    EXPECT_EQ(Link_session().dRenesas_error, 13u);
    // Outside the user area the chip reported (0 .. 0x5FFFF), or running past its end.
    EXPECT_FALSE(bBoot_program(S, &bFirst, qby.data(), 0x60000, 128));
    EXPECT_EQ(Link_session().dRenesas_error, 25u);
    EXPECT_FALSE(bBoot_program(S, &bFirst, qby.data(), 0x5FF80, 256));
    EXPECT_EQ(Link_session().dRenesas_error, 25u);
    EXPECT_TRUE(Dev_requests().empty());
    ASSERT_TRUE(bBoot_program(S, &bFirst, qby.data(), 0x100, 256)) << Link_session().dRenesas_error;
    ASSERT_TRUE(bBoot_program(S, &bFirst, nullptr, 0xFFFFFFFF, 0));
    qOut = Requests(REN_IOCTL_BULK_OUT);
    ASSERT_EQ(qOut.size(), 5u); // status, selection, two units, end
    EXPECT_EQ(qOut[1].qbyIn, Bytes({0x43}));
    EXPECT_EQ(qOut[2].qbyIn.size(), 134u);
    EXPECT_EQ(qOut[3].qbyIn[4], 0x80);
    EXPECT_EQ(qOut[4].qbyIn, Bytes({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}));
    EXPECT_EQ(Peek(0x100, 256), qby);
}

TEST_F(Link_boot, Every_block_of_a_bare_chip_is_programmed)
{
    LINK_session &S = Link_session();
    // The whole user area, block by block as the flash programmer sends it, with
    // one programming selection and one end of programming.
    static const std::uint32_t qdSizes[14] = {0x1000, 0x1000, 0x1000,  0x1000,  0x1000,  0x1000,  0x1000,
                                              0x1000, 0x8000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
    std::vector<std::uint8_t> qbyImage(0x60000);
    for (std::size_t i = 0; i < qbyImage.size(); ++i) qbyImage[i] = std::uint8_t((i * 7 + (i >> 9)) & 0xFF);
    bool bFirst = true;
    std::uint32_t dAddress = 0;
    for (std::uint32_t dSize : qdSizes) {
        ASSERT_TRUE(bBoot_program(S, &bFirst, qbyImage.data() + dAddress, dAddress, dSize))
            << std::hex << dAddress << " error " << std::dec << Link_session().dRenesas_error;
        dAddress += dSize;
    }
    ASSERT_TRUE(bBoot_program(S, &bFirst, nullptr, 0xFFFFFFFF, 0)) << Link_session().dRenesas_error;
    EXPECT_EQ(Peek(0, 0x60000), qbyImage);
    EXPECT_EQ(Requests(REN_IOCTL_BULK_OUT).size(), 2u + 0x60000 / 128 + 1);
}

// ---- Reports ---------------------------------------------------------------------------

TEST_F(Link_usb, Report_texts_question_and_abort_state)
{
    LINK_session &S = Link_session();
    Link_session().lpComm = &Link_session().Main_comm;
    Link_session().Main_comm.iDevice = 4;
    Link_session().Main_comm.dVendor_id = 0x1ADC;
    EXPECT_TRUE(bUSB_report(S, "Closed USB handle", 0));
    EXPECT_STREQ(Link_session().Main_comm.szStatus, "Closed USB handle - ");
    EXPECT_EQ(Link_session().Main_comm.tLink, 0u);
    EXPECT_EQ(Link_session().dAbort_state, ABORT_RUNNING);

    EXPECT_FALSE(bUSB_report(S, "Oops", USB_ERR_DEVICE | USB_ERR_VENDOR | USB_ERR_WRITE | USB_ERR_STATUS));
    EXPECT_STREQ(Link_session().Main_comm.szStatus,
                 "Oops - \r\nUSB device = 0x0004\r\nUSB Vendor ID = 0x1adc\r\nUSB write");
    EXPECT_EQ(Link_session().Main_comm.tLink, LINK_ERR_USB);
    EXPECT_EQ(Link_session().dAbort_state, ABORT_FAILED);
    EXPECT_TRUE(qsBoxes.empty()) << "no question while errors are not reported";

    // Reported, with an operation already failed: the question; Yes stops reporting.
    Link_session().bReport_errors = 1;
    iBox_answer = IDYES;
    EXPECT_FALSE(bUSB_report(S, "Second", USB_ERR_READ));
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "USB Error|Second - \r\nUSB read\r\n\r\n(Stop reporting USB errors?)");
    EXPECT_EQ(Link_session().bReport_errors, 0u);
    // The same error again asks nothing and leaves the abort state alone.
    Link_session().bReport_errors = 1;
    Link_session().dAbort_state = ABORT_HALTED;
    EXPECT_FALSE(bUSB_report(S, "Second", USB_ERR_READ));
    EXPECT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(Link_session().dAbort_state, ABORT_HALTED);
}

// Status texts the link handed to its seat: window, place, text.
struct Status_text {
    void *pWindow;
    std::uint32_t dWhere;
    std::string sText;
};
std::vector<Status_text> qStatus;
void Record_status(void *pWindow, std::uint32_t dWhere, const char *szText)
{
    qStatus.push_back({pWindow, dWhere, szText ? szText : "(null)"});
}
HWND const hNamed_window = reinterpret_cast<HWND>(std::uintptr_t(0x4711));

TEST_F(Link_usb, Renesas_report_appends_the_block_and_may_stop_reporting)
{
    LINK_session &S = Link_session();
    Link_session().Seat.vStatus_text = Record_status;
    qStatus.clear();
    Link_session().bReport_errors = 1;
    iBox_answer = IDNO;
    Link_session().dRenesas_error = 18;
    vRenesas_report(S, hNamed_window, 7);
    ASSERT_EQ(qsBoxes.size(), 1u);
    EXPECT_EQ(qsBoxes[0], "Renesas USB error|Flash Erase failed - Block = 7\r\n\r\nContinue to report errors?");
    EXPECT_EQ(Link_session().bReport_errors, 0u);
    // The status line of the window the caller named gets the same text, through the seat.
    ASSERT_EQ(qStatus.size(), 1u);
    EXPECT_EQ(qStatus[0].pWindow, hNamed_window);
    EXPECT_EQ(qStatus[0].dWhere, LINK_TEXT_RENESAS);
    EXPECT_EQ(qStatus[0].sText, "Flash Erase failed - Block = 7");
    // Blocks from 15 on are not named; without a window no text is shown.
    vRenesas_report(S, hNamed_window, 20);
    EXPECT_EQ(qsBoxes.size(), 1u);
    ASSERT_EQ(qStatus.size(), 2u);
    EXPECT_EQ(qStatus[1].sText, "Flash Erase failed");
    vRenesas_report(S, nullptr, 7);
    EXPECT_EQ(qStatus.size(), 2u);
}

TEST_F(Link_usb, Link_state_text_goes_to_the_named_window_through_the_seat)
{
    LINK_session &S = Link_session();
    Link_session().Seat.vStatus_text = Record_status;
    const KRV_COMM saved = Link_session().Main_comm;
    struct State_case {
        std::uint32_t dSize, iDevice, iCode;
        const char *szText;
    };
    const State_case qCases[] = {
        {sizeof(KRV_COMM), LINK_TW_USB, 12, "Tintwand USB OK"},
        {sizeof(KRV_COMM), LINK_TW_RS232, 13, "Tintwand RS232 OK"},
        {sizeof(KRV_COMM), LINK_RENESAS_BOOT, 15, "TWII USB OK"},
        {sizeof(KRV_COMM), LINK_TWII_USB, 15, "TWII USB OK"},
        {sizeof(KRV_COMM), 0, 9, "Not Interfaced"},
        {sizeof(KRV_COMM) - 1, LINK_TW_USB, 9, "Not Interfaced"}, // a record of the wrong size
    };
    for (const State_case &c : qCases) {
        SCOPED_TRACE(c.szText);
        Link_session().Main_comm.dSize = c.dSize;
        Link_session().Main_comm.iDevice = c.iDevice;
        qStatus.clear();
        EXPECT_EQ(iLink_state_text(S, nullptr), c.iCode);
        EXPECT_TRUE(qStatus.empty());
        EXPECT_EQ(iLink_state_text(S, hNamed_window), c.iCode);
        ASSERT_EQ(qStatus.size(), 1u);
        EXPECT_EQ(qStatus[0].pWindow, hNamed_window);
        EXPECT_EQ(qStatus[0].dWhere, LINK_TEXT_STATE);
        EXPECT_EQ(qStatus[0].sText, c.szText);
    }
    Link_session().Main_comm = saved;
}

} // namespace
