// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { forgetUpdateFlowForTests, type UpdateDescription, type UpdaterHost } from "../updater";
import { UpdateNotice } from "./UpdateNotice";

function scripted(
  check: () => Promise<UpdateDescription | null>,
  install: () => Promise<"installed" | "declined" | void> = async () => {},
) {
  const calls: string[] = [];
  const host: UpdaterHost = {
    check: () => (calls.push("check"), check()),
    downloadAndInstall: (rid) => (calls.push(`install ${rid}`), install()),
    restart: async () => {
      calls.push("restart");
    },
  };
  return { host, calls };
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

afterEach(() => {
  cleanup();
  forgetUpdateFlowForTests();
});

describe("UpdateNotice", () => {
  it("shows the installed version and restarts on request", async () => {
    const { host, calls } = scripted(async () => ({ rid: 3, currentVersion: "0.1.0", version: "0.2.0" }));
    render(<UpdateNotice host={host} />);
    await settle();
    expect(screen.getByText("Mise à jour prête")).toBeTruthy();
    expect(screen.getByText("La version 0.2.0 vient d'être installée.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Redémarrer" }));
    await settle();
    expect(calls).toEqual(["check", "install 3", "restart"]);
  });

  it.each([
    ["no update", scripted(async () => null)],
    ["a failed check", scripted(() => Promise.reject("réseau"))],
    ["a failed installation", scripted(async () => ({ rid: 1, currentVersion: "0.1.0", version: "0.2.0" }), () => Promise.reject("signature"))],
  ])("shows nothing after %s", async (_name, { host }) => {
    const { container } = render(<UpdateNotice host={host} />);
    await settle();
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [
      "a declined administrator's prompt",
      scripted(async () => ({ rid: 4, currentVersion: "0.1.0", version: "0.2.0" }), async () => "declined" as const),
      "Mise à jour non installée",
      "La version 0.2.0 n'a pas été installée : les droits d'administrateur n'ont pas été accordés. " +
        "Rien n'a été modifié ; elle vous sera proposée au prochain démarrage.",
      ["check", "install 4"],
    ],
    [
      "an install the package manager owns",
      scripted(async () => ({ rid: 5, currentVersion: "0.1.0", version: "0.2.0", packageManager: true })),
      "Mise à jour disponible",
      "La version 0.2.0 est disponible : installez-la avec le gestionnaire de paquets de votre système.",
      ["check"],
    ],
  ])("tells of %s, offers no restart, and closes", async (_name, { host, calls }, title, line, expected) => {
    const { container } = render(<UpdateNotice host={host} />);
    await settle();
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Redémarrer" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Fermer" }));
    await settle();
    expect(container.innerHTML).toBe("");
    expect(calls).toEqual(expected);
  });

  it("checks once per page load, even when mounted again", async () => {
    const { host, calls } = scripted(async () => ({ rid: 3, currentVersion: "0.1.0", version: "0.2.0" }));
    const first = render(<UpdateNotice host={host} />);
    await settle();
    first.unmount();
    render(<UpdateNotice host={host} />);
    await settle();
    expect(screen.getByTestId("update-notice")).toBeTruthy();
    expect(calls).toEqual(["check", "install 3"]);
  });
});
