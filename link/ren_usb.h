#pragma once
// Renesas USB transport: blocks and control commands of the TWII application, and
// the H8SX/1653 boot-mode protocol. Every operation clears the Renesas error code
// first and leaves it set when it fails (link/renesas.h).
#include <cstdint>

#include "link/ren_proto.h"
#include "link/renesas.h"

bool bRen_read(LINK_session &S, void *pBuffer, std::uint32_t dAddress, std::uint32_t dLength);
bool bRen_write(LINK_session &S, const void *pBuffer, std::uint32_t dAddress, std::uint32_t dLength,
                std::uint32_t dDelay);
bool bRen_command(LINK_session &S, std::uint8_t byCommand, std::uint32_t dData);

bool bBoot_connect(LINK_session &S, REN_BOOT_INFO *pInfo);
bool bBoot_status(LINK_session &S);
bool bBoot_erase_select(LINK_session &S);
bool bBoot_program_select(LINK_session &S);
bool bBoot_erase(LINK_session &S, bool *pbFirst, std::uint32_t dBlock);
bool bBoot_program(LINK_session &S, bool *pbFirst, const void *pData, std::uint32_t dAddress, std::uint32_t dLength);
