// panelhost live --build in a real browser: a saved edit to a gauge's source
// is built and brings a new picture; a syntax error brings the compiler's
// message, with file and line, over the gauge while the last good build
// runs on, until a build succeeds. And POST /api/build's checks.
//
// The edits are made in a copy of the modules' sources (CMakeLists.txt,
// cmake/, frame/, gauges/) in the test's work folder, configured without
// the host and the tests: the repository's own files are never touched.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { LiveServer, browser, options, timeScale, until } from "./live_fixture.mjs";

const opts = options();
const work = path.resolve(opts.work || "live_build_test");
const source = path.dirname(path.resolve(opts.launcher));
const tree = path.join(work, "tree");
const treeBuild = path.join(tree, "build");
const airspeedSource = path.join(tree, "gauges/dials/airspeed.cpp");
const dial = { x: 20, y: 20, w: 303, h: 306 };
let server, chromium, page;

// The modules' sources alone, configured and the airspeed module built,
// as a gauge maker's tree would be.
function makeTree() {
  fs.rmSync(work, { recursive: true, force: true });
  for (const part of ["CMakeLists.txt", "cmake", "frame", "gauges"])
    fs.cpSync(path.join(source, part), path.join(tree, part), { recursive: true });
  let ninja = true;
  try {
    execFileSync("ninja", ["--version"], { stdio: "ignore" });
  } catch {
    ninja = false;
  }
  // The targets' sources, which the watcher reads, from CMake's file API.
  fs.mkdirSync(path.join(treeBuild, ".cmake/api/v1/query"), { recursive: true });
  fs.writeFileSync(path.join(treeBuild, ".cmake/api/v1/query/codemodel-v2"), "");
  execFileSync("cmake", [
    "-S", tree, "-B", treeBuild, "-G", ninja ? "Ninja" : "Unix Makefiles",
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(tree, "cmake/i686-w64-mingw32.cmake")}`,
    "-DCMAKE_BUILD_TYPE=Release", "-DPANEL_BUILD_TESTS=OFF",
  ], { stdio: "ignore" });
  execFileSync("cmake", ["--build", treeBuild, "--target", "airspeed_gauge"], { stdio: "ignore" });
  const panel = path.join(work, "panel.cfg");
  fs.writeFileSync(panel, "[Window00]\nbackground_color=46,50,56\nsize_mm=340,340\nposition=0\ngauge00=Tovik.Barrik.airspeed, 20, 20\n");
  return panel;
}

// The dial's pixels in the page's picture, as one string.
async function dialPicture() {
  return page.evaluate((r) => {
    const canvas = document.querySelector('.pane[data-window="0"] canvas.picture');
    return Array.from(canvas.getContext("2d").getImageData(r.x, r.y, r.w, r.h).data).join(",");
  }, dial);
}

// The dial's picture once it is the same twice, a second apart.
function settledPicture() {
  return until(async () => {
    const first = await dialPicture();
    await new Promise((resolve) => setTimeout(resolve, 1000 * timeScale));
    return first === (await dialPicture()) && first;
  }, 30, "the dial's picture to settle");
}

function edit(from, to) {
  const text = fs.readFileSync(airspeedSource, "utf8");
  assert.ok(text.includes(from), `airspeed.cpp holds ${from}`);
  fs.writeFileSync(airspeedSource, text.replace(from, to));
}

const header = () => page.locator("#build").textContent();
const failure = () => page.locator('.build-failed[data-module="Tovik.Barrik.airspeed.gau"]');

describe("live --build", () => {
  before(async () => {
    const panel = makeTree();
    server = await LiveServer.start(opts, panel, ["--gauges", path.join(tree, "dist"), "--build", "--build-dir", treeBuild]);
    await until(() => server.errors.includes("watching"), 120, "the watcher to start:\n" + server.errors);
    assert.equal((await server.post("/api/set", { token: "0x3D", value: 100 })).status, 200);
    chromium = await browser();
    page = await chromium.newPage();
    await page.goto(server.url);
    await until(async () => (await server.json("/api/state")).gauges[0].state === "running", 60, "the dial to run");
  });

  after(async () => {
    await chromium?.close();
    await server?.stop();
  });

  test("a saved edit to the source is built and brings a new picture", async () => {
    const shown = await settledPicture();
    edit("var->value.number * 1.85", "var->value.number * 1.60");
    await until(async () => (await dialPicture()) !== shown, 120, "a new picture after the edit");
    await until(async () => /built Tovik\.Barrik\.airspeed/.test(await header()), 30, "the header's built");
    const state = await server.json("/api/state");
    assert.equal(state.gauges[0].state, "running");
    assert.deepEqual(state.builds.map((b) => [b.module, b.state]), [["Tovik.Barrik.airspeed.gau", "built"]]);
  });

  test("a syntax error shows over the gauge with file and line, and clears once fixed", async () => {
    const good = await settledPicture();
    edit("    return speed;\n", "    return speed\n");
    await until(async () => (await failure().count()) === 1, 120, "the build's errors over the dial");
    const text = await failure().textContent();
    // gcc quotes with ‘’ in a UTF-8 locale.
    assert.match(text, /gauges\/dials\/airspeed\.cpp:18:\d+: expected [‘']?;[’']? before/);
    assert.match(await header(), /Tovik\.Barrik\.airspeed: the build failed/);
    // Over the dial, and the last good build runs on underneath.
    const box = await failure().boundingBox();
    const canvas = await page.locator("canvas.picture").boundingBox();
    assert.deepEqual([Math.round(box.x - canvas.x), Math.round(box.y - canvas.y)], [dial.x, dial.y]);
    const state = await server.json("/api/state");
    assert.equal(state.gauges[0].state, "running");
    assert.equal(await dialPicture(), good);
    await page.screenshot({ path: path.join(work, "build_failed.png") });

    // It stays while the fix builds, and a good build clears it: the
    // failures shown as each build event has been drawn.
    await page.evaluate(() => {
      window.shownAfter = [];
      live.hooks.push({ event: (e) => e.type === "build" && shownAfter.push([e.state, document.querySelectorAll(".build-failed").length]) });
    });
    edit("    return speed\n", "    return speed;\n");
    await until(async () => (await failure().count()) === 0, 120, "the errors to clear");
    assert.match(await header(), /built Tovik\.Barrik\.airspeed/);
    assert.deepEqual(await page.evaluate(() => shownAfter), [["building", 1], ["built", 0]]);
  });

  test("POST /api/build takes only a report it can show", async () => {
    const cases = [
      [{}, /"module" is missing/],
      [{ module: "../x.gau", state: "built" }, /module's file name/],
      [{ module: "a.gau", state: "done" }, /"state" must be/],
      [{ module: "a.gau", state: "failed" }, /needs its "output" or its "errors"/],
      [{ module: "a.gau", state: "failed", errors: [{ file: "a.cpp", line: -1, message: "m" }] }, /"line" must be/],
      [{ module: "a.gau", state: "failed", errors: "a.cpp:1: m" }, /"errors" must be a list/],
      [{ module: "a.gau", state: "failed", output: "x".repeat(40 * 1024) }, /"output" must be at most/],
      [{ module: "a.gau", state: "built", seconds: -1 }, /"seconds" must be/],
    ];
    for (const [body, error] of cases) {
      const answer = await server.post("/api/build", body);
      assert.equal(answer.status, 400, JSON.stringify(body).slice(0, 80));
      assert.match(answer.body.error, error);
    }
    // Through the server's own checks: not from another site's page.
    const foreign = await fetch(new URL("/api/build", server.url), {
      method: "POST",
      headers: { "Content-Type": "application/json", Origin: "https://elsewhere.example" },
      body: JSON.stringify({ module: "a.gau", state: "building" }),
    });
    assert.equal(foreign.status, 403);
    // A module not on the panel is kept and reloads nothing.
    const kept = await server.post("/api/build", { module: "elsewhere.gau", state: "building" });
    assert.deepEqual([kept.status, kept.body.reloading], [200, []]);
  });
});
