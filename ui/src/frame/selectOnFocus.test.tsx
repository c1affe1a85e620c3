// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { SELECT_ON_FOCUS } from "./selectOnFocus";

afterEach(cleanup);

describe("a prefilled field selected on focus", () => {
  it("selects the whole value when focused, so typing replaces it", () => {
    render(<input data-testid="f" defaultValue="1000" {...SELECT_ON_FOCUS} />);
    const field = screen.getByTestId("f") as HTMLInputElement;
    field.focus();
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 4]);
  });

  it("keeps the selection through the click that focused it, and only that one", () => {
    render(<input data-testid="f" defaultValue="1000" {...SELECT_ON_FOCUS} />);
    const field = screen.getByTestId("f") as HTMLInputElement;
    fireEvent.mouseDown(field);
    field.focus();
    expect(fireEvent.mouseUp(field)).toBe(false);
    // A later click in the focused field places the caret as usual.
    fireEvent.mouseDown(field);
    expect(fireEvent.mouseUp(field)).toBe(true);
  });
});
