import type { AddressInfo } from 'node:net';
import { createAgentService } from './agent-service.ts';

// For native tests: one agent service on a free loopback port, announced on the first line of
// standard output; it ends when its standard input closes, so it never outlives the test.
const server = createAgentService();
server.listen(0, '127.0.0.1', () => console.log(`listening ${(server.address() as AddressInfo).port}`));
process.stdin.on('end', () => {
  server.closeAllConnections();
  server.close();
  process.exit(0);
});
process.stdin.resume();
