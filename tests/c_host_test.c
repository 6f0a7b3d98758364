/* A plain C host: includes the public header, calls every export through the
 * shared library, and checks the results a host relies on; two files at once
 * through handles, beside the default file; then a crafted file whose save
 * would be gigabytes, which must be refused without touching the file. On
 * 32-bit Windows every export is also called through a trampoline that
 * checks it removed its own arguments, as VB6, VBA and Delphi hosts need: a
 * plain C call through the header cannot tell. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VeskData.h"
#include "support/c_check.h"

/* Big-endian writers for building files by hand: put16 stores the high byte first, and put32 the
   high 16 bits first. For example, put16(p, 0x1234) stores 12 then 34. */
static void put16(unsigned char *p, unsigned v) { p[0] = (unsigned char)(v >> 8); p[1] = (unsigned char)v; }
static void put32(unsigned char *p, unsigned long v) {
    put16(p, (unsigned)(v >> 16));
    put16(p + 2, (unsigned)(v & 0xFFFF));
}

#ifdef VESK_CHECK_STDCALL
/* Calls function with count 32-bit words as its arguments and reports through bytesLeft how many
   argument bytes were still on the stack once it returned. */
int32_t CallMeasuringStack(void *function, const uint32_t *arguments, int32_t count, int32_t *bytesLeft);

