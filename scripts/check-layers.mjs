// Fails when an include or import runs upward: the host's folders are layered (a file may use its
// own layer and those below), the UI's screens and modules never import from ui/src/app, which
// holds only the routes and the root, and ui/src/printing renders what it is handed, importing
// nothing of the till in ui/src/pos. Run by `make test`; `node scripts/check-layers.mjs [tree]`.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), ".."));

// Lower first. The feature modules share a layer: they use the ones below, never each other's
// internals through app/.
const HOST_LAYERS = [["base"], ["net"], ["web"], ["platform"], ["bridge"], ["auth", "media", "printing", "updater", "plugins", "exports", "journal"], ["app"]];
const layerOf = (folder) => HOST_LAYERS.findIndex((names) => names.includes(folder));
const TOP = HOST_LAYERS.length;  // src/main.cpp

function* filesUnder(dir, pattern) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* filesUnder(path, pattern);
    else if (pattern.test(entry.name)) yield path;
  }
}

const faults = [];

const src = join(root, "src");
for (const file of filesUnder(src, /\.(cpp|hpp|hpp\.in)$/)) {
  const rel = relative(src, file);
  const folder = rel.includes(sep) ? rel.split(sep)[0] : null;
  const own = folder === null ? TOP : layerOf(folder);
  if (own < 0) {
    faults.push(`src/${rel}: folder "${folder}" has no layer in scripts/check-layers.mjs`);
    continue;
  }
  readFileSync(file, "utf8").split("\n").forEach((line, i) => {
    const m = /^\s*#\s*include\s+"([^/"]+)\//.exec(line);
    if (!m) return;
    const used = layerOf(m[1]);
    if (used > own) faults.push(`src/${rel}:${i + 1}: includes ${m[1]}/, a layer above ${folder ?? "main"}/`);
  });
}

const ui = join(root, "ui", "src");
const app = join(ui, "app");
// A folder of the UI, and the folders it never imports from, tests included.
const UI_APART = [[join(ui, "printing"), [join(ui, "pos")]]];
const inside = (path, folder) => path === folder || path.startsWith(folder + sep);
for (const file of filesUnder(ui, /\.(ts|tsx)$/)) {
  if (file.startsWith(app + sep) || file === join(ui, "main.tsx")) continue;
  readFileSync(file, "utf8").split("\n").forEach((line, i) => {
    const m = /\bfrom\s+["'](\.[^"']*)["']|\bimport\s*\(\s*["'](\.[^"']*)["']\s*\)/.exec(line);
    if (!m) return;
    const target = resolve(dirname(file), m[1] ?? m[2]);
    if (inside(target, app)) faults.push(`ui/src/${relative(ui, file)}:${i + 1}: imports from app/, which only the root uses`);
    for (const [folder, apart] of UI_APART) {
      if (!inside(file, folder)) continue;
      for (const other of apart.filter((o) => inside(target, o)))
        faults.push(`ui/src/${relative(ui, file)}:${i + 1}: imports from ${relative(ui, other)}/, which ${relative(ui, folder)}/ knows nothing of`);
    }
  });
}

if (faults.length) {
  console.error(`Layers: ${faults.length} include(s) running upward\n  ${faults.join("\n  ")}`);
  process.exit(1);
}
console.log("Layers: no include runs upward");
