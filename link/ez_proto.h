#pragma once
// First-generation USB memory protocol over the EZ-USB driver: command messages,
// status bytes, memory windows and the write combiner. No driver calls here.
#include <cstdint>

inline constexpr uint32_t EZ_IOCTL_DESCRIPTOR = 0x00222004; // 18-byte device descriptor
inline constexpr uint32_t EZ_IOCTL_BULK_WRITE = 0x00222051; // in: pipe number; out: the bytes to send
inline constexpr uint32_t EZ_IOCTL_BULK_READ = 0x0022204E;  // in: pipe number; out: room for the bytes

inline constexpr uint32_t EZ_PIPE_STATUS = 0, EZ_PIPE_DATA_IN = 1, EZ_PIPE_COMMAND = 2, EZ_PIPE_DATA_OUT = 3;
inline constexpr uint8_t EZ_CMD_READ = 0x23, EZ_CMD_WRITE = 0x22;
inline constexpr uint8_t EZ_STATUS_INVALID = 0x84, EZ_STATUS_READ_ERROR = 0xFF;
inline constexpr uint32_t EZ_BLOCK = 64;       // bytes per memory command
inline constexpr uint32_t EZ_COMMAND_SIZE = 6; // bytes of a memory command sent
inline constexpr uint32_t EZ_STATUS_SIZE = 3;

// The start address lies in one of the four memory windows of the handpiece.
int bEZ_in_window(uint32_t dAddress);

// Builds a memory command in a zeroed 64-byte buffer: byte 0 the command,
// bytes 1 to 4 the address (most significant first), byte 5 the length.
void vEZ_command(uint8_t qbyCommand[EZ_BLOCK], uint8_t byCommand, uint32_t dAddress, uint32_t dLength);

// Write combiner: gathers consecutive short writes into full 64-byte write commands.
struct EZ_GATHER {
    uint8_t qbyData[EZ_BLOCK];
    uint32_t dStart; // target address of the first byte held
    uint32_t dCount; // bytes held
};

// Writes one block; answers the bytes the handpiece took (0 on failure).
using EZ_WRITE_FN = uint32_t (*)(void *pContext, const uint8_t *pbyData, uint32_t dAddress, uint32_t dLength);

// One combiner call. No source: empty the combiner, answer 0. Length 0: flush what it
// holds. Otherwise gather the bytes, writing full or broken-off runs through pfWrite.
// Answers the bytes written to the handpiece during this call. Lengths above 64 are
// taken 64 bytes at a time.
uint32_t dEZ_gather_step(EZ_GATHER *pGather, const uint8_t *pbySource, uint32_t dAddress, uint32_t dLength,
                         EZ_WRITE_FN pfWrite, void *pContext);
