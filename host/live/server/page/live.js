// The live panel's page: the windows as the host draws them, the mouse
// areas, the variables, the log and the gauges' sounds. Everything comes
// from the API of panelhost live (GET /api/state, /api/events; POST
// /api/set, /api/click, /api/sweep, /api/reload).
"use strict";

const $ = (selector) => document.querySelector(selector);
const hex = (n) => "0x" + (n >>> 0).toString(16).toUpperCase();

// The host's cursor numbers and what the page shows for each.
const arrow = (path) =>
  `url("data:image/svg+xml,${encodeURIComponent(
    `<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><path d='${path}' fill='white' stroke='black' stroke-width='1.5'/></svg>`
  )}") 12 12`;
const cursors = {
  0: { css: "default", name: "normal" },
  1: { css: arrow("M12 2 L21 13 H15 V22 H9 V13 H3 Z") + ", n-resize", name: "turn up" },
  2: { css: arrow("M12 22 L21 11 H15 V2 H9 V11 H3 Z") + ", s-resize", name: "turn down" },
  3: { css: arrow("M2 12 L13 3 V9 H22 V15 H13 V21 Z") + ", w-resize", name: "left" },
  4: { css: arrow("M22 12 L11 3 V9 H2 V15 H11 V21 Z") + ", e-resize", name: "right" },
  5: { css: "pointer", name: "hand" },
  6: { css: "crosshair", name: "crosshair" },
  7: { css: "grab", name: "grab" },
};
const cursorOf = (n) => cursors[n] || { css: "default", name: n < 0 ? "none" : "host cursor " + n };

const live = {
  state: null,
  panes: new Map(), // window number -> pane
  variables: new Map(), // token -> row
  frame: 0,
  cycles: [],
  drawn: [],
  audio: null,
  playing: new Map(), // "gauge/buffer" -> source
  areas: false,
  onState: [], // called with each state read: the page's other parts
  hooks: [], // {posted(path, body, answer, ok), event(event)}: record.js
};
window.live = live;

// ---------------------------------------------------------------------------
// The API.
// ---------------------------------------------------------------------------
async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body || {}),
  });
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) note({ type: "fault", text: `${path}: ${answer.error || response.status}` });
  for (const hook of live.hooks) hook.posted?.(path, body || {}, answer, response.ok);
  return answer;
}

async function refreshState() {
  const response = await fetch("/api/state");
  if (!response.ok) return;
  live.state = await response.json();
  build(live.state);
}

// ---------------------------------------------------------------------------
// Windows: a pane each, a canvas holding the host's picture.
// ---------------------------------------------------------------------------
function build(state) {
  const box = $("#windows");
  for (const window of state.windows) {
    let pane = live.panes.get(window.number);
    if (!pane) pane = makePane(box, window);
    pane.window = window;
    if (pane.picture.width !== window.width || pane.picture.height !== window.height) {
      pane.picture.width = pane.overlay.width = window.width;
      pane.picture.height = pane.overlay.height = window.height;
    }
    pane.gauges = state.gauges.filter((g) => g.window === window.number);
    drawNotes(pane);
    drawAreas(pane);
    if (live.onBuild) live.onBuild(pane, state); // editor.js
  }
  $("#host-ms").textContent = state.ms.toFixed(1);
  buildVariables(state);
  for (const hook of live.onState) hook(state);
}

function makePane(box, window) {
  const pane = document.createElement("section");
  pane.className = "pane" + (window.visible ? "" : " hidden-window");
  pane.dataset.window = window.number;
  // Its screen third, where no other window took it first.
  live.placed ||= new Set();
  if (window.position !== null && window.position !== undefined && !live.placed.has(window.position)) {
    live.placed.add(window.position);
    pane.style.gridRow = Math.floor(window.position / 3) + 1;
    pane.style.gridColumn = (window.position % 3) + 1;
  }
  const title = document.createElement("h3");
  title.innerHTML = `<b></b> <span></span>`;
  title.querySelector("b").textContent = window.name;
  title.querySelector("span").textContent =
    `${window.ident ? window.ident + " · " : ""}${window.width} × ${window.height}` +
    `${window.position != null ? " · position " + window.position : ""}${window.visible ? "" : " · hidden"}`;
  const stage = document.createElement("div");
  stage.className = "stage";
  const picture = document.createElement("canvas");
  picture.className = "picture";
  picture.width = window.width;
  picture.height = window.height;
  const context = picture.getContext("2d");
  context.fillStyle = window.background;
  context.fillRect(0, 0, window.width, window.height);
  const overlay = document.createElement("canvas");
  overlay.className = "areas";
  overlay.width = window.width;
  overlay.height = window.height;
  stage.append(picture, overlay);
  pane.append(title, stage);
  box.append(pane);
  const entry = { element: pane, stage, picture, overlay, context, window, gauges: [], drawing: Promise.resolve(), notes: [] };
  live.panes.set(window.number, entry);
  picture.addEventListener("mousemove", (event) => hover(entry, event));
  picture.addEventListener("mouseleave", () => ($("#tooltip").hidden = true));
  picture.addEventListener("mousedown", (event) => click(entry, event));
  return entry;
}

