/*
 * VeskData.h -- public interface of the VeskData library.
 *
 * VeskData keeps a table of monthly figures by colour in a binary data file.
 * A host opens an existing file, reads and changes it in memory, and closes
 * it, either discarding the changes or writing the whole file back, keeping
 * the previous file as "<path>.old". The classic functions (VeskOpen to
 * VeskDataNext) work on one file, the default file; the VeskFile functions
 * work on any number of files at once, each named by a handle.
 *
 * Every function returns a 32-bit result code: VESK_OK (0) on success, a
 * negative VESK_E_* code otherwise; VeskLastError then tells the cause.
 * VeskDataNext alone also answers VESK_END (1) when it has gone past the
 * last month, which is no failure.
 * Output arguments are written only on success. Nothing is logged and no
 * exception ever leaves the library.
 *
 * Saving: the new file is written whole beside the data file, pushed to
 * disk, and then takes the data file's name in one step, so the data file
 * always holds either the previous save or the new one, also after a crash
 * or a power cut; "<path>.old" is only ever replaced by a rename, so once a
 * save has completed it is always a whole earlier generation. A symbolic
 * link at the data file is followed (the file it leads to is saved); one at
 * "<path>.old" is replaced, never written through. The new file keeps the
 * old one's access (permission bits, owner and group, ACL and extended
 * attributes on Linux; the access list on Windows). Where the caller may not
 * give a new file the owner and group (a user who is not the owner), the
 * file itself is kept: "<path>.old" is made first as a whole copy, then the
 * file is written in place. A save that would exceed 65,535 sections or
 * 2 GiB - 1 bytes is refused before any file is touched.
 *
 * The open file is held, not its name: the path is resolved once, at the
 * open, and a read-write open holds the file until the close. A file that
 * another program puts at the name meanwhile, even during the save, is never
 * written over; the save answers VESK_E_FILE.
 *
 * One writer per file: a read-write open locks the file, whatever it holds,
 * until the close (or the end of the process); only a process that may write
 * the file can take that lock. A second read-write open of that file, from
 * any process, answers VESK_E_FILE and its save is refused; read-only opens
 * are served. A read-write open answers VESK_E_FILE when its save could not
 * happen: a file the caller may not write, a folder where the backup cannot
 * be made, a name whose backup's name would be too long.
 *
 * Threads: each open file, the default file and every handle's, has a turn
 * of its own. Calls on one file take turns; calls on different files run at
 * the same time, holding nothing they share. VeskLastError answers for the
 * calling thread.
 *
 * Handles: a VeskFile handle names one open file from VeskFileOpen to
 * VeskFileClose. The library checks every handle it is given: a null one, a
 * closed one (also once other files have been opened since) or a value that
 * never was a handle answers VESK_E_NOT_OPEN, and nothing is read or written
 * through it. A file may be opened by any number of read-only handles; a
 * second read-write handle on a file answers VESK_E_FILE (in use), as a
 * second writer in another process does, and so does a read-write handle on
 * the file the default file holds read-write.
 *
 * fork (POSIX): a fork waits for the calls under way, and the child holds
 * none of its parent's files: every handle it inherited, and the default
 * file, answers VESK_E_NOT_OPEN and holds nothing, and the child's copies of
 * the descriptors are closed at the fork, so that the parent's close releases
 * the writer's lock. The child opens files of its own as any process does.
 */
#ifndef VESKDATA_H
#define VESKDATA_H

#if defined(_MSC_VER) && _MSC_VER < 1600
typedef __int32 int32_t;
#else
#include <stdint.h>
#endif
#if defined(_WIN32)
#include <stddef.h> /* wchar_t */
#endif

/* Calling convention: stdcall on 32-bit Windows (the callee removes its
 * arguments, as VB6, VBA and Delphi expect), the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define VESK_CALL __stdcall
#else
#define VESK_CALL
#endif

/* Export macro: marks the functions while building the library. On
 * Windows the module-definition file names the exports and their ordinals. */
