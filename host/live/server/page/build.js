// The builds of `panelhost live --build`: the build's progress in the
// header, and a failed build's errors, with file and line, over the gauge
// that its module makes, until a build of that module succeeds. The last
// good build keeps running underneath. The reports come with the state
// ("builds") and as "build" events.
"use strict";

(() => {
  const builds = new Map(); // module file -> its latest report
  const status = document.createElement("span");
  status.id = "build";
  status.className = "build";
  status.hidden = true;
  $("header .meters").append(status);

  const label = (module) => module.replace(/\.gau$/i, "");
  const where = (e) => (e.file ? `${e.file}:${e.line}${e.column ? ":" + e.column : ""}: ` : "");

  function showStatus(report) {
    const name = label(report.module);
    const took = report.seconds !== undefined ? ` in ${report.seconds.toFixed(1)} s` : "";
    status.hidden = false;
    status.className = "build " + report.state;
    status.textContent =
      report.state === "building" ? `building ${name}…` : report.state === "built" ? `built ${name}${took}` : `${name}: the build failed`;
  }

  function drawFailures() {
    for (const pane of live.panes.values()) {
      for (const old of pane.stage.querySelectorAll(".build-failed")) old.remove();
      for (const g of pane.gauges) {
        const latest = builds.get(g.module);
        const report = latest && (latest.state === "failed" ? latest : latest.failure);
        if (!report) continue;
        const box = gaugeNote(g, "build-failed", 320, 120);
        box.dataset.module = g.module;
        const title = document.createElement("b");
        title.textContent = `${label(g.module)}: the build failed; the last good build runs`;
        const errors = document.createElement("pre");
        errors.className = "errors";
        errors.textContent = report.errors.length
          ? report.errors.map((e) => where(e) + e.message).join("\n")
          : report.output.slice(-4000);
        box.append(title, errors);
        if (report.errors.length && report.output) {
          const more = document.createElement("details");
          more.innerHTML = "<summary>the build's output</summary><pre></pre>";
          more.querySelector("pre").textContent = report.output;
          box.append(more);
        }
        pane.stage.append(box);
      }
    }
  }

  live.onState.push((state) => {
    const reports = state.builds || [];
    for (const report of reports) builds.set(report.module, report);
    if (status.hidden && reports.length) showStatus(reports.find((r) => r.state !== "built") || reports[reports.length - 1]);
    drawFailures();
  });

  live.hooks.push({ event: (event) => {
    if (event.type !== "build") return;
    builds.set(event.module, event);
    showStatus(event);
    drawFailures();
    if (event.state === "failed")
      note({ type: "fault", text: `${event.module}: the build failed: ` + event.errors.map((e) => where(e) + e.message).join("; ") });
    else if (event.state === "built") note({ type: "build", text: `${event.module}: built in ${event.seconds} s` });
  } });
})();