function panelPoint(pane, event) {
  const box = pane.picture.getBoundingClientRect();
  return {
    x: Math.floor(((event.clientX - box.left) * pane.picture.width) / box.width),
    y: Math.floor(((event.clientY - box.top) * pane.picture.height) / box.height),
  };
}

// The area under a point of the window, as the host finds it: the last
// placed gauge whose area holds the point.
function areaAt(pane, x, y) {
  for (let i = pane.gauges.length - 1; i >= 0; --i) {
    const g = pane.gauges[i];
    if ((g.state !== "running" && g.state !== "faulted") || x < g.x || y < g.y || x >= g.x + g.width || y >= g.y + g.height) continue;
    const gx = Math.floor(((x - g.x) * g.own_width) / g.width);
    const gy = Math.floor(((y - g.y) * g.own_height) / g.height);
    const area = g.areas.find((a) => gx >= a.x && gy >= a.y && gx < a.x + a.w && gy < a.y + a.h);
    if (area) return { gauge: g, area, number: g.areas.indexOf(area) + 1 };
  }
  return null;
}

function hover(pane, event) {
  const { x, y } = panelPoint(pane, event);
  const hit = areaAt(pane, x, y);
  const tip = $("#tooltip");
  if (!hit) {
    pane.picture.style.cursor = "default";
    tip.hidden = true;
    return;
  }
  const cursor = cursorOf(hit.area.cursor);
  pane.picture.style.cursor = cursor.css;
  tip.innerHTML = "";
  const lines = [
    [`Area ${hit.number}`, ` of ${hit.gauge.key} (${hit.gauge.gauge || hit.gauge.module})`],
    ["help id ", hit.area.help_id],
    ["click: ", hit.area.does],
    ["cursor ", `${hit.area.cursor} (${cursor.name})`],
    ["box ", `${hit.area.x},${hit.area.y} ${hit.area.w}×${hit.area.h}, flags ${hit.area.flags}`],
  ];
  for (const [label, text] of lines) {
    const line = document.createElement("div");
    const b = document.createElement("b");
    b.textContent = label;
    line.append(b, document.createTextNode(text));
    tip.append(line);
  }
  tip.hidden = false;
  tip.style.left = Math.min(event.clientX + 14, innerWidth - 330) + "px";
  tip.style.top = event.clientY + 16 + "px";
}

function click(pane, event) {
  if (event.button !== 0) return;
  event.preventDefault();
  startAudio();
  const { x, y } = panelPoint(pane, event);
  post("/api/click", { window: pane.window.number, x, y });
}

// A note's button that loads its gauge again.
function reloadButton(g, label) {
  const button = document.createElement("button");
  button.textContent = label;
  button.className = "small";
  button.addEventListener("click", () => post("/api/reload", { gauge: g.key, window: g.window }));
  return button;
}

// A note where a gauge stands, over its picture, at least `w` × `h`.
function gaugeNote(g, kind, w = 220, h = 90) {
  const note = document.createElement("div");
  note.className = "gauge-note " + kind;
  note.dataset.gauge = g.key;
  Object.assign(note.style, {
    left: g.x + "px",
    top: g.y + "px",
    width: Math.max(g.width, w) + "px",
    height: Math.max(g.height, h) + "px",
  });
  return note;
}

