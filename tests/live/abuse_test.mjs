// Requests meant to crash the live server or starve it, each bounded in
// count and time, all to 127.0.0.1: trailers, listeners that never read
// (reconnecting while sweeps change the picture), slow senders, picture
// floods. After each, frames still come and a new listener connects; each
// prints the server's memory and the cycles it ran meanwhile.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { LiveServer, makePanel, megabytes, options, rawHttp, serverMemory, timeScale } from "./live_fixture.mjs";

const opts = options();
let server, port, host;

before(async () => {
  server = await LiveServer.start(opts, makePanel(path.resolve(opts.work || "live_abuse_test"), opts.modules));
  port = Number(new URL(server.url).port);
  host = `127.0.0.1:${port}`;
});

after(async () => {
  await server?.stop();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The cycles a second and the memory over a load: runs `load` and reports.
async function measured(what, load) {
  const start = await server.json("/api/state");
  const startedAt = Date.now();
  const memoryBefore = serverMemory(port);
  let peak = memoryBefore;
  const sampler = setInterval(() => {
    const now = serverMemory(port);
    if (now !== null && (peak === null || now > peak)) peak = now;
  }, 250);
  let result;
  try {
    result = await load();
  } finally {
    clearInterval(sampler);
  }
  const end = await server.json("/api/state");
  const rate = (end.frame - start.frame) / ((Date.now() - startedAt) / 1000);
  console.log(`${what}: ${rate.toFixed(1)} cycles a second; memory ${megabytes(memoryBefore)} before, ${megabytes(peak)} at most, ${megabytes(serverMemory(port))} after`);
  return { rate, before: memoryBefore, peak, result };
}


// Frames keep coming, the page and its state are served, a set is taken.
async function stillServing(what) {
  const frames = await server.framesWithin(3, 3);
  assert.ok(frames >= 3, `${what}: ${frames} frames in 3 s on a new listener`);
  assert.equal((await server.get("/")).status, 200, what);
  assert.equal((await server.post("/api/set", { token: "0x3D", value: 42 })).status, 200, what);
  assert.equal(server.child.exitCode, null, `${what}: the server ended: ${server.errors}`);
}

// A listener that asks for events and never reads a byte.
function deafListener() {
  const socket = net.connect(port, "127.0.0.1", () => {
    socket.write(`GET /api/events HTTP/1.1\r\nHost: ${host}\r\n\r\n`);
    socket.pause();
  });
  socket.on("error", () => {});
  return socket;
}

describe("trailers", () => {
  test("a chunked POST with a trailer field of 65,000 or 70,000 bytes gets an error, and the server stays", async () => {
    for (const size of [65000, 65534, 70000]) {
      const bytes =
        `POST /api/set HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n` +
        `2\r\n{}\r\n0\r\nX-Trailer: ${"t".repeat(size)}\r\n\r\n`;
      const answer = await rawHttp(port, bytes, 10);
      assert.ok(answer.status >= 400 && answer.status < 500, `a ${size}-byte trailer: ${answer.text.slice(0, 200)}`);
    }
    await stillServing("after the long trailers");
  });

  test("16 connections sending trailer lines without end are cut off; memory stays", async () => {
    const { peak, before, result } = await measured("16 connections × 6 MB of trailer lines", () =>
      Promise.all(
        Array.from({ length: 16 }, () =>
          new Promise((resolve) => {
            const socket = net.connect(port, "127.0.0.1");
            let sent = 0, answered = null;
            const line = `X-More: ${"m".repeat(90)}\r\n`;
            const finish = () => {
              socket.destroy();
              resolve({ sent, answered });
            };
            socket.on("data", (data) => (answered ??= data.toString("latin1").slice(0, 12)));
            socket.on("error", finish);
            socket.on("close", finish);
            socket.setTimeout(20000 * timeScale, finish);
            socket.on("connect", async () => {
              socket.write(`POST /api/set HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n`);
              while (sent < 6 * 1024 * 1024 && !socket.destroyed) {
                const ok = socket.write(line.repeat(100));
                sent += line.length * 100;
                if (!ok) await Promise.race([new Promise((r) => socket.once("drain", r)), sleep(2000)]);
              }
              // Its answer may still be on its way.
              setTimeout(finish, 2000 * timeScale);
            });
          })
        )
      )
    );
    const cut = result.filter((r) => r.sent < 6 * 1024 * 1024 || (r.answered && r.answered.startsWith("HTTP/1.1 4")));
    console.log(`trailer floods: ${cut.length} of 16 cut off; answers: ${[...new Set(result.map((r) => r.answered))].join(", ")}`);
    assert.equal(cut.length, 16);
    if (before !== null) assert.ok(peak - before < 64 * 1048576, `memory grew by ${megabytes(peak - before)}`);
    await stillServing("after the trailer floods");
  });
});

describe("listeners that never read", () => {
  test("reconnecting while two sweeps change the picture, for 20 s", async () => {
    assert.equal((await server.post("/api/sweep", { token: "0x3D", from: 0, to: 240, seconds: 1 })).status, 200);
    assert.equal((await server.post("/api/sweep", { token: "0x92", from: 0, to: 1200, seconds: 1 })).status, 200);
    let connections = 0;
    const { rate } = await measured("12 deaf listeners reconnecting, two sweeps, 20 s", async () => {
      const stopAt = Date.now() + 20000;
      const stayers = Array.from({ length: 4 }, deafListener);
      await Promise.all(
        Array.from({ length: 8 }, async (_, n) => {
          while (Date.now() < stopAt) {
            const socket = deafListener();
            connections++;
            // As often, for its speed, where the machine is emulated.
            await sleep((300 + ((n * 137) % 900)) * timeScale);
            socket.destroy();
          }
        })
      );
      for (const socket of stayers) socket.destroy();
    });
    console.log(`deaf listeners: ${connections} connections`);
    assert.ok(rate > 3 / timeScale, `the cycles went on: ${rate.toFixed(1)} a second`);
    await server.post("/api/sweep", { token: "0x3D", stop: true });
    await server.post("/api/sweep", { token: "0x92", stop: true });
    await stillServing("after the deaf listeners");
  });

  test("40 on an idle panel: a new listener still connects, the oldest making room", async () => {
    const deaf = Array.from({ length: 40 }, deafListener);
    const openedAt = Date.now();
    await sleep(2000 * timeScale);
    const frames = await server.framesWithin(3, 1);
    // The panel is idle: no frame changes it, but the first frame comes.
    assert.ok(frames >= 1, `a new listener among 40 deaf ones: ${frames} frames`);
    // Past the server's write limit (15 s, the same where the machine is
    // emulated), with a margin for the machine.
    await sleep(20000 + 2000 * timeScale);
    // A paused socket sees no end: read what each was sent, to its end
    // where the server closed it.
    const ended = await Promise.all(
      deaf.map(
        (socket) =>
          new Promise((resolve) => {
            socket.on("end", () => resolve(true));
            socket.on("data", () => {});
            setTimeout(() => resolve(false), 3000);
            socket.resume();
          })
      )
    );
    const dropped = ended.filter(Boolean).length;
    console.log(`40 deaf listeners, idle panel: ${dropped} closed by the server within ${Math.round((Date.now() - openedAt) / 1000)} s`);
    for (const socket of deaf) socket.destroy();
    assert.ok(dropped >= 8, `${dropped} of the 40 were dropped`);
    await stillServing("after the idle deaf listeners");
  });
});

describe("slow senders and floods", () => {
  test("200 connections sending a byte a second do not lock the API out", async () => {
    const sockets = [];
    let answered = 0, refused = 0;
    await measured("200 slow senders, 20 s", async () => {
      const request = `GET /api/state HTTP/1.1\r\nHost: ${host}\r\n\r\n`;
      for (let i = 0; i < 200; i++) {
        const socket = net.connect(port, "127.0.0.1");
        socket.on("error", () => {});
        let at = 0;
        socket.on("connect", () => {
          socket.timer = setInterval(() => {
            if (at < request.length && !socket.destroyed) socket.write(request[at++]);
          }, 1000);
        });
        sockets.push(socket);
      }
      const stopAt = Date.now() + 20000;
      await sleep(2000);
      while (Date.now() < stopAt) {
        const answer = await rawHttp(port, `GET /api/frame.png HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`, 10);
        if (answer.status === 200) answered++;
        else refused++;
        await sleep(200);
      }
    });
    for (const socket of sockets) {
      clearInterval(socket.timer);
      socket.destroy();
    }
    console.log(`slow senders: ${answered} pictures served, ${refused} refused meanwhile`);
    assert.equal(refused, 0);
    await stillServing("after the slow senders");
  });

  test("100 picture loops at once: the state is still answered", async () => {
    const waits = [];
    let pictures = 0;
    await measured("100 frame.png loops, 15 s", async () => {
      const stopAt = Date.now() + 15000;
      const loops = Array.from({ length: 100 }, async () => {
        while (Date.now() < stopAt) {
          try {
            if ((await server.get("/api/frame.png?window=0")).status === 200) pictures++;
          } catch {}
        }
      });
      const probe = (async () => {
        await sleep(2000);
        while (Date.now() < stopAt) {
          const started = Date.now();
          assert.equal((await server.get("/api/state")).status, 200);
          waits.push(Date.now() - started);
          await sleep(250);
        }
      })();
      await Promise.all([...loops, probe]);
    });
    waits.sort((a, b) => a - b);
    console.log(`picture floods: ${pictures} pictures; /api/state answered in a median of ${waits[waits.length >> 1]} ms (the slowest ${waits.at(-1)} ms) over ${waits.length} requests`);
    await stillServing("after the picture floods");
  });
});

// The gauge processes of this build's panelhost that run now.
function gaugeProcesses() {
  const build = path.resolve(opts.build).replaceAll("/", "\\");
  let count = 0;
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1");
      if (args.includes("--gauge-process") && args.includes(build)) count++;
    } catch {}
  }
  return count;
}

