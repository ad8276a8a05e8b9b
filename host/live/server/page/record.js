// Recording a scenario in the live page. While recording, every set,
// click, sweep and reload the page asks for becomes a step, and the key
// events, variable changes, sounds and faults that follow it its
// expectations; snapshot adds the host's own picture of every window.
// Stop writes the scenario (panelhost test replays it unedited) and its
// pictures into the folder given by panelhost live --record DIR.
//
// Steps are placed by the host's frame numbers: a step replays as one cycle
// (a sweep as one pass, a reload as two), and the frames between steps as
// `cycles`, so that each picture is taken after as many cycles as here.
"use strict";

(() => {
  const live = window.live;
  const hex4 = (n) => "0x" + (n >>> 0).toString(16).toUpperCase().padStart(4, "0");
  const quote = (text) => JSON.stringify(String(text));
  const number = (n) => (n === null || Number.isNaN(n) ? "nan" : !Number.isFinite(n) ? (n > 0 ? "inf" : "-inf") : String(n));
  const isWord = (token) => (live.state?.variables || []).some((v) => v.token === token && v.kind === "word");
  const tokenText = (token) => (typeof token === "number" ? "0x" + token.toString(16).toUpperCase() : String(token));

  const rec = {
    on: false,
    prelude: [], // the variables as they stood: set first
    steps: [], // {start, end, lines, sweeping}
    events: [], // key events, sounds, faults: {frame, event}
    changes: [], // {frame, token, value}
    pictures: [], // {frame, picture, window}
    sweeps: new Map(), // token -> the sweep step
    count: 0,
  };
  window.recording = rec;

  // The buttons, shown when the server records (live --record DIR).
  const box = document.createElement("span");
  box.className = "record";
  box.hidden = true;
  const name = document.createElement("input");
  name.id = "record-name";
  name.value = "scenario";
  name.size = 12;
  name.title = "The scenario's file name, without .toml";
  const button = (id, text, title) => {
    const b = document.createElement("button");
    b.id = id;
    b.textContent = text;
    b.title = title;
    return b;
  };
  const record = button("record", "record", "Record what you do as a scenario for panelhost test");
  const snapshot = button("snapshot", "snapshot", "Expect every window to look as the host draws it now");
  const stop = button("stop", "stop", "Write the scenario and its pictures into the --record folder");
  const status = document.createElement("span");
  status.id = "record-status";
  box.append(record, name, snapshot, stop, status);
  document.querySelector("header .actions").append(box);
  const show = () => {
    box.hidden = !live.state?.record;
    record.disabled = rec.on;
    snapshot.disabled = stop.disabled = !rec.on;
  };
  setInterval(show, 500);
  show();

  function addStep(start, length, lines) {
    const step = { start, end: start + length - 1, lines };
    rec.steps.push(step);
    return step;
  }

  // What the page asks of the host, once the host has answered.
  const hook = {
    posted(path, body, answer, ok) {
      if (!rec.on || !ok || typeof answer.frame !== "number") return;
      const frame = answer.frame;
      if (path === "/api/set") {
        const token = tokenText(body.token);
        const value = isWord(token) ? quote(hex4(Number(body.value))) : number(Number(body.value));
        addStep(frame, 1, [`set = ${quote(token)}`, `value = ${value}`]);
      } else if (path === "/api/click") {
        addStep(frame, 1, [`click = [${body.x}, ${body.y}]`, `window = ${body.window}`]).click = true;
      } else if (path === "/api/sweep" && !body.stop) {
        // A pass each way takes `seconds`; the scenario sweeps one pass,
        // then sets the value the sweep stopped at.
        const cycles = Math.max(1, Math.round(body.seconds * (live.state?.rate || 18)));
        const token = tokenText(body.token);
        const step = addStep(frame, cycles, [`sweep = ${quote(token)}`, `from = ${number(body.from)}`, `to = ${number(body.to)}`, `cycles = ${cycles}`]);
        step.sweeping = token;
        rec.sweeps.set(token, step);
      } else if (path === "/api/sweep" && body.stop) {
        const token = tokenText(body.token);
        const sweep = rec.sweeps.get(token);
        rec.sweeps.delete(token);
        if (!sweep) return;
        sweep.stopped = frame;
        const last = rec.changes.filter((c) => c.token === token && c.frame <= frame).pop();
        if (last) addStep(Math.max(frame, sweep.end + 1), 1, [`set = ${quote(token)}`, `value = ${number(last.value)}`]);
      } else if (path === "/api/reload") {
        const lines = [`reload = ${quote(body.gauge || "all")}`];
        if (body.gauge && body.window !== undefined) lines.push(`window = ${body.window}`);
        addStep(frame, 2, lines);
      }
    },
    event(event) {
      if (!rec.on) return;
      if (event.type === "frame") {
        for (const [token, value] of Object.entries(event.variables || {})) rec.changes.push({ frame: event.frame, token, value });
      } else if (["key_event", "sound", "fault"].includes(event.type) && typeof event.frame === "number") {
        rec.events.push({ frame: event.frame, event });
      }
    },
  };
  live.hooks.push(hook);

  // The scenario's steps as TOML, each with what followed it.
  function scenarioText() {
    const steps = [...rec.steps].sort((a, b) => a.start - b.start);
    const last = Math.max(0, ...rec.pictures.map((p) => p.frame), ...rec.events.map((e) => e.frame), ...steps.map((s) => s.end));
    // The frames between steps, as cycles steps, split where a picture was taken.
    const all = [];
    // From the first step or picture: a snapshot alone is a scenario too.
    const firsts = [...steps.map((s) => s.start), ...rec.pictures.map((p) => p.frame)];
    let reached = (firsts.length ? Math.min(...firsts) : last + 1) - 1;
    const wait = (until) => {
      for (const cut of [...rec.pictures.map((p) => p.frame).filter((f) => f > reached && f < until), until].sort((a, b) => a - b)) {
        if (cut <= reached) continue;
        all.push({ start: reached + 1, end: cut, lines: [`cycles = ${cut - reached}`] });
        reached = cut;
      }
    };
    for (const step of steps) {
      wait(step.start - 1);
      all.push(step);
      reached = Math.max(reached, step.end);
    }
    wait(last);
    const within = (step, frame) => frame >= step.start && frame <= step.end;
    const sweeping = (token, frame) => steps.some((s) => s.sweeping === token && frame >= s.start && frame <= (s.stopped ?? Infinity));
    let text = "";
    for (const lines of rec.prelude) text += "\n[[step]]\n" + lines.join("\n") + "\n";
    for (const step of all) {
      text += "\n[[step]]\n" + step.lines.join("\n") + "\n";
      const expect = [];
      const keys = rec.events.filter((e) => within(step, e.frame) && e.event.type === "key_event");
      for (const { event } of keys) {
        const lines = [`key_event = ${quote(event.id)}`, `value = ${quote(event.value_hex)}`];
        if (event.digits) lines.push(`digits = ${quote(event.digits)}`);
        expect.push(lines);
      }
      if (step.click && !keys.length) expect.push([`key_event = "none"`]);
      const values = new Map();
      for (const change of rec.changes)
        if (within(step, change.frame) && !sweeping(change.token, change.frame)) values.set(change.token, change.value);
      for (const [token, value] of values)
        expect.push([`variable = ${quote(token)}`, `value = ${isWord(token) ? quote(hex4(value)) : number(value)}`]);
      for (const { frame, event } of rec.events) {
        if (!within(step, frame)) continue;
        if (event.type === "sound") {
          const lines = [`sound = ${quote(event.action)}`, `buffer = ${event.buffer}`, `channels = ${event.channels}`, `rate = ${event.rate}`, `bits = ${event.bits}`];
          if (event.samples_hash) lines.push(`samples_hash = ${quote(event.samples_hash)}`);
          expect.push(lines);
        } else if (event.type === "fault") {
          const routine = event.crashed ? event.during || "" : ((event.text || "").match(/: ([^:]+) faulted/) || [])[1] || "";
          expect.push([`fault = ${quote(event.crashed ? "crashed" : "stopped")}`, `routine = ${quote(routine)}`]);
        }
      }
      for (const picture of rec.pictures)
        if (within(step, picture.frame)) expect.push([`picture = ${quote(picture.picture)}`, `window = ${picture.window}`]);
      for (const lines of expect) text += "  [[step.expect]]\n" + lines.map((line) => "  " + line).join("\n") + "\n";
    }
    return text;
  }

  async function recordPost(body) {
    const response = await fetch("/api/record", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(answer.error || String(response.status));
    return answer;
  }

  record.addEventListener("click", () => {
    Object.assign(rec, { on: true, prelude: [], steps: [], events: [], changes: [], pictures: [], sweeps: new Map(), count: 0 });
    // The variables as they stand, set again first: the replay starts
    // from a panel freshly loaded.
    for (const v of live.state?.variables || []) {
      if (!v.value) continue;
      rec.prelude.push([`set = ${quote(v.token)}`, `value = ${v.kind === "word" ? quote(hex4(v.value)) : number(v.value)}`]);
    }
    status.textContent = "recording";
    show();
  });
  snapshot.addEventListener("click", async () => {
    const base = name.value.replace(/[^A-Za-z0-9_-]/g, "_") || "scenario";
    try {
      for (const window of live.state?.windows || []) {
        const answer = await recordPost({ snapshot: `${base}-${++rec.count}.png`, window: window.number });
        rec.pictures.push({ frame: answer.frame, picture: answer.picture, window: answer.window });
      }
      status.textContent = `recording: ${rec.count} pictures`;
    } catch (error) {
      status.textContent = "snapshot failed: " + error.message;
    }
  });
  stop.addEventListener("click", async () => {
    const base = name.value.replace(/[^A-Za-z0-9_-]/g, "_") || "scenario";
    rec.on = false;
    show();
    try {
      const answer = await recordPost({ scenario: base + ".toml", steps: scenarioText() });
      status.textContent = "written: " + answer.scenario;
    } catch (error) {
      status.textContent = "not written: " + error.message;
    }
  });
})();