#if defined(VESKDATA_BUILDING) && !defined(_WIN32)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

/* Version of the library: the one place it is written. The DLL's version
 * resource, the CMake and pkg-config packages, the shared library's name
 * and the Python package all take it from these four numbers. */
#define VESK_VERSION_MAJOR 1
#define VESK_VERSION_MINOR 0
#define VESK_VERSION_PATCH 1
#define VESK_VERSION_BUILD 0
/* The four as the resource's strings show them: "MAJOR, MINOR, PATCH, BUILD". */
#define VESK_VERSION_QUOTE_(number) #number
#define VESK_VERSION_QUOTE(number) VESK_VERSION_QUOTE_(number)
#define VESK_VERSION_TEXT VESK_VERSION_QUOTE(VESK_VERSION_MAJOR) ", " VESK_VERSION_QUOTE(VESK_VERSION_MINOR) ", " \
    VESK_VERSION_QUOTE(VESK_VERSION_PATCH) ", " VESK_VERSION_QUOTE(VESK_VERSION_BUILD)

/* Result codes. The numbers are part of the interface. */
#define VESK_OK 0                /* success */
#define VESK_END 1               /* VeskDataNext: no month is held after the one given */
#define VESK_E_NOT_OPEN (-1)     /* no file is open: call VeskOpen first; or a handle names no open file */
#define VESK_E_NO_COLOR_TABLE (-2) /* file has no colour table, or several: VeskColorSet one */
#define VESK_E_READ_ONLY (-3)    /* file was opened read-only (mode 0): reopen with mode 1 */
#define VESK_E_ALREADY_OPEN (-4) /* a file is already open: VeskClose it first */
#define VESK_E_FILE (-5)         /* VeskOpen: file missing, empty, unreadable or in use by another writer;
                                    VeskClose: the save failed, the data file is as it was */
#define VESK_E_READ (-6)         /* VeskOpen: reading failed or the file is malformed; library is open and empty */
#define VESK_E_NO_VALUES (-7)    /* VeskDataSet: every value is 0, or there are no colours */
#define VESK_E_MONTH (-8)        /* month outside 1..12, or year outside 0..65535 */
#define VESK_E_ARGUMENT (-9)     /* bad mode or count, null pointer, or colour name over 255 bytes */
#define VESK_E_NO_ROOM (-10)     /* out of memory, the file would exceed 65535 sections or 2 GiB,
                                    or the host's array is shorter than the colour count */

/* Causes: why the last call that did not answer VESK_OK failed, as
 * VeskLastError answers them. The numbers are part of the interface. */
#define VESK_CAUSE_NONE 0               /* the last call answered VESK_OK */
#define VESK_CAUSE_NOT_OPEN 1           /* -1: no file is open, or the handle names none */
#define VESK_CAUSE_NO_COLOR_TABLE 2     /* -2: the file has no colour table, or several */
#define VESK_CAUSE_OPENED_READ_ONLY 3   /* -3: the file was opened read-only (mode 0) */
#define VESK_CAUSE_ALREADY_OPEN 4       /* -4: a file is already open */
#define VESK_CAUSE_NO_VALUES 5          /* -7: every value is 0, or there are no colours */
#define VESK_CAUSE_BAD_MONTH 6          /* -8: month outside 1..12 or year outside 0..65535 */
#define VESK_CAUSE_BAD_ARGUMENT 7       /* -9: bad mode or count, null pointer, colour name too long */
#define VESK_CAUSE_NO_ROOM 8            /* -10 or a save's -5: the file would exceed the format's limits;
                                           -10: the host's array is shorter than the colour count */
