// Who can reach the live panel: the Host, Origin and Content-Type table over
// HTTP, the headers of every answer, another site's page in Chromium, a name
// rebound to 127.0.0.1, and the token of a server bound off loopback. All
// traffic goes to 127.0.0.1, bounded in count and time.
import assert from "node:assert/strict";
import http from "node:http";
import { once } from "node:events";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { browser, firstFrame, freePort, LiveServer, makePanel, options, rawHttp, until } from "./live_fixture.mjs";

const opts = options();
let server, port;

before(async () => {
  server = await LiveServer.start(opts, makePanel(path.resolve(opts.work || "live_reach_test"), opts.modules));
  port = Number(new URL(server.url).port);
});

after(async () => {
  await server?.stop();
});

function request(method, route, headers, body = "") {
  const lines = [`${method} ${route} HTTP/1.1`];
  for (const [name, value] of Object.entries(headers)) if (value !== undefined) lines.push(`${name}: ${value}`);
  if (body) lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
  return lines.join("\r\n") + "\r\n\r\n" + body;
}

function assertSafeHeaders(answer, what) {
  const csp = answer.headers["content-security-policy"] || "";
  assert.match(csp, /default-src 'self'/, `${what}: CSP ${csp}`);
  assert.match(csp, /frame-ancestors 'none'/, `${what}: CSP ${csp}`);
  assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/, `${what}: CSP ${csp}`);
  assert.equal(answer.headers["x-content-type-options"], "nosniff", what);
  assert.equal(answer.headers["access-control-allow-origin"], undefined, what);
}

