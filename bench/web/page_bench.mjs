// The page's figures, printed one a line:
//   first frame   page load to the game scene's first frame, fresh profile each time
//   fps           frames per second at 540x960 while autoplay plays (frame counter over wall
//                 time, --fps-seconds after two seconds of play), of the shipped game and of
//                 the dense level (index.html?assets=dense: three stages of 300 obstacles):
//                   - the page in headless Chromium, WebGL2 on SwiftShader;
//                   - the page in a windowed Chromium under Xvfb, WebGL2 through ANGLE on Mesa's
//                     llvmpipe, and the desktop build in a window there, also on llvmpipe: the
//                     same software renderer on both sides;
//   download      what the normal page fetches, and the dense package on top, raw, gzip -9
//                 and brotli
// Each figure is the median of --runs runs (3), its lowest and highest given after it.
// Usage: node bench/web/page_bench.mjs BUILD_WEB_DIR [--runs N] [--fps-seconds S]
//                                      [--tumble DESKTOP_BINARY] [--display :N]
// The desktop binary defaults to build/app/tumble; without --display (or DISPLAY) an Xvfb of
// the bench's own is started for the windowed figures and stopped at the end.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { PHONE, dump, launch, openGame, startServer, waitForGame, waitForDump } from "../../tests/web/page.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const dir = path.resolve(process.argv[2] || "build-web");
const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const runs = Math.max(1, Number(option("--runs", 3)) || 3);
const fpsSeconds = Number(option("--fps-seconds", 10)) || 10;
const tumble = path.resolve(option("--tumble", path.join(root, "build/app/tumble")));
const denseRoot = path.join(dir, "dense");
const server = await startServer(dir);
const url = (extra = "") => `${server.base}/index.html?device-id=0${extra}`;
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

function summary(values, digits) {
  const s = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(digits);
  return `median ${f(s[Math.floor(s.length / 2)])} (${f(s[0])} to ${f(s[s.length - 1])}; runs: ${values.map(f).join(", ")})`;
}

// Obstacles per stage of the level in the dump, e.g. {"Dense 1": 300, ...}.
function obstaclesPerStage(d) {
  const n = {};
  for (const o of d.objects) {
    const [top, stage] = o.path.split("/");
    if (top === "Level Parent" && o.components.includes("Obstacles")) n[stage] = (n[stage] || 0) + 1;
  }
  return n;
}

function checkLevel(d, dense, where) {
  const stages = Object.keys(obstaclesPerStage(d));
  const isDense = stages.length === 3 && stages.every((s) => s.startsWith("Dense "));
  if (isDense !== dense) throw new Error(`${where}: not the ${dense ? "dense" : "shipped"} level (${stages.join(", ")})`);
}

// ------------------------------------------------------------------ the page

async function pageFps(extra, dense, display) {
  const { browser, close } = await launch([], { display });
  try {
    const g = await openGame(browser, url(`&autoplay=1&seed=3${extra}`), PHONE);
    await waitForGame(g.page);
    const a = await waitForDump(g.page, (d) => d.time > 2, 120000, "two seconds of play");
    checkLevel(a, dense, "the page");
    const t0 = Date.now();
    await sleep(fpsSeconds * 1000);
    const b = await dump(g.page);
    const wall = (Date.now() - t0) / 1000;
    if (g.errors.length) throw new Error(`the page: ${g.errors.join("; ")}`);
    return (b.frame - a.frame) / wall;
  } finally {
    await close();
  }
}

// ------------------------------------------------------------------ the desktop build

