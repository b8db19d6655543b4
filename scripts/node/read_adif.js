// Reads ADIF files with a third-party parser and prints what it found as
// JSON: per file its header and records, every value as the hex of its bytes
// (the files are CP932; read as latin1, one character per byte, so the
// lengths in the tags count bytes as the format says).
'use strict';
const fs = require('fs');
let parser;
try {
  parser = require('adif-parser-ts');
} catch (e) {
  process.stderr.write('adif-parser-ts is not installed: run scripts/setup\n');
  process.exit(3);
}
const hex = (o) => Object.fromEntries(Object.entries(o || {}).map(([k, v]) => [k, Buffer.from(v, 'latin1').toString('hex')]));
const out = [];
for (const path of process.argv.slice(2)) {
  try {
    const parsed = parser.AdifParser.parseAdi(fs.readFileSync(path, 'latin1'));
    out.push({ path, header: hex(parsed.header), records: (parsed.records || []).map(hex) });
  } catch (e) {
    out.push({ path, error: String(e.message || e) });
  }
}
process.stdout.write(JSON.stringify(out));
