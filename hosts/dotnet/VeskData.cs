// VeskData for .NET (C# on .NET Framework, .NET and Mono): the library's
// functions, the ColorEntry record, result codes and causes, colour names
// as text, and VeskFile, an IDisposable wrapper of one open file.
//
//     using (var file = VeskFile.Open("sales.vsk"))
//         foreach (var m in file.Months())
//             Console.WriteLine($"{m.Year}-{m.Month}: {string.Join(" ", m.Values)}");
//
// Where the library must be: on Windows, VeskData.dll of the process's
// bitness (dist\win32 or dist\win64) beside the program or on PATH. On
// Linux, libVeskData.so (from dist/linux, with libVeskData.so.1) beside the
// program's .exe or .dll, or in a folder of LD_LIBRARY_PATH, or installed
// where the system's loader finds it; else DllNotFoundException.
//
// The functions use the platform's API calling convention (Winapi): stdcall
// in 32-bit Windows, as the DLL exports them, the C convention elsewhere.
// Strings cross as bytes, so that no marshaller guesses at a code page:
// names are decoded by VeskNames, CP1252 unless UTF-8 is asked for.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace VeskData
{
    // One colour: 300 bytes, as the library's ColorEntry.
    [StructLayout(LayoutKind.Sequential)]
    public struct ColorEntry
    {
        public int word0, word1;                       // kept in 16 bits
        public int byte0, byte1, byte2, byte3;         // kept in 8 bits
        public int long0, long1, long2, long3;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 260)]
        public byte[] name;                            // zero-terminated, at most 255 bytes

        // An entry with its name field in place, as the marshaller needs it.
        public static ColorEntry Empty()
        {
            return new ColorEntry { name = new byte[260] };
        }
    }

    // The exported functions as declared in VeskData.h; VeskFile wraps them.
    public static class Native
    {
        const string Library = "VeskData";
        const CallingConvention Convention = CallingConvention.Winapi;

        // Result codes.
        public const int VESK_OK = 0;
        public const int VESK_END = 1;
        public const int VESK_E_NOT_OPEN = -1;
        public const int VESK_E_NO_COLOR_TABLE = -2;
        public const int VESK_E_READ_ONLY = -3;
        public const int VESK_E_ALREADY_OPEN = -4;
        public const int VESK_E_FILE = -5;
        public const int VESK_E_READ = -6;
        public const int VESK_E_NO_VALUES = -7;
        public const int VESK_E_MONTH = -8;
        public const int VESK_E_ARGUMENT = -9;
        public const int VESK_E_NO_ROOM = -10;

        // Causes, as VeskLastError answers them.
        public const int VESK_CAUSE_NONE = 0;
        public const int VESK_CAUSE_NOT_OPEN = 1;
        public const int VESK_CAUSE_NO_COLOR_TABLE = 2;
        public const int VESK_CAUSE_OPENED_READ_ONLY = 3;
        public const int VESK_CAUSE_ALREADY_OPEN = 4;
        public const int VESK_CAUSE_NO_VALUES = 5;
        public const int VESK_CAUSE_BAD_MONTH = 6;
        public const int VESK_CAUSE_BAD_ARGUMENT = 7;
        public const int VESK_CAUSE_NO_ROOM = 8;
        public const int VESK_CAUSE_MISSING = 9;
        public const int VESK_CAUSE_EMPTY = 10;
        public const int VESK_CAUSE_NOT_REGULAR_FILE = 11;
        public const int VESK_CAUSE_NO_PERMISSION = 12;
        public const int VESK_CAUSE_READ_ONLY_FILE = 13;
        public const int VESK_CAUSE_IN_USE = 14;
        public const int VESK_CAUSE_TOO_LARGE = 15;
        public const int VESK_CAUSE_NAME_TOO_LONG = 16;
        public const int VESK_CAUSE_MALFORMED = 17;
        public const int VESK_CAUSE_READ_FAILED = 18;
        public const int VESK_CAUSE_CANNOT_OPEN = 19;
        public const int VESK_CAUSE_WRITE_FAILED = 20;
        public const int VESK_CAUSE_DISK_FULL = 21;
        public const int VESK_CAUSE_BACKUP_FAILED = 22;
        public const int VESK_CAUSE_REPLACED_SINCE_OPEN = 23;
        public const int VESK_CAUSE_REPLACE_FAILED = 24;
        public const int VESK_CAUSE_NOT_DURABLE = 25;
        public const int VESK_CAUSE_OUT_OF_MEMORY = 26;
        public const int VESK_CAUSE_HELD_OPEN = 27;
        public const int VESK_CAUSE_SAVE_UNDER_WAY = 28;
        public const int VESK_CAUSE_INTERRUPTED_SAVE = 29;

        // path: the name's bytes with a terminating 0 (UTF-8 on Linux, the
        // ANSI code page on Windows; there VeskOpenW takes any name).
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskOpen(byte[] path, int mode);
        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode)]
        public static extern int VeskOpenW(string path, int mode);  // Windows only
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskClose(int mode);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskVersion(out int version);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskCount(out int records, out int colors);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskLimit(out int firstYear, out int firstMonth, out int lastYear, out int lastMonth);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskColorGet(out int tableTag, [In, Out] ColorEntry[] entries);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskColorSet(int tableTag, int count, [In] ColorEntry[] entries);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskDataGet(int year, int month, [Out] int[] values);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskDataSet(int year, int month, [In] int[] values);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskDataDelete(int year, int month);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskLastError([Out] byte[] message, int size);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskDataNext(ref int year, ref int month);

        // On a file a handle names. The handle crosses as a VeskFileHandle,
        // which the marshaller keeps from being closed while a call uses it;
        // VeskFileClose takes the bare value, as the handle's release does.
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileOpen(byte[] path, int mode, out VeskFileHandle file);
        [DllImport(Library, CallingConvention = Convention, CharSet = CharSet.Unicode)]
        public static extern int VeskFileOpenW(string path, int mode, out VeskFileHandle file);  // Windows only
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileClose(IntPtr file, int mode);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileVersion(VeskFileHandle file, out int version);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileCount(VeskFileHandle file, out int records, out int colors);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileLimit(VeskFileHandle file, out int firstYear, out int firstMonth, out int lastYear,
                                               out int lastMonth);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileColorGet(VeskFileHandle file, out int tableTag, [In, Out] ColorEntry[] entries,
                                                  int capacity);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileColorSet(VeskFileHandle file, int tableTag, int count, [In] ColorEntry[] entries);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileDataGet(VeskFileHandle file, int year, int month, [Out] int[] values, int capacity);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileDataSet(VeskFileHandle file, int year, int month, [In] int[] values, int count);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileDataDelete(VeskFileHandle file, int year, int month);
        [DllImport(Library, CallingConvention = Convention)]
        public static extern int VeskFileDataNext(VeskFileHandle file, ref int year, ref int month);
    }

    // The library's handle of one open file. Its release closes the file
    // without saving: a handle no one disposed is closed by the finalizer,
    // and frees the file (and its writer's lock) for later opens.
    public sealed class VeskFileHandle : SafeHandle
    {
        // For the marshaller, which fills in the value an open writes.
        public VeskFileHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            // The handle ends whatever the close answers; nothing was saved.
            Native.VeskFileClose(handle, 0);
            return true;
        }
    }

    // How a file's colour names are written: in CP1252, as Windows hosts and
    // the vesk tool write them, or in UTF-8.
    public enum Names { Cp1252, Utf8 }

    // Colour names as text, by this file's own tables: no code page of the
    // system or of the runtime is involved.
    public static class VeskNames
    {
        // CP1252's bytes 0x80..0x9F. The five bytes the code page leaves
        // undefined stand for the control characters of the same number, as
        // Windows reads them, so that every byte is a character and comes back.
        const string High = "\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F" +
                            "\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";
        static readonly UTF8Encoding StrictUtf8 = new UTF8Encoding(false, true);

        public const int MaxBytes = 255;

        // A stored name as text: CP1252, or with Names.Utf8 as UTF-8 where it
        // is well-formed UTF-8 (else CP1252). Never fails.
        public static string Decode(byte[] stored, int length, Names names)
        {
            if (names == Names.Utf8) {
                try {
                    return StrictUtf8.GetString(stored, 0, length);
                } catch (ArgumentException) {
                    // DecoderFallbackException: not UTF-8, so CP1252.
                }
            }
            var text = new StringBuilder(length);
            for (int i = 0; i < length; ++i) {
                byte b = stored[i];
                text.Append(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : (char)b);
            }
            return text.ToString();
        }

        // Text as a stored name. ArgumentException, saying which character,
        // for one the code page cannot write, a zero character, or a name
        // over 255 bytes.
        public static byte[] Encode(string text, Names names)
        {
            if (text.IndexOf('\0') >= 0)
                throw new ArgumentException("colour name \"" + text + "\": a name cannot hold the character U+0000");
            byte[] stored;
            if (names == Names.Utf8) {
                try {
                    stored = StrictUtf8.GetBytes(text);
                } catch (ArgumentException) {
                    throw new ArgumentException("colour name \"" + text + "\": it holds a lone surrogate, which UTF-8 cannot write");
                }
            } else {
                stored = new byte[text.Length];
                for (int i = 0; i < text.Length; ++i) {
                    char c = text[i];
                    int high = High.IndexOf(c);
                    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                        stored[i] = (byte)c;
                    } else if (high >= 0) {
                        stored[i] = (byte)(0x80 + high);
                    } else {
                        int code = char.IsHighSurrogate(c) && i + 1 < text.Length ? char.ConvertToUtf32(c, text[i + 1]) : c;
                        throw new ArgumentException("colour name \"" + text + "\": the character U+" + code.ToString("X4") +
                                                    " cannot be written in CP1252; open with Names.Utf8 to store it as UTF-8");
                    }
                }
            }
            if (stored.Length > MaxBytes)
                throw new ArgumentException("colour name \"" + text + "\": " + stored.Length + " bytes, over 255");
            return stored;
        }
    }

    // A failure the library reported: its result code, its cause and its message.
    public class VeskException : Exception
    {
        public int Code { get; private set; }
        public int Cause { get; private set; }
        public string LibraryMessage { get; private set; }

        public VeskException(int code, int cause, string libraryMessage, string what)
            : base(what + ": " + (libraryMessage.Length > 0 ? libraryMessage : "failed") +
                   " (result " + code + ", cause " + cause + ")")
        {
            Code = code;
            Cause = cause;
            LibraryMessage = libraryMessage;
        }

        // After a call that answered code: asks the library why at once.
        internal static VeskException Last(int code, string what)
        {
            var message = new byte[512];
            int cause = Native.VeskLastError(message, message.Length);
            int n = Array.IndexOf(message, (byte)0);
            return new VeskException(code, cause, Encoding.ASCII.GetString(message, 0, n < 0 ? 0 : n), what);
        }
    }

    // One colour: its name as text and its ten numbers. A colour read from a
    // file keeps its name's bytes as stored: written back with its name
    // unchanged, it stores those bytes again, whatever code page they are in.
    public class VeskColor
    {
        public string Name = "";
        public int Word0, Word1, Byte0, Byte1, Byte2, Byte3, Long0, Long1, Long2, Long3;

        internal byte[] Stored;  // the name's bytes as read; null for a colour made here
    }

    // One month held, with one value per colour.
    public struct VeskMonth
    {
        public int Year, Month;
        public int[] Values;
    }

    // An open data file, through a handle of its own: any number can be open
    // at once. Dispose closes it without saving; Save writes the changes back
    // (the previous file becomes "<path>.old") and closes. A VeskFile no one
    // disposed is closed, unsaved, when the garbage collector finalizes its
    // handle. Safe to share between threads: each call, and each step of
    // Months(), takes the file's turn, and after Dispose or Save every call
    // throws VESK_E_NOT_OPEN.
    public sealed class VeskFile : IDisposable
    {
        readonly Names names;
        readonly VeskFileHandle file;
        readonly object turn = new object();

        public string Path { get; private set; }

        VeskFile(string path, Names names, VeskFileHandle file)
        {
            Path = path;
            this.names = names;
            this.file = file;
        }

        // Opens an existing data file. ArgumentException, before anything
        // opens, for a path holding a zero character or half of a surrogate
        // pair: either would name another file than the one meant.
        public static VeskFile Open(string path, bool write = false, Names names = Names.Cp1252)
        {
            if (path == null) throw new ArgumentNullException("path");
            CheckPath(path);
            int mode = write ? 1 : 0;
            int code;
            VeskFileHandle file;
            if (Environment.OSVersion.Platform == PlatformID.Win32NT) {
                code = Native.VeskFileOpenW(path, mode, out file);
            } else {
                byte[] bytes = Encoding.UTF8.GetBytes(path + "\0");
                code = Native.VeskFileOpen(bytes, mode, out file);
            }
            if (code != Native.VESK_OK) {
                VeskException failed = VeskException.Last(code, "cannot open " + path);
                file.Dispose();  // after -5 and -6 a handle is written, and must be closed
                throw failed;
            }
            return new VeskFile(path, names, file);
        }

        static void CheckPath(string path)
        {
            for (int i = 0; i < path.Length; ++i) {
                char c = path[i];
                string why = null;
                if (c == '\0') {
                    why = "it holds the character U+0000";
                } else if (char.IsHighSurrogate(c)) {
                    if (i + 1 < path.Length && char.IsLowSurrogate(path[i + 1])) ++i;
                    else why = "it holds a lone surrogate U+" + ((int)c).ToString("X4");
                } else if (char.IsLowSurrogate(c)) {
                    why = "it holds a lone surrogate U+" + ((int)c).ToString("X4");
                }
                if (why != null)
                    throw new ArgumentException("cannot open \"" + path.Replace("\0", "\\0") + "\": " + why, "path");
            }
        }

        public bool IsOpen { get { lock (turn) return !file.IsClosed; } }

        public void Dispose()
        {
            lock (turn) file.Dispose();
        }

        public void Save()
        {
            int code;
            lock (turn) {
                CheckOpen();
                bool added = false;
                file.DangerousAddRef(ref added);
                try {
                    code = Native.VeskFileClose(file.DangerousGetHandle(), 1);
                    file.SetHandleAsInvalid();  // closed, saved or not: no second close
                } finally {
                    file.DangerousRelease();
                }
                if (code != Native.VESK_OK) throw VeskException.Last(code, "cannot save " + Path);
            }
        }

        public int Version
        {
            get {
                int v;
                lock (turn) {
                    CheckOpen();
                    Check(Native.VeskFileVersion(file, out v), "version");
                }
                return v;
            }
        }

        public int RecordCount { get { lock (turn) return Counts()[0]; } }
        public int ColorCount { get { lock (turn) return Counts()[1]; } }

        // First year, first month, last year, last month.
        public int[] Limits
        {
            get {
                int a, b, c, d;
                lock (turn) {
                    CheckOpen();
                    Check(Native.VeskFileLimit(file, out a, out b, out c, out d), "limits");
                }
                return new[] { a, b, c, d };
            }
        }

        public VeskColor[] Colors()
        {
            int tag;
            ColorEntry[] entries;
            lock (turn) entries = Entries(out tag);
            var colors = new VeskColor[entries.Length];
            for (int i = 0; i < colors.Length; ++i) {
                ColorEntry e = entries[i];
                int n = Array.IndexOf(e.name, (byte)0);
                var stored = new byte[n];
                Array.Copy(e.name, stored, n);
                colors[i] = new VeskColor {
                    Name = VeskNames.Decode(stored, n, names), Stored = stored,
                    Word0 = e.word0, Word1 = e.word1, Byte0 = e.byte0, Byte1 = e.byte1, Byte2 = e.byte2,
                    Byte3 = e.byte3, Long0 = e.long0, Long1 = e.long1, Long2 = e.long2, Long3 = e.long3,
                };
            }
            return colors;
        }

        public int ColorTag
        {
            get {
                int tag;
                lock (turn) Entries(out tag);
                return tag;
            }
        }

        // Replaces the whole colour table; names are checked before anything
        // changes. A name as read from this file keeps its stored bytes; only
        // a name that was changed (or a colour made here) is encoded anew.
        public void SetColors(IList<VeskColor> colors, int tag = 0)
        {
            var entries = new ColorEntry[colors.Count];
            for (int i = 0; i < colors.Count; ++i) {
                VeskColor c = colors[i];
                entries[i] = ColorEntry.Empty();
                byte[] stored = Unchanged(c) ? c.Stored : VeskNames.Encode(c.Name, names);
                Array.Copy(stored, entries[i].name, stored.Length);
                entries[i].word0 = c.Word0; entries[i].word1 = c.Word1;
                entries[i].byte0 = c.Byte0; entries[i].byte1 = c.Byte1;
                entries[i].byte2 = c.Byte2; entries[i].byte3 = c.Byte3;
                entries[i].long0 = c.Long0; entries[i].long1 = c.Long1;
                entries[i].long2 = c.Long2; entries[i].long3 = c.Long3;
            }
            lock (turn) {
                CheckOpen();
                Check(Native.VeskFileColorSet(file, tag, entries.Length, entries), "set colours");
            }
        }

        // Whether a colour's name is still the text its stored bytes read as
        // in this file (a colour of a file read with other names is not).
        bool Unchanged(VeskColor c)
        {
            return c.Stored != null && VeskNames.Decode(c.Stored, c.Stored.Length, names) == c.Name;
        }

        // One value per colour; an absent month reads as zeros. Setting needs
        // exactly one value per colour, not all 0.
        public int[] this[int year, int month]
        {
            get {
                lock (turn) return Values(year, month);
            }
            set {
                if (value == null) throw new ArgumentNullException("value");
                lock (turn) {
                    int count = Counts()[1];
                    if (value.Length != count)
                        throw new ArgumentException("set " + year + "-" + month + ": " + value.Length + " values for " + count + " colours");
                    Check(Native.VeskFileDataSet(file, year, month, value, value.Length), "set " + year + "-" + month);
                }
            }
        }

        public void Delete(int year, int month)
        {
            lock (turn) {
                CheckOpen();
                Check(Native.VeskFileDataDelete(file, year, month), "delete " + year + "-" + month);
            }
        }

        // Every month held, in order, with its values, a month of all zeros
        // too. Each step asks for the month after the one it is at, so a loop
        // may set and delete months as it goes.
        public IEnumerable<VeskMonth> Months()
        {
            int year = 0, month = 0;
            for (;;) {
                int[] values;
                lock (turn) {
                    CheckOpen();
                    int code = Native.VeskFileDataNext(file, ref year, ref month);
                    if (code == Native.VESK_END) yield break;
                    Check(code, "months of " + Path);
                    values = Values(year, month);
                }
                yield return new VeskMonth { Year = year, Month = month, Values = values };
            }
        }

        // The calls below run in the file's turn: the count that sizes an
        // array and the call that fills it see the same colours.
        int[] Values(int year, int month)
        {
            var values = new int[Counts()[1]];
            Check(Native.VeskFileDataGet(file, year, month, values, values.Length), "read " + year + "-" + month);
            return values;
        }

        ColorEntry[] Entries(out int tag)
        {
            var entries = new ColorEntry[Counts()[1]];
            for (int i = 0; i < entries.Length; ++i) entries[i] = ColorEntry.Empty();
            Check(Native.VeskFileColorGet(file, out tag, entries, entries.Length), "colours of " + Path);
            return entries;
        }

        int[] Counts()
        {
            int records, colors;
            CheckOpen();
            Check(Native.VeskFileCount(file, out records, out colors), "counts");
            return new[] { records, colors };
        }

        // A closed VeskFile throws here, before its handle reaches the library.
        void CheckOpen()
        {
            if (file.IsClosed) throw new VeskException(Native.VESK_E_NOT_OPEN, Native.VESK_CAUSE_NOT_OPEN, "no file is open", Path);
        }

        static void Check(int code, string what)
        {
            if (code != Native.VESK_OK) throw VeskException.Last(code, what);
        }
    }
}
