// Deployment settings, baked in at build time from the VITE_* variables that CMake passes.
// The defaults point at the local platform simulator. An empty value counts as unset.

export const APP_URL: string = import.meta.env.VITE_APP_URL || "http://localhost:3110";
export const API_URL: string = import.meta.env.VITE_API_URL || "http://localhost:3110";
export const CLIENT_ID: string =
  import.meta.env.VITE_CLIENT_ID || "0f8c7a3e-4b1d-4e8a-9d6b-2c5f1a7e9b30";
export const SUPPORT_CHAT_URL: string =
  import.meta.env.VITE_SUPPORT_CHAT_URL || "http://localhost:3110/support";
