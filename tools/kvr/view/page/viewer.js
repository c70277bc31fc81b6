// kvr view's page: the files of the archive, a file's records as a table,
// plots of the selected records, a heatmap and the inspect panel.  It
// talks to the server it came from only, with the token of its address.
"use strict";
(function () {
  const token = document.querySelector('meta[name="kvr-token"]').content;
  const $ = (id) => document.getElementById(id);
  const COLORS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                  "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"];
  const ROW_HEIGHT = 22;
  const MOST_PLOTTED = 16;
  const HEATMAP_PART = 200;   // records a heatmap request asks for
  const HEATMAP_MOST = 1000;  // records a heatmap shows
  const HEATMAP_WIDEST = 32768;  // values a heatmap row may hold
  // The listing's columns by name; the server says their order.
  let COL = {};
  const SHOWN = [["number", "number", true], ["response", "response"], ["reference", "reference"],
                 ["ver", "version", true], ["function", "function"], ["data", "data"],
                 ["values", "n_values", true], ["start", "start", true], ["step", "step", true],
                 ["x", "x"], ["y", "y"], ["written", "written"], ["text", "text_1"]];

  const state = {
    files: [], file: null, rows: [], shown: [], selected: [], sort: { col: "number", dir: 1 },
    plots: [], plotted: [], heatmap: { rows: 0, columns: 0, done: false, records: [] },
    inspect: null, loadedAt: 0,
  };

  function url(path, params) {
    const q = new URLSearchParams(Object.assign({ token }, params || {}));
    return path + "?" + q.toString();
  }
  async function getJson(path, params) {
    const res = await fetch(url(path, params));
    const body = await res.json().catch(() => ({ error: "the server's answer is no JSON" }));
    if (!res.ok) throw new Error(body.error || res.statusText);
    return body;
  }
  function say(text, bad) {
    $("status").textContent = text;
    $("status").className = bad ? "error" : "";
  }
  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function ranges(numbers) {
    const n = numbers.slice().sort((a, b) => a - b);
    const out = [];
    for (let i = 0; i < n.length;) {
      let j = i;
      while (j + 1 < n.length && n[j + 1] === n[j] + 1) j++;
      out.push(i === j ? String(n[i]) : n[i] + "-" + n[j]);
      i = j + 1;
    }
    return out.join(",");
  }

  // ---- files -----------------------------------------------------------
  async function loadFiles() {
    say("reading the files…");
    state.files = await getJson("/api/files");
    const list = $("file-list");
    list.textContent = "";
    for (const f of state.files) {
      const li = el("li", { "data-id": f.id }, f.name);
      // A damaged file whose directory still reads (a cut one) lists the
      // records it holds beside its problem.
      if (f.records !== undefined) {
        li.appendChild(el("span", { class: "meta" }, f.records + " record" + (f.records === 1 ? "" : "s")));
        li.addEventListener("click", () => openFile(f));
      } else {
        li.classList.add("bad");
      }
      if (f.problem) li.appendChild(el("span", { class: "meta problem" }, f.problem));
      list.appendChild(li);
    }
    const first = state.files.find((f) => !f.problem);
    const bad = state.files.filter((f) => f.problem).length;
    say(state.files.length + " files" + (bad ? ", " + bad + " with problems" : ""), bad > 0);
    if (first) await openFile(first);
  }

  async function openFile(f) {
    const started = performance.now();
    for (const li of $("file-list").children) li.classList.toggle("active", li.dataset.id === f.id);
    say("listing " + f.name + "…");
    let listing;
    try {
      listing = await getJson("/api/records", { file: f.id });
    } catch (e) {
      say(f.name + ": " + e.message, true);
      return;
    }
    state.file = f;
    COL = {};
    listing.columns.forEach((name, i) => { COL[name] = i; });
    state.rows = listing.rows;
    state.selected = [];
    const kinds = new Set();
    for (const r of state.rows) if (r[COL.function]) kinds.add(r[COL.function]);
    const select = $("f-function");
    select.length = 1;
    for (const k of [...kinds].sort()) select.appendChild(el("option", { value: k }, k));
    applyFilter();
    drawPlots();
    state.loadedAt = performance.now() - started;
    const problems = state.rows.filter((r) => r[COL.problem]).length;
    say(f.name + ": " + state.rows.length + " records" +
        (problems ? ", " + problems + " with problems" : "") +
        (listing.problem ? "; " + listing.problem : ""), problems > 0 || !!listing.problem);
    if (activeView() === "heatmap") drawHeatmap();
  }

  // ---- table -----------------------------------------------------------
  function buildHead() {
    const head = $("table-head");
    SHOWN.forEach(([name, col], i) => {
      const s = el("span", { "data-col": col }, name);
      s.addEventListener("click", () => {
        state.sort = { col, dir: state.sort.col === col ? -state.sort.dir : 1 };
        applyFilter();
      });
      head.appendChild(s);
      if (i === 0) s.classList.add("asc");
    });
  }

  // A node number alone matches its every direction; a coordinate itself.
  function coordinateMatches(filter, value) {
    if (!filter) return true;
    if (!value) return false;
    const f = filter.toUpperCase(), v = value.toUpperCase();
    if (v === f) return true;
    return /^\d+$/.test(f) && v.startsWith(f) && !/\d/.test(v[f.length] || "");
  }

  function applyFilter() {
    const resp = $("f-response").value.trim(), ref = $("f-reference").value.trim();
    const func = $("f-function").value, text = $("f-text").value.trim().toLowerCase();
    const shown = [];
    for (const r of state.rows) {
      if (!coordinateMatches(resp, r[COL.response])) continue;
      if (!coordinateMatches(ref, r[COL.reference])) continue;
      if (func && r[COL.function] !== func) continue;
      if (text && !String(r[COL.text_1] || r[COL.problem] || "").toLowerCase().includes(text)) continue;
      shown.push(r);
    }
    const { col, dir } = state.sort;
    const c = COL[col];
    shown.sort((a, b) => {
      const x = a[c], y = b[c];
      if (x === y) return a[0] - b[0];
      if (x === null || x === undefined) return 1;
      if (y === null || y === undefined) return -1;
      return (typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y))) * dir;
    });
    state.shown = shown;
    for (const s of $("table-head").children) {
      s.className = s.dataset.col === col ? (dir > 0 ? "asc" : "desc") : "";
    }
    $("count").textContent = shown.length === state.rows.length
      ? state.rows.length + " records" : shown.length + " of " + state.rows.length + " records";
    $("table-space").style.height = shown.length * ROW_HEIGHT + "px";
    renderRows();
    if (activeView() === "heatmap") drawHeatmap();
  }

  // Only the rows in sight are in the document, so that a file of 100 000
  // records lists as fast as one of a hundred.
  function renderRows() {
    const box = $("table"), body = $("table-rows");
    const first = Math.max(0, Math.floor(box.scrollTop / ROW_HEIGHT) - 5);
    const last = Math.min(state.shown.length, first + Math.ceil(box.clientHeight / ROW_HEIGHT) + 10);
    body.style.top = first * ROW_HEIGHT + "px";
    body.textContent = "";
    const selected = new Set(state.selected);
    for (let i = first; i < last; i++) {
      const r = state.shown[i];
      const row = el("div", { class: "row", "data-record": r[0] });
      if (selected.has(r[0])) row.classList.add("selected");
      if (r[COL.problem]) row.classList.add("bad");
      SHOWN.forEach(([, col, num], k) => {
        let v = r[COL[col]];
        if (r[COL.problem] && k === SHOWN.length - 1) v = r[COL.problem];
        const s = el("span", num ? { class: "num" } : {}, v === null ? "-" : v);
        s.title = v === null ? "" : String(v);
        row.appendChild(s);
      });
      body.appendChild(row);
    }
  }

  function toggle(record) {
    const at = state.selected.indexOf(record);
    if (at >= 0) state.selected.splice(at, 1);
    else {
      if (state.selected.length >= MOST_PLOTTED) state.selected.shift();
      state.selected.push(record);
    }
    renderRows();
    updateDownloads();
    drawPlots();
    inspect(record);
  }

  function updateDownloads() {
    for (const [id, format] of [["dl-uff", "uff"], ["dl-csv", "csv"]]) {
      const a = $(id);
      if (state.selected.length && state.file) {
        a.href = url("/api/export", { file: state.file.id, records: ranges(state.selected), format });
        a.classList.remove("disabled");
      } else {
        a.removeAttribute("href");
        a.classList.add("disabled");
      }
    }
  }

  // ---- plots -----------------------------------------------------------
  function abscissa(t) {
    if (t.x) return Float64Array.from(t.x);
    const x = new Float64Array(t.count);
    for (let i = 0; i < t.count; i++) x[i] = t.x_start + t.x_step * i;
    return x;
  }
  function label(t) {
    return t.record + ": " + t.response + " " + t.reference + (t.text ? "  " + t.text : "");
  }
  function destroyPlots() {
    for (const p of state.plots) p.destroy();
    state.plots = [];
  }

  async function drawPlots() {
    const box = $("plots");
    const records = state.selected.slice();
    if (!records.length || !state.file) {
      destroyPlots();
      state.plotted = [];
      box.textContent = "";
      box.appendChild(el("p", { class: "empty" }, "Select records in the table to draw them."));
      return;
    }
    let traces;
    try {
      traces = await getJson("/api/values", { file: state.file.id, records: records.join(",") });
    } catch (e) {
      say(e.message, true);
      return;
    }
    if (String(records) !== String(state.selected)) return;  // a newer selection
    destroyPlots();
    box.textContent = "";
    const complex = traces.filter((t) => t.complex), real = traces.filter((t) => !t.complex);
    const db = document.querySelector('input[name="scale"]:checked').value === "db";
    const width = Math.max(300, box.clientWidth - 12);
    const height = Math.max(140, (box.parentElement.clientHeight - 60) / (complex.length ? 2 : 1) - 40);
    const sync = uPlot.sync("kvr");
    function chart(list, part, yLabel, distr) {
      const table = uPlot.join(list.map((t) => [abscissa(t), Float64Array.from(part(t))]));
      const opts = {
        width, height: real.length && complex.length ? height / 1.5 : height,
        scales: { x: { time: false }, y: distr ? { distr } : {} },
        series: [{ label: list[0].x_axis.label }].concat(list.map((t, i) => ({
          label: label(t), stroke: COLORS[traces.indexOf(t) % COLORS.length], width: 1.5, spanGaps: true,
        }))),
        axes: [{ label: list[0].x_axis.label }, { label: yLabel, size: 70 }],
        cursor: { sync: { key: sync.key }, drag: { x: true, y: false } },
        legend: { live: true },
      };
      const p = new uPlot(opts, table, box);
      p.root.dataset.part = yLabel;
      state.plots.push(p);
    }
    if (complex.length) {
      const mag = (t) => t.re.map((re, i) => Math.hypot(re, t.im[i]));
      const unit = complex[0].y_axis.unit ? " (" + complex[0].y_axis.unit + ")" : "";
      if (db) chart(complex, (t) => mag(t).map((m) => 20 * Math.log10(m)), "magnitude (dB)");
      else chart(complex, (t) => mag(t).map((m) => (m > 0 ? m : null)), "magnitude" + unit, 3);
      chart(complex, (t) => t.re.map((re, i) => (Math.atan2(t.im[i], re) * 180) / Math.PI), "phase (°)");
    }
    if (real.length) chart(real, (t) => t.re, real[0].y_axis.label);
    state.plotted = traces.map((t) => ({ record: t.record, label: label(t), count: t.count, complex: t.complex }));
  }

  // ---- heatmap ---------------------------------------------------------
  // The records of the table (as filtered) that share the most common
  // length among those a heatmap can show, or the selected record's.
  function heatmapRecords() {
    const fit = state.shown.filter((r) => !r[COL.problem] && !r[COL.uneven] && r[COL.n_values] <= HEATMAP_WIDEST &&
      (r[COL.data_type] === 2 || r[COL.data_type] === 5));
    if (!fit.length) return { length: 0, records: [] };
    let length = 0;
    const sel = fit.find((r) => state.selected.includes(r[0]));
    if (sel) length = sel[COL.n_values];
    else {
      const counts = new Map();
      for (const r of fit) counts.set(r[COL.n_values], (counts.get(r[COL.n_values]) || 0) + 1);
      length = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
    }
    const records = fit.filter((r) => r[COL.n_values] === length).map((r) => r[0]).slice(0, HEATMAP_MOST);
    return { length, records };
  }

  // 256 colours from dark blue through green to yellow.
  const PALETTE = (() => {
    const c = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
    const out = new Uint8Array(256 * 3);
    for (let k = 0; k < 256; k++) {
      const x = (k / 255) * (c.length - 1), i = Math.min(Math.floor(x), c.length - 2), f = x - i;
      for (let j = 0; j < 3; j++) out[k * 3 + j] = Math.round(c[i][j] + (c[i + 1][j] - c[i][j]) * f);
    }
    return out;
  })();

  function paint(image, db, from, to, lo, hi) {
    const scale = hi > lo ? 255 / (hi - lo) : 0, px = image.data;
    for (let i = from; i < to; i++) {
      const d = db[i];
      if (Number.isFinite(d)) {
        const k = Math.min(255, Math.max(0, Math.round((d - lo) * scale))) * 3;
        px[i * 4] = PALETTE[k]; px[i * 4 + 1] = PALETTE[k + 1]; px[i * 4 + 2] = PALETTE[k + 2];
      } else {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 255;
      }
      px[i * 4 + 3] = 255;
    }
  }

  let heatmapRun = 0;
  async function drawHeatmap() {
    const run = ++heatmapRun;
    const { length, records } = heatmapRecords();
    const canvas = $("heatmap");
    state.heatmap = { rows: records.length, columns: length, done: false, records, x: null };
    if (!records.length || !state.file) {
      $("heatmap-info").textContent = "No records of one length to show.";
      canvas.width = canvas.height = 0;
      return;
    }
    $("heatmap-info").textContent = "magnitude (dB) of " + records.length + " records × " + length +
      " values (rows: records in table order)";
    canvas.width = length;
    canvas.height = records.length;
    const box = $("heatmap-box");
    canvas.style.width = Math.max(300, box.parentElement.clientWidth - 20) + "px";
    canvas.style.height = Math.max(150, Math.min(records.length * 4, box.parentElement.clientHeight - 60)) + "px";
    const ctx = canvas.getContext("2d");
    const image = ctx.createImageData(length, records.length);
    const db = new Float32Array(length * records.length);
    let lo = Infinity, hi = -Infinity;
    // Parts are drawn as they come, so that the page stays responsive.
    for (let from = 0; from < records.length; from += HEATMAP_PART) {
      const part = records.slice(from, from + HEATMAP_PART);
      const res = await fetch(url("/api/heatmap", { file: state.file.id, records: part.join(",") }));
      if (run !== heatmapRun) return;
      if (!res.ok) {
        const body = await res.json().catch(() => ({}));
        $("heatmap-info").textContent = body.error || res.statusText;
        return;
      }
      state.heatmap.x = { start: Number(res.headers.get("X-Kvr-X-Start")), step: Number(res.headers.get("X-Kvr-X-Step")) };
      const values = new DataView(await res.arrayBuffer());
      for (let i = 0; i < part.length * length; i++) {
        const m = values.getFloat32(i * 4, true);
        const d = m > 0 ? 20 * Math.log10(m) : -Infinity;
        db[from * length + i] = d;
        if (Number.isFinite(d)) { lo = Math.min(lo, d); hi = Math.max(hi, d); }
      }
      paint(image, db, from * length, (from + part.length) * length, lo, hi);
      ctx.putImageData(image, 0, 0);
    }
    // The parts were coloured by the range known when each came.
    paint(image, db, 0, db.length, lo, hi);
    ctx.putImageData(image, 0, 0);
    state.heatmap.done = true;
    state.heatmap.db = db;
    state.heatmap.range = [lo, hi];
    const x = state.heatmap.x, row = state.shown.find((r) => r[COL.number] === records[0]);
    $("heatmap-info").textContent = "magnitude of " + records.length + " records × " + length +
      " values; " + (row ? row[COL.x] : "x") + " from " + x.start + " to " +
      Number((x.start + x.step * (length - 1)).toPrecision(6)) + " left to right; dark " + lo.toFixed(1) +
      " dB to yellow " + hi.toFixed(1) + " dB";
  }

  $("heatmap").addEventListener("mousemove", (e) => {
    const h = state.heatmap, c = e.target;
    if (!h.done) return;
    const col = Math.floor((e.offsetX / c.clientWidth) * h.columns), row = Math.floor((e.offsetY / c.clientHeight) * h.rows);
    if (col < 0 || row < 0 || col >= h.columns || row >= h.rows) return;
    const x = h.x ? h.x.start + h.x.step * col : col + 1;
    $("heatmap-hover").textContent = "record " + h.records[row] + ", x " + Number(x.toPrecision(6)) + ": " +
      h.db[row * h.columns + col].toFixed(1) + " dB";
  });

  // ---- inspect ---------------------------------------------------------
  async function inspect(record) {
    const box = $("inspect");
    try {
      const r = await getJson("/api/record", { file: state.file.id, record: String(record) });
      state.inspect = r;
      box.textContent = "";
      box.appendChild(el("h3", {}, r.title));
      const table = el("table");
      for (const [n, name, value] of r.fields) {
        const tr = el("tr");
        tr.appendChild(el("td", {}, n));
        tr.appendChild(el("td", {}, name));
        tr.appendChild(el("td", {}, value));
        table.appendChild(tr);
      }
      box.appendChild(table);
    } catch (e) {
      box.textContent = "";
      box.appendChild(el("p", { class: "problem" }, e.message));
    }
  }

  // ---- views -----------------------------------------------------------
  function activeView() {
    return document.querySelector("#tabs button.active").dataset.view;
  }
  function show(view) {
    for (const b of $("tabs").children) b.classList.toggle("active", b.dataset.view === view);
    for (const v of document.querySelectorAll(".view")) v.classList.toggle("active", v.id === "view-" + view);
    if (view === "heatmap") drawHeatmap();
    if (view === "plot") drawPlots();
  }

  buildHead();
  for (const b of $("tabs").children) b.addEventListener("click", () => show(b.dataset.view));
  $("table").addEventListener("scroll", renderRows);
  $("table-rows").addEventListener("click", (e) => {
    const row = e.target.closest(".row");
    if (row) toggle(Number(row.dataset.record));
  });
  let pending = 0;
  for (const id of ["f-response", "f-reference", "f-text"]) {
    $(id).addEventListener("input", () => { clearTimeout(pending); pending = setTimeout(applyFilter, 120); });
  }
  $("f-function").addEventListener("change", applyFilter);
  $("clear").addEventListener("click", () => { state.selected = []; renderRows(); updateDownloads(); drawPlots(); });
  for (const r of document.querySelectorAll('input[name="scale"]')) r.addEventListener("change", drawPlots);
  window.addEventListener("resize", () => { renderRows(); if (activeView() === "plot") drawPlots(); });

  // What the page shows, for scripts that drive it (the browser test).
  window.kvrView = {
    state: () => ({
      files: state.files, file: state.file && state.file.name, rows: state.rows.length,
      shown: state.shown.length, selected: state.selected.slice(), loadedMs: state.loadedAt,
      plotted: state.plotted,
      plots: state.plots.map((p) => ({ part: p.root.dataset.part, series: p.series.slice(1).map((s) => s.label),
                                      points: p.data[0].length, x: [p.scales.x.min, p.scales.x.max] })),
      heatmap: { rows: state.heatmap.rows, columns: state.heatmap.columns, done: state.heatmap.done },
      inspect: state.inspect && state.inspect.title,
    }),
    show, openFile: (name) => openFile(state.files.find((f) => f.name === name)),
  };
  loadFiles().catch((e) => say(e.message, true));
})();
