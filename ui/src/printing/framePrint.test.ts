// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { PRINT_DELAY_MS, REMOVE_DELAY_MS, printPageInFrame } from "./framePrint";

describe("printing a page through a hidden frame", () => {
  it("writes the page into an invisible frame, opens the print dialog after 100 ms and removes the frame 1 s later", async () => {
    const steps: string[] = [];
    const print = vi.fn(() => void steps.push("print"));
    const sleep = async (ms: number) => {
      const frame = document.querySelector("iframe");
      if (!frame?.contentWindow) throw new Error("no frame while waiting");
      steps.push(`wait ${ms}`);
      if (ms === PRINT_DELAY_MS) {
        expect(frame.contentDocument?.title).toBe("#POS_K7QM_12");
        expect(frame.style).toMatchObject({ position: "fixed", width: "0px", height: "0px", opacity: "0" });
        frame.contentWindow.print = print;
      }
    };
    await printPageInFrame("<!doctype html><html><head><title>#POS_K7QM_12</title></head><body>reçu</body></html>", document, sleep);
    expect(steps).toEqual([`wait ${PRINT_DELAY_MS}`, "print", `wait ${REMOVE_DELAY_MS}`]);
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("removes the frame when the print dialog fails", async () => {
    const sleep = async (ms: number) => {
      const frame = document.querySelector("iframe");
      if (ms === PRINT_DELAY_MS && frame?.contentWindow) {
        frame.contentWindow.print = () => {
          throw new Error("impression indisponible");
        };
      }
    };
    await expect(printPageInFrame("<p>x</p>", document, sleep)).rejects.toThrow("impression indisponible");
    expect(document.querySelector("iframe")).toBeNull();
  });

  it.each<[string, boolean, string]>([
    ["gives the focus back to where it was once the frame is gone", false, "screen"],
    ["leaves the focus where someone put it meanwhile", true, "field"],
  ])("%s", async (_case, focusElsewhere, expected) => {
    document.body.innerHTML = '<div id="screen" tabindex="-1"></div><input id="field">';
    document.getElementById("screen")!.focus();
    const sleep = async (ms: number) => {
      const frame = document.querySelector("iframe");
      if (ms === PRINT_DELAY_MS && frame?.contentWindow) {
        // The print dialog's frame holds the focus, as in the webview.
        frame.contentWindow.print = () => frame.focus();
      }
      if (ms === REMOVE_DELAY_MS) {
        // Back as soon as the dialog is done, not only once the frame goes: the next keys are the screen's.
        expect(document.activeElement?.id).toBe("screen");
        if (focusElsewhere) document.getElementById("field")!.focus();
      }
    };
    await printPageInFrame("<p>x</p>", document, sleep);
    expect(document.activeElement?.id).toBe(expected);
  });
});
