// The "classic" transport: the receipt page in a hidden frame and the webview's print dialog.
// Whether the user printed or cancelled in the dialog cannot be known.

export const PRINT_DELAY_MS = 100;
export const REMOVE_DELAY_MS = 1000;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function printPageInFrame(html: string, doc: Document = document, sleep: (ms: number) => Promise<void> = wait): Promise<void> {
  const frame = doc.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  Object.assign(frame.style, { position: "fixed", width: "0", height: "0", border: "0", opacity: "0" });
  doc.body.appendChild(frame);
  let before: Element | null = null;
  // The frame takes the focus to print: keys typed meanwhile (the next scan) would go to it, and
  // its removal would leave the focus nowhere. It goes back where it was (the till's screen,
  // where the scanner listens), unless something else has taken it since.
  const giveBack = () => {
    const active = doc.activeElement;
    const lost = active === null || active === doc.body || active === frame;
    if (lost && before instanceof HTMLElement && before !== doc.body && before.isConnected) before.focus({ preventScroll: true });
  };
  try {
    const page = frame.contentDocument;
    if (!page) return;
    page.open();
    page.write(html);
    page.close();
    await sleep(PRINT_DELAY_MS);
    before = doc.activeElement;
    frame.contentWindow?.focus();
    frame.contentWindow?.print();
    giveBack();
    await sleep(REMOVE_DELAY_MS);
  } finally {
    frame.remove();
    giveBack();
  }
}
