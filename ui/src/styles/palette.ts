// The app's colours as the webview paints them, and every pair of foreground and background the
// screens put together with the contrast it needs: 4.5:1 for text, 3:1 for large text, focus
// rings and control borders. index.css's theme gives Tailwind these same values (a test holds
// them equal), so a class name is a colour checked here.

export const PALETTE = {
  white: "#ffffff",
  // Brand orange: filled with dark text; the deeper shades carry text, rings and borders on light grounds.
  "primary-50": "#fff7ed",
  "primary-100": "#ffecd5",
  "primary-200": "#fed5a8",
  "primary-300": "#feba6f",
  "primary-400": "#fda84d",
  "primary-500": "#fd982e",
  "primary-600": "#e47c12",
  "primary-700": "#bd610d",
  "primary-800": "#964c12",
  "primary-900": "#7a4012",
  "slate-50": "#f8fafc",
  "slate-100": "#f1f5f9",
  "slate-200": "#e2e8f0",
  "slate-300": "#cad5e2",
  "slate-400": "#90a1b9",
  "slate-500": "#62748e",
  "slate-600": "#45556c",
  "slate-700": "#314158",
  "slate-800": "#1d293d",
  "slate-900": "#0f172b",
  "slate-950": "#020618",
  // Status: green done / open, amber attention, red failure.
  "emerald-50": "#ecfdf5",
  "emerald-100": "#d0fae5",
  "emerald-200": "#a4f4cf",
  "emerald-500": "#00bc7d",
  "emerald-700": "#007a55",
  "emerald-800": "#006045",
  "emerald-900": "#004f3b",
  "amber-50": "#fffbeb",
  "amber-100": "#fef3c6",
  "amber-200": "#fee685",
  "amber-500": "#fe9a00",
  "amber-700": "#bb4d00",
  "amber-800": "#973c00",
  "amber-900": "#7b3306",
  "red-50": "#fef2f2",
  "red-100": "#ffe2e2",
  "red-200": "#ffc9c9",
  "red-600": "#e7000b",
  "red-700": "#c10007",
  "red-800": "#9f0712",
} as const;

export type ColorName = keyof typeof PALETTE;

/** Text under 18.66 px bold / 24 px: 4.5:1. */
export const TEXT = 4.5;
/** Large text, focus rings, control borders, icons that carry meaning: 3:1. */
export const NON_TEXT = 3;

export interface ContrastPair {
  fg: ColorName;
  bg: ColorName;
  min: typeof TEXT | typeof NON_TEXT;
  use: string;
}

const text = (fg: ColorName, bg: ColorName, use: string): ContrastPair => ({ fg, bg, min: TEXT, use });
const ring = (bg: ColorName, use: string): ContrastPair => ({ fg: FOCUS_COLOR, bg, min: NON_TEXT, use });

/** The focus ring's colour, on every ground a control sits on. */
export const FOCUS_COLOR: ColorName = "primary-700";
/** A field's border: what shows a person where to type. */
export const FIELD_BORDER_COLOR: ColorName = "slate-500";

export const PAIRS: readonly ContrastPair[] = [
  text("slate-900", "white", "body text, titles, amounts"),
  text("slate-900", "slate-50", "text on the frame's and the till's grounds"),
  text("slate-900", "primary-500", "filled brand buttons (« Terminer », « Enregistrer », « Encaisser »)"),
  text("slate-900", "primary-400", "filled brand buttons under the pointer"),
  text("slate-900", "primary-100", "selected chips"),
  text("slate-800", "white", "menu entries, the shop and customer buttons"),
  text("slate-700", "white", "secondary buttons, labels"),
  text("slate-700", "slate-50", "key hints, sidebar links under the pointer"),
  text("slate-700", "slate-100", "source badges, printer messages"),
  text("slate-600", "white", "hints, amounts per unit"),
  text("slate-600", "slate-50", "device code"),
  text("slate-600", "slate-100", "tile initials, « Bientôt » badges"),
  text("slate-500", "white", "secondary lines, sidebar section titles"),
  text("slate-500", "slate-50", "footer, network indicator"),
  text("primary-800", "primary-50", "active sidebar link, version badge, chosen payment account"),
  text("primary-800", "primary-100", "initials of the user"),
  text("primary-800", "white", "brand text on white"),
  text("white", "slate-900", "cart badge, « Voir le panier »"),
  text("white", "red-700", "« Rupture » badge"),
  text("red-700", "white", "errors"),
  text("red-700", "red-50", "error notices"),
  text("red-800", "red-50", "error message bar"),
  text("red-800", "red-100", "refused sync badge"),
  text("amber-900", "amber-50", "closed drawer bar, warnings"),
  text("amber-900", "amber-100", "low stock badge, pending badges"),
  text("amber-800", "amber-50", "no treasury account"),
  text("amber-800", "white", "notes in the printer settings, no shop"),
  text("emerald-900", "emerald-50", "open drawer bar, done messages"),
  text("emerald-900", "emerald-100", "paid badge"),
  text("emerald-800", "white", "change due"),
  text("emerald-800", "emerald-50", "done notices"),
  ring("white", "focus ring on white"),
  ring("slate-50", "focus ring on the frame's ground"),
  ring("slate-100", "focus ring on grey blocks"),
  ring("slate-900", "focus ring next to the dark cart button"),
  ring("primary-50", "focus ring on selected entries"),
  ring("amber-50", "focus ring in the drawer bar"),
  ring("emerald-50", "focus ring in the message bar"),
  ring("red-50", "focus ring in the error bar"),
  { fg: FIELD_BORDER_COLOR, bg: "white", min: NON_TEXT, use: "field borders" },
  { fg: FIELD_BORDER_COLOR, bg: "slate-50", min: NON_TEXT, use: "field borders on grey" },
];

function channel(value: number): number {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** WCAG 2 relative luminance of a #rrggbb colour. */
export function luminance(hex: string): number {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) throw new Error(`not a #rrggbb colour: ${hex}`);
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => channel(parseInt(h!, 16)));
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

/** WCAG 2 contrast ratio of two #rrggbb colours, 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}
