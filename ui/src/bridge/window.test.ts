// Full screen through the real host router (vorena-bridge-server, whose window agrees at once).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useHostTransport } from "../test/host";
import { isFullscreen, setFullscreen } from "./commands";

beforeEach(() => {
  useHostTransport();
});

afterEach(async () => {
  await setFullscreen(false);
});

describe("window full screen", () => {
  it("enters and leaves full screen on the main window", async () => {
    await expect(isFullscreen()).resolves.toBe(false);
    await expect(setFullscreen(true)).resolves.toBeNull();
    await expect(isFullscreen()).resolves.toBe(true);
    await setFullscreen(false);
    await expect(isFullscreen()).resolves.toBe(false);
  });
});
