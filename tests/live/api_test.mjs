// The live panel's HTTP API: its routes, the bad-request table, and a
// server that keeps its frames coming under garbage, load, and listeners
// that read slowly or vanish. All traffic goes to 127.0.0.1, bounded in
// count and time.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { LiveServer, makePanel, options, until } from "./live_fixture.mjs";

const opts = options();
let server, host, port;

before(async () => {
  const work = path.resolve(opts.work || "live_api_test");
  server = await LiveServer.start(opts, makePanel(work, opts.modules));
  const url = new URL(server.url);
  host = url.hostname;
  port = Number(url.port);
});

after(async () => {
  await server?.stop();
});

// One request as raw bytes on a connection of its own: the status line's
// code, or null when the server closed without answering.
function raw(bytes, seconds = 5) {
  return new Promise((resolve) => {
    const socket = net.connect(port, host);
    let answer = "";
    const done = () => {
      socket.destroy();
      const match = /^HTTP\/1\.1 (\d{3})/.exec(answer);
      resolve({ status: match ? Number(match[1]) : null, text: answer });
    };
    socket.setTimeout(seconds * 1000, done);
    socket.on("connect", () => socket.write(bytes));
    socket.on("data", (data) => {
      answer += data.toString("latin1");
      if (/\r\n\r\n/.test(answer) && /Content-Length: (\d+)/i.test(answer)) {
        const length = Number(/Content-Length: (\d+)/i.exec(answer)[1]);
        if (answer.length >= answer.indexOf("\r\n\r\n") + 4 + length) done();
      }
    });
    socket.on("error", done);
    socket.on("close", done);
  });
}

describe("the command line", () => {
  const live = (...args) =>
    spawnSync(opts.launcher, ["live", ...args], {
      env: { ...process.env, PANELHOST_BUILD: opts.build },
      encoding: "utf8",
      timeout: 120000,
    });
  test("its help, and the command lines it cannot run", async () => {
    const help = live("--help");
    assert.equal(help.status, 0);
    assert.match(help.stdout, /usage: panelhost live PANEL\.cfg\|MODULE\.gau\.\.\. \[--port N\] \[--rate HZ\] \[--bind ADDRESS\]/);
    const cases = [
      [[], 2, "name a panel file, or module files"],
      [["x.cfg", "--port", "0"], 2, "--port must be a whole number from 1 to 65535"],
      [["x.cfg", "--rate", "fast"], 2, "--rate must be from 0.5 to 200"],
      [["x.cfg", "--sound", "loud"], 2, "--sound takes \"device\""],
      [["x.cfg", "--colour"], 2, "unknown option --colour"],
      [["no_such_panel.cfg"], 2, "no_such_panel.cfg: no such file"],
      [["no_such.gau"], 2, "no_such.gau: no such file"],
      [["x.cfg", "--token", "a", "--no-token"], 2, "--token and --no-token exclude each other"],
      [["x.cfg", "--token", "a b"], 2, "--token takes letters, digits and -_.~ only"],
      [["x.cfg", "--allow-host", "evil.example/x"], 2, "--allow-host takes a host name or address"],
      [[opts.modules[0], "--bind", "nowhere"], 2, "--bind nowhere is not an address"],
      // A device is no panel file (Wine shows none of them at all).
      [["/dev/zero"], 2, "/dev/zero: no such file"],
    ];
    for (const [args, status, message] of cases) {
      const run = live(...args);
      assert.equal(run.status, status, `${args.join(" ")}: ${run.stderr}`);
      assert.ok(run.stderr.includes(message), `${args.join(" ")}: ${run.stderr}`);
    }
    // A port another program holds: said so, and how to choose another.
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
    try {
      const taken = holder.address().port;
      const run = live(opts.modules[0], "--port", String(taken));
      assert.equal(run.status, 2, run.stderr);
      assert.match(run.stderr, new RegExp(`port ${taken} on 127\\.0\\.0\\.1 is already taken: choose another with --port`));
    } finally {
      holder.close();
    }
  });
});

