// Runs inside the application window (bundled by bench/load/tillLoad.mjs): the five till
// interactions a cashier feels, each timed in the page from its event to the frame that shows
// its answer, a heartbeat that finds the main thread held, and a copy of the screen for the
// paint floor.
export {};

interface Captured {
  html: string;
  css: string;
  htmlClass: string;
  lang: string;
}

interface Held {
  count: number;
  over200: number;
  maxMs: number;
  watchedMs: number;
  source: "longtask" | "heartbeat";
}

interface Till {
  goToPos(): Promise<number>;
  leavePos(): Promise<void>;
  search(text: string): Promise<number>;
  clearSearch(): Promise<void>;
  scan(code: string): Promise<number>;
  readyToFinish(codes: string[]): Promise<void>;
  finishSale(): Promise<number>;
  openHistory(): Promise<number>;
  closeDialog(): Promise<void>;
  capture(): Captured;
  watchMainThread(): void;
  domMs(): number;
  mainThreadHeld(): Held;
}

declare global {
  interface Window {
    __vorenaTill: Till;
  }
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Polled once per frame; the answer counts once the frame after the one it appeared in has
// begun, that is once WebKit has painted it.
function until(what: string, test: () => boolean, timeoutMs = 30_000): Promise<void> {
  return new Promise((resolve, reject) => {
    const end = performance.now() + timeoutMs;
    const poll = () => {
      if (test()) requestAnimationFrame(() => resolve());
      else if (performance.now() > end) reject(new Error(`${what}: not shown within ${timeoutMs} ms`));
      else requestAnimationFrame(poll);
    };
    poll();
  });
}

// Also notes when the DOM first showed the answer (a mutation observer sees it at once), which
// splits the time between the page's own work and WebKit's style, layout and paint after it.
let lastDomMs = 0;
async function timed(start: () => void, what: string, test: () => boolean): Promise<number> {
  let domAt = 0;
  const observer = new MutationObserver(() => {
    if (!domAt && test()) domAt = performance.now();
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const t0 = performance.now();
  start();
  try {
    await until(what, test);
  } finally {
    observer.disconnect();
  }
  const end = performance.now();
  lastDomMs = (domAt || end) - t0;
  return end - t0;
}

const message = () => q('[data-testid="pos-message-text"]')?.textContent ?? "";
const key = (k: string) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
const setInput = (input: HTMLInputElement, text: string) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
const cartQuantity = () =>
  [...document.querySelectorAll('[data-testid="pos-cart-line-quantity"]')].reduce((n, e) => n + Number(e.textContent), 0);
const gridSearch = () => q('[data-testid="pos-grid-scroll"]')?.dataset.search;
const tiles = () => document.querySelectorAll('[data-testid="pos-tile"]').length;
const byText = (text: string) =>
  [...document.querySelectorAll<HTMLElement>("a, button")].find((e) => e.textContent?.trim() === text) ?? null;

async function clearMessage() {
  q('button[aria-label="Fermer le message"]')?.click();
  (document.activeElement as HTMLElement | null)?.blur();
  await frame();
}

async function scanned(code: string) {
  await clearMessage();
  for (const c of code) key(c);
}

let held: Held = { count: 0, over200: 0, maxMs: 0, watchedMs: 0, source: "heartbeat" };
let watchStart = 0;
let watching = false;

function note(ms: number) {
  held.count++;
  if (ms > 200) held.over200++;
  held.maxMs = Math.max(held.maxMs, Math.round(ms));
}

window.__vorenaTill = {
  async goToPos() {
    const link = byText("Point de vente");
    if (!link) throw new Error("no link to the point of sale");
    return timed(() => link.click(), "point of sale", () => tiles() > 0);
  },

  async leavePos() {
    q<HTMLAnchorElement>('a[aria-label="Retour au tableau de bord"]')?.click();
    await until("dashboard", () => byText("Point de vente") !== null && tiles() === 0);
    await pause(300);
  },

  async search(text) {
    const input = q<HTMLInputElement>('[data-testid="pos-search"]');
    if (!input) throw new Error("no search field");
    return timed(() => setInput(input, text), `search "${text}"`, () => gridSearch() === text);
  },

  async clearSearch() {
    const input = q<HTMLInputElement>('[data-testid="pos-search"]')!;
    setInput(input, "");
    await until("empty search", () => gridSearch() === "");
    // A cashier starts typing on a settled screen, not mid-render of the previous result.
    await pause(400);
  },

  // Scans follow each other as at a till: the previous message stays until the next replaces it.
  async scan(code) {
    (document.activeElement as HTMLElement | null)?.blur();
    await frame();
    for (const c of code) key(c);
    const before = cartQuantity();
    return timed(() => key("Enter"), `scan ${code}`, () => cartQuantity() > before && message().endsWith("ajouté au panier."));
  },

  async readyToFinish(codes) {
    for (const code of codes) {
      await scanned(code);
      key("Enter");
      await until(`scan ${code}`, () => message().endsWith("ajouté au panier."));
    }
    q('[data-testid="pos-checkout"]')!.click();
    const main = () => q('[data-testid="pos-payment-main"]');
    await until("payment dialog", () => main() !== null);
    for (let i = 0; i < 5 && !main()!.textContent!.includes("Terminer"); i++) {
      main()!.click();
      await frame();
    }
    if (!main()!.textContent!.includes("Terminer")) throw new Error(`payment: "${main()!.textContent}"`);
    await pause(300);
  },

  async finishSale() {
    return timed(() => q('[data-testid="pos-payment-main"]')!.click(), "sale stored",
      () => !q('[data-testid="pos-payment-dialog"]') && /enregistrée/.test(message()));
  },

  async openHistory() {
    return timed(() => q('[data-testid="pos-history-button"]')!.click(), "order history",
      () => document.querySelectorAll('[data-testid="pos-history-order"]').length > 0);
  },

  async closeDialog() {
    q('[role="dialog"] button[aria-label="Fermer"]')?.click();
    await until("dialog closed", () => !q('[role="dialog"]'));
    await pause(300);
  },

  capture() {
    const body = document.body.cloneNode(true) as HTMLElement;
    body.querySelectorAll("script").forEach((s) => s.remove());
    const css = [...document.styleSheets]
      .map((sheet) => [...sheet.cssRules].map((rule) => rule.cssText).join("\n"))
      .join("\n");
    return { html: body.innerHTML, css, htmlClass: document.documentElement.className, lang: document.documentElement.lang };
  },

  // Starts watching once; each later call starts a new count.
  watchMainThread() {
    const longTasks = PerformanceObserver.supportedEntryTypes?.includes("longtask") ?? false;
    held = { count: 0, over200: 0, maxMs: 0, watchedMs: 0, source: longTasks ? "longtask" : "heartbeat" };
    watchStart = performance.now();
    if (watching) return;
    watching = true;
    if (longTasks) {
      new PerformanceObserver((list) => list.getEntries().forEach((e) => note(e.duration))).observe({ type: "longtask" });
      return;
    }
    // WebKit has no long-task entries: a 10 ms timer that fires over 50 ms late found the main
    // thread held for that long by something else.
    let expected = performance.now() + 10;
    const beat = () => {
      const now = performance.now();
      const late = now - expected;
      if (late > 50) note(late + 10);
      expected = now + 10;
      setTimeout(beat, 10);
    };
    setTimeout(beat, 10);
  },

  /** Of the last timed interaction, the time until the DOM showed its answer. */
  domMs() {
    return lastDomMs;
  },

  mainThreadHeld() {
    return { ...held, watchedMs: Math.round(performance.now() - watchStart) };
  },
};
