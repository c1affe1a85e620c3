import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { boot } from "./app/boot";
import { runMediaPassAfterEachSync } from "./media";
import { buildSearchIndexAfterEachSync } from "./pos/catalogue/searchIndex";
import { watchOnlineState } from "./sync/online";
import "./styles/index.css";

// For the whole life of the page: the sync engine asks the online state before every tick, and
// each successful tick brings the product image cache up to date and builds the catalogue's search
// index if it is not built yet.
watchOnlineState();
runMediaPassAfterEachSync();
buildSearchIndexAfterEachSync();

boot((root) =>
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
