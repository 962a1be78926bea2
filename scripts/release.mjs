#!/usr/bin/env node
// Makes a release for the update site: builds the program, zips it, hashes and signs the
// manifest with the release key.
//
//   node scripts/release.mjs new-key KEYFILE
//       writes a new Ed25519 release key (PEM, readable by you only) and prints the public key
//       to build launchers with: cmake -DVESK_RELEASE_PUBKEY=<hex> ...
//   node scripts/release.mjs publish KEYFILE OUTDIR VERSION [NOTES]
//       builds build/vesk-vip, writes OUTDIR/vesk-vip.zip, OUTDIR/latest.json and
//       OUTDIR/latest.json.sig; copy the three files to the update site.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A zip with one deflated entry that keeps the executable bit. */
export function zipOne(name, data) {
  const packed = zlib.deflateRawSync(data, { level: 9 });
  const nameBuf = Buffer.from(name, 'utf8');
  const crc = crc32(data);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(0x0800, 6);
  local.writeUInt16LE(8, 8); local.writeUInt32LE(crc, 14); local.writeUInt32LE(packed.length, 18);
  local.writeUInt32LE(data.length, 22); local.writeUInt16LE(nameBuf.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(0x0314, 4); central.writeUInt16LE(20, 6);
  central.writeUInt16LE(0x0800, 8); central.writeUInt16LE(8, 10); central.writeUInt32LE(crc, 16);
  central.writeUInt32LE(packed.length, 20); central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(nameBuf.length, 28); central.writeUInt32LE((0o100755 << 16) >>> 0, 38);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(1, 8); end.writeUInt16LE(1, 10);
  end.writeUInt32LE(46 + nameBuf.length, 12); end.writeUInt32LE(30 + nameBuf.length + packed.length, 16);
  return Buffer.concat([local, nameBuf, packed, central, nameBuf, end]);
}

export function publicKeyHex(keyObject) {
  return crypto.createPublicKey(keyObject).export({ format: 'der', type: 'spki' }).subarray(-32).toString('hex');
}

function newKey(file) {
  const { privateKey } = crypto.generateKeyPairSync('ed25519');
  fs.writeFileSync(file, privateKey.export({ format: 'pem', type: 'pkcs8' }), { mode: 0o600, flag: 'wx' });
  console.log(publicKeyHex(privateKey));
}

/** Writes the package, the manifest and its signature for `program` into `outDir`. */
export function writeRelease({ keyFile, outDir, version, notes = '', program }) {
  const key = crypto.createPrivateKey(fs.readFileSync(keyFile));
  fs.mkdirSync(outDir, { recursive: true });
  const pkg = zipOne('vesk-vip', program);
  fs.writeFileSync(path.join(outDir, 'vesk-vip.zip'), pkg);
  const manifest = JSON.stringify({
    version, releaseName: `Vesk VIP v${version}`, notes, assetName: 'vesk-vip.zip', assetSize: pkg.length,
    sha256: crypto.createHash('sha256').update(pkg).digest('hex'), downloadUrl: 'vesk-vip.zip',
  }, null, 2);
  fs.writeFileSync(path.join(outDir, 'latest.json'), manifest);
  fs.writeFileSync(path.join(outDir, 'latest.json.sig'), crypto.sign(null, Buffer.from(manifest), key).toString('hex') + '\n');
  return { manifest, size: pkg.length };
}

function publish(keyFile, outDir, version, notes) {
  execFileSync('make', ['build'], { cwd: ROOT, stdio: 'inherit' });
  const program = fs.readFileSync(path.join(ROOT, 'build', 'vesk-vip'));
  const { size } = writeRelease({ keyFile, outDir, version, notes, program });
  console.log(`${outDir}: vesk-vip.zip (${size} bytes), latest.json, latest.json.sig`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [cmd, ...rest] = process.argv.slice(2);
  if (cmd === 'new-key' && rest.length === 1) newKey(rest[0]);
  else if (cmd === 'publish' && rest.length >= 3) publish(rest[0], rest[1], rest[2], rest[3] || '');
  else {
    console.error('usage: release.mjs new-key KEYFILE | publish KEYFILE OUTDIR VERSION [NOTES]');
    process.exit(2);
  }
}
