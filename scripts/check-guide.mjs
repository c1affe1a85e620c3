// Checks the merchant guide (docs/guide/ by default): every picture and page a page names exists,
// the first page (README.md) links every other page, and every picture in images/ is shown somewhere.
// Prints each problem and exits 1 when there is one.
//   node scripts/check-guide.mjs [guide folder]
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const LINK = /(!?)\[[^\]]*\]\(\s*(?:<([^>]+)>|([^)\s]+))(?:\s+"[^"]*")?\s*\)/g;

/** The local targets a Markdown text names: pictures and links, fragments left out. */
export function targets(markdown) {
  const found = [];
  for (const [, bang, bracketed, bare] of markdown.matchAll(LINK)) {
    const href = bracketed ?? bare;
    if (/^[a-z][a-z0-9+.-]*:/i.test(href) || href.startsWith("#")) continue;
    found.push({ image: bang === "!", path: decodeURIComponent(href.split("#")[0]) });
  }
  return found;
}

export function guideProblems(dir) {
  if (!existsSync(join(dir, "README.md"))) return ["README.md: the first page is missing"];
  const pages = readdirSync(dir).filter((f) => f.endsWith(".md")).sort();
  const problems = [];
  const shown = new Set();
  const linkedFromFirst = new Set();
  for (const page of pages) {
    for (const { image, path } of targets(readFileSync(join(dir, page), "utf8"))) {
      const target = resolve(dir, path);
      const name = relative(dir, target);
      if (!existsSync(target)) problems.push(`${page}: names ${image ? "picture" : "page"} ${path}, which does not exist`);
      if (image) shown.add(name);
      else if (page === "README.md") linkedFromFirst.add(name);
    }
  }
  for (const page of pages) {
    if (page !== "README.md" && !linkedFromFirst.has(page)) problems.push(`README.md: does not link ${page}`);
  }
  const images = join(dir, "images");
  if (existsSync(images)) {
    for (const file of readdirSync(images).sort()) {
      const name = join("images", file);
      if (!shown.has(name)) problems.push(`${name}: shown by no page`);
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "docs", "guide"));
  const problems = guideProblems(dir);
  for (const p of problems) console.error(`guide: ${p}`);
  process.exit(problems.length ? 1 : 0);
}
