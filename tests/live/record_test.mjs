// Recording in the live page: record, a set, clicks, a snapshot and stop
// write a scenario and its picture into live --record's folder, and
// panelhost test replays that scenario, unedited, headless, and it holds.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, test } from "node:test";
import { LiveServer, browser, makePanel, options, timeScale, until } from "./live_fixture.mjs";

const opts = options();
const work = path.resolve(opts.work || "live_record_test");
const recorded = path.join(work, "recorded");
// Where gauges stand on the test panel's Window00.
const adfUnitsRight = { x: 20 + 195 + 12, y: 350 + 29 + 18 };
const switchMiddle = { x: 484 + 10, y: 385 + 13 };
let server, chromium;

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test("a scenario recorded in the page replays with panelhost test and holds", async () => {
  const panel = makePanel(work, opts.modules);
  fs.mkdirSync(recorded, { recursive: true });
  server = await LiveServer.start(opts, panel, ["--record", recorded]);
  chromium = await browser();
  const page = await chromium.newPage({ viewport: { width: 1500, height: 950 } });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(server.url);
  const state = () => server.json("/api/state");
  const point = async (p) => {
    // The page may stand at a fraction of a pixel, and the browser gives a
    // click whole coordinates: aim inside the window pixel either way.
    const box = await page.locator('.pane[data-window="0"] canvas.picture').boundingBox();
    return { x: Math.ceil(box.x + p.x) + 0.25, y: Math.ceil(box.y + p.y) + 0.25 };
  };
  await page.locator("#record").waitFor({ state: "visible", timeout: 30000 * timeScale });
  await page.fill("#record-name", "tuned");
  await page.click("#record");

  // A set, from the airspeed's slider.
  await page.getByLabel("0x3D slider").fill("150");
  await until(async () => (await state()).variables.find((v) => v.token === "0x3D").value === 150, 10, "0x3D at 150");
  // A click on the ADF units knob's right half, and one on the switch.
  const events = async () => (await state()).key_events.map((e) => e.id);
  let at = await point(adfUnitsRight);
  await page.mouse.click(at.x, at.y);
  await until(async () => (await events()).includes("0x100B2"), 10, "the ADF's key event");
  at = await point(switchMiddle);
  await page.mouse.click(at.x, at.y);
  await until(async () => (await events()).includes("0x10173"), 10, "the switch's key event");
  // Time for the page to hear every event of those frames, then a snapshot.
  await new Promise((resolve) => setTimeout(resolve, 1000 * timeScale));
  await page.click("#snapshot");
  await until(async () => /1 pictures/.test(await page.textContent("#record-status")), 10, "the snapshot");
  await page.screenshot({ path: path.join(work, "recording.png") });
  await page.click("#stop");
  const written = await until(async () => {
    const text = await page.textContent("#record-status");
    return /^written: /.test(text) && text;
  }, 10, "the scenario written");
  assert.deepEqual(errors, []);
  // What the recording route refuses: nothing is written outside the folder.
  const refused = [
    [{ snapshot: "../outside.png" }, "must be a file name"],
    [{ snapshot: ".hidden.png" }, "must be a file name"],
    [{ snapshot: "picture.bmp" }, "ending in .png"],
    [{ snapshot: "a.png", window: 5 }, "the panel has no window 5"],
    [{ scenario: "b.toml" }, "steps"],
    [{ scenario: "b.toml", steps: 3 }, "\"steps\" must be the steps as TOML text"],
    [{ scenario: "sub/b.toml", steps: "" }, "must be a file name"],
    [{}, 'say "snapshot" or "scenario"'],
  ];
  for (const [body, message] of refused) {
    const answer = await server.post("/api/record", body);
    assert.equal(answer.status, 400, JSON.stringify(body));
    assert.ok(answer.body.error.includes(message), `${JSON.stringify(body)}: ${answer.body.error}`);
  }
  assert.ok(!fs.existsSync(path.join(work, "outside.png")));
  assert.deepEqual(fs.readdirSync(recorded).sort(), ["pictures", "tuned.toml"]);
  await chromium.close();
  chromium = null;
  await server.stop();
  server = null;

  const file = path.join(recorded, "tuned.toml");
  assert.ok(written.endsWith("tuned.toml"), written);
  const scenario = fs.readFileSync(file, "utf8");
  console.log(scenario);
  for (const wanted of [
    'panel = "../panel.cfg"',
    'set = "0x3D"\nvalue = 150',
    `click = [${adfUnitsRight.x}, ${adfUnitsRight.y}]`,
    'key_event = "0x100B2"',
    'variable = "0x10"',
    'key_event = "0x10173"',
    'sound = "play"',
    'samples_hash = "',
    'picture = "pictures/tuned-1.png"',
  ])
    assert.ok(scenario.includes(wanted), `the scenario holds ${JSON.stringify(wanted)}`);
  const picture = fs.readFileSync(path.join(recorded, "pictures", "tuned-1.png"));
  assert.equal(picture.subarray(1, 4).toString(), "PNG");

  const replay = spawnSync(opts.launcher, ["test", file, "--out", path.join(work, "out")], {
    env: { ...process.env, PANELHOST_BUILD: opts.build },
    encoding: "utf8",
    timeout: 300000 * timeScale,
  });
  console.log(replay.stdout + replay.stderr);
  assert.equal(replay.status, 0, "panelhost test's status");
  assert.match(replay.stdout, /^1 passed, 0 failed/m);
});
