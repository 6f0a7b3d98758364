"""Prints every benchmark figure beside what it is measured against, from
Google Benchmark's JSON output (medians where repetitions were run)."""
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
median = {}
for b in runs:
    if b.get("aggregate_name", "median") == "median":
        median[b["run_name"]] = b

PATTERNS = ["consecutive", "against_hash", "stride", "high_bits", "one_year"]
FULL = 65532


def t(name):
    b = median.get(name)
    if b is None:
        return None
    return b["real_time"] if ("Save" in name or "Fresh" in name) else b["cpu_time"]


def line(label, value, against=None, unit="us", note=""):
    if value is None:
        return
    if against:
        print("%-44s %11.1f%s %11.1f%s %8.2fx %s" % (label, value, unit, against, unit, value / against, note))
    else:
        print("%-44s %11.1f%s %s" % (label, value, unit, note))


print()
print("%-44s %13s %13s %9s" % ("measure", "library", "against", "ratio"))
line("open, 1 record / one read", t("BM_Open/1/0"), t("BM_Open_Floor/1"))
line("open, 1,000 records / one read", t("BM_Open/1000/0"), t("BM_Open_Floor/1000"))
line("open, 65,532 records / one read", t("BM_Open/%d/0" % FULL), t("BM_Open_Floor/%d" % FULL))
line("literal open, 65,532 / one read", t("BM_Open_Literal/%d" % FULL), t("BM_Open_Floor/%d" % FULL))
line("open / literal open, 65,532", t("BM_Open/%d/0" % FULL), t("BM_Open_Literal/%d" % FULL))
for i, p in enumerate(PATTERNS):
    line("open, %s / consecutive" % p, t("BM_Open/%d/%d" % (FULL, i)), t("BM_Open/%d/0" % FULL))
for i, p in enumerate(PATTERNS):
    line("open + first lookup, %s / consecutive" % p, t("BM_OpenAndLookup/%d/%d" % (FULL, i)),
         t("BM_OpenAndLookup/%d/0" % FULL))
for i, p in enumerate(PATTERNS[:-1]):
    line("fill, %s / consecutive" % p, t("BM_Fill/%d/%d" % (FULL, i)), t("BM_Fill/%d/0" % FULL))
for i, p in enumerate(PATTERNS):
    line("delete-all, %s / consecutive" % p, t("BM_DeleteAll/%d/%d" % (FULL, i)), t("BM_DeleteAll/%d/0" % FULL))
def fresh(n, who):
    return "BM_FreshFill/%d/%d/iterations:1/manual_time" % (n, who)


lib, lit, floor = t(fresh(FULL, 0)), t(fresh(FULL, 1)), t(fresh(FULL, 2))
if lib and lit:
    line("fresh-process fill, 65,532: literal / library", lit, lib, note="(times faster)")
if lib and floor:
    line("fresh-process fill, 65,532 / touching its bytes", lib, floor)
small, big = median.get(fresh(1000, 0)), median.get(fresh(FULL, 0))
if small and big:
    a, b = small["ns_per_insert"] * 1e9, big["ns_per_insert"] * 1e9
    line("fresh fill per insert, at 65,532 / at 1,000", b, a, unit="ns")
for name in ("BM_Get", "BM_SetExisting", "BM_DeleteAndAddBack"):
    line(name[3:] + " on a full table", t(name), unit="ns")
for arg, kind in ((0, "full"), (1, "one year")):
    one = median.get("BM_GetInParallel/%d/real_time/threads:1" % arg)
    for n in (2, 4, 8):
        b = median.get("BM_GetInParallel/%d/real_time/threads:%d" % (arg, n))
        if one and b:
            print("%-44s %11.2fx one thread's (%.1f M calls/s)" % (
                "reads, %s files, %d in %d threads" % (kind, n, n),
                b["items_per_second"] / one["items_per_second"], b["items_per_second"] / 1e6))
line("save, 65,532 after one change / write+flush", t("BM_Save/%d/real_time" % FULL),
     t("BM_Save_Floor/%d/real_time" % FULL))
line("save, 1 record / write+flush", t("BM_Save/1/real_time"), t("BM_Save_Floor/1/real_time"))
line("save, 65,532 / safe replace", t("BM_Save/%d/real_time" % FULL),
     t("BM_Save_SafeReplace/%d/real_time" % FULL), note="(write, flush, rename, folder flush)")
line("save, 1 record / safe replace", t("BM_Save/1/real_time"), t("BM_Save_SafeReplace/1/real_time"))
line("save, 65,532 / safe replace with backup", t("BM_Save/%d/real_time" % FULL),
     t("BM_Save_SafeReplaceWithBackup/%d/real_time" % FULL), note="(and a link renamed onto the backup)")
line("save, 1 record / safe replace with backup", t("BM_Save/1/real_time"),
     t("BM_Save_SafeReplaceWithBackup/1/real_time"))
b = median.get("BM_Open/%d/0" % FULL)
if b:
    print("%-44s %11.2fx file size" % ("peak heap of an open, 65,532", b["peak_heap_per_file_byte"]))
b = median.get("BM_FreshOpenMemory/iterations:1")
if b:
    print("%-44s %11.2fx file size" % ("peak resident memory added by an open", b["rss_added_per_file_byte"]))
