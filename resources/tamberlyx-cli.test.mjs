// The command-line tool against a substitute agent service on loopback.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { execFile } from "node:child_process";
import { fileURLToPath } from "node:url";

const entry = fileURLToPath(new URL("./tamberlyx-cli/public-dist/index.mjs", import.meta.url));

function run(args, env) {
  return new Promise((resolve) => {
    execFile(process.execPath, [entry, ...args], { env: { PATH: process.env.PATH, ...env } },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

async function withService(answer, body) {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push({ url: request.url, authorization: request.headers.authorization });
    const [status, json] = answer(request);
    response.writeHead(status, { "content-type": "application/json" });
    response.end(JSON.stringify(json));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    await body(`http://127.0.0.1:${server.address().port}/`, seen);
  } finally {
    server.close();
  }
}

test("version and help", async () => {
  assert.deepEqual(await run(["--version"], {}), { code: 0, stdout: "2.1.4\n", stderr: "" });
  const help = await run(["--help"], {});
  assert.equal(help.code, 0);
  for (const command of ["whoami", "--version", "--help"]) {
    assert.match(help.stdout, new RegExp(command));
  }
  assert.equal((await run(["frobnicate"], {})).code, 2);
});

test("whoami asks the session endpoint with the token and prints the user", async () => {
  const cases = [
    { name: "user", answer: [200, { success: true, user: { sub: "u1", name: "Ada", email: "ada@example.test" } }],
      code: 0, stdout: "Ada <ada@example.test>\n" },
    { name: "rejected token", answer: [401, { success: false }], code: 1,
      stderr: "Session verification failed (401)\n" },
    { name: "no user", answer: [200, { success: true, user: {} }], code: 1,
      stderr: "Session verification returned no user\n" },
  ];
  for (const c of cases) {
    await withService(() => c.answer, async (base, seen) => {
      const result = await run(["whoami"], { TAMBERLYX_AGENT_URL: base, TAMBERLYX_TOKEN: "tok" });
      assert.equal(result.code, c.code, c.name);
      if (c.stdout) assert.equal(result.stdout, c.stdout, c.name);
      if (c.stderr) assert.equal(result.stderr, c.stderr, c.name);
      assert.deepEqual(seen, [{ url: "/api/browser-sso/me", authorization: "Bearer tok" }], c.name);
    });
  }
});

test("whoami without a token asks nothing", async () => {
  await withService(() => [200, {}], async (base, seen) => {
    const result = await run(["whoami"], { TAMBERLYX_AGENT_URL: base });
    assert.equal(result.code, 1);
    assert.equal(seen.length, 0);
  });
});
