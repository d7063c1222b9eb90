#!/usr/bin/python3
"""Writes a document whose pages each hold one content stream of 70 text
lines, encoded by other producers: LZW by Ghostscript, ASCII85 by Python's
base64 module with white space of every kind put between the digits.  pikepdf
writes the encoded bytes as they are, with the filters and parameters below.

  make_encoded_content.py OUT WORKDIR PAGE...

One page for each PAGE, in order:
  lzw0     LZWDecode, /EarlyChange 0
  lzw1     LZWDecode without parameters (the early change)
  a85      ASCII85Decode, blanks, TABs, form feeds, NULs and line breaks inside groups
  a85lzw0  [/ASCII85Decode /LZWDecode], parameters [null << /EarlyChange 0 >>]
  a85bad   ASCII85Decode with a byte that is no digit
  lzw2     LZWDecode, /EarlyChange 2 (a value no decoder follows)
  flatepng FlateDecode by zlib with the PNG predictor (Up rows), parameters [<< ... >>]
  flatecut FlateDecode by zlib, the data cut in the middle

Line n of every page reads "Line n".
"""
import base64
import os
import zlib
import subprocess
import sys

import pikepdf

LINES = "".join("BT /F1 10 Tf 72 %d Td (Line %d) Tj ET\n" % (760 - 10 * i, i + 1) for i in range(70)).encode()


def lzw(early_change, workdir):
    out = os.path.join(workdir, "lzw%d.bin" % early_change)
    program = os.path.join(workdir, "lzw.ps")
    with open(program, "w") as f:
        f.write("/f (%s) (w) file << /EarlyChange %d >> /LZWEncode filter def\n" % (out, early_change))
        f.write("f <%s> writestring f closefile\n" % LINES.hex())
    subprocess.run(["/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNODISPLAY", "--permit-file-write=" + workdir + "/",
                    program], check=True)
    with open(out, "rb") as f:
        return f.read()


def ascii85(data):
    digits = base64.a85encode(data).decode()
    gaps = [" ", "\t", "\f", "\0", "\r\n", "  \n", ""]
    return ("".join(c + gaps[i % len(gaps)] for i, c in enumerate(digits)) + "~>").encode()


def png_up(data, columns):
    rows = []
    above = bytes(columns)
    for at in range(0, len(data), columns):
        row = data[at:at + columns]
        rows.append(b"\x02" + bytes((b - a) & 255 for b, a in zip(row, above)))
        above = row
    return b"".join(rows)


def main():
    out, workdir = sys.argv[1], sys.argv[2]
    lzw0, lzw1 = lzw(0, workdir), lzw(1, workdir)
    broken = bytearray(ascii85(LINES))
    broken[len(broken) // 2] = ord("x")
    N = pikepdf.Name
    early0 = pikepdf.Dictionary(EarlyChange=0)
    columns = next(n for n in range(8, len(LINES) + 1) if len(LINES) % n == 0)
    png = pikepdf.Dictionary(Predictor=12, Columns=columns)
    whole = zlib.compress(LINES)
    kinds = {
        "lzw0": (lzw0, N.LZWDecode, early0),
        "lzw1": (lzw1, N.LZWDecode, None),
        "a85": (ascii85(LINES), N.ASCII85Decode, None),
        "a85lzw0": (ascii85(lzw0), pikepdf.Array([N.ASCII85Decode, N.LZWDecode]), pikepdf.Array([None, early0])),
        "a85bad": (bytes(broken), N.ASCII85Decode, None),
        "lzw2": (lzw0, N.LZWDecode, pikepdf.Dictionary(EarlyChange=2)),
        "flatepng": (zlib.compress(png_up(LINES, columns)), pikepdf.Array([N.FlateDecode]), pikepdf.Array([png])),
        "flatecut": (whole[:len(whole) // 2], N.FlateDecode, None),
    }
    pages = [kinds[name] for name in sys.argv[3:]]
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=N.Font, Subtype=N.Type1, BaseFont=N.Helvetica))
    for data, filters, parms in pages:
        page = pdf.add_blank_page(page_size=(612, 792))
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
        stream = pikepdf.Stream(pdf, b"")
        if parms is None:
            stream.write(data, filter=filters)
        else:
            stream.write(data, filter=filters, decode_parms=parms)
        page.Contents = pdf.make_indirect(stream)
    pdf.save(out, compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)


main()
