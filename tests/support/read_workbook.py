"""Prints what a spreadsheet reader finds in a workbook, one line each:
every sheet and chart sheet, its print settings (paper, orientation, page
header), every cell that holds something (its type
as openpyxl reads it: s text, n number, d date, f formula; and its
alignment where one is set), every chart with its series, and the chart
parts in the file. Every XML part is first parsed by a strict parser, and
one that is not well-formed is named. With --strings, it prints instead the
shared strings, decoded by the workbook format's own rule (_xHHHH_ is the
character HHHH, so _x005F_ is an underscore), which openpyxl does not apply.
The tool tests compare these lines."""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import openpyxl

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def well_formed(path):
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if name.endswith((".xml", ".rels")):
                try:
                    ElementTree.fromstring(z.read(name))
                except ElementTree.ParseError as e:
                    print("part", name, "is not well-formed:", e)


def shared_strings(path):
    with zipfile.ZipFile(path) as z:
        if "xl/sharedStrings.xml" not in z.namelist():
            return
        root = ElementTree.fromstring(z.read("xl/sharedStrings.xml"))
    for si in root.iter(MAIN + "si"):
        # The text of the item, or of its runs; phonetic runs left out.
        text = "".join(t.text or "" for t in si.findall(MAIN + "t") + si.findall(MAIN + "r/" + MAIN + "t"))
        decoded = re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)
        print("string", json.dumps(decoded, ensure_ascii=False))


def value_text(cell):
    if cell.data_type == "d" or cell.is_date:
        text = "d " + cell.value.date().isoformat() + " " + cell.number_format
    elif cell.data_type == "n":
        v = cell.value
        text = "n " + (str(int(v)) if float(v).is_integer() else repr(v))
    else:
        text = cell.data_type + " " + json.dumps(cell.value, ensure_ascii=False)
    if cell.alignment.horizontal not in (None, "general"):
        text += " " + cell.alignment.horizontal
    return text


# Paper sizes by the workbook format's numbers.
PAPER = {"1": "Letter", "9": "A4"}


def paper_and_header(setup, header):
    """The paper, the orientation and the page header, as parts of a line."""
    parts = []
    if setup.paperSize is not None:
        parts.append("paper " + PAPER.get(str(setup.paperSize), str(setup.paperSize)))
    if setup.orientation:
        parts.append(setup.orientation)
    for where in ("left", "center", "right"):
        text = getattr(header, where).text
        if text:
            parts.append("header %s %s" % (where, json.dumps(text, ensure_ascii=False)))
    return parts


def chart_print_settings(sheet):
    """The page setup that printing a chart sheet follows, as one line."""
    return ", ".join(paper_and_header(sheet.pageSetup, sheet.headerFooter.oddHeader))


def print_settings(sheet):
    """The page setup that printing a sheet follows, as one line."""
    parts = []
    if sheet.print_title_rows:
        parts.append("repeat rows " + sheet.print_title_rows)
    if sheet.print_title_cols:
        parts.append("repeat columns " + sheet.print_title_cols)
    if sheet.sheet_properties.pageSetUpPr is not None and sheet.sheet_properties.pageSetUpPr.fitToPage:
        # Pages wide and tall; 1 where the file leaves it out, 0 for as many as it takes.
        wide, tall = sheet.page_setup.fitToWidth, sheet.page_setup.fitToHeight
        parts.append("fit %s wide %s tall" % (1 if wide is None else wide, 1 if tall is None else tall))
    if sheet.print_options.gridLines:
        parts.append("gridlines")
    return ", ".join(parts + paper_and_header(sheet.page_setup, sheet.oddHeader))


def main(args):
    path = args[-1]
    well_formed(path)
    if "--strings" in args:
        shared_strings(path)
        return
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets + book.chartsheets:
        kind = "chartsheet" if sheet in book.chartsheets else "sheet"
        print(kind, sheet.title)
        settings = print_settings(sheet) if kind == "sheet" else chart_print_settings(sheet)
        if settings:
            print("  print", settings)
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


def ref(data):
    if data is None:
        return "-"
    for kind in ("numRef", "strRef"):
        r = getattr(data, kind, None)
        if r is not None:
            return r.f
    return "-"


if __name__ == "__main__":
    main(sys.argv[1:])
