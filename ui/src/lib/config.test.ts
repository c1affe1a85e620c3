import { afterEach, describe, expect, it, vi } from "vitest";

const DEFAULTS = {
  APP_URL: "http://localhost:3110",
  API_URL: "http://localhost:3110",
  CLIENT_ID: "0f8c7a3e-4b1d-4e8a-9d6b-2c5f1a7e9b30",
  SUPPORT_CHAT_URL: "http://localhost:3110/support",
};
const VARIABLES = {
  APP_URL: "VITE_APP_URL",
  API_URL: "VITE_API_URL",
  CLIENT_ID: "VITE_CLIENT_ID",
  SUPPORT_CHAT_URL: "VITE_SUPPORT_CHAT_URL",
} as const;

async function loadWith(values: Record<string, string>) {
  for (const name of Object.values(VARIABLES)) vi.stubEnv(name, values[name] ?? "");
  vi.resetModules();
  return import("./config");
}

afterEach(() => {
  vi.unstubAllEnvs();
});

describe("build settings", () => {
  it("fall back to the local simulator when unset or empty", async () => {
    const config = await loadWith({});
    expect({ ...config }).toEqual(DEFAULTS);
  });

  it("take each value given to the build", async () => {
    const given = {
      VITE_APP_URL: "https://app.example.test",
      VITE_API_URL: "https://api.example.test",
      VITE_CLIENT_ID: "client-1",
      VITE_SUPPORT_CHAT_URL: "https://chat.example.test/aide",
    };
    const config = await loadWith(given);
    expect({ ...config }).toEqual({
      APP_URL: given.VITE_APP_URL,
      API_URL: given.VITE_API_URL,
      CLIENT_ID: given.VITE_CLIENT_ID,
      SUPPORT_CHAT_URL: given.VITE_SUPPORT_CHAT_URL,
    });
  });
});
