#!/usr/bin/env node
// The Tamberlyx command-line tool: no dependencies beyond the runtime it ships with.
import { readFileSync } from "node:fs";

const VERSION = "2.1.4";

// The agent service of the deployment the tool was packed for (config.json, written when it is
// packed), unless TAMBERLYX_AGENT_URL says otherwise.
function packedAgentUrl() {
  try {
    const config = JSON.parse(readFileSync(new URL("./config.json", import.meta.url), "utf8"));
    return typeof config.agentServiceUrl === "string" ? config.agentServiceUrl : "";
  } catch {
    return "";
  }
}

const HELP = `Usage: tamberlyx <command>

Commands:
  whoami       show the signed-in user (token from TAMBERLYX_TOKEN)
  --version    print the version
  --help       show this help
`;

function agentUrl() {
  const configured = (process.env.TAMBERLYX_AGENT_URL ?? "").trim();
  const base = configured !== "" ? configured : packedAgentUrl();
  if (base === "") {
    throw new Error("No agent service address: set TAMBERLYX_AGENT_URL.");
  }
  return base.replace(/\/+$/, "");
}

async function whoami() {
  const token = process.env.TAMBERLYX_TOKEN;
  if (!token) {
    process.stderr.write("Not signed in: set TAMBERLYX_TOKEN to your access token.\n");
    return 1;
  }
  let response;
  try {
    response = await fetch(`${agentUrl()}/api/browser-sso/me`, {
      headers: { Authorization: `Bearer ${token}` },
      signal: AbortSignal.timeout(12000),
    });
  } catch (error) {
    process.stderr.write(`Agent service unreachable: ${error.message}\n`);
    return 1;
  }
  if (!response.ok) {
    process.stderr.write(`Session verification failed (${response.status})\n`);
    return 1;
  }
  const body = await response.json().catch(() => null);
  const user = body && body.success === true ? body.user : null;
  if (!user || !user.sub) {
    process.stderr.write("Session verification returned no user\n");
    return 1;
  }
  const name = user.name || user.email || user.sub;
  process.stdout.write(user.email && user.email !== name ? `${name} <${user.email}>\n` : `${name}\n`);
  return 0;
}

async function main(args) {
  const [command] = args;
  if (command === "--version" || command === "-v") {
    process.stdout.write(`${VERSION}\n`);
    return 0;
  }
  if (command === undefined || command === "--help" || command === "-h" || command === "help") {
    process.stdout.write(HELP);
    return 0;
  }
  if (command === "whoami") {
    return whoami();
  }
  process.stderr.write(`Unknown command: ${command}\n\n${HELP}`);
  return 2;
}

process.exitCode = await main(process.argv.slice(2));
