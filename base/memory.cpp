// Guarded memory blocks and the fatal-error question.
#include "base/memory.h"
#include "base/fn_replace.h"

#include "base/base_hooks.h"
#include "base/message_box.h"
#include "base/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The block list, in allocation order (nMem_capacity records allocated).
MEM_block *qMem_blocks = nullptr;
std::uint32_t nMem_blocks = 0;
std::uint32_t nMem_capacity = 0;
// What the recovery of Mem_fatal calls to close the open files.
Mem_close_files_fn pfnMem_close_files = nullptr;
// Variables that keep a block beyond one call (Mem_owner): the flash block table,
// the S-record text and the tools' work buffers.
constexpr std::uint32_t N_MEM_OWNERS = 64;
void *qMem_owners[N_MEM_OWNERS];
std::uint32_t nMem_owners = 0;

unsigned long long qwAddress(const void *lp)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(lp));
}

void vNotify_status()
{
    gBase_hooks.vList_changed(BASE_LIST_MEMORY);
}

int iFind(const void *lpData)
{
    if (!lpData) return -1;
    for (std::uint32_t i = 0; i < nMem_blocks; ++i)
        if (qMem_blocks[i].lpData == lpData) return static_cast<int>(i);
    return -1;
}

void vWrite_guard(void *lpData, std::uint32_t dLength)
{
    std::memcpy(static_cast<char *>(lpData) + dLength, szMEM_GUARD, nMEM_GUARD);
}

} // namespace

std::span<const MEM_block> Mem_blocks()
{
    return {qMem_blocks, nMem_blocks};
}

Mem_close_files_fn pfnMem_close_files_replace(Mem_close_files_fn pfnNew)
{
    return Fn_replace(pfnMem_close_files, pfnNew);
}

std::uint32_t Mem_fatal(const char *szText, const char *szCaption)
{
    char szMessage[1000];
    char szFirst[500];
    szFirst[0] = 0;
    if (szText && !bStr_cpy(szFirst, szText, sizeof szFirst)) {
        std::memcpy(szFirst, szText, sizeof szFirst - 1);
        szFirst[sizeof szFirst - 1] = 0;
    }
    std::snprintf(szMessage, sizeof szMessage,
                  "%s\r\n\r\nFatal software error, heap overrun!\r\n\r\n"
                  "Please report this problem to Tintwand service.\r\n\r\n"
                  "YES -  try to recover (all dialog boxes will be closed).\r\nNO  -  abort (recommended)",
                  szFirst);
    int iAnswer = Shell_message_box(gBase_hooks.hOwner, szMessage, szCaption,
                                    MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST);
    if (iAnswer != IDYES) std::abort();
    if (pfnMem_close_files) pfnMem_close_files();
    Mem_free_all();
    gBase_hooks.vClose_all_dialogs();
    return 0;
}

