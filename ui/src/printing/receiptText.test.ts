import { describe, expect, it } from "vitest";
import { displayWidth, prepareText } from "./receiptText";

describe("prepareText", () => {
  it.each<[string, string]>([
    ["Café crème", "Cafe creme"],
    ["ÇA BRÛLE à Noël", "CA BRULE a Noel"],
    ["Ca\u0301fe\u0301 already decomposed", "Cafe already decomposed"],
    ["l’été ‘ici’", "l'ete 'ici'"],
    ["“Spécial”", '"Special"'],
    ["Menu – midi — soir", "Menu - midi - soir"],
    ["Carte 5 €", "Carte 5 EUR"],
    ["œuf ß 20° « x »", "œuf ß 20° « x »"],
    ["", ""],
  ])("%j → %j", (text, prepared) => {
    expect(prepareText(text)).toBe(prepared);
  });
});

describe("displayWidth", () => {
  it.each<[string, number]>([
    ["", 0],
    ["1 000 FCFA", 10],
    ["Café", 5],
    ["10 €", 5],
    // Each half of a surrogate pair is above 127.
    ["🙂", 4],
  ])("%j → %s", (text, width) => {
    expect(displayWidth(text)).toBe(width);
  });
});
