// The live panel's page in a real browser: the panel, live; controls and
// clicks reaching the gauges; the areas overlay and tooltips; sound; hot
// reload; and the measures of click latency and sustained frame rate.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { browser, firstFrame, LiveServer, makePanel, options, until } from "./live_fixture.mjs";

const opts = options();
const work = path.resolve(opts.work || "live_page_test");
const gauges = path.join(work, "gauges");
let server, chromium, page, pageAnswer;
// What the page's console said in error, and what its CSP refused.
const consoleErrors = [];

// Where gauges stand on the test panel (its Window00), and parts of them.
const airspeedDial = { x: 20, y: 20, w: 303, h: 306 };
const adf = { x: 20, y: 350 };
const adfTensRight = { x: adf.x + 146 + 12, y: adf.y + 29 + 18 };
const adfTensWindow = { x: adf.x + 118, y: adf.y + 2, w: 40, h: 28 };
const switchGauge = { x: 484, y: 385, w: 20, h: 26 };

// Pictures of a region of a window's canvas, kept in the page under a name,
// and how many of its pixels differ from such a picture now.
async function keep(name, r, window = 0) {
  await page.evaluate(
    ([name, r, window]) => {
      const canvas = document.querySelector(`.pane[data-window="${window}"] canvas.picture`);
      (globalThis.kept ||= {})[name] = canvas.getContext("2d").getImageData(r.x, r.y, r.w, r.h).data;
    },
    [name, r, window]
  );
}
async function differing(name, r, window = 0) {
  return page.evaluate(
    ([name, r, window]) => {
      const canvas = document.querySelector(`.pane[data-window="${window}"] canvas.picture`);
      const now = canvas.getContext("2d").getImageData(r.x, r.y, r.w, r.h).data;
      const before = globalThis.kept[name];
      let count = 0;
      for (let i = 0; i < now.length; i += 4)
        if (now[i] !== before[i] || now[i + 1] !== before[i + 1] || now[i + 2] !== before[i + 2]) count++;
      return count;
    },
    [name, r, window]
  );
}

// The page's point for a point of window 0's picture.
async function pagePoint(x, y, window = 0) {
  const box = await page.locator(`.pane[data-window="${window}"] canvas.picture`).boundingBox();
  return { x: box.x + x + 0.5, y: box.y + y + 0.5 };
}

async function stateOf() {
  return server.json("/api/state");
}

before(async () => {
  const panel = makePanel(work, opts.modules);
  server = await LiveServer.start(opts, panel);
  chromium = await browser();
  page = await chromium.newPage({ viewport: { width: 1500, height: 950 } });
  // Counts the sources the page starts, to see that a sound was played.
  await page.addInitScript(() => {
    globalThis.soundsStarted = 0;
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      globalThis.soundsStarted++;
      return start.apply(this, args);
    };
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) =>
      console.error(`CSP refused ${event.blockedURI} (${event.violatedDirective})`)
    );
  });
  page.on("pageerror", (error) => {
    console.log("page error:", error.message);
    consoleErrors.push(error.message);
  });
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  pageAnswer = await page.goto(server.url);
  await firstFrame(page);
  await page.waitForTimeout(500);
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

