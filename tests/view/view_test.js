// kvr view end to end: a real kvr view serving a folder of test files, its
// routes asked over HTTP the way a hostile page or a careless script would,
// and its page driven in headless Chromium: the table lists the records, a
// filter narrows it, two clicked records are drawn, the heatmap appears,
// the inspect panel shows a header; a screenshot of each view is written.
//   node view_test.js --kvr KVR --modules NODE_MODULES --screenshots DIR
//                     [--part routes|browser]
// The routes need node alone; the page part exits 77 (skipped) where
// Chromium or puppeteer-core is missing.
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const CHROMIUM = process.env.KVR_CHROMIUM || "/usr/bin/chromium";
const SKIP = 77;

let failures = 0;
function check(ok, what) {
  console.log((ok ? "ok     " : "FAILED ") + what);
  if (!ok) failures++;
}

function request(port, rawPath, { method = "GET", host, address = "127.0.0.1" } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: address, port, path: rawPath, method,
                               headers: { Host: host || "127.0.0.1:" + port } }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString("latin1") }));
    });
    req.on("error", reject);
    req.end();
  });
}

function makeArchive(kvr, dir) {
  const gen = (file, extra, count = "512") => execFileSync(kvr, ["gen", path.join(dir, file),
    "--dt", "0.001", "--f0", "2", "--count", count, ...extra]);
  gen("frf.afu", ["--signal", "harmonics", "--f1", "40", "--node", "101", "--dir", "X+",
                  "--node2", "1", "--dir2", "Z-", "--records", "4", "--complex", "--title", "harmonics"]);
  for (const f1 of ["20", "30", "40"]) {
    gen("frf.afu", ["--signal", "sine", "--f1", f1, "--node", "102", "--dir", "Y+", "--node2", "1",
                    "--dir2", "Z-", "--complex", "--title", "sweep to " + f1 + " Hz"]);
  }
  // One record longer than a plot takes whole, or a heatmap at all.
  gen("long.afu", ["--signal", "sine", "--f1", "40", "--complex"], "1100000");
  gen("time.afu", ["--signal", "harmonics", "--f1", "40", "--node", "7", "--dir", "Z+", "--records", "2"]);
  fs.writeFileSync(path.join(dir, "damaged.afu"), Buffer.alloc(1536, 0x41));
  const whole = fs.readFileSync(path.join(dir, "frf.afu"));
  fs.writeFileSync(path.join(dir, "cut.afu"), whole.subarray(0, 40 * 512));
  fs.mkdirSync(path.join(dir, "..", "elsewhere"), { recursive: true });
  fs.writeFileSync(path.join(dir, "..", "elsewhere", "secret.afu"), "secret");
  fs.symlinkSync("../elsewhere/secret.afu", path.join(dir, "link-out.afu"));
}

function startViewer(kvr, dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(kvr, ["view", dir], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/);
      if (m) resolve({ child, url: m[1], port: Number(m[2]), token: m[3] });
    });
    child.stderr.on("data", (d) => process.stderr.write(d));
    child.on("exit", (code) => reject(new Error("kvr view ended with " + code + ": " + out)));
  });
}

