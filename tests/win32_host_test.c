/* A Windows host that loads VeskData.dll at run time, as VB6, VBA and Delphi
 * hosts do: every function found by name and by ordinal, then an open, edit,
 * save and reopen round trip on a file it writes itself, and the same file
 * and its backup read at once through two handles. Then, holding that
 * file open read-write, it starts itself again as a second process, which
 * must be refused as a second writer, its save refused, and served as a
 * reader; the same for an empty file, whose open answers -5 but locks it.
 * Last, two threads: one whose calls fail and one whose calls succeed, each
 * reading VeskLastError at once, must each read the cause of its own call. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "VeskData.h"
#include "support/c_check.h"

typedef int32_t(VESK_CALL *OpenFn)(const char *, int32_t);
typedef int32_t(VESK_CALL *CloseFn)(int32_t);
typedef int32_t(VESK_CALL *CountFn)(int32_t *, int32_t *);
typedef int32_t(VESK_CALL *ColorSetFn)(int32_t, int32_t, const ColorEntry *);
typedef int32_t(VESK_CALL *ColorGetFn)(int32_t *, ColorEntry *);
typedef int32_t(VESK_CALL *DataSetFn)(int32_t, int32_t, const int32_t *);
typedef int32_t(VESK_CALL *DataGetFn)(int32_t, int32_t, int32_t *);
typedef int32_t(VESK_CALL *DataNextFn)(int32_t *, int32_t *);
typedef int32_t(VESK_CALL *LastErrorFn)(char *, int32_t);
typedef int32_t(VESK_CALL *FileOpenFn)(const char *, int32_t, VeskFile **);
typedef int32_t(VESK_CALL *FileCloseFn)(VeskFile *, int32_t);
typedef int32_t(VESK_CALL *FileDataGetFn)(VeskFile *, int32_t, int32_t, int32_t *, int32_t);


/* The second process: exit code 0 when a read-write open is refused with -5
 * as in use and the save after it too, and, unless the file is empty, a read-only open
 * succeeds. */
static int SecondProcess(HMODULE dll, const char *path, int empty) {
    OpenFn open = (OpenFn)(void (*)(void))GetProcAddress(dll, "VeskOpen");
    CloseFn close = (CloseFn)(void (*)(void))GetProcAddress(dll, "VeskClose");
    ColorSetFn colorSet = (ColorSetFn)(void (*)(void))GetProcAddress(dll, "VeskColorSet");
    DataSetFn dataSet = (DataSetFn)(void (*)(void))GetProcAddress(dll, "VeskDataSet");
    LastErrorFn lastError = (LastErrorFn)(void (*)(void))GetProcAddress(dll, "VeskLastError");
    ColorEntry color;
    int32_t value = 5;
    int code = 0;
    memset(&color, 0, sizeof color);
    if (open(path, 1) != VESK_E_FILE) code |= 1;
    else if (lastError(NULL, 0) != VESK_CAUSE_IN_USE) code |= 8;
    colorSet(0, 1, &color);
    dataSet(2030, 1, &value);
    if (close(1) != VESK_E_FILE) code |= 4;
    if (!empty) {
        if (open(path, 0) != VESK_OK) code |= 2;
        close(0);
    }
    return code;
}

