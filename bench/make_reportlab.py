# Writes a ReportLab document of N pages, each with 42 lines of text in the
# three standard faces (Helvetica, Times-Roman, Courier), page content
# compressed:  python3 make_reportlab.py N OUT.pdf
import sys
from reportlab.pdfgen import canvas

pages, out = int(sys.argv[1]), sys.argv[2]
faces = ("Helvetica", "Times-Roman", "Courier")
c = canvas.Canvas(out, pageCompression=1)
c.setTitle("Benchmark document")
c.setAuthor("bench")
for p in range(pages):
    for line in range(42):
        c.setFont(faces[line % 3], 11)
        c.drawString(54, 770 - line * 17.5,
                     "Page %d, line %d: the quick brown fox jumps over the lazy dog %d" % (p + 1, line + 1, p * 42 + line))
    c.showPage()
c.save()
