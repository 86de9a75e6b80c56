#!/usr/bin/env node
// Packs the page into the executable: every file under frontend/ (minus tests and other
// development-only files) plus the vendor files named in frontend/vendor-files.json,
// each compressed as one Brotli stream. Writes into --out:
//   assets.bin         the compressed streams back to back (equal streams stored once)
//   assets_table.cpp   the lookup table, with assets.bin included by the assembler
// and, with --depfile, a Makefile-style list of every input for Ninja.
// Build settings shown by the page are filled in here: --support-email ADDRESS replaces
// every {{SUPPORT_EMAIL}} of the HTML files (escaped for HTML); a page that names a
// setting the build did not give fails the build.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import crypto from 'node:crypto';

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument ${argv[i]}`);
    out[argv[i].slice(2)] = argv[i + 1];
  }
  if (!out.root || !out.out) {
    throw new Error('usage: pack-assets.mjs --root DIR --out DIR [--support-email ADDRESS] [--depfile FILE --target NAME]');
  }
  return out;
}

// Files that belong to development, not to the page.
function devOnly(rel) {
  const parts = rel.split('/');
  if (parts[0] === 'tests') return true;
  if (parts.some((p) => p.startsWith('.'))) return true;
  const base = parts[parts.length - 1];
  if (rel === 'vendor-files.json' || base === 'package.json' || base === 'package-lock.json') return true;
  if (/\.(test|spec)\.(m?js)$/.test(base) || /\.md$/i.test(base) && parts[0] !== 'vendor') return true;
  if (base.endsWith('~') || base.endsWith('.swp')) return true;
  return false;
}

function walk(dir, rel, out) {
  if (!fs.existsSync(dir)) return;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const r = rel ? `${rel}/${entry.name}` : entry.name;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full, r, out);
    else if (entry.isFile() && !devOnly(r)) out.push({ asset: `/${r}`, source: full });
  }
}

function collect(root) {
  const frontend = path.join(root, 'frontend');
  const files = [];
  walk(frontend, '', files);
  const deps = [];
  const vendorList = path.join(frontend, 'vendor-files.json');
  if (fs.existsSync(vendorList)) {
    deps.push(vendorList);
    const map = JSON.parse(fs.readFileSync(vendorList, 'utf8'));
    for (const [asset, source] of Object.entries(map)) {
      const clean = asset.replace(/^\/+/, '');
      if (!clean || clean.split('/').some((p) => p === '..' || p === '.' || p === '')) throw new Error(`bad asset path ${asset}`);
      const full = path.resolve(root, source);
      if (!fs.existsSync(full)) throw new Error(`vendor file ${source} for ${asset} is missing (run scripts/install-deps)`);
      const i = files.findIndex((f) => f.asset === `/${clean}`);
      if (i >= 0) files.splice(i, 1);
      files.push({ asset: `/${clean}`, source: full });
    }
  }
  files.sort((a, b) => (a.asset < b.asset ? -1 : a.asset > b.asset ? 1 : 0));
  return { files, deps };
}

const TEXT = /\.(html|js|mjs|css|json|svg|txt|md)$/i;
const FONT = /\.(woff2?|ttf|otf)$/i;

function compress(file, bytes) {
  const mode = TEXT.test(file) ? zlib.constants.BROTLI_MODE_TEXT
    : FONT.test(file) ? zlib.constants.BROTLI_MODE_FONT : zlib.constants.BROTLI_MODE_GENERIC;
  return zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_MODE]: mode,
      // Images and fonts are compressed already: a quick pass keeps the build fast.
      [zlib.constants.BROTLI_PARAM_QUALITY]: TEXT.test(file) ? 11 : 4,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// The page's text with the build settings filled in.
function fillSettings(asset, bytes, settings) {
  if (!/\.html$/i.test(asset)) return bytes;
  const text = bytes.toString('utf8');
  const filled = text.replace(/\{\{([A-Z_]+)\}\}/g, (whole, name) => {
    if (!(name in settings)) return whole;
    if (settings[name] === undefined) throw new Error(`${asset} shows the build setting ${name}: pass it to the packer`);
    return escapeHtml(settings[name]);
  });
  return filled === text ? bytes : Buffer.from(filled, 'utf8');
}

function writeOut(file, content) {
  fs.writeFileSync(file, content);
}

// Escapes a text for a C string literal that is itself an assembler string.
function escC(s) {
  return s.replace(/\\/g, '\\\\\\\\').replace(/"/g, '\\\\\\"');
}

function cString(s) {
  return `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const root = path.resolve(args.root);
  const out = path.resolve(args.out);
  fs.mkdirSync(out, { recursive: true });
  const { files, deps } = collect(root);
  const settings = { SUPPORT_EMAIL: args['support-email'] };

  const chunks = [];
  const seen = new Map();  // compressed content -> offset
  let offset = 0;
  const rows = [];
  for (const f of files) {
    const packed = compress(f.asset, fillSettings(f.asset, fs.readFileSync(f.source), settings));
    const key = packed.toString('base64');
    let at = seen.get(key);
    if (at === undefined) {
      at = offset;
      seen.set(key, at);
      chunks.push(packed);
      offset += packed.length;
    }
    rows.push({ asset: f.asset, offset: at, size: packed.length });
    deps.push(f.source);
  }
  const bin = path.join(out, 'assets.bin');
  const blob = Buffer.concat(chunks);
  writeOut(bin, blob);
  const digest = crypto.createHash('sha256').update(blob).digest('hex');

  const table = rows.map((r) => `    {${cString(r.asset)}, ${r.offset}u, ${r.size}u},`).join('\n');
  const cpp = `// Generated by scripts/pack-assets.mjs. Do not edit.
#include <cstddef>
#include <span>

#include "desktop/assets.h"

__asm__(".section .rodata\\n"
        ".balign 16\\n"
        ".type quillmark_asset_blob, @object\\n"
        "quillmark_asset_blob:\\n"
        ".incbin \\"${escC(bin)}\\"\\n"
        ".byte 0\\n"
        ".previous\\n");
extern "C" const char quillmark_asset_blob[];
// The blob's digest: the assembler includes the blob by name, so a compiler cache must see
// its content change here.
[[maybe_unused]] static const char kBlobDigest[] = "${digest}";

namespace quillmark::desktop {
namespace {
struct Row {
  const char* path;
  std::size_t offset;
  std::size_t size;
};
const Row kRows[] = {
${table}
    {nullptr, 0u, 0u},
};
}  // namespace

std::span<const PackedAsset> packed_assets() {
  static const auto table = [] {
    static PackedAsset items[sizeof(kRows) / sizeof(kRows[0])];
    std::size_t n = 0;
    for (const Row& r : kRows) {
      if (!r.path) break;
      items[n++] = PackedAsset{r.path, std::string_view(quillmark_asset_blob + r.offset, r.size)};
    }
    return std::span<const PackedAsset>(items, n);
  }();
  return table;
}

}  // namespace quillmark::desktop
`;
  writeOut(path.join(out, 'assets_table.cpp'), cpp);

  if (args.depfile) {
    const esc = (p) => p.replace(/ /g, '\\ ');
    const target = args.target || path.join(out, 'assets_table.cpp');
    writeOut(path.resolve(args.depfile), `${esc(target)}: ${deps.map(esc).join(' \\\n  ')}\n`);
  }
}

main();
