#!/usr/bin/python3
# Writes an old-data file (".dbs", a dBase III table of fifteen character
# fields) from standard input: one record a line, the fifteen texts separated
# by tabs (UTF-8, stored as CP932), a leading "*" marking a deleted record.
import datetime
import struct
import sys

FIELDS = [("CALL", 7), ("SUFFIX", 3), ("DATE", 6), ("TIME", 5), ("HIS", 3), ("MY", 3),
          ("FREQ", 7), ("MODE", 3), ("CODE", 6), ("GL", 6), ("QSL", 3), ("NAME", 12),
          ("QTH", 28), ("REMARKS1", 54), ("REMARKS2", 54)]


def main(path):
    records = []
    for line in sys.stdin.read().splitlines():
        deleted = line.startswith("*")
        texts = (line[1:] if deleted else line).split("\t")
        texts += [""] * (len(FIELDS) - len(texts))
        body = b""
        for (name, width), text in zip(FIELDS, texts):
            raw = text.encode("cp932")[:width]
            body += raw + b" " * (width - len(raw))
        records.append((b"*" if deleted else b" ") + body)
    reclen = 1 + sum(w for _, w in FIELDS)
    hdrlen = 32 + 32 * len(FIELDS) + 1
    today = datetime.date.today()
    out = struct.pack("<BBBBIHH20x", 3, today.year - 1900, today.month, today.day, len(records), hdrlen, reclen)
    for name, width in FIELDS:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), b"C", width, 0)
    out += b"\r" + b"".join(records) + b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
