// The layer check over small trees: it must pass a clean one and name each upward include.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "check-layers.mjs");

function check(files) {
  const tree = mkdtempSync(join(tmpdir(), "layers-"));
  try {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(tree, path)), { recursive: true });
      writeFileSync(join(tree, path), text);
    }
    const run = spawnSync(process.execPath, [script, tree], { encoding: "utf8" });
    return { code: run.status, out: run.stdout + run.stderr };
  } finally {
    rmSync(tree, { recursive: true, force: true });
  }
}

const clean = {
  "src/base/result.hpp": "#pragma once\n",
  "src/platform/linux/shell.cpp": '#include "base/result.hpp"\n#include "web/origins.hpp"\n#include "platform/shell.hpp"\n',
  "src/bridge/endpoint.hpp": '#include "platform/shell.hpp"\n',
  "src/printing/tcp.cpp": '#include "bridge/router.hpp"\n#include "auth/session.hpp"\n',
  "src/app/config.hpp": '#include "printing/tcp.hpp"\n',
  "src/main.cpp": '#include "app/config.hpp"\n#include <string>\n',
  "ui/src/main.tsx": 'import { Root } from "./app/Root";\n',
  "ui/src/app/Root.tsx": 'import { PosScreen } from "../pos/PosScreen";\n',
  "ui/src/pos/PosScreen.tsx": 'import { useSync } from "../providers/SyncProvider";\nimport { x } from "./application";\n',
  "ui/src/pos/checkout/receipt.ts": 'import { boundReceipt } from "../../printing/receiptData";\n',
  "ui/src/printing/escpos.ts": 'import { formatAmount } from "../lib/format";\nimport { cap } from "./receiptText";\nimport { postal } from "../posting";\n',
};

test("a tree whose includes only go down passes", () => {
  const { code, out } = check(clean);
  assert.equal(code, 0, out);
});

test("each upward include is named with its line", () => {
  for (const [path, text, expected] of [
    ["src/platform/services.hpp", '#include <memory>\n#include "app/app_config.hpp"\n', "src/platform/services.hpp:2: includes app/"],
    ["src/base/text.cpp", '#include "net/http.hpp"\n', "src/base/text.cpp:1: includes net/"],
    ["src/bridge/envelope.cpp", '  #  include "printing/tcp.hpp"\n', "src/bridge/envelope.cpp:1: includes printing/"],
    ["ui/src/pos/screen/PosHeader.tsx", 'import { x } from "../../app/frame/ui";\n', "ui/src/pos/screen/PosHeader.tsx:1: imports from app/"],
    ["ui/src/soak/till.ts", 'import {\n  a,\n} from "../app/startup";\n', "ui/src/soak/till.ts:3: imports from app/"],
    ["ui/src/pos/lazy.ts", 'const m = import("../app");\n', "ui/src/pos/lazy.ts:1: imports from app/"],
    ["ui/src/printing/receiptData.ts", 'import { x } from "./escpos";\nimport type { Sale } from "../pos/checkout/sale";\n', "ui/src/printing/receiptData.ts:2: imports from pos/, which printing/ knows nothing of"],
    ["ui/src/printing/escpos.test.ts", 'import { cartWith } from "../pos/cart/test-support";\n', "ui/src/printing/escpos.test.ts:1: imports from pos/"],
    ["ui/src/printing/lazy.ts", 'const m = import("../pos");\n', "ui/src/printing/lazy.ts:1: imports from pos/"],
  ]) {
    const { code, out } = check({ ...clean, [path]: text });
    assert.equal(code, 1, `${path}: ${out}`);
    assert.ok(out.includes(expected), `${path}: ${out}`);
  }
});

test("a folder without a layer is a fault, not a pass", () => {
  const { code, out } = check({ ...clean, "src/gadgets/thing.cpp": '#include "base/result.hpp"\n' });
  assert.equal(code, 1);
  assert.ok(out.includes('folder "gadgets" has no layer'), out);
});
