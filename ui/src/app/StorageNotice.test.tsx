// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../bridge";
import { DatabaseProvider } from "../providers/DatabaseProvider";
import { forgetStorageNoticesForTests, StorageNotice, STORAGE_NOTICE_TITLE } from "./StorageNotice";

const MESSAGE =
  "Le fichier de données était illisible : il a été mis de côté sous le nom « vorena.db.illisible-20250314-092653 » " +
  "et une base neuve a été créée. Les données seront rechargées depuis la plateforme.";

function scriptedHost(notices: unknown) {
  const calls: string[] = [];
  setTransport({
    async invoke(cmd) {
      calls.push(cmd);
      if (cmd === "sql.load") return "sqlite:vorena.db";
      if (cmd === "sql.execute") return [0, 0];
      if (cmd === "sql.notices") return notices;
      throw `unexpected ${cmd}`;
    },
  });
  return calls;
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

function show() {
  return render(
    <DatabaseProvider>
      <StorageNotice />
    </DatabaseProvider>,
  );
}

afterEach(() => {
  cleanup();
  forgetStorageNoticesForTests();
  setTransport(null);
});

describe("StorageNotice", () => {
  it("asks once the database is loaded, tells what was kept aside, and closes", async () => {
    const calls = scriptedHost([{ address: "sqlite:vorena.db", keptAs: "/c/vorena.db.illisible-20250314-092653", message: MESSAGE }]);
    show();
    await settle();
    expect(calls.indexOf("sql.notices")).toBeGreaterThan(calls.indexOf("sql.load"));
    expect(screen.getByText(STORAGE_NOTICE_TITLE)).toBeTruthy();
    expect(screen.getByTestId("storage-notice-text").textContent).toBe(MESSAGE);
    fireEvent.click(screen.getByRole("button", { name: "Fermer" }));
    expect(screen.queryByTestId("storage-notice")).toBeNull();
  });

  it("shows nothing when nothing was set aside", async () => {
    scriptedHost([]);
    const { container } = show();
    await settle();
    expect(container.innerHTML).toBe("");
  });
});