// Rejected, crashed, faulted and starting gauges: a note where the gauge
// stands.
function drawNotes(pane) {
  for (const note of pane.notes) note.remove();
  pane.notes = [];
  for (const g of pane.gauges) {
    if (g.state === "running") continue;
    const note = gaugeNote(g, g.state);
    const title = document.createElement("b");
    const pre = document.createElement("pre");
    if (g.state === "rejected") {
      title.textContent = `${g.module}: rejected`;
      pre.textContent = (g.defects || []).join("\n");
      note.append(title, pre, reloadButton(g, "load again"));
    } else if (g.state === "faulted") {
      // Runs on, but the guard stopped calls of it: said where it stands
      // until it is loaded again.
      title.textContent = `${g.module}: ${g.fault_count} call${g.fault_count === 1 ? "" : "s"} stopped`;
      pre.textContent = (g.faults || []).join("\n");
      note.append(title, pre, reloadButton(g, "load again"));
    } else if (g.state === "crashed") {
      title.textContent = `${g.module}: its gauge process failed`;
      pre.textContent = g.fault || "";
      note.append(title, pre, reloadButton(g, "restart"));
    } else {
      title.textContent = `${g.module}: starting…`;
    }
    if (!note.contains(title)) note.append(title, pre);
    pane.stage.append(note);
    pane.notes.push(note);
  }
}

// The mouse areas, as render --areas draws them: green a handler, orange a
// key event, yellow both, grey neither; numbered per window.
function drawAreas(pane) {
  const context = pane.overlay.getContext("2d");
  context.clearRect(0, 0, pane.overlay.width, pane.overlay.height);
  if (!live.areas) return;
  context.font = "bold 10px monospace";
  context.lineWidth = 1;
  let number = 1;
  for (const g of pane.gauges) {
    const sx = g.width / (g.own_width || g.width), sy = g.height / (g.own_height || g.height);
    for (const a of g.areas) {
      const colour = a.handler ? (a.event_id ? "#ffff00" : "#00ff40") : a.event_id ? "#ff9000" : "#909090";
      const x = Math.round(g.x + a.x * sx), y = Math.round(g.y + a.y * sy);
      const w = Math.round(a.w * sx), h = Math.round(a.h * sy);
      context.strokeStyle = colour;
      context.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
      context.fillStyle = "#000";
      context.fillText(String(number), x + 3, y + 11);
      context.fillStyle = colour;
      context.fillText(String(number), x + 2, y + 10);
      number++;
    }
  }
}

// ---------------------------------------------------------------------------
// Frames: the changed regions, PNG, drawn in order.
// ---------------------------------------------------------------------------
function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function onFrame(event) {
  live.frame = event.frame;
  const now = performance.now();
  if (!event.keyframe) live.cycles.push(now);
  if (event.ms !== undefined) $("#host-ms").textContent = event.ms.toFixed(1);
  $("#frame").textContent = event.frame;
  let drew = false;
  for (const patch of event.patches || []) {
    const pane = live.panes.get(patch.window);
    if (!pane) continue;
    drew = true;
    const blob = new Blob([bytesOf(patch.png)], { type: "image/png" });
    pane.drawing = pane.drawing
      .then(() => createImageBitmap(blob))
      .then((bitmap) => {
        pane.context.drawImage(bitmap, patch.x, patch.y);
        bitmap.close();
        pane.lastDrawn = performance.now();
        pane.lastFrame = event.frame;
      })
      .catch(() => {});
  }
  if (drew && !event.keyframe) live.drawn.push(now);
  if (event.variables) {
    for (const [token, value] of Object.entries(event.variables)) updateVariable(token, value, event.frame);
  }
}

setInterval(() => {
  const now = performance.now();
  for (const list of [live.cycles, live.drawn]) while (list.length && list[0] < now - 2000) list.shift();
  $("#fps").textContent = (live.cycles.length / 2).toFixed(1);
  $("#drawn-fps").textContent = (live.drawn.length / 2).toFixed(1);
  for (const row of live.variables.values()) row.element.classList.toggle("recent", live.frame - row.changed < 36 && row.changed > 0);
}, 250);

// ---------------------------------------------------------------------------
// Variables.
// ---------------------------------------------------------------------------
function readersText(v) {
  return v.readers
    .map((r) => (r.gauge === "simulation" ? `simulation (${r.by.join(", ")})` : `${r.gauge} ${r.module} (${r.by.join(", ")})`))
    .join("; ");
}

function buildVariables(state) {
  const box = $("#variables");
  for (const v of state.variables) {
    let row = live.variables.get(v.token);
    if (!row) row = makeVariable(box, v);
    row.readers.textContent = readersText(v);
    row.changed = Math.max(row.changed, v.changed);
    if (!row.editing) showValue(row, v.value);
    if (row.sweep) showSweeping(row, v.sweeping);
  }
}