describe("windows, reloads and a gauge that hangs", () => {
  let other;
  after(async () => other?.stop());

  test("every window, the same module in several, a hung gauge stopped and restarted once when asked", async () => {
    const folder = path.resolve((opts.work || "live_api_test") + "_windows");
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(path.join(folder, "gauges"), { recursive: true });
    const switchModule = opts.modules.find((m) => m.endsWith("Vantle2.gau"));
    fs.copyFileSync(switchModule, path.join(folder, "gauges", "Vantle2.gau"));
    fs.copyFileSync(opts.hangs, path.join(folder, "gauges", "fixture_hangs.gau"));
    const panel = path.join(folder, "windows.cfg");
    fs.writeFileSync(
      panel,
      "[Window00]\nsize_mm=60,40\nposition=6\ngauge00=fixture_hangs, 0, 0\n" +
        "[Window01]\nbackground_color=10,20,30\nsize_mm=80,40\ngauge00=Vantle2, 0, 0\ngauge01=Vantle2, 30, 0, 40\n" +
        "[Window03]\nvisible=0\nident=SPARE\ngauge00=Vantle2, 5, 5\n"
    );
    other = await LiveServer.start(opts, panel);
    let state = await other.json("/api/state");
    assert.deepEqual(
      state.windows.map((w) => [w.number, w.width, w.height, w.position, w.visible, w.background]),
      [
        [0, 60, 40, 6, true, "#000000"],
        [1, 80, 40, null, true, "#0A141E"],
        [3, 25, 31, null, false, "#000000"],
      ]
    );
    assert.deepEqual(
      state.gauges.map((g) => [g.window, g.key, g.gauge, g.width, g.height, g.state]),
      [
        [0, "gauge00", "fixture_gauge", 20, 26, "running"],
        [1, "gauge00", "Vantle2", 20, 26, "running"],
        [1, "gauge01", "Vantle2", 40, 52, "running"],
        [3, "gauge00", "Vantle2", 20, 26, "running"],
      ]
    );
    // Each placement of the switch is a gauge of its own.
    const first = await other.post("/api/click", { window: 1, x: 5, y: 5 });
    const second = await other.post("/api/click", { window: 1, x: 50, y: 30 });
    assert.deepEqual([first.body.gauge, second.body.gauge, second.body.gauge_x], ["gauge00", "gauge01", 10]);
    state = await other.json("/api/state");
    assert.deepEqual(state.key_events.slice(-2).map((e) => [e.window, e.gauge, e.id]), [
      [1, "gauge00", "0x10173"],
      [1, "gauge01", "0x10173"],
    ]);
    const png = await other.get("/api/frame.png?window=3");
    assert.deepEqual([png.status, png.body.readUInt32BE(16)], [200, 25]);

    // The handler that never returns: its process is stopped, with a report.
    const hung = await other.post("/api/click", { window: 0, x: 2, y: 2 });
    assert.equal(hung.status, 200);
    assert.equal(hung.body.hit, false);
    state = await until(async () => {
      const now = await other.json("/api/state");
      return now.gauges[0].state === "crashed" ? now : null;
    }, 20, "the hung gauge to be stopped");
    assert.match(state.gauges[0].fault, /mouse handler/);
    const log = (await other.get("/api/log.jsonl")).body.toString().trim().split("\n").map((line) => JSON.parse(line));
    const fault = log.find((e) => e.type === "fault" && e.crashed);
    assert.equal(fault.report.kind, "timeout");
    // The others go on, and the hung one is not started again by itself.
    const frame = state.frame;
    await new Promise((resolve) => setTimeout(resolve, 2000));
    state = await other.json("/api/state");
    assert.ok(state.frame > frame + 18, `cycles went on: ${frame} -> ${state.frame}`);
    assert.equal(state.gauges[0].state, "crashed");
    assert.equal((await other.post("/api/click", { window: 1, x: 5, y: 5 })).body.hit, true);
    // Restarted once when asked.
    const restart = await other.post("/api/reload", { gauge: "gauge00", window: 0 });
    assert.deepEqual(restart.body.reloading, [{ gauge: "gauge00", window: 0 }]);
    await until(async () => (await other.json("/api/state")).gauges[0].state === "running", 20, "the restart");
    // The reload button: every gauge again, in fresh processes.
    const all = await other.post("/api/reload", {});
    assert.equal(all.body.reloading.length, 4);
    await until(
      async () => (await other.json("/api/state")).gauges.every((g) => g.state === "running"),
      30,
      "every gauge running again"
    );
    await other.stop();
    other = null;
  });
});

