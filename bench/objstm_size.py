# Prints the decoded size in bytes of all the object streams of a PDF file,
# added up:  python3 objstm_size.py FILE.pdf
import sys
import pikepdf

total = 0
with pikepdf.open(sys.argv[1]) as pdf:
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Stream) and obj.get("/Type") == "/ObjStm":
            total += len(obj.read_bytes())
print(total)