// The catalogue's entry for a token, from the state.
const tokenEntry = (token) => live.state?.catalogue?.tokens.find((t) => t.token === token);

// The value as the gauge shows it, by the catalogue's conversion.
function shownText(token, value) {
  const shown = tokenEntry(token)?.shown;
  if (!shown) return "";
  const at = Math.min(shown.high, Math.max(shown.low, value * shown.factor + shown.offset));
  return `${Math.round(at * 100) / 100} ${shown.unit}`;
}

function showSweeping(row, on) {
  row.sweeping = !!on;
  row.sweep.textContent = row.sweeping ? "stop" : "sweep";
}

function makeVariable(box, v) {
  const element = document.createElement("div");
  element.className = "variable";
  element.dataset.token = v.token;
  element.innerHTML = `<div class="head"><span class="token"></span><span class="name"></span><span class="kind"></span><span class="value"></span><span class="shown"></span></div>
    <div class="readers"></div><div class="controls"></div>`;
  element.querySelector(".token").textContent = v.token;
  element.querySelector(".name").textContent = v.name || "";
  element.title = tokenEntry(v.token)?.meaning || "not in the catalogue";
  element.querySelector(".kind").textContent = v.kind;
  const controls = element.querySelector(".controls");
  const row = { element, token: v.token, kind: v.kind, changed: v.changed, readers: element.querySelector(".readers"),
    valueText: element.querySelector(".value"), shownText: element.querySelector(".shown"), editing: false };
  if (v.kind === "number") {
    const range = v.range || [0, 100];
    const slider = document.createElement("input");
    slider.type = "range";
    slider.step = "any";
    slider.setAttribute("aria-label", `${v.token} slider`);
    const input = document.createElement("input");
    input.type = "number";
    input.step = "any";
    input.setAttribute("aria-label", `${v.token} value`);
    const { bounds, low, high } = makeBounds(v.token, "number", [round(range[0]), round(range[1])], (name) =>
      v.range ? `${name}: what the value callback can show` : `${name}: no range found, set your own`
    );
    const setBounds = () => {
      slider.min = low.value;
      slider.max = high.value;
    };
    setBounds();
    low.addEventListener("change", setBounds);
    high.addEventListener("change", setBounds);
    slider.addEventListener("input", () => {
      input.value = round(+slider.value);
      send(row, +slider.value);
    });
    slider.addEventListener("pointerdown", () => (row.editing = true));
    slider.addEventListener("pointerup", () => (row.editing = false));
    input.addEventListener("change", () => send(row, +input.value));
    const sweep = sweepButton(row, () => ({ from: +low.value, to: +high.value }));
    controls.append(slider, input, bounds, sweep);
    Object.assign(row, { slider, input });
  } else {
    const input = document.createElement("input");
    input.type = "text";
    input.setAttribute("aria-label", `${v.token} word`);
    input.title = "a 32-bit word: 0x... or decimal";
    input.addEventListener("focus", () => (row.editing = true));
    input.addEventListener("blur", () => (row.editing = false));
    input.addEventListener("change", () => {
      const word = wordOf(input.value);
      input.classList.toggle("invalid", word === null);
      if (word === null) {
        input.title = `"${input.value}" is no 32-bit word: type 0x and hex digits (0x2270) or decimal`;
        note({ type: "fault", text: `${v.token}: ${input.title}` });
        return;
      }
      input.title = "a 32-bit word: 0x... or decimal";
      send(row, word);
    });
    // A sweep of a word runs through whole numbers, between two words.
    const { bounds, low, high } = makeBounds(v.token, "text", ["0x0", "0xFFFF"], (name) => `${name}: a word`);
    const sweep = sweepButton(row, () => ({ from: wordOf(low.value) ?? 0, to: wordOf(high.value) ?? 0 }));
    controls.append(input, bounds, sweep);
    row.input = input;
    if (v.digits !== undefined) {
      // A frequency word: one decimal digit per nibble, stepped one by one.
      const digits = document.createElement("span");
      digits.className = "digits";
      row.digits = [];
      for (let nibble = 3; nibble >= 0; --nibble) {
        const digit = document.createElement("span");
        digit.className = "digit";
        const up = document.createElement("button");
        up.textContent = "▲";
        const down = document.createElement("button");
        down.textContent = "▼";
        const shown = document.createElement("span");
        for (const [button, step] of [[up, 1], [down, 9]]) {
          button.className = "small";
          button.title = `digit ${nibble} (nibble ${nibble}) ${step === 1 ? "up" : "down"}`;
          button.addEventListener("click", () => {
            const word = row.value >>> 0;
            const d = (((word >>> (4 * nibble)) & 15) + step) % 10;
            send(row, ((word & ~(15 << (4 * nibble))) | (d << (4 * nibble))) >>> 0);
          });
        }
        digit.append(up, shown, down);
        digits.append(digit);
        row.digits.push(shown);
      }
      controls.append(digits);
    }
  }
  box.append(element);
  live.variables.set(v.token, row);
  showValue(row, v.value);
  return row;
}

