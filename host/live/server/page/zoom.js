// Zoom, 1x to 8x, for every window at once, with crisp pixels (the
// canvases are drawn pixelated), and a readout of the pixel under the
// mouse: its window and gauge coordinates, its colour and the mouse area
// there, as the host hit-tests it.
"use strict";

(() => {
  const select = document.querySelector("#zoom");
  const readout = document.querySelector("#pixel");
  let zoom = 1;

  function apply() {
    for (const pane of live.panes.values()) {
      const { width, height } = pane.picture;
      Object.assign(pane.stage.style, {
        width: width + "px",
        transform: `scale(${zoom})`,
        transformOrigin: "0 0",
        marginRight: (zoom - 1) * width + "px",
        marginBottom: (zoom - 1) * height + "px",
      });
    }
  }

  // The gauge drawn at a point of a window: the last placed one there.
  function gaugeAt(pane, x, y) {
    for (let i = pane.gauges.length - 1; i >= 0; --i) {
      const g = pane.gauges[i];
      if (x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height) return g;
    }
    return null;
  }

  const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, "0");

  function show(pane, event) {
    const { x, y } = panelPoint(pane, event);
    if (x < 0 || y < 0 || x >= pane.picture.width || y >= pane.picture.height) return;
    const [r, g, b] = pane.context.getImageData(x, y, 1, 1).data;
    const parts = [`window ${pane.window.number}: ${x}, ${y}`];
    const gauge = gaugeAt(pane, x, y);
    if (gauge) {
      const gx = Math.floor(((x - gauge.x) * (gauge.own_width || gauge.width)) / gauge.width);
      const gy = Math.floor(((y - gauge.y) * (gauge.own_height || gauge.height)) / gauge.height);
      parts.push(`${gauge.key} ${gauge.gauge || gauge.module}: ${gx}, ${gy}`);
    } else {
      parts.push("no gauge");
    }
    parts.push(`#${hex2(r)}${hex2(g)}${hex2(b)}`);
    const hit = areaAt(pane, x, y);
    parts.push(hit ? `area ${hit.number} (${hit.area.does})` : "no mouse area");
    readout.textContent = parts.join(" · ");
    readout.style.setProperty("--pixel", `rgb(${r}, ${g}, ${b})`);
    Object.assign(readout.dataset, { window: pane.window.number, x, y, colour: `#${hex2(r)}${hex2(g)}${hex2(b)}` });
  }

  document.addEventListener("mousemove", (event) => {
    if (!event.target.matches?.("canvas.picture")) return;
    const pane = live.panes.get(Number(event.target.closest(".pane").dataset.window));
    if (pane) show(pane, event);
  });
  select.addEventListener("change", () => {
    zoom = Math.min(8, Math.max(1, Number(select.value) || 1));
    apply();
  });
  live.onState.push(apply);
})();
