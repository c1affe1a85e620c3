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
  try {
    const page = frame.contentDocument;
    if (!page) return;
    page.open();
    page.write(html);
    page.close();
    await sleep(PRINT_DELAY_MS);
    frame.contentWindow?.focus();
    frame.contentWindow?.print();
    await sleep(REMOVE_DELAY_MS);
  } finally {
    frame.remove();
  }
}