/* Starts this program again on path as the second process; its exit code. */
static DWORD RunSecondProcess(const char *path, int empty) {
    char self[MAX_PATH], command[2 * MAX_PATH + 48];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 100;
    GetModuleFileNameA(NULL, self, sizeof self);
    snprintf(command, sizeof command, "\"%s\" --second-process \"%s\"%s", self, path, empty ? " empty" : "");
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 101;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

/* The thread whose calls succeed: counts the times it read another thread's cause. */
typedef int32_t(VESK_CALL *VersionFn)(int32_t *);
static CountFn threadCount;
static LastErrorFn threadLastError;
static volatile LONG succeedingDone, succeedingCalls, succeedingSawACause;

static DWORD WINAPI Succeeding(LPVOID unused) {
    int32_t records, colors;
    (void)unused;
    while (!succeedingDone) {
        if (threadCount(&records, &colors) != VESK_OK || threadLastError(NULL, 0) != VESK_CAUSE_NONE) {
            InterlockedIncrement(&succeedingSawACause);
        }
        InterlockedIncrement(&succeedingCalls);
    }
    return 0;
}

/* Bytes in the file at path, or -1. */
static long SizeOf(const char *path) {
    long size = -1;
    FILE *f = fopen(path, "rb");
    if (f) {
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
    }
    return size;
}

int main(int argc, char **argv) {
    static const char *names[25] = {"VeskClose", "VeskColorGet", "VeskColorSet", "VeskCount",
                                    "VeskDataDelete", "VeskDataGet", "VeskDataSet", "VeskLimit",
                                    "VeskOpen", "VeskVersion", "VeskOpenW", "VeskLastError",
                                    "VeskDataNext", "VeskFileOpen", "VeskFileOpenW", "VeskFileClose",
                                    "VeskFileVersion", "VeskFileCount", "VeskFileLimit", "VeskFileColorGet",
                                    "VeskFileColorSet", "VeskFileDataGet", "VeskFileDataSet",
                                    "VeskFileDataDelete", "VeskFileDataNext"};
    const char *path = argc > 1 ? argv[1] : "win32_host_fixture.dat";
    char old[MAX_PATH + 8], empty[MAX_PATH + 8];
    unsigned char file[80];
    FARPROC byName[25];
    HMODULE dll = LoadLibraryA("VeskData.dll");
    int i;
    FILE *f;
    ColorEntry colors[2], back[2];
    int32_t records = 0, count = 0, tag = 0, values[2] = {123, -456}, got[2] = {0, 0};

    snprintf(empty, sizeof empty, "%s.empty", path);
    if (dll == NULL) {
        fprintf(stderr, "LoadLibraryA(VeskData.dll) failed: %lu\n", GetLastError());
        return 1;
    }
    if (argc >= 3 && strcmp(argv[1], "--second-process") == 0) return SecondProcess(dll, argv[2], argc == 4);
    for (i = 0; i < 25; ++i) {
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        byName[i] = GetProcAddress(dll, names[i]);
        CHECK(byName[i] != NULL);
        if (byName[i] != byOrdinal) {
            fprintf(stderr, "ordinal %d is not %s\n", i + 1, names[i]);
            ++failures;
        }
    }
    CHECK(GetProcAddress(dll, MAKEINTRESOURCEA(26)) == NULL);

    memset(file, 0, sizeof file); /* header, no sections, two closing bytes */
    f = fopen(path, "wb");
    if (!f) return 2;
    fwrite(file, 1, sizeof file, f);
    fclose(f);

    {
        /* GetProcAddress hands back a generic function pointer. */
        OpenFn open = (OpenFn)(void (*)(void))byName[8];
        CloseFn close = (CloseFn)(void (*)(void))byName[0];
        CountFn countFn = (CountFn)(void (*)(void))byName[3];
        ColorSetFn colorSet = (ColorSetFn)(void (*)(void))byName[2];
        ColorGetFn colorGet = (ColorGetFn)(void (*)(void))byName[1];
        DataSetFn dataSet = (DataSetFn)(void (*)(void))byName[6];
        DataGetFn dataGet = (DataGetFn)(void (*)(void))byName[5];
        DataNextFn dataNext = (DataNextFn)(void (*)(void))byName[12];
        int32_t year = 0, month = 0;

        CHECK(open(path, 1) == VESK_OK);
        memset(colors, 0, sizeof colors);
        strcpy(colors[0].name, "Cyan");
        strcpy(colors[1].name, "Magenta");
        colors[0].word0 = 7;
        CHECK(colorSet(11, 2, colors) == VESK_OK);
        CHECK(dataSet(1999, 12, values) == VESK_OK);
        CHECK(close(1) == VESK_OK);

        CHECK(open(path, 0) == VESK_OK);
        CHECK(countFn(&records, &count) == VESK_OK && records == 1 && count == 2);
        CHECK(colorGet(&tag, back) == VESK_OK && tag == 11 && back[0].word0 == 7);
        CHECK(strcmp(back[1].name, "Magenta") == 0);
        CHECK(dataGet(1999, 12, got) == VESK_OK && got[0] == 123 && got[1] == -456);
        CHECK(dataNext(&year, &month) == VESK_OK && year == 1999 && month == 12);
        CHECK(dataNext(&year, &month) == VESK_END && year == 1999 && month == 12);
        CHECK(close(0) == VESK_OK);

        {
            /* The file and its backup at once, through handles. */
            FileOpenFn fileOpen = (FileOpenFn)(void (*)(void))byName[13];
            FileCloseFn fileClose = (FileCloseFn)(void (*)(void))byName[15];
            FileDataGetFn fileDataGet = (FileDataGetFn)(void (*)(void))byName[21];
            VeskFile *saved = NULL, *before = NULL;
            snprintf(old, sizeof old, "%s.old", path);
            CHECK(fileOpen(path, 0, &saved) == VESK_OK);
            CHECK(fileOpen(old, 0, &before) == VESK_OK);
            CHECK(fileDataGet(saved, 1999, 12, got, 2) == VESK_OK && got[0] == 123 && got[1] == -456);
            CHECK(fileDataGet(saved, 1999, 12, got, 1) == VESK_E_NO_ROOM);
            got[0] = 77; /* the backup holds no colours: nothing to write */
            CHECK(fileDataGet(before, 1999, 12, got, 0) == VESK_OK && got[0] == 77);
            CHECK(fileClose(saved, 0) == VESK_OK);
            CHECK(fileClose(saved, 0) == VESK_E_NOT_OPEN);
            CHECK(fileDataGet(before, 1999, 12, got, 2) == VESK_OK);
            CHECK(fileClose(before, 0) == VESK_OK);
        }

        /* One writer at a time, across processes; readers are served. */
        CHECK(open(path, 1) == VESK_OK);
        {
            const DWORD second = RunSecondProcess(path, 0);
            if (second != 0) {
                fprintf(stderr, "second process: %s (%lu)\n",
                        (second & 1) ? "a second writer was let in"
                                     : (second & 4) ? "a second writer saved" : "the reader was refused",
                        (unsigned long)second);
                ++failures;
            }
        }
        CHECK(close(0) == VESK_OK);
        CHECK(RunSecondProcess(path, 0) == 5); /* once closed, a writer gets in and saves */

        /* An empty file is locked by the open that finds it empty: a second
         * writer's save is refused, and the file stays empty. */
        f = fopen(empty, "wb");
        if (!f) return 2;
        fclose(f);
        CHECK(open(empty, 1) == VESK_E_FILE);
        CHECK(RunSecondProcess(empty, 1) == 0);
        CHECK(SizeOf(empty) == 0);
        CHECK(close(0) == VESK_OK);
    }
    {
        /* Each thread reads the cause of its own last call. */
        OpenFn open = (OpenFn)(void (*)(void))byName[8];
        CloseFn close = (CloseFn)(void (*)(void))byName[0];
        VersionFn version = (VersionFn)(void (*)(void))byName[9];
        HANDLE thread;
        int round, sawAnother = 0;
        threadCount = (CountFn)(void (*)(void))byName[3];
        threadLastError = (LastErrorFn)(void (*)(void))byName[11];
        CHECK(open(path, 0) == VESK_OK);
        thread = CreateThread(NULL, 0, Succeeding, NULL, 0, NULL);
        CHECK(thread != NULL);
        while (thread != NULL && succeedingCalls == 0) Sleep(0);
        for (round = 0; round < 20000; ++round) {
            if (version(NULL) != VESK_E_ARGUMENT || threadLastError(NULL, 0) != VESK_CAUSE_BAD_ARGUMENT) ++sawAnother;
        }
        InterlockedExchange(&succeedingDone, 1);
        if (thread != NULL) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (sawAnother != 0 || succeedingSawACause != 0) {
            fprintf(stderr, "threads read each other's causes: %d of 20000 failing calls, %ld of %ld succeeding\n",
                    sawAnother, (long)succeedingSawACause, (long)succeedingCalls);
            ++failures;
        }
        CHECK(close(0) == VESK_OK);
    }
    snprintf(old, sizeof old, "%s.old", path);
    f = fopen(old, "rb");
    CHECK(f != NULL); /* the empty file's backup */
    if (f) fclose(f);
    remove(old);
    remove(path);
    remove(empty);
    FreeLibrary(dll);
    if (failures == 0) printf("windows host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
