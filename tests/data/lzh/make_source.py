#!/usr/bin/python3
# Writes the file the lzh fixtures hold (36,000 bytes of log-like lines) to the path given.
import sys

rows = []
for i in range(400):
    call = ('JA%dA%s' % (i % 10, chr(65 + i % 26) * 2)).ljust(20)
    rows.append(call + '24/05/%02d' % (1 + i % 28) + ' 599 579 7.025 CW   Tokyo'.ljust(60) + '\r\n')
with open(sys.argv[1], 'w', newline='') as f:
    f.write(''.join(rows))
