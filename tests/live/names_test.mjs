// The live page's names, key events, zoom and the points where it once said
// less than the truth, in a real browser: variables by name with search and
// pins; key events from the page and the API, with a panel rule; zoom with
// the pixel readout; sweeps that show every frame and a button that follows
// them; words refused aloud and swept; a gauge the guard keeps stopping
// shown as faulted to every page; fault log lines that open into the report.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { browser, firstFrame, LiveServer, makePanel, options, timeScale, until } from "./live_fixture.mjs";

const opts = options();
const work = path.resolve(opts.work || "live_names_test");
const gauges = path.join(work, "gauges");
const shots = path.dirname(path.resolve(opts.screenshot || path.join(work, "x.png")));
let server, chromium, page;
const consoleErrors = [];
// Waits, longer where the machine is emulated.
const within = (seconds) => seconds * timeScale;

// Where gauges stand on the test panel (its Window00).
const adf = { x: 20, y: 350 };
const adfButton = { x: adf.x + 298 + 10, y: adf.y + 32 + 10 };
const adfRightPart = { x: adf.x + 280, y: adf.y, w: 70, h: 90 };
const switchGauge = { x: 484, y: 385, w: 20, h: 26 };

async function stateOf() {
  return server.json("/api/state");
}
const variable = async (token) => (await stateOf()).variables.find((v) => v.token === token);

async function keep(name, r) {
  await page.evaluate(
    ([name, r]) => {
      const canvas = document.querySelector('.pane[data-window="0"] canvas.picture');
      (globalThis.kept ||= {})[name] = canvas.getContext("2d").getImageData(r.x, r.y, r.w, r.h).data;
    },
    [name, r]
  );
}
async function differing(name, r) {
  return page.evaluate(
    ([name, r]) => {
      const canvas = document.querySelector('.pane[data-window="0"] canvas.picture');
      const now = canvas.getContext("2d").getImageData(r.x, r.y, r.w, r.h).data;
      const before = globalThis.kept[name];
      let count = 0;
      for (let i = 0; i < now.length; i += 4)
        if (now[i] !== before[i] || now[i + 1] !== before[i + 1] || now[i + 2] !== before[i + 2]) count++;
      return count;
    },
    [name, r]
  );
}

// The pixel scrolled to the middle of the view (a zoomed panel is larger
// than the view), and the page's point for it.
async function inView(x, y) {
  const point = await pagePoint(x, y);
  await page.evaluate(([dx, dy]) => window.scrollBy(dx, dy), [point.x - 750, point.y - 475]);
  return pagePoint(x, y);
}

// The page's point for the middle of a pixel of window 0, at any zoom.
async function pagePoint(x, y) {
  const box = await page.locator('.pane[data-window="0"] canvas.picture').boundingBox();
  const scale = box.width / (await page.locator('.pane[data-window="0"] canvas.picture').evaluate((c) => c.width));
  return { x: box.x + (x + 0.5) * scale, y: box.y + (y + 0.5) * scale };
}

