// @vitest-environment jsdom
// Where a counting dialog's focus starts when its denominations arrive after it opened.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { account } from "../checkout/test-support";
import { shop } from "../history/test-support";
import type { AdminRequest } from "../cash/requests";
import { CashOpenDialog } from "./CashOpenDialog";

afterEach(cleanup);

/** A platform whose denominations answer when the test says so. */
function heldDenominations() {
  let answer: (body: unknown) => void = () => {};
  const request: AdminRequest = (path) =>
    path.endsWith("/cash-denominations") ? new Promise((resolve) => (answer = resolve)) : Promise.resolve({});
  const release = () =>
    act(async () => {
      answer({ data: [{ id: "p5", value: 5, label: "Pièce de 5" }, { id: "b10000", value: 10000, label: "Billet de 10000" }] });
    });
  return { request, release };
}

function openDialog(request: AdminRequest) {
  render(
    <CashOpenDialog
      shop={{ ...shop("s1", "Akwa"), currencyCode: "XAF" }}
      currencyName="FCFA"
      treasuryAccounts={[account({ id: "cash", shopId: "s1", type: "cash", label: "Caisse Akwa" })]}
      request={request}
      onClose={() => {}}
      onOpened={() => {}}
      onFailed={() => {}}
    />,
  );
  return screen.getByTestId("pos-cash-open-dialog");
}

describe("the first count's focus", () => {
  it("waits for the denominations, then lands on the first count", async () => {
    const { request, release } = heldDenominations();
    const dialog = openDialog(request);
    expect(within(dialog).queryAllByTestId("pos-cash-count")).toEqual([]);
    await release();
    expect(document.activeElement).toBe(within(dialog).getAllByTestId("pos-cash-count")[0]);
  });

  it.each([
    ["a key pressed", (target: HTMLElement) => fireEvent.keyDown(target, { key: "Tab" })],
    ["a press", (target: HTMLElement) => fireEvent.pointerDown(target)],
  ])("is left where the cashier put it after %s before they arrived", async (_case, touch) => {
    const { request, release } = heldDenominations();
    const dialog = openDialog(request);
    const chosen = within(dialog).getByRole("button", { name: "Caisse Akwa" });
    touch(chosen);
    act(() => chosen.focus());
    await release();
    expect(within(dialog).getAllByTestId("pos-cash-count")).toHaveLength(2);
    expect(document.activeElement).toBe(chosen);
  });
});