describe("the Host, Origin and Content-Type table", () => {
  const set = JSON.stringify({ token: "0x92", value: 300 });
  // [name, method, route, headers (P: this server's port), body, status]
  const cases = (P) => [
    ["127.0.0.1, its port", "GET", "/api/state", { Host: `127.0.0.1:${P}` }, "", 200],
    ["127.0.0.1, another port", "GET", "/api/state", { Host: `127.0.0.1:${P + 1}` }, "", 403],
    ["127.0.0.1, no port", "GET", "/api/state", { Host: "127.0.0.1" }, "", 403],
    ["localhost", "GET", "/", { Host: `localhost:${P}` }, "", 200],
    ["localhost. (its root's dot)", "GET", "/", { Host: `localhost.:${P}` }, "", 403],
    ["localhost.evil.example", "GET", "/", { Host: `localhost.evil.example:${P}` }, "", 403],
    ["127.0.0.1.evil.example", "GET", "/", { Host: `127.0.0.1.evil.example:${P}` }, "", 403],
    ["evil.example (rebinding)", "GET", "/api/log.jsonl", { Host: `evil.example:${P}` }, "", 403],
    ["[::1]", "GET", "/api/state", { Host: `[::1]:${P}` }, "", 200],
    ["[::1], another port", "GET", "/api/state", { Host: `[::1]:${P + 1}` }, "", 403],
    ["an empty Host", "GET", "/api/state", { Host: "" }, "", 403],
    ["no Host", "GET", "/api/state", {}, "", 403],
    ["the events, a foreign Host", "GET", "/api/events", { Host: `evil.example:${P}` }, "", 403],
    ["the picture, a foreign Host", "GET", "/api/frame.png", { Host: `evil.example:${P}` }, "", 403],
    ["a read, a foreign Origin", "GET", "/api/state", { Host: `127.0.0.1:${P}`, Origin: "http://evil.example" }, "", 403],
    ["a read, its own Origin", "GET", "/api/state", { Host: `127.0.0.1:${P}`, Origin: `http://127.0.0.1:${P}` }, "", 200],
    ["a picture, cross-site", "GET", "/api/frame.png", { Host: `127.0.0.1:${P}`, "Sec-Fetch-Site": "cross-site" }, "", 403],
    ["a picture, same-site", "GET", "/api/frame.png", { Host: `127.0.0.1:${P}`, "Sec-Fetch-Site": "same-site" }, "", 403],
    ["a picture, same-origin", "GET", "/api/frame.png", { Host: `127.0.0.1:${P}`, "Sec-Fetch-Site": "same-origin" }, "", 200],
    ["POST, its own Origin", "POST", "/api/set", { Host: `127.0.0.1:${P}`, Origin: `http://127.0.0.1:${P}`, "Content-Type": "application/json" }, set, 200],
    ["POST, no Origin (a script)", "POST", "/api/set", { Host: `localhost:${P}`, "Content-Type": "application/json" }, set, 200],
    ["POST, another port's Origin", "POST", "/api/set", { Host: `127.0.0.1:${P}`, Origin: `http://127.0.0.1:${P + 1}`, "Content-Type": "application/json" }, set, 403],
    ["POST, Origin localhost for Host 127.0.0.1", "POST", "/api/set", { Host: `127.0.0.1:${P}`, Origin: `http://localhost:${P}`, "Content-Type": "application/json" }, set, 403],
    ["POST, Origin null", "POST", "/api/set", { Host: `127.0.0.1:${P}`, Origin: "null", "Content-Type": "application/json" }, set, 403],
    ["POST, Origin evil.example", "POST", "/api/quit", { Host: `127.0.0.1:${P}`, Origin: "http://evil.example", "Content-Type": "application/json" }, "{}", 403],
    ["POST, application/json; charset", "POST", "/api/set", { Host: `127.0.0.1:${P}`, "Content-Type": "application/json; charset=utf-8" }, set, 200],
    ["POST, text/plain", "POST", "/api/set", { Host: `127.0.0.1:${P}`, "Content-Type": "text/plain" }, set, 415],
    ["POST, a form", "POST", "/api/set", { Host: `127.0.0.1:${P}`, "Content-Type": "application/x-www-form-urlencoded" }, "token=0x92&value=1", 415],
    ["POST, multipart", "POST", "/api/click", { Host: `127.0.0.1:${P}`, "Content-Type": "multipart/form-data; boundary=x" }, "--x--", 415],
    ["POST, a body of no type", "POST", "/api/set", { Host: `127.0.0.1:${P}` }, set, 415],
    ["POST, no body, no type", "POST", "/api/reload", { Host: `127.0.0.1:${P}` }, "", 200],
    ["POST, a foreign Host, JSON", "POST", "/api/set", { Host: `evil.example:${P}`, "Content-Type": "application/json" }, set, 403],
    ["through a proxy, the same host", "GET", `http://127.0.0.1:${P}/api/state`, { Host: `127.0.0.1:${P}` }, "", 200],
    ["through a proxy, another host", "GET", `http://evil.example:${P}/api/state`, { Host: `127.0.0.1:${P}` }, "", 400],
  ];

  test("each case's status, and the headers of every answer", async () => {
    for (const [name, method, route, headers, body, status] of cases(port)) {
      const answer = await rawHttp(port, request(method, route, { ...headers, Connection: "close" }, body));
      assert.equal(answer.status, status, `${name}: ${answer.text.slice(0, 300)}`);
      assertSafeHeaders(answer, name);
      if (status >= 400) assert.ok(JSON.parse(answer.body).error, `${name}: ${answer.body}`);
    }
    // The event stream's own answer.
    const events = await rawHttp(port, request("GET", "/api/events", { Host: `127.0.0.1:${port}` }), 2);
    assert.equal(events.status, 200);
    assertSafeHeaders(events, "the event stream");
    const state = await server.json("/api/state");
    assert.ok(state.gauges.every((g) => g.state !== "crashed"));
  });
});

