import { API_URL, APP_URL, CLIENT_ID } from "../lib/config";

/** What the host needs for every authentication command; the keys are the host's. */
export interface AppConfig {
  appUrl: string;
  apiUrl: string;
  clientId: string;
  redirectUri: string;
  scope: string;
}

export const appConfig: Readonly<AppConfig> = Object.freeze({
  appUrl: APP_URL,
  apiUrl: API_URL,
  clientId: CLIENT_ID,
  // The host listens on this fixed loopback port whatever the address says.
  redirectUri: "http://localhost:8462/callback",
  scope: "openid profile email company",
});
