#!/usr/bin/python3
# Prints what a second reader (openpyxl) finds in a spreadsheet's first sheet, one fact a line, tab-separated:
#   folha NAME | congelado CELL | filtro RANGE | largura COLUMN WIDTH
#   celula CELL TYPE FORMAT BOLD VALUE   (every cell that holds a value; dates in ISO form)
# Inside a value a backslash is written \\ and a control character \xHH, so that every fact stays on its line.
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def texto(v):
    return "".join("\\\\" if c == "\\" else "\\x%02X" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c for c in v)


folha = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print("folha\t" + folha.title)
print("congelado\t%s" % folha.freeze_panes)
print("filtro\t%s" % folha.auto_filter.ref)
for letra, coluna in sorted(folha.column_dimensions.items()):
    print("largura\t%s\t%.0f" % (letra, coluna.width))
for linha in folha.iter_rows():
    for c in linha:
        if c.value is None:
            continue
        if isinstance(c.value, str):
            # openpyxl leaves the format's _xHHHH_ escapes in the text; Excel and LibreOffice read them.
            valor = texto(unescape(c.value))
        elif hasattr(c.value, "isoformat"):
            valor = c.value.isoformat()
        else:
            valor = repr(c.value)
        print("\t".join(["celula", c.coordinate, c.data_type, c.number_format, "N" if c.font.b else "-", valor]))