// An X server of the bench's own on a free display (Xvfb picks it and says so on fd 3).
async function startXvfb() {
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1400x24", "-nolisten", "tcp"],
                  { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((ok, fail) => {
    let text = "";
    x.stdio[3].on("data", (b) => {
      text += b;
      if (text.includes("\n")) ok(`:${text.trim()}`);
    });
    x.on("exit", () => fail(new Error("Xvfb did not start")));
  });
  return { display, stop: () => x.kill() };
}

// The desktop build in a 540x960 window while autoplay plays: frames between two dumps over
// the wall time between their files appearing.
async function desktopFps(assets, dense, display) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tq-bench-desktop-"));
  const a = path.join(work, "a.json"), b = path.join(work, "b.json");
  const from = 2, to = 2 + fpsSeconds;
  const game = spawn(tumble, ["--screen", "540x960", "--autoplay", "--seed", "3", "--seconds", String(to + 1),
                              "--dump", `${from}:${a}`, "--dump", `${to}:${b}`, "--data-dir", path.join(work, "data"),
                              "--assets", assets, "--device-id", "0"],
                     { env: { ...process.env, DISPLAY: display, SDL_AUDIODRIVER: "dummy" }, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  game.stdout.on("data", (t) => { log += t; });
  game.stderr.on("data", (t) => { log += t; });
  const exited = new Promise((ok) => game.on("exit", ok));
  const appeared = async (file) => {
    for (;;) {
      if (fs.existsSync(file)) return Date.now();
      if (game.exitCode !== null) throw new Error(`the desktop build stopped:\n${log.slice(-2000)}`);
      await sleep(5);
    }
  };
  try {
    const ta = await appeared(a);
    const tb = await appeared(b);
    await exited;
    const da = JSON.parse(fs.readFileSync(a, "utf8")), db = JSON.parse(fs.readFileSync(b, "utf8"));
    checkLevel(da, dense, "the desktop build");
    if (/ ERROR: (?!audio)/.test(log)) throw new Error(`the desktop build logged errors:\n${log.slice(-2000)}`);
    return (db.frame - da.frame) / ((tb - ta) / 1000);
  } finally {
    game.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

async function repeat(what, once) {
  const values = [];
  for (let i = 0; i < runs; i++) values.push(await once());
  console.log(`${what}: ${summary(values, 1)} fps`);
}

// ------------------------------------------------------------------ the figures

{
  const firsts = [];
  for (let i = 0; i < runs; i++) {
    const { browser, close } = await launch();
    const g = await openGame(browser, url());
    await waitForGame(g.page);
    firsts.push(await g.page.evaluate(() => window.tqGameShownMs));
    await close();
  }
  console.log(`first frame of the game scene after page load: ${summary(firsts, 0)} ms`);
}

const size = `${PHONE.width}x${PHONE.height}`;
if (!fs.existsSync(path.join(dir, "dense.data"))) throw new Error(`no ${dir}/dense.data: run scripts/web.sh build`);
await repeat(`page, headless SwiftShader, shipped game at ${size}, autoplay`, () => pageFps("", false));
await repeat(`page, headless SwiftShader, dense level at ${size}, autoplay`, () => pageFps("&assets=dense", true));

{
  const own = process.env.DISPLAY || option("--display", "") ? null : await startXvfb();
  const display = option("--display", process.env.DISPLAY || own?.display);
  try {
    await repeat(`page, Xvfb window, Mesa llvmpipe, shipped game at ${size}, autoplay`,
                 () => pageFps("", false, display));
    await repeat(`page, Xvfb window, Mesa llvmpipe, dense level at ${size}, autoplay`,
                 () => pageFps("&assets=dense", true, display));
    if (fs.existsSync(tumble)) {
      await repeat(`desktop build, Xvfb window, Mesa llvmpipe, shipped game at ${size}, autoplay`,
                   () => desktopFps(path.join(root, "assets"), false, display));
      await repeat(`desktop build, Xvfb window, Mesa llvmpipe, dense level at ${size}, autoplay`,
                   () => desktopFps(denseRoot, true, display));
    } else {
      console.log(`desktop build: not measured (no ${tumble}; build it with scripts/build.sh build)`);
    }
  } finally {
    own?.stop();
  }
}

// What a player downloads.
function sizes(files) {
  let raw = 0, gz = 0, br = 0;
  const parts = [];
  for (const f of files) {
    const data = fs.readFileSync(path.join(dir, f));
    const g = zlib.gzipSync(data, { level: 9 }).length;
    const b = zlib.brotliCompressSync(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    raw += data.length;
    gz += g;
    br += b;
    parts.push(`${f} ${(data.length / 1024).toFixed(0)}/${(g / 1024).toFixed(0)}/${(b / 1024).toFixed(0)}`);
  }
  const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
  return `${kb(raw)} raw, ${kb(gz)} gzip -9, ${kb(br)} brotli (KB raw/gzip/brotli: ${parts.join("; ")})`;
}
console.log(`download: ${sizes(["index.html", "index.js", "index.wasm", "index.data"])}`);
console.log(`dense level package, fetched only with ?assets=dense: ${sizes(["dense.js", "dense.data"])}`);

await server.close();