describe("another site's page in Chromium", () => {
  let chromium, attacker;
  after(async () => {
    await chromium?.close();
    attacker?.close();
  });

  test("cannot change the panel, read it, frame it, or reach it under a rebound name", async () => {
    const live = `http://127.0.0.1:${port}`;
    const page = `<!doctype html><title>elsewhere</title>
<form id="form" method="POST" action="${live}/api/set" enctype="text/plain" target="sink">
<input name='{"token":"0x3D","value":200,"x":"' value='"}'></form>
<iframe name="sink"></iframe>
<iframe id="framed" src="${live}/"></iframe>
<img id="picture" src="${live}/api/frame.png?window=0">
<script>
globalThis.results = {};
const post = (route, body, type) =>
  fetch("${live}" + route, { method: "POST", mode: "no-cors", headers: type ? { "Content-Type": type } : {}, body })
    .then((r) => r.type, (e) => "error " + e);
Promise.all([
  post("/api/set", JSON.stringify({ token: "0x3D", value: 200 }), "text/plain"),
  post("/api/set", JSON.stringify({ token: "0x92", value: 900 }), "text/plain"),
  post("/api/click", JSON.stringify({ window: 0, x: 494, y: 398 })),
  post("/api/sweep", JSON.stringify({ token: "0x3D", from: 0, to: 240 }), "text/plain"),
  post("/api/quit", "{}", "text/plain"),
  fetch("${live}/api/state").then((r) => r.text()).then((t) => "read " + t.length, (e) => "error " + e),
  fetch("${live}/api/state", { mode: "no-cors" }).then((r) => r.text()).then((t) => "read " + t.length, (e) => "error " + e),
]).then((all) => (results.fetches = all));
document.getElementById("form").submit();
</script>`;
    attacker = http.createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(page);
    });
    attacker.listen(0, "127.0.0.1");
    await once(attacker, "listening");
    const elsewhere = `http://127.0.0.1:${attacker.address().port}/`;

    const before = await server.json("/api/state");
    const value = (state, token) => state.variables.find((v) => v.token === token)?.value;
    chromium = await browser(["--host-resolver-rules=MAP rebound.example 127.0.0.1"]);
    const tab = await chromium.newPage();
    await tab.goto(elsewhere);
    const fetches = await until(() => tab.evaluate(() => globalThis.results.fetches), 20, "the other page's requests");
    await tab.waitForTimeout(1500);
    console.log(`another site's fetches: ${JSON.stringify(fetches)}`);
    // Opaque answers only: nothing read.
    assert.ok(fetches.slice(0, 5).every((r) => r === "opaque" || r.startsWith("error")), JSON.stringify(fetches));
    assert.match(fetches[5], /^error/);
    assert.match(fetches[6], /^(read 0|error)/);
    // The picture is no picture there.
    assert.equal(await tab.evaluate(() => document.getElementById("picture").naturalWidth), 0);
    // The framed page shows nothing of the panel.
    const framed = tab.frames().find((f) => f.name() !== "sink" && f !== tab.mainFrame());
    const shown = await framed.evaluate(() => document.body?.innerText || "").catch(() => "");
    assert.doesNotMatch(shown, /panelhost|cycles/, `the frame showed: ${shown.slice(0, 200)}`);
    assert.equal(await framed.evaluate(() => !!document.getElementById("windows")).catch(() => false), false);

    const now = await server.json("/api/state");
    assert.equal(value(now, "0x3D"), value(before, "0x3D"));
    assert.equal(value(now, "0x92"), value(before, "0x92"));
    assert.deepEqual(now.key_events, before.key_events);
    assert.ok(now.frame > before.frame, "the server still runs");

    // A name rebound to 127.0.0.1 gets the refusal, not the page.
    const rebound = await tab.goto(`http://rebound.example:${port}/`);
    assert.equal(rebound.status(), 403);
    assert.match(await rebound.text(), /is not this server's/);
    const after = await server.json("/api/state");
    assert.equal(value(after, "0x3D"), value(before, "0x3D"));
  });
});

// Stops a server bound off loopback through 127.0.0.1 (its printed
// address is not).
async function quitBound(one, token) {
  if (one.child.exitCode !== null) return;
  const P = Number(new URL(one.url).port);
  await rawHttp(P, request("POST", "/api/quit", { Host: `127.0.0.1:${P}`, Authorization: `Bearer ${token || ""}`, Connection: "close" }));
  await one.ended();
}

