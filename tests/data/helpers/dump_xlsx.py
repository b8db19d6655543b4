"""Prints what a test needs to know of the first sheet of an .xlsx file:
one line per cell and per column width, read back with openpyxl."""
import sys
import openpyxl
from openpyxl.utils import get_column_letter

ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in ws.iter_rows():
    for c in row:
        b = c.border
        kind = "n" if isinstance(c.value, (int, float)) else ("s" if c.value is not None else "-")
        print("cell %s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s" % (
            c.coordinate, kind, "" if c.value is None else c.value, c.number_format,
            c.alignment.horizontal or "", c.alignment.vertical or "",
            b.left.style or "", b.right.style or "", b.top.style or "", b.bottom.style or "",
            c.font.name or "", c.font.sz or ""))
for i in range(1, ws.max_column + 1):
    d = ws.column_dimensions[get_column_letter(i)]
    print("width %s|%s" % (get_column_letter(i), d.width))
