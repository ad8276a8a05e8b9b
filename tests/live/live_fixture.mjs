// The live panel's tests' fixture: panelhost live on a free loopback port,
// serving a panel of copies of the built modules in a folder of the test's
// own, and Debian's Chromium, headless, driven by Playwright.
//
// The test program is started by CTest as
//   node <test>.mjs --launcher <source>/panelhost --build <build folder>
//        --modules <airspeed> <radtemp> <adf> <com> <switch> --malformed <module>
//        --hangs <module> --work <folder> [--screenshot <file>]
// The launcher runs panelhost under Wine here, or in the test machine with
// the port forwarded from this side's 127.0.0.1.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { chromium } from "playwright-core";

// How many times longer waits are where the machine is emulated.
export const timeScale = Number(process.env.OPG_TIME_SCALE) || 1;

export function options() {
  const args = process.argv.slice(2);
  const found = { modules: [] };
  for (let i = 0; i < args.length; i++) {
    const name = args[i].replace(/^--/, "");
    if (name === "modules") {
      while (i + 1 < args.length && !args[i + 1].startsWith("--")) found.modules.push(args[++i]);
    } else {
      found[name] = args[++i];
    }
  }
  return found;
}

export const chromiumFlags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--autoplay-policy=no-user-gesture-required",
];

export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

// The default panel's five gauges, from copies the tests may overwrite.
export function makePanel(folder, modules) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, "gauges"), { recursive: true });
  for (const module of modules) fs.copyFileSync(module, path.join(folder, "gauges", path.basename(module)));
  const panel = path.join(folder, "panel.cfg");
  fs.writeFileSync(
    panel,
    [
      "[Window00]",
      "background_color=46,50,56",
      "size_mm=680,560",
      "position=0",
      "gauge00=Tovik.Barrik.airspeed, 20, 20",
      "gauge01=Tovik_Barrik.radtemp.1, 350, 20",
      "gauge02=Tovik.Vessa.adf, 20, 350",
      "gauge03=Tovik.Vessa.com, 20, 450",
      "gauge04=Vantle2, 484, 385",
      "",
    ].join("\n")
  );
  return panel;
}

// panelhost live, started and stopped by the test; its address is the one
// it prints.
export class LiveServer {
  static async start(opts, panel, extra = []) {
    const port = await freePort();
    const args = ["live", panel, "--port", String(port), ...extra];
    const child = spawn(opts.launcher, args, {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, PANELHOST_BUILD: opts.build },
    });
    const server = new LiveServer(child);
    server.url = await new Promise((resolve, reject) => {
      let text = "";
      const limit = 120 * timeScale;
      const timer = setTimeout(
        () => reject(new Error(`panelhost live printed no address in ${limit} s:\n${text}`)),
        limit * 1000
      );
      child.stdout.on("data", (data) => {
        text += data;
        const match = /Live panel: (http:\/\/[^\s]+)/.exec(text);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      child.stderr.on("data", (data) => (server.errors += data));
      child.on("exit", (code) => reject(new Error(`panelhost live ended (${code}) before serving:\n${text}${server.errors}`)));
    });
    return server;
  }

  constructor(child) {
    this.child = child;
    this.errors = "";
    this.exited = once(child, "exit");
  }

  // A kept-alive connection that the server closed to make room (it does,
  // past its connection limits) fails the request sent on it at once; a
  // browser sends such a request again on a new connection, and so do we,
  // once.
  async fetchAgainIfClosed(url, options) {
    try {
      return await fetch(url, options);
    } catch (error) {
      if (error.cause?.code !== "UND_ERR_SOCKET") throw error;
      return await fetch(url, options);
    }
  }

  async get(route) {
    const response = await this.fetchAgainIfClosed(new URL(route, this.url), { signal: AbortSignal.timeout(20000 * timeScale) });
    return { status: response.status, type: response.headers.get("content-type"), body: Buffer.from(await response.arrayBuffer()) };
  }

  // The frame events a new listener gets within `seconds` (longer where the
  // machine is emulated: OPG_TIME_SCALE); it stops listening as soon as it
  // has `enough` of them.
  async framesWithin(seconds, enough = Infinity) {
    const controller = new AbortController();
    const response = await this.fetchAgainIfClosed(new URL("/api/events", this.url), { signal: controller.signal });
    if (response.status !== 200) throw new Error(`/api/events answered ${response.status}`);
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let text = "", frames = 0;
    const end = Date.now() + seconds * timeScale * 1000;
    try {
      while (Date.now() < end && frames < enough) {
        const chunk = await Promise.race([reader.read(), new Promise((r) => setTimeout(() => r(null), end - Date.now()))]);
        if (!chunk || chunk.done) break;
        text += decoder.decode(chunk.value, { stream: true });
        let at;
        while ((at = text.indexOf("\n\n")) >= 0) {
          const message = text.slice(0, at);
          text = text.slice(at + 2);
          if (message.startsWith("data: ") && JSON.parse(message.slice(6)).type === "frame") frames++;
        }
      }
    } finally {
      controller.abort();
    }
    return frames;
  }

  async json(route) {
    const response = await this.get(route);
    return JSON.parse(response.body.toString());
  }

  async post(route, body) {
    const response = await this.fetchAgainIfClosed(new URL(route, this.url), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: typeof body === "string" ? body : JSON.stringify(body),
      signal: AbortSignal.timeout(20000 * timeScale),
    });
    return { status: response.status, body: await response.json().catch(() => null) };
  }

