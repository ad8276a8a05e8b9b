// The page's edit mode on a running panel, in Chromium: the panel file's
// warnings beside their gauges, a save that changes nothing giving the file
// back byte for byte, and a drag saved as the one line that changed.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { browser, firstFrame, LiveServer, options, timeScale, until } from "./live_fixture.mjs";

const opts = options();
const work = path.resolve(opts.work || "live_editor_test");
let server, chromium, page;
const pageErrors = [];

// A panel file as people write them: comments of both kinds, keys the host
// does not know, odd spacing, Windows line endings, no ending on the last
// line; a gauge outside its window and two that overlap.
const panelText = [
  "; The editor's test panel",
  "[Window Titles]",
  "window00=Main panel",
  "",
  "[Window00]   ; the main one",
  "// sizes are pixels here",
  "size_mm=680,560",
  "backround_color=46,50,56",
  "position=0",
  "zorder=3",
  "gauge00=Tovik.Barrik.airspeed,  20, 20   ; the airspeed",
  "gauge01=Tovik_Barrik.radtemp.1, 350, 20",
  "gauge02=Vantle2, 900, 10",
  "gauge03=Vantle2, 340, 30",
  "gauge04=Nothing.Here, 500, 400",
  "",
  "[Vcockpit01]",
  "pixel_size=512,512",
].join("\r\n");

function makeEditorPanel() {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(path.join(work, "gauges"), { recursive: true });
  for (const module of opts.modules) fs.copyFileSync(module, path.join(work, "gauges", path.basename(module)));
  const panel = path.join(work, "panel.cfg");
  fs.writeFileSync(panel, panelText);
  return panel;
}

const panelFile = path.join(work, "panel.cfg");
const stateOf = () => server.json("/api/state");

async function pagePoint(x, y) {
  const box = await page.locator(`.pane[data-window="0"] canvas.picture`).boundingBox();
  return { x: box.x + x + 0.5, y: box.y + y + 0.5 };
}

// The lines of `after` that differ from `before`'s, with their numbers.
function changedLines(before, after) {
  const a = before.split("\n"), b = after.split("\n");
  const changed = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) if (a[i] !== b[i]) changed.push([i + 1, a[i], b[i]]);
  return changed;
}