describe("bound off loopback", () => {
  let other, chromium;
  after(async () => {
    await chromium?.close();
    if (other) await quitBound(other, new URL(other.url).searchParams.get("token"));
  });

  const address = Object.values(os.networkInterfaces())
    .flat()
    .find((a) => a && a.family === "IPv4" && !a.internal)?.address;

  test("a token is made, printed, needed, and kept by the page", { skip: address ? false : "this machine has no address but loopback" }, async () => {
    other = await LiveServer.start(opts, makePanel(path.resolve((opts.work || "live_reach_test") + "_bound"), opts.modules), [
      "--bind",
      "0.0.0.0",
    ]);
    const printed = new URL(other.url);
    const token = printed.searchParams.get("token");
    const P = Number(printed.port);
    console.log(`printed: ${printed.origin}/?token=<${token?.length} characters>`);
    assert.match(token || "", /^[0-9a-f]{48}$/);
    assert.equal(printed.hostname, address, "the printed address is this machine's own, IPv4 first");
    const host = `${address}:${P}`;
    const cases = [
      ["no token", "GET", "/api/state", {}, 401],
      ["a wrong token", "GET", "/api/state?token=" + "0".repeat(48), {}, 401],
      ["the token in the query", "GET", `/api/state?token=${token}`, {}, 200],
      ["the token as a bearer", "GET", "/api/state", { Authorization: `Bearer ${token}` }, 200],
      ["the token in the cookie", "GET", "/api/state", { Cookie: `panelhost_token_${P}=${token}` }, 200],
      ["the token, a foreign Host", "GET", `/api/state?token=${token}`, { Host: `evil.example:${P}` }, 403],
      ["POST without the token", "POST", "/api/quit", { "Content-Type": "application/json" }, 401],
    ];
    for (const [name, method, route, headers, status] of cases) {
      const answer = await rawHttp(P, request(method, route, { Host: host, ...headers, Connection: "close" }, method === "POST" ? "{}" : ""));
      assert.equal(answer.status, status, `${name}: ${answer.text.slice(0, 300)}`);
    }
    // The printed address: the token moves into a cookie the page's
    // scripts cannot read, and out of the address bar.
    const first = await rawHttp(P, request("GET", `/?token=${token}`, { Host: host, Connection: "close" }));
    assert.equal(first.status, 303);
    assert.equal(first.headers.location, "/");
    assert.match(first.headers["set-cookie"], new RegExp(`^panelhost_token_${P}=${token}; HttpOnly; SameSite=Strict; Path=/$`));

    // Chromium opens the printed address; the server is its proxy, so
    // that the traffic goes to 127.0.0.1 only.
    chromium = await browser([`--proxy-server=http://127.0.0.1:${P}`]);
    const tab = await chromium.newPage();
    const errors = [];
    tab.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    await tab.goto(other.url);
    assert.equal(new URL(tab.url()).search, "");
    await firstFrame(tab, "the first frame through the printed address");
    assert.equal(await tab.evaluate(() => document.cookie), "");
    assert.deepEqual(errors, []);
  });

  test("--token sets it, --no-token goes without and warns", { skip: address ? false : "this machine has no address but loopback" }, async () => {
    for (const [extra, needs] of [[["--token", "our-token"], "our-token"], [["--no-token"], null]]) {
      const one = await LiveServer.start(opts, makePanel(path.resolve((opts.work || "live_reach_test") + "_token"), opts.modules), [
        "--bind",
        "0.0.0.0",
        ...extra,
      ]);
      try {
        const P = Number(new URL(one.url).port);
        const host = `${address}:${P}`;
        assert.equal(new URL(one.url).searchParams.get("token"), needs, one.url);
        const bare = await rawHttp(P, request("GET", "/api/state", { Host: host, Connection: "close" }));
        assert.equal(bare.status, needs ? 401 : 200, extra.join(" "));
        if (needs) {
          const given = await rawHttp(P, request("GET", "/api/state", { Host: host, Authorization: `Bearer ${needs}`, Connection: "close" }));
          assert.equal(given.status, 200);
        } else {
          await until(() => /warning: --no-token/.test(one.errors), 5, "the warning");
        }
      } finally {
        await quitBound(one, needs);
      }
    }
  });
});
