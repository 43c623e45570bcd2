// File helpers and the file queue.
#include "base/files.h"

#include <cderr.h>
#include <commdlg.h>
#include <direct.h>

#include <cstring>

#include "base/base_hooks.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/text.h"

namespace {

std::uint32_t dFile_error = 0;      // sticky error word (FILE_ERR_*)
char szFile_message[500] = "";      // detail text of the next File_error_box
FILE_record *qFile_queue = nullptr; // guarded block "File Queue", null when empty
std::uint32_t nFile_queue = 0;      // open files

// The fatal-error recovery of the allocator closes every file through this.
struct Close_hook {
    Close_hook() { pfnMem_close_files_replace(File_close_all); }
} const g_close_hook;

void vNotify_status()
{
    gBase_hooks.vList_changed(BASE_LIST_FILES);
}

std::uint32_t bName_too_long(const char *szName)
{
    if (szName != nullptr && std::strlen(szName) < N_FILE_NAME - 1) return 0;
    bStr_cpy(szFile_message, "File path/name out of range!\r\n", sizeof szFile_message);
    bStr_cat(szFile_message, szName ? szName : "", sizeof szFile_message);
    File_error_box();
    return 1;
}

int iQueue_index(HANDLE hFile)
{
    for (std::uint32_t i = 0; i < nFile_queue; ++i)
        if (qFile_queue[i].hFile == hFile) return static_cast<int>(i);
    return -1;
}

int iQueue_index_of_name(const char *szName)
{
    for (std::uint32_t i = 0; i < nFile_queue; ++i)
        if (std::strcmp(qFile_queue[i].szName, szName) == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

std::uint32_t File_error_bits()
{
    return dFile_error;
}

void File_error_clear()
{
    dFile_error = 0;
}

void File_set_message(const char *szText)
{
    bStr_ncpy(szFile_message, szText ? szText : "", sizeof szFile_message - 1);
}

std::span<const FILE_record> File_queue()
{
    return {qFile_queue, nFile_queue};
}

std::uint32_t File_error_box()
{
    char szText[500] = "";
    if (dFile_error & FILE_ERR_READ) bStr_cat(szText, "Can't read file", sizeof szText);
    if (dFile_error & FILE_ERR_WRITE) bStr_cat(szText, "Can't write data to file", sizeof szText);
    bStr_pfx(szText, szFile_message, sizeof szText);
    Shell_message_box(nullptr, szText, "File Error", MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST);
    return 0;
}

std::uint32_t Path_make_current(const char *szName)
{
    if (szName == nullptr || std::strlen(szName) >= N_FILE_NAME) {
        bStr_cpy(szFile_message, "File path/name out of range!\r\n", sizeof szFile_message);
        bStr_cat(szFile_message, szName ? szName : "", sizeof szFile_message);
        File_error_box();
        return 0;
    }
    char szDrive[N_FILE_NAME], szDir[N_FILE_NAME];
    File_split_path(szName, szDrive, szDir, nullptr, nullptr);
    if (szDrive[0] != '\0') {
        const int iDrive = szDrive[0] - 64;
        if (iDrive < 1 || iDrive > 31 || _chdrive(iDrive) != 0) return 0;
    }
    char szPath[2 * N_FILE_NAME];
    bStr_cpy(szPath, szDrive, sizeof szPath);
    bStr_cat(szPath, szDir, sizeof szPath);
    const std::size_t n = std::strlen(szPath);
    if (n > 0 && (szPath[n - 1] == '\\' || szPath[n - 1] == '/') && n > std::strlen(szDrive) + 1) szPath[n - 1] = '\0';
    return SetCurrentDirectoryA(szPath) ? 1 : 0;
}

std::uint32_t File_dialog(HWND hOwner, std::uint32_t dMode, char *szPath, const char *szInitial_dir,
                          const char *szDefault_ext, const char *szFilter, const char *szTitle, DWORD dFlags,
                          std::uint32_t *pbRead_only)
{
    if (szPath == nullptr || std::strlen(szPath) >= N_FILE_NAME - 1) {
        bStr_cpy(szFile_message, "File path/name out of range!\r\n", sizeof szFile_message);
        bStr_cat(szFile_message, szPath ? szPath : "", sizeof szFile_message);
        File_error_box();
        return 0;
    }
    if (szInitial_dir != nullptr && std::strlen(szInitial_dir) >= N_FILE_NAME - 1) {
        bStr_cpy(szFile_message, "Directory out of range!\r\n", sizeof szFile_message);
        bStr_cat(szFile_message, szInitial_dir, sizeof szFile_message);
        File_error_box();
        return 0;
    }
    char szName[N_FILE_NAME], szExt[N_FILE_NAME];
    File_split_path(szPath, nullptr, nullptr, szName, szExt);
    char szFile[N_FILE_NAME] = "";
    bStr_cpy(szFile, szName, sizeof szFile);
    bStr_cat(szFile, szExt, sizeof szFile);

    const char *szMode_title = dMode == FILE_DLG_CREATE ? "Create New File"
                               : dMode == FILE_DLG_OPEN ? "Open File"
                               : dMode == FILE_DLG_SAVE ? "Save File"
                                                        : "SaveAs File";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hOwner;
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = szFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    ofn.lpstrInitialDir = szInitial_dir;
    ofn.lpstrTitle = (szTitle == nullptr || szTitle[0] == '\0') ? szMode_title : szTitle;
    ofn.Flags = dFlags | OFN_EXPLORER;
    ofn.lpstrDefExt = szDefault_ext;
    if (pbRead_only) *pbRead_only = 0;

    std::uint32_t dCode = 0;
    const std::uint32_t bResult = gBase_hooks.dChoose_file(&ofn, dMode == FILE_DLG_OPEN ? 1 : 0, &dCode);
    if (bResult && dMode == FILE_DLG_OPEN && (ofn.Flags & OFN_READONLY) && pbRead_only) *pbRead_only = 1;
    if (bResult) {
        bStr_cpy(szPath, szFile, N_FILE_NAME);
        return bResult;
    }
    if (dCode == 0) return 0;
    switch (dCode) {
    case CDERR_INITIALIZATION:
        bStr_cpy(szFile_message, "Directory Error!\r\nCan't initialize", sizeof szFile_message);
        break;
    case CDERR_FINDRESFAILURE:
        bStr_cpy(szFile_message, "Directory Error!\r\nCan't find file", sizeof szFile_message);
        break;
    case FNERR_INVALIDFILENAME:
        bStr_cpy(szFile_message, "Directory Error!\r\n\r\nFile name invalid", sizeof szFile_message);
        szPath[0] = '\0';
        break;
    case FNERR_BUFFERTOOSMALL:
        bStr_cpy(szFile_message, "Directory Error!\r\nPath too long", sizeof szFile_message);
        break;
    default: bStr_cpy(szFile_message, "Directory Error!\r\nSetup Error", sizeof szFile_message); break;
    }
    dFile_error |= FILE_ERR_DIALOG;
    File_error_box();
    return 0;
}

std::uint32_t File_open(HANDLE *phFile, const char *szName, std::uint32_t dMode)
{
    if (dMode == 0) return 0;
    if (bName_too_long(szName)) return 0;
    char szDrive[N_FILE_NAME], szDir[N_FILE_NAME];
    File_split_path(szName, szDrive, szDir, nullptr, nullptr);
    if (szDrive[0] != '\0' && szDir[0] != '\0') Path_make_current(szName);
    dFile_error = 0;

    if (dMode & FOPEN_EXISTS) {
        HANDLE h = CreateFileA(szName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 0;
        CloseHandle(h);
        return 1;
    }
    if (dMode & FOPEN_DELETE) {
        if (phFile == nullptr) {
            DeleteFileA(szName);
            return 1;
        }
        return File_close(*phFile, 0x1);
    }
    // A name already in the queue is not opened a second time.
    if (iQueue_index_of_name(szName) >= 0) {
        bStr_cpy(szFile_message, szName, sizeof szFile_message);
        bStr_cat(szFile_message, "\r\nis already open", sizeof szFile_message);
        File_error_box();
        return 0;
    }
    DWORD dAccess = 0;
    if (dMode & (FOPEN_READ | FOPEN_READ_WRITE)) dAccess |= GENERIC_READ;
    if (dMode & (FOPEN_WRITE | FOPEN_READ_WRITE)) dAccess |= GENERIC_WRITE;
    const DWORD dDisposition = (dMode & (FOPEN_CREATE | FOPEN_CREATE_ALT)) ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileA(szName, dAccess, 0, nullptr, dDisposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;

    void *lpQueue = Mem_alloc(qFile_queue, (nFile_queue + 1) * sizeof(FILE_record), "File Queue");
    if (lpQueue == nullptr) {
        // The allocator has asked its question already; the recovery may have
        // released the old queue, so the list is taken as empty.
        CloseHandle(h);
        if (qFile_queue != nullptr && nFile_queue == 0) qFile_queue = nullptr;
        return 0;
    }
    qFile_queue = static_cast<FILE_record *>(lpQueue);
    FILE_record &r = qFile_queue[nFile_queue];
    r.hFile = h;
    bStr_cpy(r.szName, szName, sizeof r.szName);
    ++nFile_queue;
    if (phFile) *phFile = h;
    vNotify_status();
    return 1;
}

std::uint32_t File_close(HANDLE hFile, std::uint32_t dFlags)
{
    if (nFile_queue == 0) {
        vNotify_status();
        return 0;
    }
    const int i = iQueue_index(hFile);
    if (i < 0) return 0;
    CloseHandle(hFile);
    std::uint32_t dResult = 1;
    if (dFlags & 0x1) dResult = DeleteFileA(qFile_queue[i].szName) ? 1 : 0;
    for (std::uint32_t k = static_cast<std::uint32_t>(i) + 1; k < nFile_queue; ++k) qFile_queue[k - 1] = qFile_queue[k];
    --nFile_queue;
    if (nFile_queue == 0) {
        Mem_free(&qFile_queue);
    } else {
        void *lpQueue = Mem_alloc(qFile_queue, nFile_queue * sizeof(FILE_record), "File Queue");
        if (lpQueue) qFile_queue = static_cast<FILE_record *>(lpQueue);
    }
    vNotify_status();
    return dResult;
}

void File_close_all()
{
    while (nFile_queue > 0 && qFile_queue != nullptr) {
        const std::uint32_t n = nFile_queue;
        File_close(qFile_queue[0].hFile, 0);
        if (nFile_queue == n) break; // nothing closed: never loop
    }
    // The recovery releases every block after this: forget the queue.
    if (nFile_queue == 0) qFile_queue = nullptr;
}

std::uint32_t File_read(HANDLE hFile, void *lpBuffer, std::uint32_t dCount)
{
    if (dFile_error != 0) return 0;
    DWORD dDone = 0;
    if (!ReadFile(hFile, lpBuffer, dCount, &dDone, nullptr)) {
        dFile_error |= FILE_ERR_READ;
        return 0;
    }
    return dDone;
}

std::uint32_t File_write(HANDLE hFile, const void *lpBuffer, std::uint32_t dCount)
{
    if (dFile_error != 0) return 0;
    DWORD dDone = 0;
    if (!WriteFile(hFile, lpBuffer, dCount, &dDone, nullptr)) {
        dFile_error |= FILE_ERR_WRITE;
        return 0;
    }
    return dDone;
}

std::uint32_t File_save_whole(const char *szName, const void *pData, std::uint32_t dCount)
{
    dFile_error = 0;
    if (szName == nullptr || szName[0] == '\0' || bName_too_long(szName)) return 0;
    // The temporary file lies in the file's own folder, so that it takes the file's
    // place by a rename on the same volume.
    char szDrive[N_FILE_NAME], szDir[N_FILE_NAME], szFolder[N_FILE_NAME] = "";
    File_split_path(szName, szDrive, szDir, nullptr, nullptr);
    if (!bStr_cpy(szFolder, szDrive, sizeof szFolder) || !bStr_cat(szFolder, szDir, sizeof szFolder)) return 0;
    if (szFolder[0] == '\0') bStr_cpy(szFolder, ".", sizeof szFolder);
    char szTemp[MAX_PATH + 1] = "";
    if (!GetTempFileNameA(szFolder, "wt", 0, szTemp)) return 0;
    HANDLE h = nullptr;
    if (!File_open(&h, szTemp, FOPEN_WRITE | FOPEN_CREATE)) {
        DeleteFileA(szTemp);
        return 0;
    }
    bool bWritten = dCount == 0 || File_write(h, pData, dCount) == dCount;
    bWritten = FlushFileBuffers(h) && bWritten;
    File_close(h, 0);
    if (!bWritten) {
        dFile_error |= FILE_ERR_WRITE;
        DeleteFileA(szTemp);
        return 0;
    }
    if (!MoveFileExA(szTemp, szName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(szTemp);
        return 0;
    }
    return 1;
}

std::uint32_t Header_include_tool(HWND hOwner, char *szDest, char *szSource)
{
    char szSrc_name[N_FILE_NAME] = "", szDst_name[N_FILE_NAME] = "";
    if (szSource && std::strlen(szSource) < N_FILE_NAME) bStr_cpy(szSrc_name, szSource, sizeof szSrc_name);
    if (szDest && std::strlen(szDest) < N_FILE_NAME) bStr_cpy(szDst_name, szDest, sizeof szDst_name);

    HANDLE hSrc = nullptr, hDst = nullptr;
    if (szSrc_name[0] == '\0' || !File_open(&hSrc, szSrc_name, FOPEN_READ)) {
        char szDir[N_FILE_NAME];
        bStr_cpy(szDir, szSrc_name, sizeof szDir);
        if (!File_dialog(hOwner, FILE_DLG_OPEN, szSrc_name, szDir, "*",
                         "source (*.c)\0*.c\0(*.cpp)\0*.cpp\0All (*.*)\0*.*\0\0", "Open Source File", 0x1004, nullptr))
            return 0;
        if (!File_open(&hSrc, szSrc_name, FOPEN_READ)) {
            Shell_message_box(hOwner, "Can't open or create source file", szSrc_name, MB_ICONHAND | MB_TOPMOST);
            return 0;
        }
    }
    if (!File_open(nullptr, szDst_name, FOPEN_EXISTS)) {
        char szDir[N_FILE_NAME];
        bStr_cpy(szDir, szDst_name, sizeof szDir);
        if (!File_dialog(hOwner, FILE_DLG_SAVE_AS, szDst_name, szDir, "*", "include (*.h)\0*.h\0All (*.*)\0*.*\0\0",
                         "Open Destination File", 0x4, nullptr)) {
            File_close(hSrc, 0);
            return 0;
        }
    }
    bool bAppend = false;
    if (File_open(&hDst, szDst_name, FOPEN_READ_WRITE)) {
        const int iAnswer = Shell_message_box(hOwner,
                                              "Append to file?\r\n\r\nYES \t to append (recommended)\r\nNO \t to copy "
                                              "over (delete file)\r\nCANCEL\t to abort",
                                              szDst_name, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST);
        if (iAnswer == IDYES) {
            bAppend = true;
        } else if (iAnswer != IDNO) {
            File_close(hSrc, 0);
            File_close(hDst, 0);
            return 0;
        }
    } else if (!File_open(&hDst, szDst_name, FOPEN_READ_WRITE | FOPEN_CREATE)) {
        Shell_message_box(hOwner, "Can't open or create destination file", szDst_name, MB_ICONHAND | MB_TOPMOST);
        File_close(hSrc, 0);
        return 0;
    }

    LARGE_INTEGER liSize{};
    if (!GetFileSizeEx(hSrc, &liSize) || liSize.QuadPart > 0x7FFFFFF) {
        File_close(hSrc, 0);
        File_close(hDst, 0);
        return 0;
    }
    const std::uint32_t dSize = static_cast<std::uint32_t>(liSize.QuadPart);
    char *qcSource = static_cast<char *>(Mem_alloc(nullptr, dSize + 1, "Source"));
    const std::size_t dCap = Header_include_capacity(dSize);
    char *qcDest =
        qcSource ? static_cast<char *>(Mem_alloc(nullptr, static_cast<std::uint32_t>(dCap), "Dest")) : nullptr;
    std::uint32_t bResult = 0;
    if (qcSource && qcDest && File_read(hSrc, qcSource, dSize) == dSize) {
        const std::size_t n = Header_include_scan(qcSource, dSize, qcDest, dCap);
        if (bAppend) {
            SetFilePointer(hDst, 0, nullptr, FILE_END);
        } else {
            SetFilePointer(hDst, 0, nullptr, FILE_BEGIN);
            SetEndOfFile(hDst);
        }
        bResult = (n > 0 && File_write(hDst, qcDest, static_cast<std::uint32_t>(n)) == n) ? 1 : 0;
    }
    if (qcDest) Mem_free(&qcDest);
    if (qcSource) Mem_free(&qcSource);
    File_close(hSrc, 0);
    File_close(hDst, 0);
    if (!bResult) return 0;
    if (szSource) bStr_cpy(szSource, szSrc_name, N_FILE_NAME);
    if (szDest) bStr_cpy(szDest, szDst_name, N_FILE_NAME);
    return 1;
}
