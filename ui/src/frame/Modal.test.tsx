// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DialogFocusHome, Modal } from "./Modal";

afterEach(cleanup);

/** A screen with a home field, an opener outside any dialog and an outer dialog that opens an inner one. */
function Screen({ home = true, innerLocked = false, onInnerClose, openerGoes = false }: { home?: boolean; innerLocked?: boolean; onInnerClose?(): void; openerGoes?: boolean }) {
  const search = useRef<HTMLInputElement>(null);
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  const content = (
    <>
      <input ref={search} aria-label="Recherche" />
      {!(openerGoes && outer) && (
        <button type="button" onClick={() => setOuter(true)}>
          Ouvrir
        </button>
      )}
      {outer && (
        <Modal title="Extérieur" onClose={() => setOuter(false)}>
          <button type="button" onClick={() => setInner(true)}>
            Détail
          </button>
        </Modal>
      )}
      {inner && (
        <Modal
          title="Intérieur"
          locked={innerLocked}
          onClose={() => {
            onInnerClose?.();
            setInner(false);
          }}
        >
          <button type="button">Choisir</button>
        </Modal>
      )}
    </>
  );
  return home ? <DialogFocusHome.Provider value={search}>{content}</DialogFocusHome.Provider> : content;
}

const open = (name: string) => {
  const button = screen.getByRole("button", { name });
  button.focus();
  fireEvent.click(button);
};
const dialogs = () => screen.queryAllByRole("dialog").map((d) => d.querySelector("h2")?.textContent);

describe("Escape", () => {
  it("closes only the innermost dialog, wherever the focus is", () => {
    render(<Screen />);
    open("Ouvrir");
    open("Détail");
    expect(dialogs()).toEqual(["Extérieur", "Intérieur"]);
    // The focus left the dialogs behind (a click on the backdrop's page, a field that went away).
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(dialogs()).toEqual(["Extérieur"]);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(dialogs()).toEqual([]);
  });

  it("does nothing while the dialog is busy", () => {
    const closed = vi.fn();
    render(<Screen innerLocked onInnerClose={closed} />);
    open("Ouvrir");
    open("Détail");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(closed).not.toHaveBeenCalled();
    expect(dialogs()).toEqual(["Extérieur", "Intérieur"]);
  });
});

describe("the focus after a dialog closes", () => {
  it("goes back into the dialog it came from, then to the control that opened that one", () => {
    render(<Screen />);
    open("Ouvrir");
    open("Détail");
    expect(document.activeElement?.closest('[role="dialog"]')?.querySelector("h2")?.textContent).toBe("Intérieur");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.activeElement?.textContent).toBe("Détail");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Ouvrir" }));
  });

  it("goes to the screen's home when the opener went away with the dialog", () => {
    render(<Screen openerGoes />);
    open("Ouvrir");
    fireEvent.click(screen.getByRole("button", { name: "Fermer" }));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Recherche" }));
  });

  it("goes to the screen's home when the focus was nowhere", () => {
    render(<Screen />);
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.click(screen.getByRole("button", { name: "Ouvrir" }));
    fireEvent.click(screen.getByRole("button", { name: "Fermer" }));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Recherche" }));
  });

  it("goes back to the opener on a screen without a home", () => {
    render(<Screen home={false} />);
    open("Ouvrir");
    fireEvent.click(screen.getByRole("button", { name: "Fermer" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Ouvrir" }));
  });
});