describe("the API", () => {
  test("serves the page, the state and the pictures", async () => {
    const page = await server.get("/");
    assert.equal(page.status, 200);
    assert.match(page.type, /text\/html/);
    assert.match(page.body.toString(), /<script src="\/live\.js">/);
    for (const [file, type] of [["/live.js", /javascript/], ["/record.js", /javascript/], ["/live.css", /css/], ["/favicon.svg", /svg/]])
      assert.match((await server.get(file)).type, type, file);
    const state = await server.json("/api/state");
    assert.deepEqual(Object.keys(state).sort(), ["builds", "catalogue", "frame", "gauges", "key_events", "ms", "notes", "panel_file", "rate", "record", "variables", "windows"]);
    assert.equal(state.record, false);
    assert.equal(state.rate, 18);
    assert.deepEqual(state.windows[0].width, 680);
    for (const v of state.variables) {
      assert.match(v.token, /^0x[0-9A-F]+$/);
      assert.ok(["number", "word"].includes(v.kind));
      assert.ok(Array.isArray(v.readers) && v.readers.length > 0, v.token);
    }
    const picture = await server.get("/api/frame.png?window=0");
    assert.equal(picture.status, 200);
    assert.equal(picture.type, "image/png");
    assert.equal(picture.body.toString("latin1", 1, 4), "PNG");
    assert.deepEqual([picture.body.readUInt32BE(16), picture.body.readUInt32BE(20)], [680, 560]);
  });

  test("set and click answer once the next frame reflects them", async () => {
    const before = (await server.json("/api/state")).frame;
    const set = await server.post("/api/set", { token: "0x3D", value: 90 });
    assert.equal(set.status, 200);
    assert.ok(set.body.frame > before);
    const word = await server.post("/api/set", { token: 16, value: "0x0345" });
    assert.deepEqual([word.status, word.body.value], [200, 0x345]);
    const click = await server.post("/api/click", { window: 0, x: 494, y: 398 });
    assert.deepEqual([click.status, click.body.hit, click.body.gauge], [200, true, "gauge04"]);
    const state = await server.json("/api/state");
    assert.ok(state.frame >= click.body.frame);
    assert.deepEqual(state.key_events.at(-1).id, "0x10173");
    assert.equal(state.variables.find((v) => v.token === "0x3D").value, 90);
    const miss = await server.post("/api/click", { window: 0, x: 670, y: 550 });
    assert.deepEqual([miss.status, miss.body.hit], [200, false]);
  });

  const bad = [
    ["GET", "/nope", null, 404, "no such route"],
    ["GET", "/api/nope", null, 404, "no such route"],
    ["POST", "/api/nope", "{}", 404, "no such route"],
    ["GET", "/live.js.map", null, 404, "no such route"],
    ["GET", "/api/set", null, 405, "takes POST"],
    ["POST", "/api/state", "{}", 405, "takes GET"],
    ["POST", "/index.html", "{}", 405, "takes GET"],
    ["POST", "/api/set", "not json", 400, "the body is not JSON"],
    ["POST", "/api/set", "", 400, "needs a JSON object"],
    ["POST", "/api/set", "[1, 2]", 400, "must be a JSON object"],
    ["POST", "/api/set", "{}", 400, '"token" is missing'],
    ["POST", "/api/set", '{"token": "0xZZ", "value": 1}', 400, '"token" must be a whole number or text'],
    ["POST", "/api/set", '{"token": -3, "value": 1}', 400, '"token" must be from 0'],
    ["POST", "/api/set", '{"token": 0, "value": 1}', 400, "token 0 is no variable"],
    // Tokens as text are read strictly: no NUL and more, no space, no octal.
    ["POST", "/api/set", '{"token": "0x3D\\u0000junk", "value": 1}', 400, '"token" must be a whole number or text'],
    ["POST", "/api/set", '{"token": " 0x10", "value": 1}', 400, '"token" must be a whole number or text'],
    ["POST", "/api/set", '{"token": "010", "value": 1}', 400, '"token" must be a whole number or text'],
    ["POST", "/api/set", '{"token": "0x3D", "value": 1}'.replace("0x3D", "+61"), 400, '"token" must be a whole number or text'],
    ["POST", "/api/set", '{"token": "0x3D"}', 400, '"value" is missing'],
    ["POST", "/api/set", '{"token": "0x3D", "value": "fast"}', 400, '"value" must be a number'],
    ["POST", "/api/set", '{"token": "0x10", "value": 4294967296}', 400, '"value" must be from 0 to 0xFFFFFFFF'],
    ["POST", "/api/set", '{"token": "0x10", "value": 1.5}', 400, '"value" must be a whole number'],
    ["POST", "/api/click", '{"window": 0, "x": 1}', 400, '"y" is missing'],
    ["POST", "/api/click", '{"window": 9, "x": 1, "y": 1}', 400, "the panel has no window 9"],
    ["POST", "/api/click", '{"window": 0, "x": 680, "y": 1}', 400, '"x" must be from 0 to 679'],
    ["POST", "/api/click", '{"window": 0, "x": 1.5, "y": 1}', 400, '"x" must be a whole number'],
    ["POST", "/api/click", '{"window": "0", "x": 1, "y": 1}', 400, '"window" must be a whole number'],
    ["GET", "/api/frame.png?window=abc", null, 400, 'not "abc"'],
    ["GET", "/api/frame.png?window=7", null, 400, "the panel has no window 7"],
    ["POST", "/api/sweep", '{"token": "0x10", "from": 0, "to": -1}', 400, '"to" must be from 0 to 0xFFFFFFFF'],
    ["POST", "/api/sweep", '{"token": "0x10", "from": "12.5", "to": 9}', 400, '"from" must be a whole number or text'],
    ["POST", "/api/sweep", '{"token": "0x3D", "from": 0}', 400, '"to" is missing'],
    ["POST", "/api/sweep", '{"token": "0x3D", "from": 0, "to": 9, "seconds": 0}', 400, '"seconds" must be from 0.1'],
    ["POST", "/api/reload", '{"gauge": 2}', 400, '"gauge" must be a gauge'],
    ["POST", "/api/reload", '{"gauge": "gauge99"}', 400, "no gauge gauge99"],
    ["POST", "/api/record", '{"snapshot": "a.png"}', 400, "start panelhost live with --record DIR"],
  ];
  test("the bad-request table", async () => {
    for (const [method, route, body, status, message] of bad) {
      const response = await fetch(new URL(route, server.url), {
        method,
        body: body === null ? undefined : body,
        headers: body === null ? {} : { "Content-Type": "application/json" },
      });
      const answer = await response.json();
      assert.equal(response.status, status, `${method} ${route} ${body}: ${JSON.stringify(answer)}`);
      assert.ok(answer.error.includes(message), `${method} ${route} ${body}: ${answer.error}`);
    }
  });

  test("nothing outside the page's own files, and malformed HTTP, gets anything but an error", async () => {
    const cases = [
      [`GET /../../../etc/passwd HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, 404],
      [`GET /..%2f..%2fCMakeLists.txt HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, 404],
      [`GET /live.js/../../host/live/server.cpp HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, 404],
      [`GET C:\\windows\\win.ini HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, 400],
      [`GET /page/live.js HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, 404],
      ["HELLO\r\n\r\n", 400],
      ["GET / HTTP/9.9\r\n\r\n", 400],
      [`POST /api/set HTTP/1.1\r\nHost: ${host}:${port}\r\nContent-Length: 100000\r\n\r\n` + "x".repeat(100000), 413],
      [`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nX-Long: ` + "y".repeat(20000) + "\r\n\r\n", 431],
    ];
    for (const [request, status] of cases) {
      const answer = await raw(request);
      assert.equal(answer.status, status, `${JSON.stringify(request.slice(0, 60))}: ${answer.text.slice(0, 200)}`);
    }
  });

  test("garbage, load and bad listeners for 60 s: frames still arrive and the server answers", async () => {
    // 1,000 garbage requests, 20 at a time.
    let random = 12345;
    const next = () => (random = (random * 1103515245 + 12345) % 2147483648);
    const garbage = [];
    for (let i = 0; i < 1000; i++) {
      const kind = i % 4;
      if (kind === 0) garbage.push(Buffer.from(Array.from({ length: 64 + (next() % 512) }, () => next() % 256)));
      else if (kind === 1) garbage.push(`${"GET POST PUT XYZ".split(" ")[next() % 4]} /${"%".repeat(next() % 9)}?${"&".repeat(next() % 5)} HTTP/1.1\r\nHost: \r\nContent-Length: -${i}\r\n\r\n`);
      else if (kind === 2) garbage.push(`POST /api/click HTTP/1.1\r\nHost: ${host}:${port}\r\nContent-Length: 9\r\n\r\n{"window"`);
      else garbage.push(`GET /api/state HTTP/1.1\r\nHost: ${host}:${port}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n`);
    }
    let answered = 0, errors = 0;
    const started = Date.now();
    for (let i = 0; i < garbage.length; i += 20) {
      const batch = await Promise.all(garbage.slice(i, i + 20).map((g) => raw(g, 3)));
      for (const answer of batch) {
        if (answer.status === null) continue;
        answered++;
        if (answer.status >= 400) errors++;
      }
    }
    console.log(`1,000 garbage requests in ${((Date.now() - started) / 1000).toFixed(1)} s: ${errors} errors answered, ${1000 - answered} closed without an answer`);
    assert.ok(errors > 500, `${errors} of 1,000 garbage requests got an error status`);
    assert.equal(answered, errors, "no garbage got a success");

    // 10 clients for 60 s: 6 busy with the API, 2 event listeners that
    // never read, 2 that connect and vanish over and over.
    const stopAt = Date.now() + 60000;
    const frameAtStart = (await server.json("/api/state")).frame;
    const counts = { requests: 0, failures: 0, vanished: 0 };
    const busy = async (n) => {
      while (Date.now() < stopAt) {
        try {
          const pick = next() % 4;
          let status;
          if (pick === 0) status = (await server.get("/api/state")).status;
          else if (pick === 1) status = (await server.post("/api/set", { token: "0x92", value: next() % 1200 })).status;
          else if (pick === 2) status = (await server.get(`/api/frame.png?window=0`)).status;
          else status = (await server.post("/api/click", { window: 0, x: next() % 680, y: next() % 560 })).status;
          counts.requests++;
          if (status !== 200) counts.failures++;
        } catch {
          counts.failures++;
        }
        await new Promise((resolve) => setTimeout(resolve, 10 + n));
      }
    };
    const neverReads = () =>
      new Promise((resolve) => {
        const socket = net.connect(port, host, () => {
          socket.write(`GET /api/events HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`);
          socket.pause();
        });
        socket.on("error", () => {});
        setTimeout(() => {
          socket.destroy();
          resolve();
        }, Math.max(0, stopAt - Date.now()));
      });
    const vanishes = async () => {
      while (Date.now() < stopAt) {
        await new Promise((resolve) => {
          const socket = net.connect(port, host, () => socket.write(`GET /api/events HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`));
          socket.on("error", () => {});
          setTimeout(() => {
            socket.destroy();
            counts.vanished++;
            resolve();
          }, 200 + (next() % 800));
        });
      }
    };
    await Promise.all([0, 1, 2, 3, 4, 5].map(busy).concat([neverReads(), neverReads(), vanishes(), vanishes()]));
    const frameAtEnd = (await server.json("/api/state")).frame;
    const rate = (frameAtEnd - frameAtStart) / 60;
    console.log(
      `10 clients for 60 s: ${counts.requests} requests, ${counts.failures} failed, ${counts.vanished} listeners vanished; the panel ran ${rate.toFixed(1)} cycles a second meanwhile`
    );
    assert.equal(counts.failures, 0);
    assert.ok(rate > 3, `the cycles went on: ${rate} a second`);
    const frames = await server.framesWithin(5, 15);
    console.log(`afterwards: a new listener got ${frames} frame events (15 wanted) within 5 s`);
    assert.ok(frames >= 15, `${frames} frames in 5 s`);
    assert.equal((await server.get("/api/state")).status, 200);
    await until(async () => (await server.post("/api/set", { token: "0x3D", value: 10 })).status === 200, 5, "a set");
  });
});
