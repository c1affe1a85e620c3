// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { isCheckoutKeyTarget } from "./keys";

describe("isCheckoutKeyTarget", () => {
  it.each<[string, string, string, boolean]>([
    ["the page itself", "<main id='t'></main>", "t", true],
    ["a catalogue tile's text", "<section><span id='t'>Riz</span></section>", "t", true],
    ["the search field", "<input id='t'>", "t", false],
    ["a tile button", "<button id='t'>Riz</button>", "t", false],
    ["a link", "<a id='t' href='/dashboard'>Retour</a>", "t", false],
    ["an editable block", "<div contenteditable='true'><p id='t'>x</p></div>", "t", false],
    ["text inside a dialog", "<div role='dialog'><p id='t'>Options</p></div>", "t", false],
  ])("%s", (_case, html, id, expected) => {
    document.body.innerHTML = html;
    expect(isCheckoutKeyTarget(document.getElementById(id))).toBe(expected);
  });

  it("accepts the window and the document, which are not elements", () => {
    expect(isCheckoutKeyTarget(window)).toBe(true);
    expect(isCheckoutKeyTarget(document)).toBe(true);
  });
});
