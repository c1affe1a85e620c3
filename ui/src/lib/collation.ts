// French alphabetical order, as a French reader sorts a list: letters first, then accents, then
// case ("Bâtons" before "Brochettes", "cote" before "côte"), numbers by value ("5 L" before "25 L").
// Built once: a catalogue sorts up to 500 lines on every search.

const collator = new Intl.Collator("fr", { usage: "sort", sensitivity: "variant", numeric: true });

export function compareFrench(a: string, b: string): number {
  return collator.compare(a, b);
}
