// The page's edit mode: gauges dragged, nudged with the arrow keys (Shift:
// 10 pixels), resized by width, added and removed; windows given their size,
// position, background, visibility and ident; undo, redo and save. Every
// change goes to the host (POST /api/edit), which shows it at once on the
// running gauges; save (POST /api/save) writes the panel file back. The
// panel file's warnings stand beside the gauge of their line, edit mode or
// not. Reads what live.js keeps in window.live.
"use strict";

const editor = {
  on: false,
  selected: null, // { window, gauge }
  undo: [], // each change: { undo: [requests], redo: [requests] }
  redo: [],
  drag: null,
  // Where the host last put each gauge the editor moved ("0/gauge00" ->
  // { frame, at }): a state fetched before that frame is older than it.
  placed: new Map(),
};
live.editor = editor;

const ed$ = (selector) => document.querySelector(selector);

async function editPost(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) {
    showStatus(`${answer.error || response.status}`, true);
    throw new Error(answer.error || String(response.status));
  }
  return answer;
}

function showStatus(text, bad) {
  const status = ed$("#edit-status");
  status.textContent = text;
  status.className = bad ? "bad" : "";
}

async function sendAll(requests) {
  for (const request of requests) {
    const answer = await editPost("/api/edit", request);
    if (request.op === "gauge") {
      const { x, y, width, height, asked_width } = answer;
      editor.placed.set(`${request.window}/${request.gauge}`, { frame: answer.frame, at: { x, y, width, height, asked_width } });
    }
  }
  await refreshState();
}

// One change at a time, in the order asked: a key pressed again before the
// host answered moves the gauge from where the last press put it.
function enqueue(work) {
  editor.queue = (editor.queue || Promise.resolve()).then(work).catch(() => {});
  return editor.queue;
}

// A change: sent, then kept for undo; a new change forgets what was undone.
async function editChange(redo, undo) {
  await sendAll(redo);
  editor.undo.push({ redo, undo });
  editor.redo = [];
  updateButtons();
}

// Undo takes the last change off one list, sends its undoing side and puts
// it on the other; redo the other way round.
async function replay(from, to, side) {
  const last = from.pop();
  if (!last) return;
  await sendAll(last[side]);
  to.push(last);
  updateButtons();
}
const undoLast = () => replay(editor.undo, editor.redo, "undo");
const redoLast = () => replay(editor.redo, editor.undo, "redo");

function updateButtons() {
  ed$("#edit-undo").disabled = !editor.undo.length;
  ed$("#edit-redo").disabled = !editor.redo.length;
}

function gaugeOf(sel) {
  const g = sel && live.state && live.state.gauges.find((each) => each.window === sel.window && each.key === sel.gauge);
  const mine = g && editor.placed.get(`${g.window}/${g.key}`);
  return mine && mine.frame > live.state.frame ? { ...g, ...mine.at } : g;
}
const windowOf = (number) => live.state && live.state.windows.find((w) => w.number === number);
// What the host needs to put a gauge back where it stands now.
const placeRequest = (g) => ({ op: "gauge", window: g.window, gauge: g.key, x: g.x, y: g.y, width: g.asked_width ?? null });
const moduleName = (g) => g.module.replace(/\.gau$/i, "");

// Moves (and resizes) the selected gauge to where `where` says, given where
// it stands once every change asked before is done.
function moveSelected(where) {
  const selected = editor.selected;
  return enqueue(() => {
    const g = gaugeOf(selected);
    if (!g) return;
    const before = placeRequest(g);
    const after = { ...before, ...where(g) };
    if (after.x === before.x && after.y === before.y && after.width === before.width) return;
    return editChange([after], [before]);
  });
}

// ---------------------------------------------------------------------------
// On the windows: select, drag, nudge.
// ---------------------------------------------------------------------------
function gaugeAt(pane, x, y) {
  for (let i = pane.gauges.length - 1; i >= 0; --i) {
    const g = pane.gauges[i];
    if (x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height) return g;
  }
  return null;
}

function attachEditor(pane) {
  if (pane.editorAttached) return;
  pane.editorAttached = true;
  const outline = document.createElement("div");
  outline.className = "edit-outline";
  outline.hidden = true;
  pane.stage.append(outline);
  pane.outline = outline;
  // Before live.js's click: in edit mode a press selects and drags.
  pane.stage.addEventListener(
    "mousedown",
    (event) => {
      if (!editor.on || event.button !== 0 || event.target.closest("button, input, select")) return;
      event.stopPropagation();
      event.preventDefault();
      const { x, y } = panelPoint(pane, event);
      const g = gaugeAt(pane, x, y);
      editor.selected = g ? { window: g.window, gauge: g.key } : null;
      editor.drag = g ? { pane, g, fromX: x, fromY: y, dx: 0, dy: 0 } : null;
      showSelection();
    },
    true
  );
}