describe("requests that would grow the panel", () => {
  test("2,000 sets of different tokens: tokens no gauge reads are kept up to a bound", async () => {
    const statuses = {};
    const { rate } = await measured("2,000 sets of different tokens", async () => {
      for (let i = 0; i < 2000; i += 20) {
        const batch = await Promise.all(
          Array.from({ length: 20 }, (_, j) => server.post("/api/set", { token: 0x1000 + i + j, value: 1 }))
        );
        for (const answer of batch) statuses[answer.status] = (statuses[answer.status] || 0) + 1;
      }
    });
    const state = await server.get("/api/state");
    const variables = JSON.parse(state.body.toString()).variables.length;
    console.log(`2,000 token sets: statuses ${JSON.stringify(statuses)}; ${variables} variables, /api/state ${state.body.length} bytes`);
    assert.equal(variables, 512);
    assert.ok(statuses[400] > 0);
    assert.ok(rate > 3 / timeScale, `cycles went on: ${rate.toFixed(1)} a second`);
    const after = await measured("afterwards, idle, 5 s", () => sleep(5000));
    assert.ok(after.rate > 9 / timeScale, `the panel's pace after: ${after.rate.toFixed(1)} a second`);
    await stillServing("after the token sets");
  });

  test("50 sweeps of different tokens: at most 16 at once", async () => {
    let accepted = 0, refused = 0;
    const { rate } = await measured("50 sweeps asked, then 5 s", async () => {
      for (let i = 0; i < 50; i++) {
        const answer = await server.post("/api/sweep", { token: 0x1000 + i, from: 0, to: 100, seconds: 1 });
        if (answer.status === 200) accepted++;
        else refused++;
      }
      await sleep(5000);
    });
    console.log(`50 sweeps: ${accepted} running, ${refused} refused`);
    assert.equal(accepted, 16);
    for (let i = 0; i < 50; i++) await server.post("/api/sweep", { token: 0x1000 + i, stop: true });
    assert.ok(rate > 3 / timeScale, `cycles went on: ${rate.toFixed(1)} a second`);
    await stillServing("after the sweeps");
  });

  test("200 reloads, 20 at a time: one start per gauge at a time", async () => {
    let most = 0;
    const sampler = setInterval(() => (most = Math.max(most, gaugeProcesses())), 100);
    try {
      await measured("200 reloads, 20 at a time", async () => {
        for (let i = 0; i < 200; i += 20)
          await Promise.all(Array.from({ length: 20 }, () => server.post("/api/reload", {})));
        await sleep(3000);
      });
    } finally {
      clearInterval(sampler);
    }
    console.log(`200 reloads: at most ${most} gauge processes at once (5 gauges)`);
    assert.ok(most <= 10, `${most} gauge processes at once`);
    const state = await server.json("/api/state");
    assert.ok(state.gauges.every((g) => g.state === "running" || g.state === "starting"));
    await stillServing("after the reloads");
  });
});

describe("quitting", () => {
  test("with 20 connections partway through a request and 4 deaf listeners: the server ends cleanly", async () => {
    // Each of these holds a handler in the server when it stops; the
    // connections must not outlive what they count themselves in (the
    // tests' Wine fills freed memory, so a use after free faults).
    const partway = Array.from({ length: 20 }, () => {
      const socket = net.connect(port, "127.0.0.1", () => socket.write(`GET /api/state HTTP/1.1\r\nHost: ${host}\r\n`));
      socket.on("error", () => {});
      return socket;
    });
    const deaf = Array.from({ length: 4 }, deafListener);
    await sleep(1000 * timeScale);
    const answer = await rawHttp(
      port,
      `POST /api/quit HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}`
    );
    assert.equal(answer.status, 200, answer.text.slice(0, 200));
    await server.ended();
    for (const socket of [...partway, ...deaf]) socket.destroy();
    assert.equal(server.child.exitCode, 0, `the server ended with ${server.child.exitCode}: ${server.errors}`);
    assert.doesNotMatch(server.errors, /Unhandled|fault/i);
  });
});
