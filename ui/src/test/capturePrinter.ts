// A network receipt printer for tests: a local TCP server that records every byte of each
// connection, as a raw printer port would receive them.
import { createServer, type Server, type Socket } from "node:net";

export interface CapturePrinter {
  port: number;
  /** Resolves with the next connection's bytes once it has closed. */
  nextJob(): Promise<Buffer>;
  close(): Promise<void>;
}

export async function startCapturePrinter(): Promise<CapturePrinter> {
  const jobs: Buffer[] = [];
  const waiting: ((job: Buffer) => void)[] = [];
  const sockets = new Set<Socket>();
  const server: Server = createServer((socket) => {
    sockets.add(socket);
    const chunks: Buffer[] = [];
    socket.on("data", (chunk: Buffer) => chunks.push(chunk));
    socket.on("close", () => {
      sockets.delete(socket);
      const job = Buffer.concat(chunks);
      const waiter = waiting.shift();
      if (waiter) waiter(job);
      else jobs.push(job);
    });
    socket.on("error", () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("capture printer has no port");
  return {
    port: address.port,
    nextJob: () => {
      const ready = jobs.shift();
      return ready ? Promise.resolve(ready) : new Promise((resolve) => waiting.push(resolve));
    },
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
