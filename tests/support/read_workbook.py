"""Prints what a spreadsheet reader finds in a workbook, one line each:
every sheet, every cell that holds something (its type as openpyxl reads
it: s text, n number, d date, f formula), every chart with its series, and
the chart parts in the file. The tool tests compare these lines."""
import json
import sys
import zipfile

import openpyxl


def value_text(cell):
    if cell.data_type == "d" or cell.is_date:
        return "d " + cell.value.date().isoformat() + " " + cell.number_format
    if cell.data_type == "n":
        v = cell.value
        return "n " + (str(int(v)) if float(v).is_integer() else repr(v))
    return cell.data_type + " " + json.dumps(cell.value, ensure_ascii=False)


def ref(data):
    if data is None:
        return "-"
    for kind in ("numRef", "strRef"):
        r = getattr(data, kind, None)
        if r is not None:
            return r.f
    return "-"


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets + book.chartsheets:
        kind = "chartsheet" if sheet in book.chartsheets else "sheet"
        print(kind, sheet.title)
        if kind == "sheet":
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.value is not None:
                        print(" ", cell.coordinate, value_text(cell))
        for chart in sheet._charts:
            print("  chart", chart.tagname, "series", len(chart.series))
            for s in chart.series:
                print("    name", ref(s.tx), "values", ref(s.val), "months", ref(s.cat))
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if name.startswith(("xl/charts/", "xl/chartsheets/")) and name.endswith(".xml"):
                print("part", name)


if __name__ == "__main__":
    main(sys.argv[1])