const round = (n) => Math.round(n * 1e4) / 1e4;

// The two ends a variable sweeps between (and a number's slider spans).
function makeBounds(token, type, values, title) {
  const bounds = document.createElement("span");
  bounds.className = "bounds";
  const low = document.createElement("input");
  const high = document.createElement("input");
  for (const [field, value, name] of [[low, values[0], "from"], [high, values[1], "to"]]) {
    field.type = type;
    if (type === "number") field.step = "any";
    field.value = value;
    field.title = title(name);
    field.setAttribute("aria-label", `${token} ${name}`);
  }
  bounds.append(low, " – ", high);
  return { bounds, low, high };
}

// A word as typed: 0x and up to 8 hex digits, or decimal; null for
// anything else (122.70 included), never silently something.
function wordOf(text) {
  const t = text.trim();
  if (!/^(0[xX][0-9a-fA-F]{1,8}|\d{1,10})$/.test(t)) return null;
  const word = Number(t);
  return word <= 0xffffffff ? word : null;
}

// The sweep button: its label follows the host's sweeps (a set, a key
// event or another page stops one), as the state and sweep events say.
function sweepButton(row, ends) {
  const sweep = document.createElement("button");
  sweep.className = "small";
  sweep.textContent = "sweep";
  sweep.title = "Sweep between the two ends, four seconds each way";
  sweep.addEventListener("click", async () => {
    const start = !row.sweeping;
    showSweeping(row, start);
    const answer = await post("/api/sweep", start ? { token: row.token, ...ends(), seconds: 4 } : { token: row.token, stop: true });
    if (answer.sweeping === undefined) showSweeping(row, false);
  });
  row.sweep = sweep;
  return sweep;
}

function showValue(row, value) {
  row.value = value;
  row.shownText.textContent = shownText(row.token, value);
  if (row.kind === "number") {
    row.valueText.textContent = round(value);
    if (!row.editing) {
      row.slider.value = value;
      if (document.activeElement !== row.input) row.input.value = round(value);
    }
  } else {
    row.valueText.textContent = hex(value);
    if (document.activeElement !== row.input) row.input.value = hex(value);
    if (row.digits) row.digits.forEach((shown, i) => (shown.textContent = ((value >>> (4 * (3 - i))) & 15).toString(16).toUpperCase()));
  }
}

function updateVariable(token, value, frame) {
  const row = live.variables.get(token);
  if (!row) return;
  row.changed = frame;
  showValue(row, value);
}

// One set in flight per variable; the latest value waits its turn.
function send(row, value) {
  row.pending = value;
  if (row.sending) return;
  row.sending = true;
  (async () => {
    while (row.pending !== undefined) {
      const next = row.pending;
      row.pending = undefined;
      await post("/api/set", { token: row.token, value: next });
    }
    row.sending = false;
  })();
}

// ---------------------------------------------------------------------------
// Sound: each play of a gauge's buffer, at once, through WebAudio.
// ---------------------------------------------------------------------------
function startAudio() {
  if (!live.audio) live.audio = new AudioContext();
  if (live.audio.state === "suspended") live.audio.resume();
}

async function onSound(event) {
  const key = `${event.gauge}/${event.buffer}`;
  if (event.action === "stop" || event.action === "release") {
    const source = live.playing.get(key);
    if (source) source.stop();
    live.playing.delete(key);
    return;
  }
  if (event.action !== "play" || !event.wav) return;
  startAudio();
  const samples = await live.audio.decodeAudioData(bytesOf(event.wav).buffer);
  const old = live.playing.get(key);
  if (old) old.stop();
  const source = live.audio.createBufferSource();
  source.buffer = samples;
  source.loop = !!event.looping;
  source.connect(live.audio.destination);
  source.start();
  live.playing.set(key, source);
  source.addEventListener("ended", () => live.playing.get(key) === source && live.playing.delete(key));
}