before(async () => {
  const panel = makeEditorPanel();
  server = await LiveServer.start(opts, panel);
  chromium = await browser();
  page = await chromium.newPage({ viewport: { width: 1500, height: 950 } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(server.url);
  await firstFrame(page);
  await until(
    async () => (await stateOf()).gauges.every((g) => g.state === (g.key === "gauge04" ? "rejected" : "running")),
    30 * timeScale,
    "every gauge running but the one whose module is not there"
  );
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

describe("the editor", () => {
  test("shows the panel file's warnings beside the gauge of their line, and in a list", async () => {
    await page.evaluate(() => refreshState());
    const cases = [
      // name, line, warning or error, the gauge it stands beside (none: the list only), words in it
      ["an unknown key", 8, "warning", null, "backround_color= is not a key of a window"],
      ["its nearest known key", 8, "warning", null, "did you mean background_color=?"],
      ["a gauge outside its window", 13, "warning", "gauge02", "lies wholly outside [Window00] (680 × 560)"],
      ["gauges that overlap", 14, "warning", "gauge03", "gauge03 overlaps gauge01 (line 12)"],
      ["a module that is not there", 15, "error", "gauge04", "gauge04: no Nothing.Here.gau in any of "],
    ];
    const listed = await page.locator("#panel-notes li").allTextContents();
    for (const [name, line, severity, gauge, words] of cases) {
      const item = listed.find((text) => text.includes(`panel.cfg:${line}: ${severity}:`) && text.includes(words));
      assert.ok(item, `${name}: no line ${line} ${severity} with "${words}" in the list; it holds:\n${listed.join("\n")}`);
      if (!gauge) continue;
      const beside = page.locator(`.pane[data-window="0"] .panel-note[data-gauge="${gauge}"]`);
      const texts = await beside.allTextContents();
      assert.ok(texts.some((text) => text.includes(words) && text.startsWith(`line ${line}:`)),
        `${name}: beside ${gauge}, expected "line ${line}: ...${words}", saw ${JSON.stringify(texts)}`);
      // Inside the window, where it can be seen.
      const box = await beside.first().boundingBox();
      const stage = await page.locator(`.pane[data-window="0"] .stage`).boundingBox();
      assert.ok(box && box.x >= stage.x && box.x < stage.x + stage.width, `${name}: the note at ${box?.x} lies outside the window`);
    }
  });

  test("saving an unchanged panel gives the file back byte for byte, and keeps the previous one as .bak", async () => {
    await page.locator("#edit").check();
    await page.locator("#edit-save").click();
    await until(async () => (await page.locator("#edit-status").textContent()).startsWith("saved"), 10, "the save");
    assert.equal(fs.readFileSync(panelFile, "latin1"), panelText);
    assert.equal(fs.readFileSync(panelFile + ".bak", "latin1"), panelText);
  });

  test("dragging the airspeed 10 pixels right and saving changes that one line", async () => {
    const from = await pagePoint(150, 150);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 5, from.y, { steps: 2 });
    await page.mouse.move(from.x + 10, from.y, { steps: 2 });
    await page.mouse.up();
    await until(async () => (await stateOf()).gauges.find((g) => g.key === "gauge00").x === 30, 10, "the move");
    // The gauge keeps running where it now stands: the picture there
    // changes when the airspeed does.
    const airspeed = (await stateOf()).gauges.find((g) => g.key === "gauge00");
    assert.deepEqual([airspeed.x, airspeed.y, airspeed.state], [30, 20, "running"]);
    await page.screenshot({ path: path.join(work, "editing.png"), clip: { x: 0, y: 0, width: 1500, height: 700 } });
    await page.locator("#edit-save").click();
    await until(() => fs.readFileSync(panelFile, "latin1") !== panelText, 10, "the saved file");
    const saved = fs.readFileSync(panelFile, "latin1");
    assert.deepEqual(changedLines(panelText, saved), [
      [11, "gauge00=Tovik.Barrik.airspeed,  20, 20   ; the airspeed\r", "gauge00=Tovik.Barrik.airspeed,  30, 20   ; the airspeed\r"],
    ]);
    assert.equal(fs.readFileSync(panelFile + ".bak", "latin1"), panelText);
  });

  test("undo puts the gauge back, redo moves it again, and arrow keys nudge it (Shift: 10)", async () => {
    const x = async () => (await stateOf()).gauges.find((g) => g.key === "gauge00").x;
    const steps = [
      // what is done, and where the airspeed then stands
      [() => page.locator("#edit-undo").click(), 20],
      [() => page.locator("#edit-redo").click(), 30],
      [() => page.keyboard.press("ArrowRight"), 31],
      [() => page.keyboard.press("Shift+ArrowLeft"), 21],
    ];
    for (const [act, expected] of steps) {
      await act();
      await until(async () => (await x()) === expected, 10, `the airspeed at x ${expected}`).catch(async (error) => {
        const seen = await page.evaluate(() => [live.editor.on, live.editor.selected, document.activeElement?.id, live.editor.undo.length]);
        throw new Error(`${error.message}; it is at ${await x()}; the editor: ${JSON.stringify(seen)}`);
      });
    }
  });

  test("edit requests the host cannot use are refused with the reason", async () => {
    const cases = [
      // name, body, status, words in the error
      ["no such window", { op: "gauge", window: 7, gauge: "gauge00", x: 1, y: 1 }, 400, "the panel has no window 7"],
      ["no such gauge", { op: "gauge", window: 0, gauge: "gauge42", x: 1, y: 1 }, 400, "[Window00] has no gauge42"],
      ["a position that is no number", { op: "gauge", window: 0, gauge: "gauge00", x: "ten", y: 1 }, 400, '"x" must be a whole number'],
      ["a position beyond any window", { op: "gauge", window: 0, gauge: "gauge00", x: 5000, y: 1 }, 400, '"x" must be from -4096 to 4096'],
      ["a module given as a path", { op: "add", window: 0, module: "../gauges/Vantle2" }, 400, "a module's name in the gauges folder"],
      ["a module not in the folder", { op: "add", window: 0, module: "Nothing.Else" }, 400, "no Nothing.Else.gau in the gauges folder"],
      ["a colour that is no colour", { op: "window", window: 0, background: "red" }, 400, "a colour such as"],
      ["a comment in an ident", { op: "window", window: 0, ident: "main ; panel" }, 400, 'one line without ";"'],
      ["a bitmap outside the panel's folder", { op: "window", window: 0, bitmap: "../x.bmp" }, 400, "beside the panel file or in a folder under it"],
      ["a bitmap that is not there", { op: "window", window: 0, bitmap: "none.bmp" }, 400, "cannot read the background bitmap"],
      ["an unknown edit", { op: "paint", window: 0 }, 400, "must be gauge, add, remove, window or save"],
    ];
    const before = fs.readFileSync(panelFile, "latin1");
    for (const [name, body, status, words] of cases) {
      const answer = await server.post("/api/edit", body);
      assert.equal(answer.status, status, `${name}: ${JSON.stringify(answer.body)}`);
      assert.ok(answer.body?.error?.includes(words), `${name}: expected "${words}" in ${JSON.stringify(answer.body)}`);
    }
    assert.equal(fs.readFileSync(panelFile, "latin1"), before, "a refused edit changed the file");
  });

  test("the page raised no error", () => {
    assert.deepEqual(pageErrors, []);
  });
});
