// A C# program against hosts/dotnet/VeskData.cs, built by mcs and run under
// Mono against libVeskData.so by check_dotnet.py, which writes its files:
// sparse.vsk (0000-01 and 65535-12), names.vsk (names stored in CP1252 and
// UTF-8), edit.vsk (to change), short.vsk (malformed). It checks what each
// call gives back and prints "dotnet host: all checks passed".
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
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
            int year = 65535, month = 12;
            Check(Native.VeskDataNext(ref year, ref month) == Native.VESK_END && year == 65535 && month == 12,
                  "past the last month: VESK_END, nothing written");
            Check(file.Limits.SequenceEqual(new[] { 0, 1, 65535, 12 }), "limits");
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
            var second = Refused(() => VeskFile.Open(dir + "sparse.vsk"));
            Check(second != null && second.Code == Native.VESK_E_ALREADY_OPEN, "a second open");
            var readOnly = Refused(() => file[2000, 1] = new[] { 1, 1, 1 });
            Check(readOnly != null && readOnly.Cause == Native.VESK_CAUSE_OPENED_READ_ONLY, "read-only");
            var badMonth = Refused(() => file.Delete(2000, 13));
            Check(badMonth != null && badMonth.Code == Native.VESK_E_READ_ONLY, "read-only before the month");
            file.Dispose();
            var closed = Refused(() => file.Months().ToList());
            Check(closed != null && closed.Code == Native.VESK_E_NOT_OPEN, "after Dispose");
        }

        Console.WriteLine(failures == 0 ? "dotnet host: all checks passed" : "dotnet host: " + failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }
}