  // Asks it to quit, and waits until it has ended.
  async stop() {
    if (this.child.exitCode !== null) return;
    try {
      await this.post("/api/quit", {});
    } catch {}
    await this.ended();
  }

  // Once asked to quit: if it has not ended within 20 s (times the time
  // scale), TERM ends it (the launcher passes that on to the program, in
  // the emulated machine too), and KILL 10 s after.
  async ended() {
    const term = setTimeout(() => this.child.kill("SIGTERM"), 20000 * timeScale);
    const kill = setTimeout(() => this.child.kill("SIGKILL"), 30000 * timeScale);
    await this.exited;
    clearTimeout(term);
    clearTimeout(kill);
  }
}

export async function browser(extraFlags = []) {
  // Playwright gives every launch a fresh profile folder of its own (its
  // --user-data-dir), removed when the browser closes.
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: [...chromiumFlags, ...extraFlags] });
}

// Until the page has drawn its first frame.
export function firstFrame(page, what = "the first frame") {
  return until(() => page.evaluate(() => globalThis.live && live.frame > 0 && live.panes.size > 0), 30, what);
}

// Waits until `check` returns something true, or fails after `seconds`
// (times the time scale).
export async function until(check, seconds, what) {
  const limit = seconds * timeScale;
  const end = Date.now() + limit * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${limit} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// One request as raw bytes on a connection of its own to 127.0.0.1:`port`:
// the status (null when the server closed without answering), the headers
// (names in lower case) and the body so far.
export function rawHttp(port, bytes, seconds = 5) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    let answer = Buffer.alloc(0);
    let finished = false;
    const done = () => {
      if (finished) return;
      finished = true;
      socket.destroy();
      const text = answer.toString("latin1");
      const end = text.indexOf("\r\n\r\n");
      const head = end < 0 ? text : text.slice(0, end);
      const match = /^HTTP\/1\.1 (\d{3})/.exec(head);
      const headers = {};
      for (const line of head.split("\r\n").slice(1)) {
        const colon = line.indexOf(":");
        if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status: match ? Number(match[1]) : null, headers, body: end < 0 ? "" : text.slice(end + 4), text });
    };
    // Not an idle timeout: an event stream is never idle. Longer where
    // the machine is emulated, as every limit here.
    const timer = setTimeout(done, seconds * timeScale * 1000);
    socket.on("close", () => clearTimeout(timer));
    socket.on("connect", () => socket.write(bytes));
    socket.on("data", (data) => {
      answer = Buffer.concat([answer, data]);
      const text = answer.toString("latin1");
      const end = text.indexOf("\r\n\r\n");
      const length = /\r\ncontent-length: (\d+)/i.exec(text.slice(0, end));
      if (end >= 0 && length && answer.length >= end + 4 + Number(length[1])) done();
    });
    socket.on("error", done);
    socket.on("close", done);
  });
}

// The resident memory of the live server's own process (not its gauge
// processes), in bytes, where this machine runs it (null in the test
// machine).
export function serverMemory(port) {
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let args;
    try {
      args = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
    } catch {
      continue;
    }
    if (!args.some((a) => /panelhost\.exe$/i.test(a)) || !args.includes("live") || !args.includes(String(port))) continue;
    try {
      const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (match) return Number(match[1]) * 1024;
    } catch {}
  }
  return null;
}

export const megabytes = (bytes) => (bytes === null ? "not measured" : `${(bytes / 1048576).toFixed(0)} MB`);
