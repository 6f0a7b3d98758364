/* A host built as an MSVC toolchain builds one: compiled for the Windows
 * MSVC target, linked by lld-link against VeskData.lib, with no C runtime at
 * all (only KERNEL32), so that the import library alone decides what it
 * imports. It calls the functions on a file it writes itself. */
#include "VeskData.h"

typedef void *HANDLE;
#define WINAPI __stdcall
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char *name, unsigned long access, unsigned long share,
                                                void *security, unsigned long disposition,
                                                unsigned long flags, HANDLE templateFile);
__declspec(dllimport) int WINAPI WriteFile(HANDLE file, const void *data, unsigned long size,
                                           unsigned long *written, void *overlapped);
__declspec(dllimport) int WINAPI CloseHandle(HANDLE file);
__declspec(dllimport) HANDLE WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int WINAPI DeleteFileA(const char *name);

/* The compiler may call these for copies and clearing; there is no runtime. */
void *memset(void *to, int value, __SIZE_TYPE__ n) {
    unsigned char *p = (unsigned char *)to;
    while (n--) *p++ = (unsigned char)value;
    return to;
}
void *memcpy(void *to, const void *from, __SIZE_TYPE__ n) {
    unsigned char *p = (unsigned char *)to;
    const unsigned char *q = (const unsigned char *)from;
    while (n--) *p++ = *q++;
    return to;
}

static int failures;
static void Check(int ok) { failures += !ok; }
static void Say(const char *text) {
    unsigned long n = 0, written;
    while (text[n]) ++n;
    WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

void __cdecl mainCRTStartup(void) {
    static const char path[] = "msvc_host.vsk";
    static unsigned char empty[80];
    static ColorEntry color, back[2];
    int32_t value = 1234, got = 0, records = 0, colors = 0, version = -1, tag = 0;
    int32_t first[2], last[2], year = 0, month = 0;
    unsigned long written = 0;
    HANDLE file = CreateFileA(path, 0x40000000 /* GENERIC_WRITE */, 0, 0, 2 /* CREATE_ALWAYS */, 0x80, 0);
    Check(WriteFile(file, empty, sizeof empty, &written, 0) && written == sizeof empty);
    CloseHandle(file);

    color.name[0] = 'R';
    color.long0 = -7;
    Check(VeskOpen(path, 1) == VESK_OK);
    Check(VeskColorSet(5, 1, &color) == VESK_OK);
    Check(VeskDataSet(2026, 12, &value) == VESK_OK);
    Check(VeskClose(1) == VESK_OK);

    Check(VeskOpen(path, 0) == VESK_OK);
    Check(VeskVersion(&version) == VESK_OK && version == 0);
    Check(VeskCount(&records, &colors) == VESK_OK && records == 1 && colors == 1);
    Check(VeskLimit(&first[0], &first[1], &last[0], &last[1]) == VESK_OK && first[0] == 2026 && last[1] == 12);
    Check(VeskColorGet(&tag, back) == VESK_OK && tag == 5 && back[0].name[0] == 'R' && back[0].long0 == -7);
    Check(VeskDataGet(2026, 12, &got) == VESK_OK && got == 1234);
    Check(VeskDataNext(&year, &month) == VESK_OK && year == 2026 && month == 12);
    Check(VeskDataNext(&year, &month) == VESK_END);
    Check(VeskDataDelete(2026, 12) == VESK_E_READ_ONLY);
    {
        /* The same file through a handle, beside the default file. */
        VeskFile *handle = 0;
        got = 0;
        Check(VeskFileOpen(path, 0, &handle) == VESK_OK && handle != 0);
        Check(VeskFileDataGet(handle, 2026, 12, &got, 0) == VESK_E_NO_ROOM && got == 0);
        Check(VeskFileDataGet(handle, 2026, 12, &got, 1) == VESK_OK && got == 1234);
        Check(VeskFileClose(handle, 0) == VESK_OK);
        Check(VeskFileClose(handle, 0) == VESK_E_NOT_OPEN);
    }
    Check(VeskClose(0) == VESK_OK);
    DeleteFileA(path);
    DeleteFileA("msvc_host.vsk.old");
    Say(failures == 0 ? "msvc host: all checks passed\n" : "msvc host: checks failed\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