void *Mem_alloc(void *lpOld, std::uint32_t dSize, const char *szName)
{
    char szText[600];
    const char *szShown = szName ? szName : "";
    if (!lpOld) {
        if (nMem_blocks == nMem_capacity) {
            std::uint32_t nNew = nMem_capacity + 1;
            void *lpList = std::realloc(qMem_blocks, nNew * sizeof(MEM_block));
            if (!lpList) {
                std::snprintf(szText, sizeof szText, "Can't allocate block queue\r\n%s, size = %d", szShown,
                              static_cast<int>(nNew * sizeof(MEM_block)));
                Mem_fatal(szText, "FATAL Memory Allocation Error");
                return nullptr;
            }
            qMem_blocks = static_cast<MEM_block *>(lpList);
            nMem_capacity = nNew;
        }
        MEM_block &block = qMem_blocks[nMem_blocks];
        std::memset(&block, 0, sizeof block);
        void *lpData = dSize <= UINT32_MAX - nMEM_GUARD ? std::malloc(dSize + nMEM_GUARD) : nullptr;
        if (!lpData) {
            std::snprintf(szText, sizeof szText, "Insufficient memory available\r\n%s, Size = %d", szShown,
                          static_cast<int>(dSize));
            Mem_fatal(szText, "FATAL Memory Allocation Error");
            return nullptr;
        }
        std::memset(lpData, 0, dSize);
        vWrite_guard(lpData, dSize);
        block.lpData = lpData;
        block.dLength = dSize;
        ++nMem_blocks;
        bStr_cpy(block.szName, szShown, sizeof block.szName);
        vNotify_status();
        return lpData;
    }

    int i = iFind(lpOld);
    if (i < 0) {
        std::snprintf(szText, sizeof szText, "Can't find block\r\n%s\r\nAdd = 0x%8.8llx", szShown, qwAddress(lpOld));
        Mem_fatal(szText, "FATAL Memory Re-Allocation Error");
        return nullptr;
    }
    MEM_block &block = qMem_blocks[i];
    void *lpData = dSize <= UINT32_MAX - nMEM_GUARD ? std::realloc(lpOld, dSize + nMEM_GUARD) : nullptr;
    if (!lpData) {
        std::snprintf(szText, sizeof szText, "Insufficient memory available\r\n%s, size = %d\r\n%s", block.szName,
                      static_cast<int>(dSize), szShown);
        Mem_fatal(szText, "FATAL Memory Re-Allocation Error");
        return nullptr;
    }
    block.lpData = lpData;
    if (dSize > block.dLength) std::memset(static_cast<char *>(lpData) + block.dLength, 0, dSize - block.dLength);
    vWrite_guard(lpData, dSize);
    block.dLength = dSize;
    block.szName[0] = 0;
    bStr_cpy(block.szName, szShown, sizeof block.szName);
    vNotify_status();
    return lpData;
}

void Mem_free(void **lplpData)
{
    if (!lplpData || !*lplpData) return;
    char szText[600];
    void *lpData = *lplpData;
    int i = iFind(lpData);
    if (i < 0) {
        std::snprintf(szText, sizeof szText, "Memory Address not found\r\n0x%8.8llx", qwAddress(lpData));
        Mem_fatal(szText, "Release Memory Error");
        vNotify_status();
        return;
    }
    const MEM_block &block = qMem_blocks[i];
    const unsigned char *qbyGuard = static_cast<const unsigned char *>(lpData) + block.dLength;
    if (std::memcmp(qbyGuard, szMEM_GUARD, nMEM_GUARD) != 0) {
        std::snprintf(szText, sizeof szText,
                      "%s\r\ndLength = %d\r\nAdd = 0x%8.8llx\r\nData: %2.2x, %2.2x, %2.2x !=  %2.2x, %2.2x, %2.2x",
                      block.szName, static_cast<int>(block.dLength), qwAddress(lpData), qbyGuard[0], qbyGuard[1],
                      qbyGuard[2], static_cast<unsigned char>(szMEM_GUARD[0]),
                      static_cast<unsigned char>(szMEM_GUARD[1]), static_cast<unsigned char>(szMEM_GUARD[2]));
        Mem_fatal(szText, "Error - memory buffer exceeded");
        // Recovered: every block is released already; the caller's variable must
        // not keep pointing at freed memory.
        *lplpData = nullptr;
        return;
    }
    std::free(lpData);
    std::memmove(&qMem_blocks[i], &qMem_blocks[i + 1],
                 (nMem_blocks - static_cast<std::uint32_t>(i) - 1) * sizeof(MEM_block));
    --nMem_blocks;
    *lplpData = nullptr;
    vNotify_status();
}

void Mem_free_all()
{
    while (nMem_blocks) {
        --nMem_blocks;
        std::free(qMem_blocks[nMem_blocks].lpData);
        qMem_blocks[nMem_blocks].lpData = nullptr;
        qMem_blocks[nMem_blocks].dLength = 0;
    }
    // Every owner forgets its block (a null data pointer has all bits zero here).
    for (std::uint32_t i = 0; i < nMem_owners; ++i) std::memset(qMem_owners[i], 0, sizeof(void *));
}

void Mem_owner_raw(void *lpVariable)
{
    if (!lpVariable) return;
    for (std::uint32_t i = 0; i < nMem_owners; ++i)
        if (qMem_owners[i] == lpVariable) return;
    if (nMem_owners < N_MEM_OWNERS) qMem_owners[nMem_owners++] = lpVariable;
}
