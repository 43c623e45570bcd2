#pragma once
// Guarded memory blocks: every dynamically sized buffer of the program comes
// from here under a name. Each block is zero-filled, listed, and followed by a
// guard text that is checked when the block is released.
#include <cstdint>
#include <span>

// The guard text written behind every block (20 characters, no terminator).
inline constexpr char szMEM_GUARD[] = "<TintwandMemGuard20>";
inline constexpr std::uint32_t nMEM_GUARD = 20;
static_assert(sizeof szMEM_GUARD - 1 == nMEM_GUARD, "the guard is 20 characters");

struct MEM_block {
    void *lpData;          // first byte the caller sees
    std::uint32_t dLength; // bytes asked for, guard not included
    char szName[25];       // at most 24 characters
};

// The block list (for the system status dialog): records in allocation order. The
// view holds until the next allocation or release.
std::span<const MEM_block> Mem_blocks();

// A new zero-filled block (lpOld null) or lpOld resized to dSize bytes (contents
// kept, growth zeroed); answers the data pointer or null after the fatal question.
void *Mem_alloc(void *lpOld, std::uint32_t dSize, const char *szName);
// Releases the block *lplpData points to and sets the variable to null.
void Mem_free(void **lplpData);
template <class T> inline void Mem_free(T **lplpData)
{
    void *lpData = *lplpData;
    Mem_free(&lpData);
    *lplpData = static_cast<T *>(lpData);
}
// Releases every block, last listed first, without checking guards; every variable
// registered with Mem_owner is set to null.
void Mem_free_all();
// Registers a variable that keeps a block beyond one call (a buffer of a table or a
// tool that lives as long as the program): when every block is released (the end of
// the program, the fatal-error recovery) the variable is set to null, so that its
// owner allocates anew instead of writing into released memory. The variable must
// live as long as the program; registering it again keeps one entry.
void Mem_owner_raw(void *lpVariable);
template <class T> inline void Mem_owner(T **lplpVariable)
{
    Mem_owner_raw(static_cast<void *>(lplpVariable));
}
// The fatal-error question: No ends the program (exit code 3); Yes closes the
// files, releases every block and closes every dialog, and answers 0.
std::uint32_t Mem_fatal(const char *szText, const char *szCaption);

// Closes every file of the file queue during the recovery of Mem_fatal; set by
// the file helpers (null: nothing to close). Answers the function it replaces.
using Mem_close_files_fn = void (*)();
Mem_close_files_fn pfnMem_close_files_replace(Mem_close_files_fn pfnNew);