#define VESK_CAUSE_MISSING 9            /* -5: no file at that path (or a folder on the way is missing) */
#define VESK_CAUSE_EMPTY 10             /* -5: the file holds 0 bytes */
#define VESK_CAUSE_NOT_REGULAR_FILE 11  /* -5: a folder, pipe or device, not a file */
#define VESK_CAUSE_NO_PERMISSION 12     /* -5: the system denies access to the file or its folder */
#define VESK_CAUSE_READ_ONLY_FILE 13    /* -5: mode 1, but the caller may not write the file */
#define VESK_CAUSE_IN_USE 14            /* -5: another writer holds the file open read-write */
#define VESK_CAUSE_TOO_LARGE 15         /* -5: the file is over 2 GiB - 1 bytes */
#define VESK_CAUSE_NAME_TOO_LONG 16     /* -5: the path, or its backup's name, is too long */
#define VESK_CAUSE_MALFORMED 17         /* -6: not a well-formed data file; the message names the byte offset */
#define VESK_CAUSE_READ_FAILED 18       /* -6: the system reported an error while reading */
#define VESK_CAUSE_CANNOT_OPEN 19       /* -5: the system refused to open the file for another reason */
#define VESK_CAUSE_WRITE_FAILED 20      /* -5: the new file could not be written; the data file is as it was */
#define VESK_CAUSE_DISK_FULL 21         /* -5: no room on the disk; the data file is as it was */
#define VESK_CAUSE_BACKUP_FAILED 22     /* -5: "<path>.old" could not be made; the data file is as it was */
#define VESK_CAUSE_REPLACED_SINCE_OPEN 23 /* -5: another program replaced the file since the open */
#define VESK_CAUSE_REPLACE_FAILED 24    /* -5: the new file could not take the data file's name */
#define VESK_CAUSE_NOT_DURABLE 25       /* -5: saved, but the folder could not be pushed to disk */
#define VESK_CAUSE_OUT_OF_MEMORY 26     /* -6 at open, -10 in a change, -5 at a save */
#define VESK_CAUSE_HELD_OPEN 27         /* -5: another program held the file, its backup or the save's new
                                           file open, past a second's wait (Windows); the message names
                                           it; the data file is as it was */
#define VESK_CAUSE_SAVE_UNDER_WAY 28    /* -5: another program was writing the file in place, past a
                                           second's wait; open it again in a moment */
#define VESK_CAUSE_INTERRUPTED_SAVE 29  /* -5 at a read-only open: a save cut short left the file part
                                           written; open it for writing (which puts "<path>.old" back)
                                           or run vesk restore */

/* One colour as the host sees it: 300 bytes, integers in host byte order.
 * The file keeps word0/word1 in 16 bits and byte0..byte3 in 8 bits (read back
 * unsigned); long0..long3 in 32 bits. name is a zero-terminated string of at
 * most 255 bytes inside its 260-byte field. */
typedef struct ColorEntry {
    int32_t word0;
    int32_t word1;
    int32_t byte0;
    int32_t byte1;
    int32_t byte2;
    int32_t byte3;
    int32_t long0;
    int32_t long1;
    int32_t long2;
    int32_t long3;
    char name[260];
} ColorEntry;

/* Hosts declare this record by hand (VB6 Type, Delphi record): its size is fixed. */
typedef char VeskColorEntryMustBe300Bytes[(sizeof(ColorEntry) == 300) ? 1 : -1];

/* An open data file, as VeskFileOpen names it: an opaque handle, never an
 * address (VBA: LongPtr; Delphi: PVeskFile). */
typedef struct VeskFile VeskFile;

