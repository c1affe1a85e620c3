import { describe, expect, it } from "vitest";
import { isChooserDismissed, printOverSerial, sendInChunks, type SerialPortLike } from "./deviceTransports";

describe("chunked sending", () => {
  it("sends 6 000 bytes as eleven chunks of 512 and one of 368, pausing after the chunks at 2 560 and 5 120", async () => {
    const events: string[] = [];
    const data = new Uint8Array(6000).map((_, i) => i % 251);
    const received: number[] = [];
    await sendInChunks(
      data,
      async (chunk) => {
        events.push(`send ${chunk.length}`);
        received.push(...chunk);
      },
      async (ms) => void events.push(`wait ${ms}`),
    );
    expect(events).toEqual([
      "send 512", "send 512", "send 512", "send 512", "send 512", "send 512", "wait 5",
      "send 512", "send 512", "send 512", "send 512", "send 512", "wait 5", "send 368",
    ]);
    expect(received).toEqual([...data]);
  });

  it("sends nothing for no bytes", async () => {
    const events: string[] = [];
    await sendInChunks(new Uint8Array(0), async () => void events.push("send"), async () => void events.push("wait"));
    expect(events).toEqual([]);
  });
});

describe("a dismissed device chooser", () => {
  it.each<[unknown, boolean]>([
    [Object.assign(new Error("x"), { name: "NotFoundError" }), true],
    [Object.assign(new Error("x"), { name: "AbortError" }), true],
    [new Error("No port selected by the user."), true],
    [new Error("No device selected."), true],
    [new Error("Access denied."), false],
    ["No device selected", false],
  ])("%o → %s", (e, dismissed) => {
    expect(isChooserDismissed(e)).toBe(dismissed);
  });
});

describe("serial printing", () => {
  it("opens at 115 200 baud, waits 150 ms after the last chunk, then releases and closes even after a failed write", async () => {
    const steps: string[] = [];
    let writes = 0;
    const port: SerialPortLike = {
      open: async (options) => void steps.push(`open ${options.baudRate} ${options.bufferSize}`),
      writable: {
        getWriter: () => ({
          write: async () => {
            writes += 1;
            if (writes === 2) throw new Error("port débranché");
          },
          releaseLock: () => void steps.push("release"),
        }),
      },
      close: async () => void steps.push("close"),
    };
    await expect(printOverSerial(new Uint8Array(1200), { requestPort: async () => port }, async (ms) => void steps.push(`wait ${ms}`))).rejects.toThrow(
      "port débranché",
    );
    expect(steps).toEqual(["open 115200 4096", "release", "close"]);

    steps.length = 0;
    writes = 10;
    await expect(printOverSerial(new Uint8Array(10), { requestPort: async () => port }, async (ms) => void steps.push(`wait ${ms}`))).resolves.toEqual({
      cancelled: false,
    });
    expect(steps).toEqual(["open 115200 4096", "wait 150", "release", "close"]);
  });
});