async function checkRoutes(v, files) {
  const t = "token=" + v.token;
  const id = (name) => files.find((f) => f.name.endsWith("/" + name)).id;
  const refusals = [
    ["/api/files", 403, "no token"],
    ["/api/files?token=" + "0".repeat(32), 403, "a wrong token"],
    ["/?token=" + v.token.slice(0, 31), 403, "a token cut short"],
    ["/api/records?" + t + "&file=../frf.afu", 404, "a file given as ../"],
    ["/api/records?" + t + "&file=%2e%2e%2ffrf.afu", 404, "a file given as %2e%2e%2f"],
    ["/api/records?" + t + "&file=/etc/passwd", 404, "a file given as an absolute path"],
    ["/api/records?" + t + "&file=%2Fetc%2Fpasswd", 404, "an absolute path percent-encoded"],
    ["/api/records?" + t + "&file=" + id("link-out.afu"), 404, "a link out of the folder"],
    ["/../../../etc/passwd?" + t, 404, "a path with .. segments"],
    ["/%2e%2e/%2e%2e/etc/passwd?" + t, 404, "a path with encoded .. segments"],
    ["/api/values?" + t + "&file=" + id("frf.afu") + "&records=1-17", 413, "a plot of 17 records"],
    ["/api/values?" + t + "&file=" + id("frf.afu") + "&records=1-100000", 413, "a plot of 100 000 records"],
    ["/api/heatmap?" + t + "&file=" + id("frf.afu") + "&records=1-1001", 413, "a heatmap of 1 001 records"],
    ["/api/values?" + t + "&file=" + id("frf.afu") + "&records=1;2", 400, "records that are no list"],
    ["/api/values?" + t + "&file=" + id("frf.afu") + "&records=99", 422, "a record the file lacks"],
    ["/api/heatmap?" + t + "&file=" + id("long.afu") + "&records=1", 413, "a heatmap of 1 100 000 complex values"],
    ["/api/export?" + t + "&file=" + id("frf.afu") + "&records=2,99&format=uff", 404, "a download of a record the file lacks"],
    ["/api/export?" + t + "&file=" + id("frf.afu") + "&records=2&format=xlsx", 400, "a download in an unknown format"],
    ["/api/records?" + t + "&file=" + id("damaged.afu"), 422, "a damaged file"],
    ["/api/values?" + t + "&file=" + id("cut.afu") + "&records=7", 422, "a record past a file's cut"],
    ["/api/heatmap?" + t + "&file=" + id("cut.afu") + "&records=1-7", 422, "a heatmap past a file's cut"],
    ["/api/export?" + t + "&file=" + id("cut.afu") + "&records=7&format=uff", 422, "an export past a file's cut"],
  ];
  for (const [p, status, what] of refusals) {
    const r = await request(v.port, p);
    check(r.status === status, `${what}: ${p} answers ${r.status} (${r.body.slice(0, 90)})`);
  }
  const damaged = await request(v.port, "/api/records?" + t + "&file=" + id("damaged.afu"));
  check(/"error":"cannot open .*damaged\.afu: /.test(damaged.body), "a damaged file is answered with its sentence: " + damaged.body);
  const v6 = await request(v.port, "/api/files?" + t, { address: "::1", host: "[::1]:" + v.port });
  check(v6.status === 200, "the server answers on ::1 as well: " + v6.status);
  const cut = JSON.parse((await request(v.port, "/api/records?" + t + "&file=" + id("cut.afu"))).body);
  const cutRows = cut.rows.map((r) => r[cut.columns.indexOf("problem")]);
  check(cut.rows.length === 7 && cutRows[0] === null && /truncated at block 40/.test(cutRows[6] || ""),
        "a cut file lists its records, those past the cut with their problem: " + cutRows[6]);
  const foreign = await request(v.port, "/api/files?" + t, { host: "attacker.example:" + v.port });
  check(foreign.status === 403, "a request for another host name is refused: " + foreign.status);
  for (const method of ["POST", "PUT", "DELETE"]) {
    const r = await request(v.port, "/api/records?" + t + "&file=" + id("frf.afu"), { method });
    check(r.status >= 400, `${method} is refused: ${r.status}`);
  }
  // The heatmap's rows are the magnitudes of the records' values, as
  // little-endian float32.
  const values = JSON.parse((await request(v.port, "/api/values?" + t + "&file=" + id("frf.afu") + "&records=6,7")).body);
  const heat = await new Promise((resolve) => http.get({ host: "127.0.0.1", port: v.port,
    path: "/api/heatmap?" + t + "&file=" + id("frf.afu") + "&records=6,7" }, (res) => {
    const chunks = [];
    res.on("data", (c) => chunks.push(c));
    res.on("end", () => resolve({ headers: res.headers, body: Buffer.concat(chunks) }));
  }));
  const expected = values.flatMap((r) => r.re.map((re, i) => Math.fround(Math.hypot(re, r.im[i]))));
  const got = Array.from({ length: heat.body.length / 4 }, (_, i) => heat.body.readFloatLE(i * 4));
  check(heat.headers["x-kvr-rows"] === "2" && heat.headers["x-kvr-columns"] === "512" && got.length === 1024 &&
        got.every((m, i) => Math.abs(m - expected[i]) <= 1e-6 * Math.max(1, expected[i])),
        "the heatmap of two records holds the magnitudes of their values");
  // A long record is answered with its envelope: the values of least and
  // greatest magnitude of each run, in order.
  const long = await request(v.port, "/api/values?" + t + "&file=" + id("long.afu") + "&records=1");
  const trace = long.status === 200 && JSON.parse(long.body)[0];
  check(trace && trace.envelope && trace.count === 1100000 && trace.re.length <= 32768 &&
        trace.re.length > 16384 && trace.im.length === trace.re.length &&
        trace.x.every((x, i) => i === 0 || x > trace.x[i - 1]) &&
        Math.max(...trace.re.map((re, i) => Math.hypot(re, trace.im[i]))) > 0.99,
        "a record of 1 100 000 complex values is drawn from its envelope: " +
        (trace ? trace.re.length + " points" : long.status + " " + long.body.slice(0, 80)));
  const uff = await request(v.port, "/api/export?" + t + "&file=" + id("frf.afu") + "&records=2,5&format=uff");
  check(uff.status === 200 && (uff.body.match(/^ {4}58$/gm) || []).length === 2,
        "two records download as two data sets 58");
  const csv = await request(v.port, "/api/export?" + t + "&file=" + id("frf.afu") + "&records=1&format=csv");
  check(csv.status === 200 && csv.body.split("\n").length === 514 && csv.body.startsWith("record,response,reference,x,re,im\n1,101X+,1Z-,0,"),
        "one record downloads as CSV, a line a value");
}

// The command line: a wrong one exits 2, a port that is taken 1, each with
// one sentence.
function checkCommandLine(kvr, dir, port) {
  const run = (a) => {
    try {
      execFileSync(kvr, a, { stdio: ["ignore", "pipe", "pipe"], timeout: 5000 });
      return { status: 0, err: "" };
    } catch (e) {
      return { status: e.status, err: String(e.stderr) };
    }
  };
  const cases = [
    [["view"], 2, /^kvr: PATH is required; kvr view --help lists the arguments\n$/],
    [["view", dir, "--port", "70000"], 2, /^kvr: --port 70000: give 0 to 65535/],
    [["view", dir, "--port", String(port)], 1, new RegExp("^kvr: cannot listen on 127\\.0\\.0\\.1 port " + port)],
    [["view", path.join(dir, "nothing-*.afu")], 1, /^kvr: the paths given name no file to view\n$/],
  ];
  for (const [a, status, err] of cases) {
    const r = run(a);
    check(r.status === status && err.test(r.err), `kvr ${a.join(" ")}: exit ${r.status}, ${r.err.trim()}`);
  }
}

// The page in headless Chromium: each view used as a person would, its
// state read from the page, and a screenshot of each.
async function drivePage(puppeteer, v, work, shots) {
  fs.mkdirSync(shots, { recursive: true });
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: CHROMIUM, headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--user-data-dir=" + path.join(work, "profile")],
    });
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    const state = () => page.evaluate(() => window.kvrView.state());
    const denied = await page.goto(v.url.replace(/\?token=.*/, ""));
    check(denied.status() === 403, "the page without its token is refused: " + denied.status());
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("response", (r) => { if (r.status() >= 400) errors.push(r.status() + " " + r.url()); });
    await page.goto(v.url);
    await page.waitForFunction(() => window.kvrView && window.kvrView.state().rows > 0);
    let s = await state();
    check(s.rows === 7 && s.shown === 7 && s.file.endsWith("frf.afu"), `the table lists the 7 records of frf.afu (${s.rows})`);
    const listed = await page.$$eval("#table-rows .row", (rows) => rows.map((r) => r.children[1].textContent));
    check(listed.length === 7 && listed[0] === "101X+" && listed[6] === "102Y+", "the rows show their response coordinates: " + listed);
    const problems = await page.$$eval("#file-list .problem", (p) => p.map((e) => e.textContent));
    check(problems.length === 3 && problems.some((p) => /link out of/.test(p)) && problems.some((p) => /damaged\.afu/.test(p)) &&
          problems.some((p) => /truncated at block 40/.test(p)),
          "the files' problems are shown: " + problems.join(" | "));
    await page.screenshot({ path: path.join(shots, "table.png") });

    await page.type("#f-response", "102");
    await page.waitForFunction(() => window.kvrView.state().shown === 3);
    s = await state();
    check(s.shown === 3, "the filter on the response narrows the table to 3 records");

    await page.click('#table-head span[data-col="version"]');  // ver: rising
    await page.click('#table-head span[data-col="version"]');  // ver: falling
    const versions = await page.$$eval("#table-rows .row", (rows) => rows.map((r) => r.children[3].textContent));
    check(versions.join() === "3,2,1", "a click on a column sorts the table, another the other way: " + versions);
    await page.click('#table-rows .row[data-record="5"]');
    await page.click('#table-rows .row[data-record="7"]');
    await page.waitForFunction(() => window.kvrView.state().plotted.length === 2);
    s = await state();
    check(s.plotted.map((p) => p.record).join() === "5,7", "two clicked records are drawn: " + JSON.stringify(s.plotted));
    check(s.plots.length === 2 && s.plots[0].part.startsWith("magnitude") && s.plots[1].part === "phase (°)" &&
          s.plots.every((p) => p.series.length === 2 && p.points === 512),
          "complex records are drawn as magnitude above phase, both series overlaid: " + JSON.stringify(s.plots));
    const legend = await page.$$eval(".u-legend .u-series th", (th) => th.map((e) => e.textContent));
    check(legend.some((l) => /5: 102Y\+ 1Z-/.test(l)) && legend.some((l) => /7: 102Y\+ 1Z-/.test(l)), "the legend names both records");
    // The values under the pointer, in both panels, and a drag that zooms.
    const over = await page.$(".u-over");
    const box = await over.boundingBox();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    const shown = await page.$$eval(".u-legend .u-series td", (td) => td.map((e) => e.textContent));
    check(shown.length === 6 && shown.every((v) => v !== "--" && !Number.isNaN(Number(v))),
          "the legends give the values under the pointer: " + shown.join(" "));
    await page.screenshot({ path: path.join(shots, "plot.png") });
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.5, { steps: 5 });
    await page.mouse.up();
    const zoomed = (await state()).plots.map((p) => p.x);
    check(zoomed.every((x) => x[0] > 0.2 && x[1] < 0.4 && x[0] < x[1]) && zoomed[0].join() === zoomed[1].join(),
          "a drag zooms both panels to the same range: " + JSON.stringify(zoomed));
    await page.screenshot({ path: path.join(shots, "plot-zoomed.png") });
    const links = await page.$$eval("#downloads a", (a) => a.map((e) => new URL(e.href).searchParams.toString()));
    check(links.length === 2 && links.every((l) => /records=5%2C7/.test(l)) && /format=uff/.test(links[0]) &&
          /format=csv/.test(links[1]), "the download links name the selected records: " + links.join(" "));

    await page.click('#tabs button[data-view="heatmap"]');
    await page.waitForFunction(() => window.kvrView.state().heatmap.done);
    s = await state();
    check(s.heatmap.rows === 3 && s.heatmap.columns === 512, "the heatmap shows the 3 filtered records × 512 values");
    await page.screenshot({ path: path.join(shots, "heatmap.png") });

    await page.click('#tabs button[data-view="inspect"]');
    await page.waitForFunction(() => window.kvrView.state().inspect);
    s = await state();
    const fields = await page.$$eval("#inspect td:nth-child(2)", (td) => td.map((e) => e.textContent));
    check(/^record 7 in .*frf\.afu: blocks/.test(s.inspect) && fields.includes("text line 1") && fields.includes("free real 20"),
          "the inspect panel shows every header field of the last record clicked: " + s.inspect);
    await page.screenshot({ path: path.join(shots, "inspect.png") });

    // A long record plots from its envelope.
    await page.evaluate(() => window.kvrView.openFile(window.kvrView.state().files.find((f) => /long\.afu$/.test(f.name)).name));
    await page.waitForFunction(() => window.kvrView.state().rows === 1);
    await page.click("#f-response", { clickCount: 3 });
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => window.kvrView.state().shown === 1);
    await page.click('#tabs button[data-view="plot"]');
    await page.click('#table-rows .row[data-record="1"]');
    await page.waitForFunction(() => window.kvrView.state().plots.length === 2);
    s = await state();
    check(s.plots.every((p) => p.points > 16384 && p.points <= 32768),
          "a record of 1 100 000 values is drawn from its envelope: " + JSON.stringify(s.plots.map((p) => p.points)));
    await page.screenshot({ path: path.join(shots, "plot-long.png") });
    check(errors.length === 0, "the page reports no error: " + errors.join(" | "));
  } finally {
    if (browser) await browser.close();
  }
}

