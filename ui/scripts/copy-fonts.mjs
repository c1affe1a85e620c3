// Copies the web fonts from the npm package into public/fonts/: Vite then serves them at
// /fonts/ and copies them verbatim (unhashed) into dist/fonts/, where the host expects them.
import { copyFileSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const source = join(ui, "node_modules", "@fontsource", "inter", "files");
const target = join(ui, "public", "fonts");

// Keep in step with the @font-face rules in src/styles/fonts.css.
const files = [
  ...[400, 500, 600, 700].flatMap((w) => [
    `inter-latin-${w}-normal.woff2`,
    `inter-latin-ext-${w}-normal.woff2`,
  ]),
  "inter-latin-800-normal.woff2",
];

const missing = files.filter((f) => !existsSync(join(source, f)));
if (missing.length) {
  console.error(`copy-fonts: missing in ${source}: ${missing.join(", ")} (run npm ci)`);
  process.exit(1);
}
// Start clean so that a font dropped from the list does not linger in the build.
rmSync(target, { recursive: true, force: true });
mkdirSync(target, { recursive: true });
for (const f of files) copyFileSync(join(source, f), join(target, f));