static void CheckCalleeRemovesArguments(void) {
    /* Static, so every pointer outlives the calls. Each pointer is cast to a 32-bit word, which
       holds it on the 32-bit build this check is compiled for. */
    static ColorEntry entries[20];
    static int32_t out[20];
    /* A name only: the opens get mode 7 and are expected to fail on the mode. */
    static const char path[] = "stdcall_check_missing.vsk";
    static const wchar_t widePath[] = L"stdcall_check_missing.vsk";
    static char message[64];
    /* No handle: a made-up value. */
    const uint32_t none = 12345;
    struct {
        const char *name;
        void *function;
        int32_t count;
        uint32_t arguments[5];
    } calls[25];
    int i = 0;
    /* Arguments that fail at the first guard or work on nothing. */
    calls[i].name = "VeskOpen", calls[i].function = (void *)VeskOpen, calls[i].count = 2;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)path, calls[i].arguments[1] = 7, ++i;
    calls[i].name = "VeskClose", calls[i].function = (void *)VeskClose, calls[i].count = 1;
    calls[i].arguments[0] = 0, ++i;
    calls[i].name = "VeskVersion", calls[i].function = (void *)VeskVersion, calls[i].count = 1;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)out, ++i;
    calls[i].name = "VeskCount", calls[i].function = (void *)VeskCount, calls[i].count = 2;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)out, calls[i].arguments[1] = (uint32_t)(uintptr_t)(out + 1), ++i;
    calls[i].name = "VeskLimit", calls[i].function = (void *)VeskLimit, calls[i].count = 4;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)out, calls[i].arguments[1] = (uint32_t)(uintptr_t)(out + 1);
    calls[i].arguments[2] = (uint32_t)(uintptr_t)(out + 2), calls[i].arguments[3] = (uint32_t)(uintptr_t)(out + 3), ++i;
    calls[i].name = "VeskColorGet", calls[i].function = (void *)VeskColorGet, calls[i].count = 2;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)out, calls[i].arguments[1] = (uint32_t)(uintptr_t)entries, ++i;
    calls[i].name = "VeskColorSet", calls[i].function = (void *)VeskColorSet, calls[i].count = 3;
    calls[i].arguments[0] = 0, calls[i].arguments[1] = 0, calls[i].arguments[2] = (uint32_t)(uintptr_t)entries, ++i;
    calls[i].name = "VeskDataGet", calls[i].function = (void *)VeskDataGet, calls[i].count = 3;
    calls[i].arguments[0] = 2000, calls[i].arguments[1] = 1, calls[i].arguments[2] = (uint32_t)(uintptr_t)out, ++i;
    calls[i].name = "VeskDataSet", calls[i].function = (void *)VeskDataSet, calls[i].count = 3;
    calls[i].arguments[0] = 2000, calls[i].arguments[1] = 1, calls[i].arguments[2] = (uint32_t)(uintptr_t)out, ++i;
    calls[i].name = "VeskDataDelete", calls[i].function = (void *)VeskDataDelete, calls[i].count = 2;
    calls[i].arguments[0] = 2000, calls[i].arguments[1] = 1, ++i;
    calls[i].name = "VeskOpenW", calls[i].function = (void *)VeskOpenW, calls[i].count = 2;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)widePath, calls[i].arguments[1] = 7, ++i;
    calls[i].name = "VeskLastError", calls[i].function = (void *)VeskLastError, calls[i].count = 2;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)message, calls[i].arguments[1] = sizeof message, ++i;
    calls[i].name = "VeskDataNext", calls[i].function = (void *)VeskDataNext, calls[i].count = 2;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)out, calls[i].arguments[1] = (uint32_t)(uintptr_t)(out + 1), ++i;
    /* The handle functions, on no handle, with bad modes for the opens. */
    calls[i].name = "VeskFileOpen", calls[i].function = (void *)VeskFileOpen, calls[i].count = 3;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)path, calls[i].arguments[1] = 7;
    calls[i].arguments[2] = (uint32_t)(uintptr_t)out, ++i;
    calls[i].name = "VeskFileOpenW", calls[i].function = (void *)VeskFileOpenW, calls[i].count = 3;
    calls[i].arguments[0] = (uint32_t)(uintptr_t)widePath, calls[i].arguments[1] = 7;
    calls[i].arguments[2] = (uint32_t)(uintptr_t)out, ++i;
    calls[i].name = "VeskFileClose", calls[i].function = (void *)VeskFileClose, calls[i].count = 2;
    calls[i].arguments[0] = none, calls[i].arguments[1] = 0, ++i;
    calls[i].name = "VeskFileVersion", calls[i].function = (void *)VeskFileVersion, calls[i].count = 2;
    calls[i].arguments[0] = none, calls[i].arguments[1] = (uint32_t)(uintptr_t)out, ++i;
    calls[i].name = "VeskFileCount", calls[i].function = (void *)VeskFileCount, calls[i].count = 3;
    calls[i].arguments[0] = none, calls[i].arguments[1] = (uint32_t)(uintptr_t)out;
    calls[i].arguments[2] = (uint32_t)(uintptr_t)(out + 1), ++i;
    calls[i].name = "VeskFileLimit", calls[i].function = (void *)VeskFileLimit, calls[i].count = 5;
    calls[i].arguments[0] = none, calls[i].arguments[1] = (uint32_t)(uintptr_t)out;
    calls[i].arguments[2] = (uint32_t)(uintptr_t)(out + 1), calls[i].arguments[3] = (uint32_t)(uintptr_t)(out + 2);
    calls[i].arguments[4] = (uint32_t)(uintptr_t)(out + 3), ++i;
    calls[i].name = "VeskFileColorGet", calls[i].function = (void *)VeskFileColorGet, calls[i].count = 4;
    calls[i].arguments[0] = none, calls[i].arguments[1] = (uint32_t)(uintptr_t)out;
    calls[i].arguments[2] = (uint32_t)(uintptr_t)entries, calls[i].arguments[3] = 20, ++i;
    calls[i].name = "VeskFileColorSet", calls[i].function = (void *)VeskFileColorSet, calls[i].count = 4;
    calls[i].arguments[0] = none, calls[i].arguments[1] = 0, calls[i].arguments[2] = 0;
    calls[i].arguments[3] = (uint32_t)(uintptr_t)entries, ++i;
    calls[i].name = "VeskFileDataGet", calls[i].function = (void *)VeskFileDataGet, calls[i].count = 5;
    calls[i].arguments[0] = none, calls[i].arguments[1] = 2000, calls[i].arguments[2] = 1;
    calls[i].arguments[3] = (uint32_t)(uintptr_t)out, calls[i].arguments[4] = 20, ++i;
    calls[i].name = "VeskFileDataSet", calls[i].function = (void *)VeskFileDataSet, calls[i].count = 5;
    calls[i].arguments[0] = none, calls[i].arguments[1] = 2000, calls[i].arguments[2] = 1;
    calls[i].arguments[3] = (uint32_t)(uintptr_t)out, calls[i].arguments[4] = 20, ++i;
    calls[i].name = "VeskFileDataDelete", calls[i].function = (void *)VeskFileDataDelete, calls[i].count = 3;
    calls[i].arguments[0] = none, calls[i].arguments[1] = 2000, calls[i].arguments[2] = 1, ++i;
    calls[i].name = "VeskFileDataNext", calls[i].function = (void *)VeskFileDataNext, calls[i].count = 3;
    calls[i].arguments[0] = none, calls[i].arguments[1] = (uint32_t)(uintptr_t)out;
    calls[i].arguments[2] = (uint32_t)(uintptr_t)(out + 1), ++i;
    /* Each entry is called with exactly its count of words. Any bytes left afterwards mean the
       function did not remove its own arguments, and a host that expects it to would be left with
       a stack out of step. */
    for (i = 0; i < 25; ++i) {
        int32_t left = -1;
        const int32_t result = CallMeasuringStack(calls[i].function, calls[i].arguments, calls[i].count, &left);
        if (left != 0) {
            fprintf(stderr, "%s left %d bytes of arguments on the stack\n", calls[i].name, (int)left);
            ++failures;
        }
        /* The library is closed throughout: -9 for the bad modes, -1 for the
         * rest, and VeskLastError the cause of the bad mode before it. */
        CHECK(result == (i == 0 || i == 10 || i == 13 || i == 14 ? VESK_E_ARGUMENT
                         : i == 11                                ? VESK_CAUSE_BAD_ARGUMENT
                                                                  : VESK_E_NOT_OPEN));
    }
    printf("c host: all twenty-five functions remove their own arguments\n");
}
#endif