// ---------------------------------------------------------------------------
// The log.
// ---------------------------------------------------------------------------
function describe(e) {
  const who = e.gauge ? `${[e.gauge, e.module].filter(Boolean).join(" ")} ` : "";
  switch (e.type) {
    case "key_event":
      return `${who}→ ${e.id} = ${e.value_hex}${e.digits !== undefined ? " (digits " + e.digits + ")" : ""}${e.name ? ", " + e.name : ""}: ${e.effect || ""}`;
    case "sweep":
      return `sweep of ${e.token} ${e.sweeping ? "started" : "stopped" + (e.why ? ": " + e.why : "")}`;
    case "sound": {
      const format = e.rate ? ` ${e.rate} Hz ${e.bits}-bit ${e.channels === 1 ? "mono" : e.channels + " channels"}` : "";
      const bytes = e.wav ? `, ${Math.round((e.wav.length * 3) / 4)} bytes` : "";
      return `${who}${e.action} buffer ${e.buffer}${e.looping ? " (looping)" : ""}${e.action === "position" ? " at " + e.position : ""}${format}${bytes}`;
    }
    case "fault":
      return `${who}${e.crashed ? "crashed during " + e.during + ": " : ""}${firstLine(e.text || "")}`;
    case "defects":
      return `${who}rejected: ${e.defects.join("; ")}`;
    case "reload":
      return `${who}loaded again (${e.name})`;
    default:
      return e.text || JSON.stringify(e);
  }
}

const firstLine = (text) => text.split("\n")[0];

function note(e) {
  const log = $("#log");
  const item = document.createElement("li");
  item.className = e.type + (e.type === "key_event" && e.reaches === false ? " reaches-nothing" : "");
  const kind = document.createElement("span");
  kind.className = "kind";
  kind.textContent = e.type === "key_event" ? "key event" : e.type;
  const line = ` ${e.frame !== undefined ? "#" + e.frame + " " : ""}${describe(e)}`;
  if (e.type === "fault") {
    // A short line that opens into the whole report.
    const details = document.createElement("details");
    const summary = document.createElement("summary");
    summary.append(kind, document.createTextNode(line));
    const report = document.createElement("pre");
    report.textContent = [e.text, e.report && Object.keys(e.report).length ? JSON.stringify(e.report, null, 2) : ""]
      .filter(Boolean)
      .join("\n\n");
    details.append(summary, report);
    item.append(details);
  } else {
    item.append(kind, document.createTextNode(line));
  }
  log.prepend(item);
  while (log.children.length > 500) log.lastChild.remove();
}

// ---------------------------------------------------------------------------
// Events.
// ---------------------------------------------------------------------------
function connect() {
  const source = new EventSource("/api/events");
  const link = $("#link");
  source.onopen = () => {
    link.textContent = "live";
    link.className = "link up";
  };
  source.onerror = () => {
    link.textContent = "reconnecting…";
    link.className = "link down";
  };
  source.onmessage = (message) => {
    const event = JSON.parse(message.data);
    for (const hook of live.hooks) hook.event?.(event);
    switch (event.type) {
      case "frame":
        onFrame(event);
        break;
      case "hello":
      case "panel":
        refreshState();
        break;
      case "sound":
        onSound(event).catch((error) => note({ type: "fault", text: "the page could not play a sound: " + error }));
        note(event);
        break;
      case "sweep": {
        const row = live.variables.get(event.token);
        if (row?.sweep) showSweeping(row, event.sweeping);
        note(event);
        break;
      }
      case "key_event":
      case "fault":
      case "defects":
      case "reload":
        note(event);
        if (event.type !== "key_event") refreshState();
        break;
    }
  };
  live.events = source;
}

$("#areas").addEventListener("change", (event) => {
  live.areas = event.target.checked;
  for (const pane of live.panes.values()) drawAreas(pane);
});
$("#reload").addEventListener("click", () => post("/api/reload", {}));
$("#clear-log").addEventListener("click", () => ($("#log").innerHTML = ""));
document.addEventListener("pointerdown", startAudio, { once: true });
setInterval(refreshState, 2000);
refreshState().then(connect);
