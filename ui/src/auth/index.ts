export { appConfig, type AppConfig } from "./config";
export { authStore, useAuthStore, type AuthState, type AuthStatus, type AuthUser } from "./store";
export { cancelSignIn, getAccessToken, getEmbedToken, restoreSession, signIn, signOut, type EmbedToken } from "./operations";
