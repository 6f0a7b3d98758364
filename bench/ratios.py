"""Prints each benchmark's median beside its floor, from Google Benchmark's JSON."""
import json
import sys

with open(sys.argv[1]) as f:
    runs = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name", "median") == "median"]
median = {b["run_name"]: b for b in runs}


def t(name):
    b = median.get(name)
    return None if b is None else b["real_time"] if "Save" in name else b["cpu_time"]


print()
print("%-28s %12s %12s %8s" % ("measure", "library", "floor", "ratio"))
for size in (1, 1000, 65532):
    for what, floor in (("Open", "Open_Floor"), ("Save", "Save_Floor"), ("Fill_OldDesign", "Fill")):
        a, b = t("BM_%s/%d" % (what, size)), t("BM_%s/%d" % (floor, size))
        if a is None or b is None:
            continue
        label = "old fill / fill" if what.startswith("Fill") else what.lower()
        print("%-28s %10.1fus %10.1fus %7.1fx" % ("%s, %d records" % (label, size), a, b, a / b))
for size in (1000, 65532):
    b = median.get("BM_Fill/%d" % size)
    if b:
        print("%-28s %10.1fns" % ("fill, per insert, %d" % size, b["ns_per_insert"] * 1e9))
for name in ("BM_Get", "BM_SetExisting", "BM_DeleteAndAddBack"):
    b = median.get(name)
    if b:
        print("%-28s %10.1fns" % (name[3:], b["cpu_time"]))
b = median.get("BM_Open/65532")
if b:
    print("%-28s %10.2f x file size" % ("peak heap, open 65532", b["peak_heap_per_file_byte"]))