async function main() {
  // routes: the server over HTTP and the command line; browser: the page.
  const part = args.part || "all";
  let puppeteer;
  if (part !== "routes") {
    try {
      puppeteer = require(path.resolve(args.modules, "puppeteer-core"));
    } catch (e) {
      console.log("skipped: no puppeteer-core in " + args.modules + " (scripts/install-deps)");
      process.exit(SKIP);
    }
    if (!fs.existsSync(CHROMIUM)) {
      console.log("skipped: no " + CHROMIUM);
      process.exit(SKIP);
    }
  }
  const shots = args.screenshots;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kvr-view-test-"));
  const dir = path.join(work, "archive");
  fs.mkdirSync(dir);
  makeArchive(args.kvr, dir);
  const v = await startViewer(args.kvr, dir);
  try {
    if (part !== "browser") {
      const files = JSON.parse((await request(v.port, "/api/files?token=" + v.token)).body);
      check(files.length === 6 && files.filter((f) => f.problem).length === 3,
            "the folder's six files are listed, three with their problems: " + JSON.stringify(files));
      await checkRoutes(v, files);
      checkCommandLine(args.kvr, dir, v.port);
    }
    if (part !== "routes") await drivePage(puppeteer, v, work, shots);
  } finally {
    v.child.removeAllListeners("exit");
    const exited = new Promise((resolve) => v.child.once("exit", (code, signal) => resolve({ code, signal })));
    v.child.kill("SIGINT");
    const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
    check(end && end.code === 0, "Ctrl-C stops kvr view: " + JSON.stringify(end));
    if (!end) v.child.kill("SIGKILL");
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failures ? failures + " checks failed" : "all checks passed" + (part !== "routes" ? "; screenshots in " + shots : ""));
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