/* A 590 KB file whose directory lists one colour table of 65,535 bytes
 * 65,533 times, and one record: it opens, but a save would write 4.3 GB. */
static void CheckOversizedSaveIsRefused(void) {
    /* The 65,534 directory entries of 8 bytes each start at offset 78, after the count at 76, and
       end at 78 + 8n. The colour table starts two bytes later, at 80 + 8 × 65,534 = 524,352. */
    const unsigned n = 65534, tableAt = 80 + 8 * n;
    /* The table's 65,535 bytes plus one 8-byte record: 524,352 + 65,543 = 589,895 bytes. */
    const size_t size = (size_t)tableAt + 65535 + 8;
    unsigned char *file = (unsigned char *)calloc(size, 1), *back;
    const char *path = "c_host_oversized.vsk";
    unsigned k;
    FILE *f;
    if (file == NULL) {
        ++failures;
        return;
    }
    put16(file + 76, n);
    /* Entries 0 to 65,532 all point at the same table with type 3, and the last points at the
       record with type 4. A save writes the table once per entry: 65,533 × 65,535 bytes, about 4.3
       billion. */
    for (k = 0; k < n; ++k) {
        put32(file + 78 + 8 * k, k + 1 < n ? tableAt : tableAt + 65535);
        file[78 + 8 * k + 4] = (unsigned char)(k + 1 < n ? 3 : 4);
    }
    put16(file + tableAt, 65535); /* L, with room to spare after one colour */
    put16(file + tableAt + 2, 1);  /* K */
    file[tableAt + 6 + 24] = 1;    /* a name of one byte */
    file[tableAt + 6 + 25] = 'X';
    /* The record after the table: year 2000, month 1 and one value, 7, for the table's one colour. */
    put16(file + tableAt + 65535, 2000);
    put16(file + tableAt + 65535 + 2, 1);
    put32(file + tableAt + 65535 + 4, 7);
    f = fopen(path, "wb");
    if (f == NULL || fwrite(file, 1, size, f) != size) ++failures;
    if (f) fclose(f);

    CHECK(VeskOpen(path, 1) == VESK_OK);
    /* Deleting the record gives the close something to save, so close(1) must try the save and
       refuse it. */
    CHECK(VeskDataDelete(2000, 1) == VESK_OK);
    CHECK(VeskClose(1) == VESK_E_FILE);
    /* Asks for one byte more than the file holds, so fread returning exactly size shows the file
       did not grow, and memcmp shows no byte changed. */
    back = (unsigned char *)malloc(size + 1);
    f = fopen(path, "rb");
    CHECK(f != NULL && back != NULL && fread(back, 1, size + 1, f) == size && memcmp(back, file, size) == 0);
    if (f) fclose(f);
    f = fopen("c_host_oversized.vsk.old", "rb");
    CHECK(f == NULL); /* nothing was touched, so no backup either */
    if (f) fclose(f);
    remove(path);
    free(back);
    free(file);
    printf("c host: a save that would be gigabytes is refused, the file untouched\n");
}


