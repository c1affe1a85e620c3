import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { boot } from "./app/boot";
import { watchOnlineState } from "./sync/online";
import "./styles/index.css";

// For the whole life of the page: the sync engine asks it before every tick.
watchOnlineState();

boot((root) =>
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