addEventListener("mousemove", (event) => {
  const drag = editor.drag;
  if (!drag) return;
  const { x, y } = panelPoint(drag.pane, event);
  drag.dx = x - drag.fromX;
  drag.dy = y - drag.fromY;
  showSelection();
});

addEventListener("mouseup", () => {
  const drag = editor.drag;
  if (!drag) return;
  editor.drag = null;
  const { dx, dy } = drag;
  if (dx || dy) moveSelected((g) => ({ x: g.x + dx, y: g.y + dy }));
  showSelection();
});

addEventListener("keydown", (event) => {
  if (!editor.on || event.target.closest("input, select, textarea")) return;
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "z") {
    event.preventDefault();
    enqueue(event.shiftKey ? redoLast : undoLast);
    return;
  }
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "y") {
    event.preventDefault();
    enqueue(redoLast);
    return;
  }
  const g = gaugeOf(editor.selected);
  const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  if (g && steps[event.key]) {
    event.preventDefault();
    const step = event.shiftKey ? 10 : 1;
    const [dx, dy] = steps[event.key];
    moveSelected((now) => ({ x: now.x + dx * step, y: now.y + dy * step }));
  } else if (g && event.key === "Delete") {
    removeSelected();
  }
});

function showSelection() {
  for (const pane of live.panes.values()) {
    if (!pane.outline) continue;
    const g = gaugeOf(editor.selected);
    const drag = editor.drag;
    const here = editor.on && g && g.window === pane.window.number;
    pane.outline.hidden = !here;
    if (!here) continue;
    const dx = drag ? drag.dx : 0, dy = drag ? drag.dy : 0;
    Object.assign(pane.outline.style, {
      left: g.x + dx + "px",
      top: g.y + dy + "px",
      width: g.width + "px",
      height: g.height + "px",
    });
  }
  const g = gaugeOf(editor.selected);
  const form = ed$("#edit-gauge");
  form.hidden = !g;
  if (!g) return;
  ed$("#edit-gauge-name").textContent = `${g.key} · ${g.module} · window ${g.window}`;
  for (const [id, value] of [["#edit-x", g.x], ["#edit-y", g.y], ["#edit-width", g.width]]) {
    const input = ed$(id);
    if (document.activeElement !== input) input.value = value;
  }
}

function removeSelected() {
  const g = gaugeOf(editor.selected);
  if (!g) return;
  editor.selected = null;
  const add = { op: "add", window: g.window, module: moduleName(g), gauge: g.key, x: g.x, y: g.y, width: g.asked_width ?? null };
  enqueue(() => editChange([{ op: "remove", window: g.window, gauge: g.key }], [add]));
}

// ---------------------------------------------------------------------------
// The windows' own settings.
// ---------------------------------------------------------------------------
function showWindowForm() {
  const select = ed$("#edit-window");
  const windows = live.state.windows;
  if (select.options.length !== windows.length) {
    select.innerHTML = "";
    for (const w of windows) select.append(new Option(w.name, w.number));
  }
  const w = windowOf(+select.value) || windows[0];
  if (!w) return;
  const fields = {
    "#edit-window-width": w.width,
    "#edit-window-height": w.height,
    "#edit-window-position": w.position ?? "",
    "#edit-window-background": w.background.toLowerCase(),
    "#edit-window-bitmap": w.bitmap_name || "",
    "#edit-window-ident": w.ident,
  };
  for (const [id, value] of Object.entries(fields)) if (document.activeElement !== ed$(id)) ed$(id).value = value;
  ed$("#edit-window-visible").checked = w.visible;
}

function windowSettings(w) {
  return {
    width: w.width,
    height: w.height,
    position: w.position ?? null,
    background: w.background,
    bitmap: w.bitmap_name || "",
    visible: w.visible,
    ident: w.ident,
  };
}

function changeWindow(field, value) {
  const w = windowOf(+ed$("#edit-window").value);
  if (!w) return;
  const before = windowSettings(w);
  if (before[field] === value) return;
  const request = (settings) => ({ op: "window", window: w.number, [field]: settings[field] });
  enqueue(() => editChange([request({ [field]: value })], [request(before)]).catch(() => showWindowForm()));
}