describe("the page", () => {
  test("shows every gauge of the panel, and the airspeed control moves the needle", async () => {
    const state = await stateOf();
    assert.deepEqual(
      state.gauges.map((g) => [g.key, g.gauge, g.state]),
      [
        ["gauge00", "Tovik.Barrik.airspeed", "running"],
        ["gauge01", "Tovik_Barrik.radtemp.1", "running"],
        ["gauge02", "Tovik.Vessa.adf", "running"],
        ["gauge03", "Tovik.Vessa.com", "running"],
        ["gauge04", "Vantle2", "running"],
      ]
    );
    const airspeed = state.variables.find((v) => v.token === "0x3D");
    assert.equal(airspeed.kind, "number");
    assert.ok(Math.abs(airspeed.range[1] - 450 / 1.85) < 0.01, `range from the value callback: ${airspeed.range}`);
    await keep("dial", airspeedDial);
    const slider = page.getByLabel("0x3D slider");
    assert.equal(await slider.getAttribute("max"), String(Math.round(airspeed.range[1] * 1e4) / 1e4));
    await slider.fill("150");
    await until(async () => (await differing("dial", airspeedDial)) > 300, 10, "the needle to move");
    assert.equal((await stateOf()).variables.find((v) => v.token === "0x3D").value, 150);
    await until(() => page.locator('.variable[data-token="0x3D"].recent').count(), 3, "the variable highlighted");
  });

  test("a click on the ADF tens knob's right half sends 0x100B2 with the new word, logged and drawn", async () => {
    const before = (await stateOf()).variables.find((v) => v.token === "0x10").value;
    await keep("tens", adfTensWindow);
    const point = await pagePoint(adfTensRight.x, adfTensRight.y);
    await page.mouse.click(point.x, point.y);
    const expected = ((before & ~0xf0) | ((((before >> 4) & 15) + 1) % 10) << 4) >>> 0;
    const line = await until(
      () => page.locator("#log li.key_event").first().textContent().catch(() => null),
      10,
      "the key event in the log"
    );
    assert.match(line, /gauge02 Tovik\.Vessa\.adf\.gau → 0x100B2 = 0x/);
    assert.ok(line.includes(`= 0x${expected.toString(16).toUpperCase()}`), line);
    assert.ok(line.includes(`digits ${expected.toString(16).toUpperCase().padStart(4, "0")}`), line);
    await until(async () => (await differing("tens", adfTensWindow)) > 20, 10, "the tens window to show the new digit");
    const state = await stateOf();
    assert.equal(state.variables.find((v) => v.token === "0x10").value, expected);
    assert.deepEqual(
      state.key_events.map((e) => [e.id, e.value]).slice(-1),
      [["0x100B2", expected]]
    );
  });

  test("a word takes hex entry, and a frequency word steps digit by digit", async () => {
    const com = { x: 20, y: 450, w: 350, h: 90 };
    await keep("com", com);
    const word = page.getByLabel("0x17 word");
    await word.fill("0x2270");
    await word.press("Enter");
    await until(async () => (await stateOf()).variables.find((v) => v.token === "0x17").value === 0x2270, 10, "0x17 set");
    await until(async () => (await differing("com", com)) > 50, 10, "the COM windows to show 2270");
    const digits = page.locator('.variable[data-token="0x17"] .digit');
    await until(async () => (await digits.locator("span").allTextContents()).join("") === "2270", 5, "the digits 2270");
    // The tens digit (nibble 1) up: 0x2270 becomes 0x2200 + 0x80.
    await keep("com", com);
    await digits.nth(2).getByRole("button", { name: "▲" }).click();
    await until(async () => (await stateOf()).variables.find((v) => v.token === "0x17").value === 0x2280, 10, "0x2280");
    await until(async () => (await differing("com", com)) > 20, 10, "the tens window to change");
    // And down from 0 wraps to 9: nibble 0 of 0x2280.
    await digits.nth(3).getByRole("button", { name: "▼" }).click();
    await until(async () => (await stateOf()).variables.find((v) => v.token === "0x17").value === 0x2289, 10, "0x2289");
  });

  test("the areas toggle draws the overlay, and a tooltip gives the area's help id", async () => {
    const lit = () =>
      page.evaluate(() => {
        const canvas = document.querySelector('.pane[data-window="0"] canvas.areas');
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let count = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i]) count++;
        return count;
      });
    assert.equal(await lit(), 0);
    await page.check("#areas");
    assert.ok((await lit()) > 1000, "outlines of the 20 areas");
    await page.uncheck("#areas");
    assert.equal(await lit(), 0);
    const point = await pagePoint(adfTensRight.x, adfTensRight.y);
    await page.mouse.move(point.x, point.y);
    const tip = page.locator("#tooltip");
    await tip.waitFor({ state: "visible", timeout: 5000 });
    const text = await tip.textContent();
    assert.match(text, /help id 0xA709/);
    assert.match(text, /click: handler/);
    assert.match(text, /cursor 1 \(turn up\)/);
    const cursor = await page.locator('.pane[data-window="0"] canvas.picture').evaluate((c) => c.style.cursor);
    assert.match(cursor, /n-resize/);
    const button = await pagePoint(adf.x + 298 + 10, adf.y + 32 + 10);
    await page.mouse.move(button.x, button.y);
    await until(async () => /click: key event 0x10136/.test(await tip.textContent()), 5, "the button's tooltip");
  });

  test("clicking the switch brings a sound event with the click's samples, and the page plays it", async () => {
    const heard = page.evaluate(
      () =>
        new Promise((resolve) => {
          const source = new EventSource("/api/events");
          source.onmessage = (message) => {
            const event = JSON.parse(message.data);
            if (event.type === "sound" && event.action === "play") {
              source.close();
              resolve(event);
            }
          };
        })
    );
    await page.waitForTimeout(300);
    const started = await page.evaluate(() => globalThis.soundsStarted);
    const point = await pagePoint(switchGauge.x + 10, switchGauge.y + 13);
    await page.mouse.click(point.x, point.y);
    const sound = await heard;
    assert.equal(sound.gauge, "gauge04");
    const wav = Buffer.from(sound.wav, "base64");
    assert.equal(wav.toString("latin1", 0, 4), "RIFF");
    assert.equal(wav.toString("latin1", 8, 12), "WAVE");
    const data = wav.indexOf("data", 12, "latin1");
    const size = wav.readUInt32LE(data + 4);
    const samples = wav.subarray(data + 8, data + 8 + size);
    assert.ok(samples.length > 0);
    assert.ok(samples.some((b) => b !== samples[0]), "the samples are not silence");
    await until(() => page.evaluate((n) => globalThis.soundsStarted > n, started), 5, "the page to start a WebAudio source");
    await until(() => page.locator("#log li.sound", { hasText: "play buffer" }).count(), 5, "the sound in the log");
  });

  test("click to changed pixels: the median of 20 clicks on the switch", async () => {
    const times = await page.evaluate(
      async ([r]) => {
        const canvas = document.querySelector('.pane[data-window="0"] canvas.picture');
        const context = canvas.getContext("2d");
        const box = canvas.getBoundingClientRect();
        const picture = () => context.getImageData(r.x, r.y, r.w, r.h).data.join(",");
        const times = [];
        for (let i = 0; i < 20; i++) {
          const before = picture();
          const start = performance.now();
          canvas.dispatchEvent(
            new MouseEvent("mousedown", { bubbles: true, button: 0, clientX: box.left + r.x + 10, clientY: box.top + r.y + 13 })
          );
          await new Promise((resolve) => {
            const look = () => (picture() !== before ? resolve() : requestAnimationFrame(look));
            requestAnimationFrame(look);
          });
          times.push(performance.now() - start);
          await new Promise((resolve) => setTimeout(resolve, 150));
        }
        return times;
      },
      [switchGauge]
    );
    const sorted = [...times].sort((a, b) => a - b);
    const median = (sorted[9] + sorted[10]) / 2;
    console.log(
      `click to changed pixels: median ${median.toFixed(1)} ms over 20 clicks (fastest ${sorted[0].toFixed(1)}, slowest ${sorted[19].toFixed(1)}); goal 150 ms`
    );
    // The goal is 150 ms; a slow machine (the emulated one) may miss it, a
    // broken path misses it by far.
    assert.ok(median < 2000, `median ${median} ms`);
  });

  test("sustained frames a second with the airspeed needle sweeping", async () => {
    assert.equal((await server.post("/api/sweep", { token: "0x3D", from: 0, to: 243, seconds: 4 })).status, 200);
    await page.waitForTimeout(1000);
    // Frames that changed window 0, timed as they arrive over 10 s: the rate
    // is the frames after the first over the time from the first to the last.
    const counted = await page.evaluate(async () => {
      const times = [];
      const source = new EventSource("/api/events");
      source.onmessage = (message) => {
        const event = JSON.parse(message.data);
        if (event.type === "frame" && !event.keyframe && event.patches.some((p) => p.window === 0)) times.push(performance.now());
      };
      await new Promise((resolve) => setTimeout(resolve, 10000));
      source.close();
      const changed = (times.length - 1) / ((times.at(-1) - times[0]) / 1000);
      return { changed, cycles: Number(document.querySelector("#fps").textContent), drawn: Number(document.querySelector("#drawn-fps").textContent) };
    });
    await server.post("/api/sweep", { token: "0x3D", stop: true });
    console.log(
      `sustained frame rate with one needle sweeping: ${counted.changed.toFixed(1)} changed frames a second over 10 s (the page's meters: ${counted.cycles} cycles/s, ${counted.drawn} drawn/s); goal 18`
    );
    // The goal is 18; frames that stop or stall fall far below what even
    // the emulated machine reaches.
    assert.ok(counted.changed > 3, `${counted.changed} frames a second`);
  });

  test("a screenshot of the page for the README", async () => {
    await page.getByLabel("0x3D value").fill("120");
    await page.getByLabel("0x3D value").press("Enter");
    await page.getByLabel("0x92 value").fill("600");
    await page.getByLabel("0x92 value").press("Enter");
    await page.check("#areas");
    const point = await pagePoint(adfTensRight.x, adfTensRight.y);
    await page.mouse.move(point.x, point.y);
    await page.waitForTimeout(800);
    const shot = opts.screenshot || path.join(work, "live_panel.png");
    await page.screenshot({ path: shot });
    await page.uncheck("#areas");
    assert.ok(fs.statSync(shot).size > 10000);
  });

  test("overwriting a module file reloads it; a malformed one shows its defects while the rest runs", async () => {
    const radtempPlace = { x: 350, y: 20, w: 303, h: 306 };
    await keep("radtemp", radtempPlace);
    // Another build in place of the radiator dial's: the airspeed dial.
    const radtemp = path.join(gauges, "Tovik_Barrik.radtemp.1.gau");
    fs.copyFileSync(path.join(gauges, "Tovik.Barrik.airspeed.gau"), radtemp + ".new");
    fs.renameSync(radtemp + ".new", radtemp);
    await until(() => page.locator("#log li.reload", { hasText: "gauge01" }).count(), 20, "the reload in the log");
    await until(
      async () => (await stateOf()).gauges[1].gauge === "Tovik.Barrik.airspeed",
      10,
      "the new gauge in the state"
    );
    await until(async () => (await differing("radtemp", radtempPlace)) > 5000, 10, "the new gauge drawn");

    fs.copyFileSync(opts.malformed, radtemp + ".new");
    fs.renameSync(radtemp + ".new", radtemp);
    const note = page.locator('.gauge-note.rejected[data-gauge="gauge01"]');
    await note.waitFor({ state: "visible", timeout: 20000 });
    assert.match(await note.textContent(), /rejected/);
    assert.match(await note.textContent(), /ElementHeader|element_kind|kind/);
    await until(() => page.locator("#log li.defects").count(), 5, "the defects in the log");
    // The others keep running.
    await keep("dial", airspeedDial);
    await page.getByLabel("0x3D value").fill("30");
    await page.getByLabel("0x3D value").press("Enter");
    await until(async () => (await differing("dial", airspeedDial)) > 300, 10, "the airspeed needle to move");
    const state = await stateOf();
    assert.equal(state.gauges[1].state, "rejected");
    assert.deepEqual(state.gauges.filter((g) => g.state === "running").length, 4);
    // The variables were kept across the reloads.
    assert.equal(state.variables.find((v) => v.token === "0x92").value, 600);
  });

  test("with its Content-Security-Policy on, the page logged no error through all of the above", async () => {
    const policy = pageAnswer.headers()["content-security-policy"];
    assert.match(policy, /default-src 'self'/);
    assert.match(policy, /frame-ancestors 'none'/);
    // A rejected module's defects are the page's own note, not an error.
    assert.deepEqual(consoleErrors, []);
  });
});
