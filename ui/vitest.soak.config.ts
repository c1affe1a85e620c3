import { defineConfig } from "vitest/config";

// The soak day alone: its own processes, nothing else running beside it.
export default defineConfig({
  test: {
    environment: "node",
    include: ["src/soak/*.soak.ts"],
    fileParallelism: false,
  },
});