#ifdef __cplusplus
extern "C" {
#endif

/* Opens an existing data file; mode 0 read-only, 1 read-write (the writer's lock).
 * 0, -4 already open, -9 bad mode or null path, -5 cannot open, read-only for mode 1,
 * or in use by a writer, -6 read failed or malformed. VeskLastError tells which.
 * The path is in the ANSI code page on Windows (VeskOpenW takes UTF-16), bytes
 * (UTF-8 by convention) elsewhere. */
VESK_API int32_t VESK_CALL VeskOpen(const char *path, int32_t mode);

/* Closes the file; mode 0 discards changes, 1 saves them (with a backup) if any.
 * 0, -1 not open, -9 bad mode (still closed, nothing saved), -5 save failed (still closed). */
VESK_API int32_t VESK_CALL VeskClose(int32_t mode);

/* Writes the file's version number (0 if the file has none). 0, -1, -9 null pointer. */
VESK_API int32_t VESK_CALL VeskVersion(int32_t *version);

/* Writes the number of monthly records and of colours; size value arrays by colors.
 * 0, -1, -9 null pointer. */
VESK_API int32_t VESK_CALL VeskCount(int32_t *records, int32_t *colors);

/* Writes the first and last month held (9999, 12, 0, 1 before any record).
 * Deleting records never narrows them until the file is reopened. 0, -1, -9 null pointer. */
VESK_API int32_t VESK_CALL VeskLimit(int32_t *firstYear, int32_t *firstMonth,
                                     int32_t *lastYear, int32_t *lastMonth);

/* Reads the colour table: the tag (0..65535) and one ColorEntry per colour.
 * Only each name's text and terminator are written. 0, -1, -2 no single colour table, -9 null pointer. */
VESK_API int32_t VESK_CALL VeskColorGet(int32_t *tableTag, ColorEntry *entries);

/* Replaces the whole colour table with count (0..20) entries; new colours start at 0
 * in every record. 0, -1, -3 read-only, -9 bad count, null entries or name too long, -10 no room. */
VESK_API int32_t VESK_CALL VeskColorSet(int32_t tableTag, int32_t count, const ColorEntry *entries);

/* Reads the values of one month into values[colors]; an absent month reads as zeros.
 * 0, -1, -8 bad month or year, -9 null pointer. */
VESK_API int32_t VESK_CALL VeskDataGet(int32_t year, int32_t month, int32_t *values);

/* Moves *year, *month on to the first month held after it, in (year, month)
 * order: start from 0, 0 for the first. 0, or VESK_END (1), writing nothing,
 * when none is held after it; -1, -9 null pointer. Any year and month may be
 * given. A month whose values are all 0 is held and listed like any other; a
 * month a file made elsewhere holds twice is listed once (VeskDataGet reads
 * its first record), and months outside 1..12, which no call can read, are
 * not listed. Each call costs about the same however far the next month is,
 * also after sets and deletes, so a walk costs what the months held do:
 *     int32_t year = 0, month = 0;
 *     while (VeskDataNext(&year, &month) == VESK_OK) VeskDataGet(year, month, values);
 * A walk may set and delete months as it goes: each call only asks what
 * comes after the month it is given. */
VESK_API int32_t VESK_CALL VeskDataNext(int32_t *year, int32_t *month);

/* Stores values[colors] for one month, adding the month if absent.
 * 0, -1, -3 read-only, -8 bad month or year, -7 no colours or all values 0, -9 null, -10 no room. */
VESK_API int32_t VESK_CALL VeskDataSet(int32_t year, int32_t month, const int32_t *values);

/* Removes one month if present (a save follows at VeskClose(1) either way).
 * 0, -1, -3 read-only, -8 bad month or year. */
VESK_API int32_t VESK_CALL VeskDataDelete(int32_t year, int32_t month);

#if defined(_WIN32)
/* VeskOpen with a UTF-16 path, for names outside the ANSI code page
 * (VBA: StrPtr(path); Delphi: PWideChar(path)). The backup is "<path>.old".
 * Windows only; the same results as VeskOpen. */
VESK_API int32_t VESK_CALL VeskOpenW(const wchar_t *path, int32_t mode);
#endif

/* Why the last call in this thread that did not answer VESK_OK failed: a
 * VESK_CAUSE_* number (VESK_CAUSE_NONE after a call that answered VESK_OK).
 * Each thread has its own, as it has its own errno and GetLastError: other
 * threads' calls never change it. Writes a short English message in plain
 * ASCII into message, terminated and cut to size bytes; nothing when message
 * is null or size is 0. Changes nothing else, and never fails. */
VESK_API int32_t VESK_CALL VeskLastError(char *message, int32_t size);

/* The VeskFile functions: the classic ones on the file a handle names. Each
 * answers what its classic twin answers, with the same guards in the same
 * order, VESK_E_NOT_OPEN (-1) for a handle that names no open file. Where a
 * function takes the length of the host's array (capacity, count), an array
 * shorter than the file's colour count answers VESK_E_NO_ROOM (-10) and
 * nothing is read or written; a negative length answers -9. */

/* Opens an existing data file under a new handle, written to *file; mode 0
 * read-only, 1 read-write. 0, -9 bad mode or a null pointer, -5, -6 as
 * VeskOpen. After -5 and -6 the handle names an open and empty file, as
 * VeskOpen leaves the default file: *file is written then too, and the
 * handle must be closed. Any number of handles may be open at once. */
VESK_API int32_t VESK_CALL VeskFileOpen(const char *path, int32_t mode, VeskFile **file);

#if defined(_WIN32)
/* VeskFileOpen with a UTF-16 path, as VeskOpenW. Windows only. */
VESK_API int32_t VESK_CALL VeskFileOpenW(const wchar_t *path, int32_t mode, VeskFile **file);
#endif

/* Closes the file and ends the handle whatever the outcome; mode as VeskClose.
 * 0, -1, -9 bad mode (closed, nothing saved), -5 save failed (closed). */
VESK_API int32_t VESK_CALL VeskFileClose(VeskFile *file, int32_t mode);

/* As VeskVersion. 0, -1, -9. */
VESK_API int32_t VESK_CALL VeskFileVersion(VeskFile *file, int32_t *version);

/* As VeskCount. 0, -1, -9. */
VESK_API int32_t VESK_CALL VeskFileCount(VeskFile *file, int32_t *records, int32_t *colors);

/* As VeskLimit. 0, -1, -9. */
VESK_API int32_t VESK_CALL VeskFileLimit(VeskFile *file, int32_t *firstYear, int32_t *firstMonth,
                                         int32_t *lastYear, int32_t *lastMonth);

/* As VeskColorGet, into entries[capacity]. 0, -1, -2, -9, -10 capacity below the colour count. */
VESK_API int32_t VESK_CALL VeskFileColorGet(VeskFile *file, int32_t *tableTag, ColorEntry *entries,
                                            int32_t capacity);

/* As VeskColorSet. 0, -1, -3, -9, -10. */
VESK_API int32_t VESK_CALL VeskFileColorSet(VeskFile *file, int32_t tableTag, int32_t count,
                                            const ColorEntry *entries);

/* As VeskDataGet, into values[capacity]. 0, -1, -8, -9, -10 capacity below the colour count. */
VESK_API int32_t VESK_CALL VeskFileDataGet(VeskFile *file, int32_t year, int32_t month, int32_t *values,
                                           int32_t capacity);

/* As VeskDataSet, from values[count]; the first colour-count values are stored.
 * 0, -1, -3, -8, -7, -9, -10 count below the colour count, or no room. */
VESK_API int32_t VESK_CALL VeskFileDataSet(VeskFile *file, int32_t year, int32_t month, const int32_t *values,
                                           int32_t count);

/* As VeskDataDelete. 0, -1, -3, -8. */
VESK_API int32_t VESK_CALL VeskFileDataDelete(VeskFile *file, int32_t year, int32_t month);

/* As VeskDataNext. 0, VESK_END (1), -1, -9. */
VESK_API int32_t VESK_CALL VeskFileDataNext(VeskFile *file, int32_t *year, int32_t *month);

#ifdef __cplusplus
}
#endif

#endif /* VESKDATA_H */