// A copy of a module whose face bitmap (0x1000, 303 x 306 at 8 bits) says
// it is RLE8-compressed: the host cannot draw it.
function rle8Face(module) {
  const bytes = fs.readFileSync(module);
  const header = Buffer.alloc(16);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(303, 4);
  header.writeInt32LE(306, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(8, 14);
  const at = bytes.indexOf(header);
  assert.ok(at >= 0, "the face's bitmap header in the module");
  bytes.writeUInt32LE(1, at + 16); // BI_RLE8
  return bytes;
}

// The values of a variable that frame events carry, in the page, for a
// while.
function framesValues(token, ms) {
  return page.evaluate(
    ([token, ms]) =>
      new Promise((resolve) => {
        const values = [];
        const source = new EventSource("/api/events");
        source.onmessage = (message) => {
          const event = JSON.parse(message.data);
          if (event.type === "frame" && event.variables && token in event.variables) values.push(event.variables[token]);
        };
        setTimeout(() => (source.close(), resolve(values)), ms);
      }),
    [token, ms]
  );
}

function replaceModule(name, bytes) {
  const file = path.join(gauges, name);
  fs.writeFileSync(file + ".new", bytes);
  fs.renameSync(file + ".new", file);
}

before(async () => {
  const panel = makePanel(work, opts.modules);
  // The panel's own rule: the ADF button toggles the ADF lamp.
  fs.writeFileSync(path.join(work, "panel.rules.json"), JSON.stringify({ rules: [{ event: "0x10136", toggles: "0x15" }] }));
  server = await LiveServer.start(opts, panel);
  chromium = await browser();
  page = await chromium.newPage({ viewport: { width: 1500, height: 950 } });
  page.on("pageerror", (error) => consoleErrors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  await page.goto(server.url);
  await firstFrame(page);
  await until(() => page.locator(".variable").count(), 10, "the variables");
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

describe("names", () => {
  test("every variable by its catalogue name, and a dial's value as the dial shows it", async () => {
    const state = await stateOf();
    const named = Object.fromEntries(state.variables.map((v) => [v.token, v.name]));
    assert.deepEqual(
      [named["0x3D"], named["0x92"], named["0x10"], named["0x12"], named["0x15"], named["0x17"]],
      ["airspeed", "radiator temperature", "ADF inner frequency", "ADF outer frequency", "ADF lamp", "COM frequency"]
    );
    for (const [token, value, shown] of [
      ["0x3D", 100, "185 km/h"],
      ["0x92", 600, "100 °C"],
    ]) {
      assert.equal((await server.post("/api/set", { token, value })).status, 200);
      assert.equal((await variable(token)).shown, shown);
      await until(
        async () => (await page.locator(`.variable[data-token="${token}"] .shown`).textContent()) === shown,
        15,
        `${token} shown as ${shown}`
      );
    }
    const airspeed = state.catalogue.tokens.find((t) => t.token === "0x3D");
    assert.deepEqual(airspeed.shown, { factor: 1.85, offset: 0, low: 0, high: 450, unit: "km/h" });
  });

  test("the search box finds variables by token, name, meaning and reader", async () => {
    const search = page.getByLabel("search variables");
    const cases = [
      ["airspeed", ["0x3D"]],
      ["TEMPERATURE", ["0x92"]],
      ["0x17", ["0x17"]],
      ["adf frequency", ["0x10", "0x12"]],
      ["lamp", ["0x15"]],
      ["km/h", ["0x3D"]],
      ["Tovik.Vessa.com", ["0x17", "0x1D"]],
      ["no such thing", []],
    ];
    for (const [words, tokens] of cases) {
      await search.fill(words);
      const shown = await page.locator(".variable:not([hidden])").evaluateAll((rows) => rows.map((r) => r.dataset.token));
      assert.deepEqual(shown.sort(), [...tokens].sort(), `search "${words}"`);
      assert.equal(await page.locator("#variables-none").isVisible(), tokens.length === 0, `"no variable matches" for "${words}"`);
    }
    await search.fill("");
    assert.ok((await page.locator(".variable:not([hidden])").count()) >= 8);
  });

  test("a pin keeps a variable at the top of the list, also after the page is opened again", async () => {
    const top = (token) => page.locator(`.variable[data-token="${token}"]`).evaluate((row) => row.getBoundingClientRect().top);
    const tokens = await page.locator(".variable").evaluateAll((rows) => rows.map((r) => r.dataset.token));
    const last = tokens.at(-1);
    assert.ok((await top(last)) > (await top(tokens[0])), "the last one is below the first");
    await page.getByLabel(`pin ${last}`).click();
    assert.equal(await page.getByLabel(`pin ${last}`).getAttribute("aria-pressed"), "true");
    for (const other of tokens.slice(0, -1)) assert.ok((await top(last)) < (await top(other)), `${last} above ${other}`);
    await page.reload();
    await until(() => page.locator(`.variable[data-token="${last}"]`).count(), 10, "the variables again");
    for (const other of tokens.slice(0, -1)) assert.ok((await top(last)) < (await top(other)), `${last} above ${other}, reopened`);
    await page.getByLabel(`pin ${last}`).click();
    assert.ok((await top(last)) > (await top(tokens[0])), "unpinned, back in its place");
    await until(() => page.evaluate(() => globalThis.live && live.frame > 0 && live.panes.size > 0), 30, "frames again");
  });
});

describe("key events", () => {
  test("the list says which events do something and which reach nothing, the panel's rule included", async () => {
    const events = Object.fromEntries((await stateOf()).catalogue.key_events.map((e) => [e.id, e]));
    assert.equal(events["0x10136"].effect, "panel rule: toggles 0x15 (ADF lamp)");
    assert.equal(events["0x10136"].reaches, true);
    assert.equal(events["0x100B2"].effect, "sets 0x10 (ADF inner frequency) to the value sent");
    assert.equal(events["0x10173"].reaches, false);
    const item = (id) => page.locator(`#key-list li[data-id="${id}"]`);
    assert.equal(await item("0x10136").getAttribute("class"), "reaches");
    assert.equal(await item("0x10173").getAttribute("class"), "reaches-nothing");
    assert.match(await item("0x10173").textContent(), /toggle switch.*reaches nothing/);
  });

  test("0x10136 from the page, and from the ADF button, toggles the lamp by the panel's rule", async () => {
    await server.post("/api/set", { token: "0x15", value: 0 });
    await until(async () => (await variable("0x15")).value === 0, 15, "the lamp dark");
    await page.waitForTimeout(300);
    await keep("lamp", adfRightPart);
    await page.getByLabel("key event id").fill("0x10136");
    await page.getByLabel("key event value").fill("0");
    await page.locator("#key-form button[type=submit]").click();
    await until(async () => (await variable("0x15")).value === 1, 15, "the lamp's variable 1");
    await until(async () => (await differing("lamp", adfRightPart)) > 20, 15, "the lamp lit");
    assert.match(await page.locator("#key-answer").textContent(), /0x10136 = 0: panel rule: toggles 0x15/);
    const line = await page.locator("#log li.key_event").first().textContent();
    assert.match(line, /page → 0x10136 = 0x0, ADF button: panel rule: toggles 0x15 \(ADF lamp\)/);
    // The button on the panel: the host sends 0x10136 from its area.
    const button = await inView(adfButton.x, adfButton.y);
    await page.mouse.click(button.x, button.y);
    await until(async () => (await variable("0x15")).value === 0, 15, "the lamp's variable 0 again");
    await until(async () => (await differing("lamp", adfRightPart)) === 0, 15, "the lamp dark again");
    assert.match(await page.locator("#log li.key_event").first().textContent(), /gauge02 .*→ 0x10136 = 0x0, ADF button: panel rule/);
  });

  test("POST /api/key_event: the simulation's own effect, nothing reached, and bad requests", async () => {
    const com = await server.post("/api/key_event", { id: "0x100AB", value: "0x2270" });
    assert.equal(com.status, 200);
    assert.equal(com.body.effect, "sets 0x17 (COM frequency) to the value sent");
    assert.equal((await variable("0x17")).value, 0x2270);
    const none = await server.post("/api/key_event", { id: 0x10173 });
    assert.deepEqual([none.status, none.body.value, none.body.effect], [200, 0, "reaches nothing: neither the simulation nor a panel rule acts on it"]);
    await until(() => page.locator("#log li.key_event.reaches-nothing", { hasText: "0x10173" }).count(), 15, "greyed in the log");
    const bad = [
      ["no id", { value: 1 }, '"id" is missing'],
      ["id 0", { id: 0 }, "key event 0 is no key event"],
      ["id as words", { id: "ADF button" }, '"id" must be a whole number'],
      ["id past a word", { id: 0x100000000 }, '"id" must be from 0 to 0xFFFFFFFF'],
      ["negative value", { id: "0x10136", value: -1 }, '"value" must be from 0 to 0xFFFFFFFF'],
      ["value as a fraction", { id: "0x10136", value: 1.5 }, '"value" must be a whole number'],
    ];
    for (const [name, body, error] of bad) {
      const answer = await server.post("/api/key_event", body);
      assert.equal(answer.status, 400, name);
      assert.ok(answer.body.error.startsWith(error), `${name}: ${answer.body.error}`);
    }
    // The access checks of every route: JSON only.
    const form = await fetch(new URL("/api/key_event", server.url), {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: "id=0x10136",
    });
    assert.equal(form.status, 415);
    assert.equal((await fetch(new URL("/api/key_event", server.url))).status, 405);
  });

  test("a key event id the page cannot use is refused where it was typed", async () => {
    await page.getByLabel("key event id").fill("ADF");
    await page.locator("#key-form button[type=submit]").click();
    assert.match(await page.locator("#key-answer").textContent(), /"ADF" is no key event id/);
    assert.equal(await page.locator("#key-answer").getAttribute("class"), "answer invalid");
  });
});

describe("zoom", () => {
  test("8x: crisp pixels, and the readout of the pixel under the mouse; a screenshot of the switch", async () => {
    const canvas = page.locator('.pane[data-window="0"] canvas.picture');
    const width = await canvas.evaluate((c) => c.width);
    await page.getByLabel("zoom").selectOption("8");
    assert.equal(Math.round((await canvas.boundingBox()).width), width * 8);
    // Gauge pixel (10, 13) of the switch.
    const point = await inView(switchGauge.x + 10, switchGauge.y + 13);
    await page.mouse.move(point.x, point.y);
    await page.waitForTimeout(200);
    const colour = await canvas.evaluate((c, [x, y]) => {
      const [r, g, b] = c.getContext("2d").getImageData(x, y, 1, 1).data;
      return "#" + [r, g, b].map((n) => n.toString(16).toUpperCase().padStart(2, "0")).join("");
    }, [switchGauge.x + 10, switchGauge.y + 13]);
    const readout = await page.locator("#pixel").textContent();
    assert.equal(readout, `window 0: 494, 398 · gauge04 Vantle2: 10, 13 · ${colour} · area 1 (handler)`);
    const offGauge = await pagePoint(switchGauge.x - 3, switchGauge.y);
    await page.mouse.move(offGauge.x, offGauge.y);
    assert.match(await page.locator("#pixel").textContent(), /^window 0: 481, 385 · no gauge · #[0-9A-F]{6} · no mouse area$/);
    // Crisp: every screen pixel of an 8 x 8 block is the canvas pixel's
    // colour, read back from a screenshot by the browser's own decoder.
    await page.mouse.move(5, 5);
    const pixel = await pagePoint(switchGauge.x + 10, switchGauge.y + 13);
    const block = await page.screenshot({ clip: { x: pixel.x - 3.5, y: pixel.y - 3.5, width: 8, height: 8 } });
    const colours = await page.evaluate(async (png) => {
      const image = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: "image/png" }));
      const context = new OffscreenCanvas(image.width, image.height).getContext("2d");
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, image.width, image.height).data;
      const found = new Set();
      for (let i = 0; i < data.length; i += 4)
        found.add("#" + [data[i], data[i + 1], data[i + 2]].map((n) => n.toString(16).toUpperCase().padStart(2, "0")).join(""));
      return [...found];
    }, block.toString("base64"));
    assert.deepEqual(colours, [colour]);
    // The zoomed switch, for the README.
    const corner = await pagePoint(switchGauge.x - 2, switchGauge.y - 2);
    const shot = path.join(shots, "switch_zoom.png");
    await page.screenshot({ path: shot, clip: { x: corner.x - 4, y: corner.y - 4, width: (switchGauge.w + 4) * 8, height: (switchGauge.h + 4) * 8 } });
    assert.ok(fs.statSync(shot).size > 1000);
    // A click at 8x still reaches the switch.
    const before = (await stateOf()).key_events.length;
    const lever = await pagePoint(switchGauge.x + 10, switchGauge.y + 13);
    await page.mouse.click(lever.x, lever.y);
    await until(async () => (await stateOf()).key_events.some((e) => e.id === "0x10173" && e.gauge === "gauge04"), 15, "the switch's key event");
    assert.ok((await stateOf()).key_events.length >= before);
    await page.getByLabel("zoom").selectOption("1");
    await page.evaluate(() => window.scrollTo(0, 0));
    assert.equal(Math.round((await canvas.boundingBox()).width), width);
  });
});

describe("the page tells the truth", () => {
  test("during a sweep every frame carries the variable, and the page's number follows", async () => {
    // 2 s, longer where the machine is emulated: the sweep starts a click,
    // a request and a cycle later, seconds later there under load.
    const watch = 2000 * timeScale;
    const seen = framesValues("0x3D", watch);
    const shownValues = page.evaluate(async (watch) => {
      const texts = new Set();
      const end = performance.now() + watch;
      while (performance.now() < end) {
        texts.add(document.querySelector('.variable[data-token="0x3D"] .value').textContent);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return texts.size;
    }, watch);
    await page.locator('.variable[data-token="0x3D"] button', { hasText: "sweep" }).click();
    const values = await seen;
    const distinct = await shownValues;
    await server.post("/api/sweep", { token: "0x3D", stop: true });
    // 18 frames a second for 2 s; the old page saw one value in 2 s.
    assert.ok(new Set(values).size >= 5 / timeScale, `frames carried ${values.length} values of 0x3D`);
    assert.ok(distinct >= 5 / timeScale, `the page showed ${distinct} values in ${watch / 1000} s`);
  });

  test("the sweep button says sweep again whenever the sweep stops", async () => {
    const button = page.locator('.variable[data-token="0x3D"] .controls button', { hasText: /sweep|stop/ });
    const stoppers = [
      ["a value typed in the page", async () => {
        await page.getByLabel("0x3D value").fill("42");
        await page.getByLabel("0x3D value").press("Enter");
      }],
      ["a stop from another client", () => server.post("/api/sweep", { token: "0x3D", stop: true })],
      ["a set from another client", () => server.post("/api/set", { token: "0x3D", value: 10 })],
    ];
    for (const [name, stop] of stoppers) {
      // The page learns of the last stop (the test before's, or the last
      // case's) from an event, later where the machine is emulated: a click
      // before that would stop, not start.
      await until(async () => (await button.textContent()) === "sweep", 15, `"sweep" before the click (${name})`);
      await button.click();
      await until(async () => (await button.textContent()) === "stop", 15, `"stop" (${name})`);
      await until(async () => (await variable("0x3D")).sweeping, 15, `the state sweeping (${name})`);
      await stop();
      await until(async () => (await button.textContent()) === "sweep", 15, `"sweep" after ${name}`);
      await until(async () => !(await variable("0x3D")).sweeping, 15, `the state not sweeping after ${name}`);
    }
    assert.match(await page.locator("#log li.sweep").first().textContent(), /sweep of 0x3D stopped: a value was set/);
  });

  test("a word typed as 122.70 is refused aloud, and 0x2270 taken", async () => {
    await server.post("/api/set", { token: "0x17", value: "0x2150" });
    await until(async () => (await variable("0x17")).value === 0x2150, 15, "0x17 at 0x2150");
    const word = page.getByLabel("0x17 word");
    for (const typed of ["122.70", "0x12345678Z", "-5", "12 34"]) {
      await word.fill(typed);
      await word.press("Enter");
      assert.equal(await word.evaluate((input) => input.classList.contains("invalid")), true, typed);
      await until(() => page.locator("#log li.fault", { hasText: `"${typed}" is no 32-bit word` }).count(), 15, `${typed} refused in the log`);
    }
    assert.equal((await variable("0x17")).value, 0x2150);
    await word.fill("0x2270");
    await word.press("Enter");
    await until(async () => (await variable("0x17")).value === 0x2270, 15, "0x2270 taken");
    assert.equal(await word.evaluate((input) => input.classList.contains("invalid")), false);
  });

  test("a word token sweeps through whole numbers, from the API and the page", async () => {
    const answer = await server.post("/api/sweep", { token: "0x17", from: "0x2200", to: "0x2210", seconds: 1 });
    assert.equal(answer.status, 200);
    // A new listener, then frames: seconds where the machine is emulated.
    const values = await framesValues("0x17", 1500 * timeScale);
    await server.post("/api/sweep", { token: "0x17", stop: true });
    assert.ok(new Set(values).size >= 3, `values ${values}`);
    for (const value of values) assert.ok(Number.isInteger(value) && value >= 0x2200 && value <= 0x2210, `${value} a whole word in range`);
    const refused = await server.post("/api/sweep", { token: "0x17", from: "0x2200", to: 1.5 });
    assert.deepEqual([refused.status, refused.body.error], [400, '"to" must be a whole number or text such as "0x3D"']);
    // The page's own sweep of a word.
    await page.getByLabel("0x17 from").fill("0x2200");
    await page.getByLabel("0x17 to").fill("0x2209");
    const button = page.locator('.variable[data-token="0x17"] .controls > button');
    await until(async () => (await button.textContent()) === "sweep", 10, "the button back to sweep after the API's stop");
    await button.click();
    await until(async () => (await variable("0x17")).sweeping, 15, "0x17 sweeping");
    // The page hears of the sweep after the state has it: a click before
    // its button says stop would start it again.
    await until(async () => (await button.textContent()) === "stop", 15, "the button says stop");
    await button.click();
    await until(async () => !(await variable("0x17")).sweeping, 15, "0x17 stopped");
    assert.equal(await button.textContent(), "sweep");
  });

  test("a gauge whose face the host cannot draw is faulted, on the gauge and in the state, for a page opened later too", async () => {
    const airspeed = opts.modules.find((m) => path.basename(m) === "Tovik.Barrik.airspeed.gau");
    replaceModule("Tovik.Barrik.airspeed.gau", rle8Face(airspeed));
    await until(async () => (await stateOf()).gauges[0].state === "faulted", 20, "gauge00 faulted");
    const gauge = (await stateOf()).gauges[0];
    assert.ok(gauge.fault_count >= 1);
    assert.match(gauge.faults[0], /Tovik\.Barrik\.airspeed\.gau: .*not an uncompressed 8, 24 or 32-bit bitmap/);
    const note = page.locator('.gauge-note.faulted[data-gauge="gauge00"]');
    await note.waitFor({ state: "visible", timeout: within(10) * 1000 });
    assert.match(await note.textContent(), /call.? stopped/);
    assert.match(await note.textContent(), /not an uncompressed/);
    // A page opened now, after the fault happened, shows it too.
    const later = await chromium.newPage({ viewport: { width: 1500, height: 950 } });
    await later.goto(server.url);
    const laterNote = later.locator('.gauge-note.faulted[data-gauge="gauge00"]');
    await laterNote.waitFor({ state: "visible", timeout: within(10) * 1000 });
    assert.match(await laterNote.textContent(), /not an uncompressed/);
    // Its log line is short and opens into the whole text.
    const entry = page.locator("#log li.fault details").first();
    const summary = await entry.locator("summary").textContent();
    assert.ok(!summary.includes("\n") && summary.length < 400, summary);
    await entry.locator("summary").click();
    assert.match(await entry.locator("pre").textContent(), /not an uncompressed/);
    await later.close();
    // Built again: running, and the note gone.
    replaceModule("Tovik.Barrik.airspeed.gau", fs.readFileSync(airspeed));
    await until(async () => (await stateOf()).gauges[0].state === "running", 20, "gauge00 running again");
    await note.waitFor({ state: "detached", timeout: within(10) * 1000 });
  });

  test("a gauge that hangs: the log's line opens into the report, and a restart still broken says why", async () => {
    const switchModule = opts.modules.find((m) => path.basename(m) === "Vantle2.gau");
    replaceModule("Vantle2.gau", fs.readFileSync(opts.hangs));
    await until(async () => (await stateOf()).gauges[4].state === "running" && (await stateOf()).gauges[4].gauge !== "Vantle2", 20, "the hanging gauge loaded");
    const state = await stateOf();
    const hangs = state.gauges[4];
    const area = hangs.areas[0];
    const click = () => server.post("/api/click", { window: 0, x: switchGauge.x + area.x + 1, y: switchGauge.y + area.y + 1 });
    await click();
    await until(async () => (await stateOf()).gauges[4].state === "crashed", 30, "the gauge's process stopped");
    const fault = (await stateOf()).gauges[4].fault;
    const entry = page.locator("#log li.fault details").first();
    const summary = await entry.locator("summary").textContent();
    assert.ok(!summary.includes("\n") && summary.length < 400, summary);
    await entry.locator("summary").click();
    assert.match(await entry.locator("pre").textContent(), /"last_calls"/);
    // Restarted, still broken: the note says what happened, not only that
    // the process ended.
    await page.locator('.gauge-note.crashed[data-gauge="gauge04"] button', { hasText: "restart" }).click();
    await until(async () => (await stateOf()).gauges[4].state === "running", 20, "restarted");
    await click();
    await until(async () => (await stateOf()).gauges[4].state === "crashed", 30, "stopped again");
    const again = (await stateOf()).gauges[4].fault;
    assert.equal(again.split("\n")[0], fault.split("\n")[0]);
    assert.doesNotMatch(again, /^the gauge process ended during/);
    replaceModule("Vantle2.gau", fs.readFileSync(switchModule));
    await until(async () => (await stateOf()).gauges[4].gauge === "Vantle2", 20, "the switch back");
  });

  test("the page logged no error through all of the above", () => {
    assert.deepEqual(consoleErrors, []);
  });
});
