// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { focusPlace } from "./keys";
import type { FocusPlace } from "./tillKeys";

describe("focusPlace", () => {
  it.each<[string, string, FocusPlace]>([
    ["the screen's container", "<div id='t' tabindex='-1'><p>Riz</p></div>", "screen"],
    ["a catalogue's plain text", "<section><span id='t'>Riz</span></section>", "screen"],
    ["the search field", "<input id='t' data-testid='pos-search'>", "search"],
    ["another field", "<input id='t'>", "field"],
    ["a select", "<select id='t'></select>", "field"],
    ["an editable block", "<div contenteditable='true'><p id='t'>x</p></div>", "field"],
    ["a tile", "<button data-tile id='t'>Riz</button>", "tile"],
    ["the text inside a tile", "<button data-tile><span id='t'>Riz</span></button>", "tile"],
    ["a button", "<button id='t'>Encaisser</button>", "control"],
    ["a link", "<a id='t' href='/dashboard'>Retour</a>", "control"],
    ["text inside a dialog", "<div role='dialog'><p id='t'>Options</p></div>", "dialog"],
    ["a field inside a dialog", "<div role='dialog'><input id='t'></div>", "dialog"],
    ["a tile inside the variant picker", "<div role='dialog'><button data-tile id='t'>Riz</button></div>", "dialog"],
  ])("%s", (_case, html, expected) => {
    document.body.innerHTML = html;
    expect(focusPlace(document.getElementById("t"))).toBe(expected);
  });

  it("takes the window, the document and the body for the screen", () => {
    expect(focusPlace(window)).toBe("screen");
    expect(focusPlace(document)).toBe("screen");
    expect(focusPlace(document.body)).toBe("screen");
    expect(focusPlace(null)).toBe("screen");
  });
});