/* Writes an empty data file: header, N = 0, two zero bytes. */
static int WriteEmpty(const char *path) {
    unsigned char file[80];
    FILE *f = fopen(path, "wb");
    memset(file, 0, sizeof file);
    if (!f) return 0;
    fwrite(file, 1, sizeof file, f);
    fclose(f);
    return 1;
}

/* Two files at once through handles, beside the default file: each keeps
 * its own colours and months, a closed handle names nothing, and an array
 * shorter than the colour count is refused. */
static void CheckHandles(const char *base) {
    /* old has room for a 1024-byte name plus the .old suffix. */
    char a[1024], b[1024], old[1040];
    VeskFile *first = NULL, *second = NULL, *reader = NULL;
    ColorEntry colors[3], back[3];
    int32_t values[3] = {1, 2, 3}, got[3] = {0, 0, 0}, records = 0, count = 0, tag = 0, version = -1;
    int32_t y0 = 0, m0 = 0, y1 = 0, m1 = 0, year = 0, month = 0;
    snprintf(a, sizeof a, "%s.a", base);
    snprintf(b, sizeof b, "%s.b", base);
    if (!WriteEmpty(a) || !WriteEmpty(b)) {
        ++failures;
        return;
    }
    memset(colors, 0, sizeof colors);
    strcpy(colors[0].name, "One");
    strcpy(colors[1].name, "Two");
    strcpy(colors[2].name, "Three");

    /* The default file keeps a open read-only through the handles' saves below, and those saves
       must still succeed. */
    CHECK(VeskOpen(a, 0) == VESK_OK);
    CHECK(VeskFileOpen(a, 1, &first) == VESK_OK && first != NULL);
    /* Each open gives its own handle, so the two pointers differ. */
    CHECK(VeskFileOpen(b, 1, &second) == VESK_OK && second != NULL && second != first);
    CHECK(VeskFileColorSet(first, 1, 3, colors) == VESK_OK);
    CHECK(VeskFileColorSet(second, 2, 2, colors) == VESK_OK);
    CHECK(VeskFileDataSet(first, 2030, 6, values, 3) == VESK_OK);
    /* The second file has two colours, so one value is too few and the set is refused; the next
       call passes two. */
    CHECK(VeskFileDataSet(second, 2031, 7, values, 1) == VESK_E_NO_ROOM); /* one value for two colours */
    CHECK(VeskFileDataSet(second, 2031, 7, values + 1, 2) == VESK_OK);
    /* Deleting a month the file does not have succeeds. */
    CHECK(VeskFileDataDelete(second, 2031, 8) == VESK_OK);
    /* The default file still sees a as it was opened, empty, and not the month set through first. */
    CHECK(VeskCount(&records, &count) == VESK_OK && records == 0 && count == 0); /* the default file's own */
    CHECK(VeskFileClose(first, 1) == VESK_OK);
    CHECK(VeskFileClose(second, 1) == VESK_OK);
    /* After the close, first is refused both for a count and for a second close. */
    CHECK(VeskFileCount(first, &records, &count) == VESK_E_NOT_OPEN);
    CHECK(VeskFileClose(first, 0) == VESK_E_NOT_OPEN);
    CHECK(VeskClose(0) == VESK_OK);

    /* Reopened read-only, a shows what first saved: one month, three colours and tag 1. */
    CHECK(VeskFileOpen(a, 0, &reader) == VESK_OK);
    CHECK(VeskFileVersion(reader, &version) == VESK_OK && version == 0);
    CHECK(VeskFileCount(reader, &records, &count) == VESK_OK && records == 1 && count == 3);
    CHECK(VeskFileLimit(reader, &y0, &m0, &y1, &m1) == VESK_OK && y0 == 2030 && m0 == 6 && y1 == 2030 && m1 == 6);
    /* Room for two entries is too little for three colours, so the call is refused. */
    CHECK(VeskFileColorGet(reader, &tag, back, 2) == VESK_E_NO_ROOM);
    CHECK(VeskFileColorGet(reader, &tag, back, 3) == VESK_OK && tag == 1 && strcmp(back[2].name, "Three") == 0);
    CHECK(VeskFileDataGet(reader, 2030, 6, got, 3) == VESK_OK && got[0] == 1 && got[2] == 3);
    CHECK(VeskFileDataNext(reader, &year, &month) == VESK_OK && year == 2030 && month == 6);
    CHECK(VeskFileDataNext(reader, &year, &month) == VESK_END);
    CHECK(VeskFileDataDelete(reader, 2030, 6) == VESK_E_READ_ONLY);
    CHECK(VeskFileClose(reader, 0) == VESK_OK);
#ifdef _WIN32
    {
        wchar_t wide[1024];
        size_t i;
        /* Each byte becomes one UTF-16 unit, which spells the same name for an ASCII path. The
           loop stops one unit short of the array, leaving room for the terminator. */
        for (i = 0; b[i] != '\0' && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = (wchar_t)(unsigned char)b[i];
        wide[i] = L'\0';
        CHECK(VeskFileOpenW(wide, 0, &reader) == VESK_OK);
    }
#else
    CHECK(VeskFileOpen(b, 0, &reader) == VESK_OK);
#endif
    CHECK(VeskFileCount(reader, &records, &count) == VESK_OK && records == 1 && count == 2);
    /* b's month was set from values + 1, so it holds 2 and 3. */
    CHECK(VeskFileDataGet(reader, 2031, 7, got, 3) == VESK_OK && got[0] == 2 && got[1] == 3);
    CHECK(VeskFileClose(reader, 0) == VESK_OK);
    /* Both files were saved with close(1), which left a .old backup of each, so the backups are
       removed too. */
    remove(a);
    remove(b);
    snprintf(old, sizeof old, "%s.old", a);
    remove(old);
    snprintf(old, sizeof old, "%s.old", b);
    remove(old);
    printf("c host: two files at once through handles\n");
}

int main(int argc, char **argv) {
    /* An empty data file: header, N = 0, two zero bytes. */
    unsigned char file[80];
    /* The first argument, if given, is the fixture's path; otherwise the fixture goes in the
       working folder. */
    const char *path = argc > 1 ? argv[1] : "c_host_fixture.dat";
    FILE *f;
    ColorEntry colors[2], back[2];
    int32_t tag = 0, records = -1, count = -1, version = -1, y0, m0, y1, m1;
    int32_t values[2] = {100, -200}, got[2] = {0, 0};

    memset(file, 0, sizeof file);
    put32(file + 36, 0);
    /* N at 76 is 0, so there are no sections, and bytes 78 and 79 stay zero. */
    put16(file + 76, 0);
    f = fopen(path, "wb");
    /* Exit code 2 tells a fixture that could not be written apart from a failed check, which exits
       with 1. */
    if (!f) return 2;
    fwrite(file, 1, sizeof file, f);
    fclose(f);

    /* Hosts lay out arrays of ColorEntry themselves, so its size of 300 bytes is part of what they
       rely on. */
    CHECK(sizeof(ColorEntry) == 300);
    /* Nothing is open yet, so the call is refused; the argument check below relies on this closed
       state. */
    CHECK(VeskCount(&records, &count) == VESK_E_NOT_OPEN);
#ifdef VESK_CHECK_STDCALL
    CheckCalleeRemovesArguments();
#endif
    CHECK(VeskOpen(path, 1) == VESK_OK);
    memset(colors, 0, sizeof colors);
    strcpy(colors[0].name, "Red");
    strcpy(colors[1].name, "Green");
    /* A negative long0 checks that the field keeps its sign through a save. */
    colors[1].long0 = -1;
    /* Tag 77 and two colours. VeskDataSet then takes one value per colour, here 100 and -200. */
    CHECK(VeskColorSet(77, 2, colors) == VESK_OK);
    CHECK(VeskDataSet(2024, 2, values) == VESK_OK);
    CHECK(VeskClose(1) == VESK_OK);

    CHECK(VeskOpen(path, 0) == VESK_OK);
    CHECK(VeskVersion(&version) == VESK_OK && version == 0);
    CHECK(VeskCount(&records, &count) == VESK_OK && records == 1 && count == 2);
    CHECK(VeskLimit(&y0, &m0, &y1, &m1) == VESK_OK && y0 == 2024 && m0 == 2 && y1 == 2024 && m1 == 2);
    CHECK(VeskColorGet(&tag, back) == VESK_OK && tag == 77);
    CHECK(strcmp(back[0].name, "Red") == 0 && strcmp(back[1].name, "Green") == 0);
    CHECK(back[1].long0 == -1);
    CHECK(VeskDataGet(2024, 2, got) == VESK_OK && got[0] == 100 && got[1] == -200);
    /* VeskDataNext is given the year and month to step from. From zeros it yields the only month,
       and past it returns VESK_END, leaving the pair unchanged. */
    y0 = 0, m0 = 0;
    CHECK(VeskDataNext(&y0, &m0) == VESK_OK && y0 == 2024 && m0 == 2);
    CHECK(VeskDataNext(&y0, &m0) == VESK_END && y0 == 2024 && m0 == 2);
    CHECK(VeskDataNext(NULL, &m0) == VESK_E_ARGUMENT);
    CHECK(VeskDataDelete(2024, 2) == VESK_E_READ_ONLY);
    {
        /* The cause of the last failing call, its message cut to the room given. */
        char message[80], cut[6];
        memset(cut, 'x', sizeof cut);
        /* The refused delete set the cause; a null buffer of size 0 asks for the cause alone. */
        CHECK(VeskLastError(NULL, 0) == VESK_CAUSE_OPENED_READ_ONLY);
        CHECK(VeskLastError(message, sizeof message) == VESK_CAUSE_OPENED_READ_ONLY);
        CHECK(strcmp(message, "the file was opened read-only") == 0);
        /* Five bytes of room hold four characters and a terminator. The sixth byte keeps its x, so
           nothing is written past the room given. */
        CHECK(VeskLastError(cut, 5) == VESK_CAUSE_OPENED_READ_ONLY);
        CHECK(memcmp(cut, "the \0x", 6) == 0);
        CHECK(VeskClose(0) == VESK_OK);
        /* A successful call clears the cause and leaves the message empty. */
        CHECK(VeskLastError(message, sizeof message) == VESK_CAUSE_NONE && message[0] == '\0');
    }
#ifdef _WIN32
    {
        /* The same file through its UTF-16 name. */
        wchar_t wide[1024];
        size_t i;
        for (i = 0; path[i] != '\0' && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = (wchar_t)(unsigned char)path[i];
        wide[i] = L'\0';
        CHECK(VeskOpenW(wide, 0) == VESK_OK);
        CHECK(VeskCount(&records, &count) == VESK_OK && records == 1 && count == 2);
        CHECK(VeskClose(0) == VESK_OK);
    }
#endif
    /* The fixture and the backup from its save are removed; CheckHandles then uses path as the
       base for its own names. */
    remove(path);
    {
        char old[1024];
        snprintf(old, sizeof old, "%s.old", path);
        remove(old);
    }
    CheckHandles(path);
    CheckOversizedSaveIsRefused();
    /* Exits with 0 only when no check failed. */
    if (failures == 0) printf("c host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
