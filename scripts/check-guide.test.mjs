// The guide check over small guides: a whole one passes, and each broken one is named for what breaks it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { guideProblems, targets } from "./check-guide.mjs";

function problemsOf(files) {
  const dir = mkdtempSync(join(tmpdir(), "guide-"));
  try {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), text);
    }
    return guideProblems(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const whole = {
  "README.md": "# Guide\n- [Vendre](vendre.md)\n- [Encaisser](./encaisser.md#rendre-la-monnaie)\n\n![Accueil](images/accueil.png)\n",
  "vendre.md": '# Vendre\n![Le panier](images/panier.png "Le panier")\n[Retour](README.md) · [Site](https://example.org/x.png)\n',
  "encaisser.md": "# Encaisser\n![La monnaie](<images/la monnaie.png>)\n",
  "images/accueil.png": "png",
  "images/panier.png": "png",
  "images/la monnaie.png": "png",
};

test("a guide whose pages are linked and pictures exist passes", () => {
  assert.deepEqual(problemsOf(whole), []);
});

test("each broken guide is named for what breaks it", () => {
  const cases = [
    ["a missing picture", { ...whole, "vendre.md": "![Le panier](images/panier.png)\n![Absent](images/absent.png)\n" },
      ["vendre.md: names picture images/absent.png, which does not exist"]],
    ["a page the first one does not link", { ...whole, "brouillons.md": "# Brouillons\n[Vendre](vendre.md)\n" },
      ["README.md: does not link brouillons.md"]],
    ["a page linked only from another page", { ...whole, "README.md": "# Guide\n[Vendre](vendre.md)\n![Accueil](images/accueil.png)\n" },
      ["README.md: does not link encaisser.md"]],
    ["a link to a page that is not there", { ...whole, "vendre.md": "![Le panier](images/panier.png)\n[Caisse](caisse.md)\n" },
      ["vendre.md: names page caisse.md, which does not exist"]],
    ["a picture no page shows", { ...whole, "images/vieux.png": "png" }, ["images/vieux.png: shown by no page"]],
    ["no first page", { "vendre.md": "# Vendre\n" }, ["README.md: the first page is missing"]],
  ];
  for (const [what, files, expected] of cases) assert.deepEqual(problemsOf(files), expected, what);
});

test("only local pictures and pages are targets, without their fragment", () => {
  assert.deepEqual(
    targets("![a](images/a.png) [b](b.md#x) [c](https://x.org/c.md) [d](#haut) [e](mailto:a@b.c) ![f](<images/f g.png>)"),
    [
      { image: true, path: "images/a.png" },
      { image: false, path: "b.md" },
      { image: true, path: "images/f g.png" },
    ]);
});

test("the project's guide passes", () => {
  const guide = join(dirname(fileURLToPath(import.meta.url)), "..", "docs", "guide");
  assert.deepEqual(guideProblems(guide), []);
});
