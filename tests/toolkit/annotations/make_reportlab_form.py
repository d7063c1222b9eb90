#!/usr/bin/python3
"""Writes a one-page form made by ReportLab's acroform to the path given."""
import sys

from reportlab.pdfgen import canvas


def main():
    c = canvas.Canvas(sys.argv[1], pagesize=(612, 792))
    f = c.acroForm
    f.textfield(name="pass", x=50, y=700, width=200, height=20, fieldFlags="password", value="secret",
                maxlen=10, fontName="Helvetica", fontSize=10)
    f.textfield(name="notes", x=50, y=600, width=200, height=60, fieldFlags="multiline",
                value="line1\nline2", maxlen=40)
    f.checkbox(name="agree", x=50, y=550, size=20, checked=True, buttonStyle="check")
    for i, v in enumerate(["a", "b", "c"]):
        f.radio(name="choice", value=v, selected=(v == "b"), x=50 + 30 * i, y=500, size=20)
    f.choice(name="combo", x=50, y=450, width=150, height=20, value="B", options=["A", "B", "C"],
             fieldFlags="combo edit")
    f.listbox(name="list", x=50, y=350, width=150, height=80, value=["x1", "z1"],
              options=[("X", "x1"), ("Y", "y1"), ("Z", "z1")], fieldFlags="multiSelect")
    c.showPage()
    c.save()


if __name__ == "__main__":
    main()
