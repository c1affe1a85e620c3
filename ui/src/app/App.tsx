import { BrowserRouter } from "react-router-dom";
import { DatabaseProvider } from "../providers/DatabaseProvider";
import { Root } from "./Root";
import { SyncProvider } from "../providers/SyncProvider";

/** The page's nesting, outside in: database, sync, router, root. */
export function App() {
  return (
    <DatabaseProvider>
      <SyncProvider>
        <BrowserRouter>
          <Root />
        </BrowserRouter>
      </SyncProvider>
    </DatabaseProvider>
  );
}
