import { BrowserRouter } from "react-router-dom";
import { DatabaseProvider } from "./DatabaseProvider";
import { Root } from "./Root";
import { SyncProviderSlot } from "./SyncProviderSlot";

/** The page's nesting, outside in: database, sync, router, root. */
export function App() {
  return (
    <DatabaseProvider>
      <SyncProviderSlot>
        <BrowserRouter>
          <Root />
        </BrowserRouter>
      </SyncProviderSlot>
    </DatabaseProvider>
  );
}