// ---------------------------------------------------------------------------
// The panel file's warnings, beside the gauge of their line.
// ---------------------------------------------------------------------------
function showNotes(pane, state) {
  // Made again only when they or the gauges they stand beside change.
  const seen = JSON.stringify([state.notes, pane.gauges.map((g) => [g.key, g.x, g.y, g.width]), pane.window.width]);
  if (seen === pane.notesSeen) return;
  pane.notesSeen = seen;
  for (const element of pane.panelNotes || []) element.remove();
  pane.panelNotes = [];
  for (const note of state.notes || []) {
    if (note.window !== pane.window.number || !note.gauge) continue;
    const g = pane.gauges.find((each) => each.key === note.gauge);
    const element = document.createElement("div");
    element.className = "panel-note " + note.severity;
    element.dataset.gauge = note.gauge;
    element.textContent = `line ${note.line || "–"}: ${note.text}`;
    // Beside the gauge, kept inside the window where the gauge is not.
    const x = g ? Math.min(Math.max(g.x + g.width + 4, 0), pane.window.width - 120) : 0;
    const y = g ? Math.min(Math.max(g.y, 0), pane.window.height - 20) : 0;
    const before = pane.panelNotes.filter((each) => each.dataset.gauge === note.gauge).length;
    element.style.left = Math.max(x, 0) + "px";
    element.style.top = Math.max(y, 0) + before * 20 + "px";
    pane.stage.append(element);
    pane.panelNotes.push(element);
  }
  const list = ed$("#panel-notes");
  list.innerHTML = "";
  for (const note of state.notes || []) {
    const item = document.createElement("li");
    item.className = note.severity;
    item.textContent = note.described;
    list.append(item);
  }
  ed$("#notes-box").hidden = !(state.notes || []).length;
}

// Called by live.js each time it builds the panes from the state.
live.onBuild = (pane, state) => {
  attachEditor(pane);
  // A window the editor resized: its canvas was cleared; the host's whole
  // picture fills it again.
  const size = `${pane.window.width}x${pane.window.height}`;
  if (pane.editorSize && pane.editorSize !== size) {
    fetch(`/api/frame.png?window=${pane.window.number}`)
      .then((response) => response.blob())
      .then((blob) => createImageBitmap(blob))
      .then((bitmap) => pane.context.drawImage(bitmap, 0, 0))
      .catch(() => {});
  }
  pane.editorSize = size;
  showNotes(pane, state);
  if (editor.on) {
    showSelection();
    showWindowForm();
  }
};

async function fillModules() {
  const response = await fetch("/api/modules");
  const { modules } = await response.json();
  const select = ed$("#edit-module");
  select.innerHTML = "";
  for (const name of modules || []) select.append(new Option(name, name));
}

ed$("#edit").addEventListener("change", (event) => {
  editor.on = event.target.checked;
  document.body.classList.toggle("editing", editor.on);
  ed$("#editor-box").hidden = !editor.on;
  if (editor.on) {
    fillModules().catch(() => {});
    showWindowForm();
    ed$("#edit-save").disabled = !live.state.panel_file;
    ed$("#edit-file").textContent = live.state.panel_file || "module files: nothing to save";
  }
  showSelection();
});
ed$("#edit-undo").addEventListener("click", () => enqueue(undoLast));
ed$("#edit-redo").addEventListener("click", () => enqueue(redoLast));
ed$("#edit-remove").addEventListener("click", removeSelected);
for (const id of ["#edit-x", "#edit-y", "#edit-width"])
  ed$(id).addEventListener("change", () => {
    const x = +ed$("#edit-x").value, y = +ed$("#edit-y").value, width = +ed$("#edit-width").value;
    moveSelected(() => (id === "#edit-width" ? { x, y, width } : { x, y }));
  });
ed$("#edit-add").addEventListener("click", () => {
  const w = +ed$("#edit-window").value;
  const module = ed$("#edit-module").value;
  if (!module) return;
  enqueue(async () => {
    const added = await editPost("/api/edit", { op: "add", window: w, module, x: 0, y: 0 });
    editor.undo.push({
      redo: [{ op: "add", window: w, module, gauge: added.gauge, x: 0, y: 0 }],
      undo: [{ op: "remove", window: w, gauge: added.gauge }],
    });
    editor.redo = [];
    editor.selected = { window: w, gauge: added.gauge };
    updateButtons();
    await refreshState();
  });
});
ed$("#edit-window").addEventListener("change", showWindowForm);
for (const [id, field, read] of [
  ["#edit-window-width", "width", (e) => +e.value],
  ["#edit-window-height", "height", (e) => +e.value],
  ["#edit-window-position", "position", (e) => (e.value === "" ? null : +e.value)],
  ["#edit-window-background", "background", (e) => e.value.toUpperCase()],
  ["#edit-window-bitmap", "bitmap", (e) => e.value],
  ["#edit-window-visible", "visible", (e) => e.checked],
  ["#edit-window-ident", "ident", (e) => e.value],
])
  ed$(id).addEventListener("change", (event) => changeWindow(field, read(event.target)));
// Saved once every change asked before it is made.
ed$("#edit-save").addEventListener("click", () =>
  enqueue(async () => {
    const saved = await editPost("/api/save", {});
    showStatus(`saved ${saved.saved}; the previous file is ${saved.backup}`);
  })
);
updateButtons();
