// What the browser tests and benchmarks share: a static server for build-web/ that also takes
// the usage reports, a headless Chromium on the software GL renderer with a phone's touch
// screen, the game's dump read from the running page, and PNG pixels.
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

export const REF_W = 1080, REF_H = 1920;

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".data": "application/octet-stream" };

// Serves dir on 127.0.0.1 (a free port); GET /report/... is answered 200 and remembered, and
// every other path asked for is kept in served. Paths put in missing are answered 404.
export async function startServer(dir) {
  const reports = [];
  const served = [];
  const missing = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (!url.pathname.startsWith("/report/")) served.push(url.pathname);
    if (missing.has(url.pathname)) {
      res.writeHead(404);
      res.end();
      return;
    }
    if (url.pathname.startsWith("/report/")) {
      reports.push(url.pathname + url.search);
      res.writeHead(200, { "content-type": "text/plain" });
      res.end("ok");
      return;
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = path.join(dir, rel === "/" ? "index.html" : rel);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, reports, served, missing, close: () => new Promise((ok) => server.close(ok)) };
}

// Puppeteer-core from the project's own npm folder (scripts/web.sh installs it).
export function puppeteer() {
  const where = process.env.TQ_WEB_NPM;
  return require(where ? require.resolve("puppeteer-core", { paths: [where] }) : "puppeteer-core");
}

// A browser of its own profile. Headless on SwiftShader by default; with display (an X
// server such as ":75") a windowed browser there, drawing WebGL2 through the machine's own
// OpenGL driver (Mesa's llvmpipe under Xvfb), as the desktop build draws.
export async function launch(extraArgs = [], { display } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tq-web-"));
  const renderer = display ? ["--use-angle=gl", "--ignore-gpu-blocklist", "--window-size=600,1100"]
                           : ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"];
  const browser = await puppeteer().launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: !display,
    userDataDir: profile,
    env: display ? { ...process.env, DISPLAY: display } : process.env,
    args: ["--no-sandbox", ...renderer,
           // A phone browser's rule: no sound before the first touch.
           "--autoplay-policy=document-user-activation-required", "--disable-background-timer-throttling",
           "--disable-renderer-backgrounding", ...extraArgs],
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const PHONE = { width: 540, height: 960, deviceScaleFactor: 1, isMobile: true, hasTouch: true };

// A page of the game, with every console error and page fault collected.
export async function openGame(browser, url, viewport = PHONE) {
  const page = await browser.newPage();
  const errors = [];
  const lines = [];
  page.on("console", (m) => {
    lines.push(m.text());
    if (m.type() === "error" || / ERROR: /.test(m.text())) errors.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("requestfailed", (r) => errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: "load" });
  return { page, errors, lines };
}

// Evaluates an expression on the page without counting as the user's gesture (puppeteer's
// own evaluate does count, and would unlock the page's sound by itself).
const sessions = new WeakMap();
export async function evaluate(page, expression) {
  let s = sessions.get(page);
  if (!s) {
    s = await page.createCDPSession();
    sessions.set(page, s);
  }
  const r = await s.send("Runtime.evaluate", { expression, returnByValue: true, userGesture: false, awaitPromise: true });
  if (r.exceptionDetails) throw new Error(`page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
  return r.result.value;
}

export async function until(page, expression, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (!(await evaluate(page, expression))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

// Waits for the game scene's first frame on the page.
export async function waitForGame(page, timeoutMs = 120000) {
  await until(page, "window.tqGameShownMs !== undefined", timeoutMs, "the game scene");
}

export async function waitForStored(page, timeoutMs = 10000) {
  await until(page, "(Module.tqPersisted || 0) > 0 && !Module.tqSyncing", timeoutMs, "the store in IndexedDB");
}

export async function dump(page) {
  return JSON.parse(await evaluate(page, 'Module.ccall("tq_web_dump", "string", [], [])'));
}

export function object(d, p) {
  return d.objects.find((o) => o.path === p);
}

export function pref(d, key) {
  return d.prefs[key] ? d.prefs[key].value : undefined;
}

// Waits until test(dump) holds; returns that dump.
export async function waitForDump(page, test, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const d = await dump(page);
    if (test(d)) return d;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((ok) => setTimeout(ok, 250));
  }
}

// A reference-screen point (origin bottom left) as a CSS pixel of the page, through the
// same letterbox as the game's.
export function toPage(viewport, x, y) {
  const ref = REF_W / REF_H;
  let w = viewport.width, h = viewport.height;
  let vw, vh;
  if (w / h > ref) { vh = h; vw = h * ref; } else { vw = w; vh = w / ref; }
  const ox = (w - vw) / 2, oy = (h - vh) / 2;
  return { x: ox + (x * vw) / REF_W, y: oy + ((REF_H - y) * vh) / REF_H };
}

// ---------------------------------------------------------------- PNG pixels

export function decodePng(buf) {
  let pos = 8, width = 0, height = 0, colorType = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString("ascii", pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8) throw new Error("PNG: only 8-bit pictures");
      colorType = data[9];
    } else if (type === "IDAT") idat.push(data);
    pos += 12 + len;
  }
  const bpp = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (!bpp) throw new Error("PNG: only RGB or RGBA");
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p = 0;
      if (f === 1) p = a;
      else if (f === 2) p = b;
      else if (f === 3) p = (a + b) >> 1;
      else if (f === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; x++)
      for (let k = 0; k < 3; k++) out[(y * width + x) * 3 + k] = line[x * bpp + k];
    prev = line;
  }
  return { width, height, rgb: out };
}

// Brightness spread (standard deviation) of the picture inside a reference-screen
// rectangle [x, y, w, h] (origin bottom left), its edges trimmed by a fraction.
export function spread(pic, viewport, rect, trim = 0.05) {
  const [x, y, w, h] = rect;
  const a = toPage(viewport, x + w * trim, y + h * (1 - trim));
  const b = toPage(viewport, x + w * (1 - trim), y + h * trim);
  const sx = pic.width / viewport.width, sy = pic.height / viewport.height;
  let n = 0, sum = 0, sq = 0;
  for (let py = Math.max(0, Math.round(a.y * sy)); py < Math.min(pic.height, Math.round(b.y * sy)); py++)
    for (let px = Math.max(0, Math.round(a.x * sx)); px < Math.min(pic.width, Math.round(b.x * sx)); px++) {
      const i = (py * pic.width + px) * 3;
      const l = 0.3 * pic.rgb[i] + 0.59 * pic.rgb[i + 1] + 0.11 * pic.rgb[i + 2];
      n++;
      sum += l;
      sq += l * l;
    }
  if (!n) return 0;
  const mean = sum / n;
  return Math.sqrt(Math.max(0, sq / n - mean * mean));
}
