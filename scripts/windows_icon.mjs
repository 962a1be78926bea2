// Wraps a PNG picture into a Windows .ico file (one PNG-compressed entry, which Windows Vista
// and later read as it is). Usage: node scripts/windows_icon.mjs <in.png> <out.ico>
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: windows_icon.mjs <in.png> <out.ico>');
  process.exit(2);
}
const png = readFileSync(input);
if (png.length < 24 || png.readUInt32BE(0) !== 0x89504e47 || png.toString('latin1', 12, 16) !== 'IHDR') {
  console.error(`${input}: not a PNG picture`);
  process.exit(1);
}
const width = png.readUInt32BE(16);
const height = png.readUInt32BE(20);
if (width > 256 || height > 256) {
  console.error(`${input}: ${width}x${height} is larger than an icon (256x256 at most)`);
  process.exit(1);
}
const header = Buffer.alloc(6 + 16);
header.writeUInt16LE(0, 0);  // reserved
header.writeUInt16LE(1, 2);  // type: icon
header.writeUInt16LE(1, 4);  // one picture
header.writeUInt8(width % 256, 6);  // 0 stands for 256
header.writeUInt8(height % 256, 7);
header.writeUInt8(0, 8);  // no palette
header.writeUInt8(0, 9);
header.writeUInt16LE(1, 10);  // colour planes
header.writeUInt16LE(32, 12);  // bits per pixel
header.writeUInt32LE(png.length, 14);
header.writeUInt32LE(header.length, 18);
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, Buffer.concat([header, png]));
