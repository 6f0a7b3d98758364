// A C# program against hosts/dotnet/VeskData.cs, built by mcs and run under
// Mono against libVeskData.so by check_dotnet.py, which writes its files:
// sparse.vsk (0000-01 and 65535-12), names.vsk (names stored in CP1252 and
// UTF-8), edit.vsk (to change), short.vsk (malformed), a.vsk and b.vsk (two
// files of different figures), kept.vsk (names in both code pages, to
// change one), leak.vsk (to open and leave), and U+FFFD.vsk and U+1F600.vsk
// (names a path's half surrogate must not reach). It checks what each call
// gives back and prints "dotnet host: all checks passed".
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;
using VeskData;

static class DotnetHost
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (!ok) {
            Console.WriteLine("FAILED: " + what);
            ++failures;
        }
    }

    static VeskException Refused(Action call)
    {
        try {
            call();
        } catch (VeskException e) {
            return e;
        }
        return null;
    }

    static int Main(string[] args)
    {
        string dir = args[0] + "/";
        Check(Marshal.SizeOf(typeof(ColorEntry)) == 300, "ColorEntry is 300 bytes");

        // The months of a sparse file: two, however far apart.
        using (var file = VeskFile.Open(dir + "sparse.vsk")) {
            List<VeskMonth> months = file.Months().ToList();
            Check(months.Count == 2, "two months listed, not " + months.Count);
            Check(months[0].Year == 0 && months[0].Month == 1 && months[0].Values.SequenceEqual(new[] { 1, 2, 3 }), "0000-01");
            Check(months[1].Year == 65535 && months[1].Month == 12 && months[1].Values.SequenceEqual(new[] { 4, 5, 6 }), "65535-12");
            Check(file.Limits.SequenceEqual(new[] { 0, 1, 65535, 12 }), "limits");
        }

        VeskFileHandle sparse;
        Check(Native.VeskFileOpen(System.Text.Encoding.UTF8.GetBytes(dir + "sparse.vsk\0"), 0, out sparse) == Native.VESK_OK,
              "sparse.vsk opens through Native");
        using (sparse) {
            int year = 65535, month = 12;
            Check(Native.VeskFileDataNext(sparse, ref year, ref month) == Native.VESK_END && year == 65535 && month == 12,
                  "past the last month: VESK_END, nothing written");
        }

        // Names as CP1252, and as UTF-8 where asked and well-formed.
        string[] cp1252 = { "Gr\u00FCn \u20AC", "Gr\u00C3\u00BCn", "\u0081\u009D", "\u00FF" };
        string[] utf8 = { "Gr\u00FCn \u20AC", "Gr\u00FCn", "\u0081\u009D", "\u00FF" };
        foreach (Names names in new[] { Names.Cp1252, Names.Utf8 }) {
            using (var file = VeskFile.Open(dir + "names.vsk", false, names)) {
                string[] got = file.Colors().Select(c => c.Name).ToArray();
                string[] want = names == Names.Cp1252 ? cp1252 : utf8;
                Check(got.SequenceEqual(want), names + " names: " + string.Join("|", got));
            }
        }

        // Changes, a refused name, a save, and what a second open reads back.
        using (var file = VeskFile.Open(dir + "edit.vsk", true, Names.Utf8)) {
            file[2026, 11] = new[] { 10, 20 };
            file.Delete(2025, 1);
            var colors = new List<VeskColor> { new VeskColor { Name = "\u0416\u0443\u0440", Word0 = 70000 },
                                               new VeskColor { Name = "Gr\u00FCn" } };
            file.SetColors(colors, 7);
            file.Save();
            Check(!file.IsOpen, "closed after the save");
        }
        using (var file = VeskFile.Open(dir + "edit.vsk", true)) {
            Check(file.Colors()[1].Name == "Gr\u00C3\u00BCn", "UTF-8 bytes read as CP1252 by default");
            try {
                file.SetColors(new List<VeskColor> { new VeskColor { Name = "\u0416" } });
                Check(false, "a Cyrillic name in CP1252 was not refused");
            } catch (ArgumentException e) {
                Check(e.Message.Contains("U+0416") && e.Message.Contains("CP1252"), "refusal says why: " + e.Message);
            }
            Check(file.ColorCount == 2 && file.ColorTag == 7, "a refused table changes nothing");
            Check(file.Colors()[0].Word0 == (70000 & 0xFFFF), "word0 kept in 16 bits");
            Check(file[2026, 11].SequenceEqual(new[] { 10, 20 }) && file[2025, 1].SequenceEqual(new[] { 0, 0 }),
                  "the saved months");
            try {
                file[2026, 12] = new[] { 1 };
                Check(false, "one value for two colours was not refused");
            } catch (ArgumentException) {
            }
        }

        // Failures carry the library's code, cause and message.
        var missing = Refused(() => VeskFile.Open(dir + "missing.vsk"));
        Check(missing != null && missing.Code == Native.VESK_E_FILE && missing.Cause == Native.VESK_CAUSE_MISSING &&
              missing.LibraryMessage == "the file does not exist", "a missing file");
        var malformed = Refused(() => VeskFile.Open(dir + "short.vsk"));
        Check(malformed != null && malformed.Code == Native.VESK_E_READ && malformed.Cause == Native.VESK_CAUSE_MALFORMED &&
              malformed.Message.Contains("not a well-formed data file"), "a malformed file");
        using (var file = VeskFile.Open(dir + "sparse.vsk")) {
            var readOnly = Refused(() => file[2000, 1] = new[] { 1, 1, 1 });
            Check(readOnly != null && readOnly.Cause == Native.VESK_CAUSE_OPENED_READ_ONLY, "read-only");
            var badMonth = Refused(() => file.Delete(2000, 13));
            Check(badMonth != null && badMonth.Code == Native.VESK_E_READ_ONLY, "read-only before the month");
            file.Dispose();
            var closed = Refused(() => file.Months().ToList());
            Check(closed != null && closed.Code == Native.VESK_E_NOT_OPEN, "after Dispose");
        }

        SeveralFiles(dir);
        PathsThatNameAnotherFile(dir);
        TwoThreadsOnOneFile(dir);
        CloseAndOpenAnotherMeanwhile(dir);
        ALeakedFileIsClosedByTheFinalizer(dir);
        UnchangedNamesKeepTheirBytes(dir);

        Console.WriteLine(failures == 0 ? "dotnet host: all checks passed" : "dotnet host: " + failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    // Any number of files at once, each read through its own handle; a second
    // writer of one file is refused, as another process would be.
    static void SeveralFiles(string dir)
    {
        using (var a = VeskFile.Open(dir + "a.vsk"))
        using (var b = VeskFile.Open(dir + "b.vsk"))
        using (var again = VeskFile.Open(dir + "a.vsk")) {
            Check(a[2026, 1].SequenceEqual(new[] { 1, 2 }) && b[2026, 1].SequenceEqual(new[] { -1, -2, -3 }) &&
                  again[2026, 1].SequenceEqual(new[] { 1, 2 }), "three files open at once, each its own figures");
            b.Dispose();
            Check(a.IsOpen && !b.IsOpen && a.ColorCount == 2, "closing one leaves the others open");
        }
        using (var writer = VeskFile.Open(dir + "a.vsk", true)) {
            var second = Refused(() => VeskFile.Open(dir + "a.vsk", true));
            Check(second != null && second.Code == Native.VESK_E_FILE && second.Cause == Native.VESK_CAUSE_IN_USE,
                  "a second writer of one file: " + (second == null ? "opened" : second.Message));
            using (var reader = VeskFile.Open(dir + "a.vsk"))
                Check(reader.RecordCount == 1, "a reader beside the writer");
        }
        using (var writer = VeskFile.Open(dir + "a.vsk", true))
            Check(writer.IsOpen, "the refused second writer left nothing open");
    }

    // A zero character or half a surrogate pair would open another file than
    // the one named (the name cut at the zero, or U+FFFD in its place):
    // refused before anything opens.
    static void PathsThatNameAnotherFile(string dir)
    {
        string[] paths = { dir + "a.vsk\0.bak", dir + "\uD800.vsk", dir + "\uDC00.vsk", dir + "\uDE00\uD83D.vsk",
                           dir + "a.vsk\uD83D" };
        foreach (string path in paths) {
            string shown = string.Join(" ", path.Substring(dir.Length).Select(c => ((int)c).ToString("X4")));
            foreach (bool write in new[] { false, true }) {
                try {
                    VeskFile.Open(path, write).Dispose();
                    Check(false, shown + ": opened");
                } catch (VeskException e) {
                    Check(false, shown + ": reached the library: " + e.Message);
                } catch (ArgumentException e) {
                    Check(e.ParamName == "path", shown + ": " + e.Message);
                }
            }
        }
        // Nothing was opened for writing on the way.
        using (var a = VeskFile.Open(dir + "a.vsk", true))
            Check(a.IsOpen, "a.vsk opens for writing after the refused paths");
        using (var pair = VeskFile.Open(dir + "\uD83D\uDE00.vsk"))
            Check(pair.RecordCount == 1, "a whole surrogate pair opens its file");
    }

    // One VeskFile of two colours shared by two threads while one of them
    // changes the colour count to 20 and back: every read sees one table or
    // the other, whole.
    static void TwoThreadsOnOneFile(string dir)
    {
        var two = new List<VeskColor> { new VeskColor { Name = "a" }, new VeskColor { Name = "b" } };
        var twenty = Enumerable.Range(0, 20).Select(i => new VeskColor { Name = "c" + i }).ToList();
        using (var file = VeskFile.Open(dir + "a.vsk", true)) {
            int changes = 0, reads = 0, wrong = 0;
            Exception thrown = null;
            var changer = new Thread(() => {
                try {
                    for (; changes < 3000; ++changes) file.SetColors(changes % 2 == 0 ? twenty : two);
                } catch (Exception e) {
                    thrown = e;
                }
            });
            changer.Start();
            try {
                while (changer.IsAlive) {
                    Func<int, bool> whole = n => n == 2 || n == 20;
                    List<VeskMonth> months = file.Months().ToList();
                    if (!whole(file.Colors().Length) || !whole(file[2026, 1].Length) || months.Count != 1 ||
                        !whole(months[0].Values.Length) || months[0].Values[0] != 1)
                        ++wrong;
                    ++reads;
                }
            } catch (Exception e) {
                thrown = e;
            }
            changer.Join();
            Check(thrown == null, "two threads on one file: " + thrown);
            Check(wrong == 0 && reads > 0, "two threads on one file: " + wrong + " of " + reads + " reads wrong");
        }
    }

    // A thread that closes a file and opens another while a second thread
    // still calls the first: those calls fail as closed, and never read or
    // change the other file.
    static void CloseAndOpenAnotherMeanwhile(string dir)
    {
        int reads = 0, notOpen = 0, others = 0;
        for (int round = 0; round < 200; ++round) {
            VeskFile a = VeskFile.Open(dir + "a.vsk", true);
            VeskFile b = null;
            var started = new ManualResetEvent(false);
            Exception unexpected = null;
            var caller = new Thread(() => {
                try {
                    for (;;) {
                        started.Set();
                        if (!a[2026, 1].SequenceEqual(new[] { 1, 2 })) ++others;
                        a[2030, 1] = new[] { 7, 7 };
                        ++reads;
                    }
                } catch (VeskException e) {
                    if (e.Code == Native.VESK_E_NOT_OPEN) ++notOpen;
                    else unexpected = e;
                } catch (Exception e) {
                    unexpected = e;
                }
            });
            caller.Start();
            started.WaitOne();
            a.Dispose();
            b = VeskFile.Open(dir + "b.vsk", true);
            caller.Join();
            if (unexpected != null) Check(false, "close and open another: " + unexpected);
            if (b[2030, 1].Any(v => v != 0)) ++others;
            b.Dispose();
        }
        Check(others == 0, "close and open another: the other file was read or changed " + others + " times");
        Check(notOpen == 200, "close and open another: " + notOpen + " of 200 callers stopped as closed");
        Console.WriteLine("close and open another: " + reads + " calls before the closes");
    }

    // Opens leak.vsk for writing, changes it, and drops the VeskFile.
    [MethodImpl(MethodImplOptions.NoInlining)]
    static void OpenAndLeave(string path)
    {
        VeskFile.Open(path, true)[2031, 1] = new[] { 5, 5 };
    }

    // A VeskFile no one disposed: its finalizer closes the file unsaved, so
    // that the process can open it for writing again.
    static void ALeakedFileIsClosedByTheFinalizer(string dir)
    {
        string path = dir + "leak.vsk";
        byte[] before = File.ReadAllBytes(path);
        OpenAndLeave(path);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        var reopened = Refused(() => VeskFile.Open(path, true).Dispose());
        Check(reopened == null, "a read-write open after the finalizer: " + (reopened == null ? "" : reopened.Message));
        Check(File.ReadAllBytes(path).SequenceEqual(before), "the finalizer saved nothing");
    }

    // Storing one name in UTF-8 leaves the others as they were stored, byte
    // for byte, in whichever code page; a changed name is encoded anew.
    static void UnchangedNamesKeepTheirBytes(string dir)
    {
        string path = dir + "kept.vsk";
        using (var file = VeskFile.Open(path, true, Names.Utf8)) {
            VeskColor[] colors = file.Colors();
            Check(colors.Select(c => c.Name).SequenceEqual(new[] { "S\u00FCd", "\u00C6r\u00F8", "Gr\u00FCn", "Ost" }),
                  "kept.vsk's names: " + string.Join("|", colors.Select(c => c.Name)));
            colors[3].Name = "\u0416\u0443\u0440";
            colors[1].Long0 = 12;
            file.SetColors(colors.Concat(new[] { new VeskColor { Name = "S\u00FCd" } }).ToList(), 4);
            file.Save();
        }
        byte[][] want = { new byte[] { 0x53, 0xFC, 0x64 }, new byte[] { 0xC6, 0x72, 0xF8 },
                          new byte[] { 0x47, 0x72, 0xC3, 0xBC, 0x6E }, new byte[] { 0xD0, 0x96, 0xD1, 0x83, 0xD1, 0x80 },
                          new byte[] { 0x53, 0xC3, 0xBC, 0x64 } };
        VeskFileHandle handle;
        Check(Native.VeskFileOpen(System.Text.Encoding.UTF8.GetBytes(path + "\0"), 0, out handle) == Native.VESK_OK,
              "kept.vsk opens through Native");
        using (handle) {
            var entries = Enumerable.Range(0, 5).Select(i => ColorEntry.Empty()).ToArray();
            int tag;
            Check(Native.VeskFileColorGet(handle, out tag, entries, 4) == Native.VESK_E_NO_ROOM,
                  "four entries' room for five colours: VESK_E_NO_ROOM");
            Check(entries.All(e => e.name.All(b => b == 0)), "nothing written into a short array");
            Check(Native.VeskFileColorGet(handle, out tag, entries, 5) == Native.VESK_OK && tag == 4, "kept.vsk's table");
            for (int i = 0; i < want.Length; ++i) {
                byte[] stored = entries[i].name.Take(Array.IndexOf(entries[i].name, (byte)0)).ToArray();
                Check(stored.SequenceEqual(want[i]), "name " + i + " stored as " + BitConverter.ToString(stored));
            }
            Check(entries[1].long0 == 12, "the other fields are written as changed");
        }
        Check(handle.IsClosed, "the handle closed by its using");
    }
}
