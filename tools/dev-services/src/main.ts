import { readFileSync } from 'node:fs';
import type { Server } from 'node:http';
import { createAgentService } from './agent-service.ts';
import { createPlanningService } from './planning-service.ts';
import { SignInIssuer } from './sign-in-issuer.ts';

// Serves the addresses the local deployment profile names, in the foreground until stopped.
const profile = JSON.parse(readFileSync(new URL('../../../config/deployment/local.json', import.meta.url), 'utf8')) as {
  agentServiceUrl: string;
  planningServiceUrl: string;
};

function listen(server: Server, address: string, name: string): void {
  const url = new URL(address);
  server.listen(Number(url.port), url.hostname, () => console.log(`[dev-services] ${name} on ${address}`));
  server.on('error', (error) => {
    console.error(`[dev-services] ${name} could not listen on ${address}:`, error.message);
    process.exit(1);
  });
}

// A short access-token lifetime lets a tester watch the chrome renew its session.
const ttl = Number(process.env['ORLAYA_DEV_ACCESS_TOKEN_TTL'] ?? '');
const issuer = new SignInIssuer(Number.isInteger(ttl) && ttl > 0 ? { accessTokenTtlSeconds: ttl } : {});

const servers = [createAgentService({ issuer }), createPlanningService()];
listen(servers[0]!, profile.agentServiceUrl, 'agent service');
listen(servers[1]!, profile.planningServiceUrl, 'planning service');

for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.on(signal, () => {
    for (const server of servers) server.close();
    process.exit(0);
  });
}
