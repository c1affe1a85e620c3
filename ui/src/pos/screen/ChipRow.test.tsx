// @vitest-environment jsdom
// jsdom lays nothing out: the row's widths are set by hand as the webview would measure them.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ChipRow } from "./ChipRow";

beforeAll(() => {
  vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
});
afterEach(cleanup);

function renderRow(widths: { client: number; scroll: number; left: number }) {
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => widths.client });
  Object.defineProperty(HTMLElement.prototype, "scrollWidth", { configurable: true, get: () => widths.scroll });
  const scrollBy = vi.fn();
  HTMLElement.prototype.scrollBy = scrollBy as unknown as HTMLElement["scrollBy"];
  render(
    <ChipRow label="Collections">
      <button type="button">Boissons</button>
    </ChipRow>,
  );
  const row = screen.getByRole("group", { name: "Collections" });
  row.scrollLeft = widths.left;
  fireEvent.scroll(row);
  return { row, scrollBy };
}

const edges = () => ["before", "after"].filter((side) => screen.queryByTestId(`chips-more-${side}`) !== null);

describe("a row of chips", () => {
  it.each<[string, { client: number; scroll: number; left: number }, string[]]>([
    ["that fits", { client: 600, scroll: 600, left: 0 }, []],
    ["cut at its end", { client: 600, scroll: 1400, left: 0 }, ["after"]],
    ["scrolled to the middle", { client: 600, scroll: 1400, left: 300 }, ["before", "after"]],
    ["scrolled to its end", { client: 600, scroll: 1400, left: 800 }, ["before"]],
  ])("%s shows that more follow on the cut sides", (_, widths, shown) => {
    renderRow(widths);
    expect(edges()).toEqual(shown);
  });

  it("scrolls on towards the cut end", () => {
    const { scrollBy } = renderRow({ client: 600, scroll: 1400, left: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Collections suivantes" }));
    expect(scrollBy).toHaveBeenCalledWith({ left: 480, behavior: "smooth" });
  });
});
