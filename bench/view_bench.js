// kvr view on big files: the listing of a 100 000-record file (the
// server's reply, and the table rendered in headless Chromium), one
// record's plot data (2 048 complex values), and a heatmap of 1 000
// records × 2 048 values (the server's replies, and the page drawing it).
// The files are written once with kvr gen into the system's temporary
// folder.  Targets: 1 s, 50 ms and 1 s; the script reports each figure and
// exits 1 when one misses its target.  It also times plot requests made
// while heatmaps load, which wait for the library only a part at a time.
//   node bench/view_bench.js --kvr build-rel/tools/kvr --modules build-npm/node_modules
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const CHROMIUM = process.env.KVR_CHROMIUM || "/usr/bin/chromium";
const agent = new http.Agent({ keepAlive: true });

function get(port, p) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    http.get({ host: "127.0.0.1", port, path: p, agent }, (res) => {
      let bytes = 0;
      res.on("data", (c) => { bytes += c.length; });
      res.on("end", () => resolve({ status: res.statusCode, bytes,
                                    ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    }).on("error", reject);
  });
}

function median(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function makeFiles(kvr, dir) {
  const big = path.join(dir, "listing-100000.afu"), heat = path.join(dir, "heatmap-1000x2048.afu");
  if (!fs.existsSync(big)) {
    execFileSync(kvr, ["gen", big + ".tmp", "--signal", "sine", "--dt", "0.001", "--f0", "2", "--f1", "40",
                       "--count", "16", "--node", "1", "--dir", "X+", "--records", "100000"]);
    fs.renameSync(big + ".tmp", big);
  }
  if (!fs.existsSync(heat)) {
    execFileSync(kvr, ["gen", heat + ".tmp", "--signal", "sine", "--dt", "0.0001", "--f0", "2", "--f1", "2000",
                       "--count", "2048", "--node", "1", "--dir", "X+", "--records", "1000", "--complex"]);
    fs.renameSync(heat + ".tmp", heat);
  }
  return [big, heat];
}

function startViewer(kvr, files) {
  return new Promise((resolve, reject) => {
    const child = spawn(kvr, ["view", ...files], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/);
      if (m) resolve({ child, url: m[1], port: Number(m[2]), token: m[3] });
    });
    child.on("exit", (code) => reject(new Error("kvr view ended with " + code)));
  });
}

async function main() {
  const puppeteer = require(path.resolve(args.modules, "puppeteer-core"));
  const dir = path.join(os.tmpdir(), "kvr-view-bench");
  fs.mkdirSync(dir, { recursive: true });
  const files = makeFiles(args.kvr, dir);
  const v = await startViewer(args.kvr, files);
  const t = "token=" + v.token;
  const results = [];
  const report = (what, ms, target) => {
    results.push(ms <= target);
    console.log(`${what.padEnd(58)} ${ms.toFixed(1).padStart(8)} ms  (target ${target} ms)`);
  };
  let browser;
  try {
    const listing = [];
    for (let i = 0; i < 5; i++) listing.push((await get(v.port, "/api/records?" + t + "&file=0")).ms);
    report("listing of 100 000 records, server reply (median of 5)", median(listing), 1000);

    const plot = [];
    for (let i = 0; i < 50; i++) {
      const r = await get(v.port, "/api/values?" + t + "&file=1&records=" + (1 + (i * 17) % 1000));
      if (r.status !== 200) throw new Error("plot data: " + r.status);
      plot.push(r.ms);
    }
    report("one record of 2 048 complex values, plot data (median of 50)", median(plot), 50);

    const heat = [];
    for (let i = 0; i < 3; i++) {
      const started = process.hrtime.bigint();
      for (let from = 1; from <= 1000; from += 200) {
        const r = await get(v.port, `/api/heatmap?${t}&file=1&records=${from}-${from + 199}`);
        if (r.status !== 200) throw new Error("heatmap: " + r.status);
      }
      heat.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    report("heatmap of 1 000 × 2 048, server replies (median of 3)", median(heat), 1000);

    // Plot requests while heatmaps load: the library's lock is held a part
    // of a heatmap at a time, so a plot waits for one part's reads at most.
    let loading = true;
    const during = [];
    const heatmaps = (async () => {
      for (let i = 0; i < 3; i++) {
        for (let from = 1; from <= 1000; from += 200) {
          await get(v.port, `/api/heatmap?${t}&file=1&records=${from}-${from + 199}`);
        }
      }
      loading = false;
    })();
    const plotAgent = new http.Agent({ keepAlive: true });
    while (loading) {
      const started = process.hrtime.bigint();
      await new Promise((resolve, reject) => http.get({ host: "127.0.0.1", port: v.port, agent: plotAgent,
        path: "/api/values?" + t + "&file=1&records=" + (1 + during.length % 1000) }, (res) => {
        res.resume();
        res.on("end", resolve);
      }).on("error", reject));
      during.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    await heatmaps;
    report(`plot data while heatmaps load (slowest of ${during.length})`, Math.max(...during), 50);

    browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true,
                                       args: ["--no-sandbox", "--disable-gpu"] });
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    const table = [];
    for (let i = 0; i < 3; i++) {
      const started = Date.now();
      await page.goto(v.url);
      await page.waitForFunction(() => window.kvrView && window.kvrView.state().rows === 100000 &&
                                   document.querySelectorAll("#table-rows .row").length > 0, { polling: "raf" });
      table.push(Date.now() - started);
    }
    report("table of 100 000 records in Chromium, page load to rows (median of 3)", median(table), 1000);

    await page.evaluate(() => window.kvrView.openFile(window.kvrView.state().files[1].name));
    await page.waitForFunction(() => window.kvrView.state().rows === 1000);
    const drawn = [];
    for (let i = 0; i < 3; i++) {
      await page.evaluate(() => window.kvrView.show("plot"));
      const started = Date.now();
      await page.evaluate(() => window.kvrView.show("heatmap"));
      await page.waitForFunction(() => window.kvrView.state().heatmap.done, { polling: "raf" });
      drawn.push(Date.now() - started);
    }
    report("heatmap of 1 000 × 2 048 drawn in Chromium (median of 3)", median(drawn), 1000);
  } finally {
    if (browser) await browser.close();
    v.child.removeAllListeners("exit");
    v.child.kill("SIGINT");
  }
  process.exit(results.every(Boolean) ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
