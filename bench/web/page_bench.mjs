// The page's figures in a headless Chromium (software WebGL2, SwiftShader), printed one a line:
//   first frame   page load to the game scene's first frame, fresh profile each time (median of 3)
//   fps           frames per second of the shipped game at 540x960 while autoplay plays
//                 (dump frame counter over wall time, 10 s)
//   download      index.wasm + index.data + index.js + index.html, raw, gzip -9 and brotli
// Usage: node bench/web/page_bench.mjs BUILD_WEB_DIR [--fps-seconds S]
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { PHONE, dump, launch, openGame, startServer, waitForGame, waitForDump } from "../../tests/web/page.mjs";

const dir = path.resolve(process.argv[2] || "build-web");
const fpsSeconds = Number(process.argv[process.argv.indexOf("--fps-seconds") + 1]) || 10;
const server = await startServer(dir);
const url = (extra = "") => `${server.base}/index.html?device-id=0${extra}`;

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// First frame of the game scene, from navigation start, in a new browser each time.
const firsts = [];
for (let i = 0; i < 3; i++) {
  const { browser, close } = await launch();
  const g = await openGame(browser, url());
  await waitForGame(g.page);
  firsts.push(await g.page.evaluate(() => window.tqGameShownMs));
  await close();
}
console.log(`first frame of the game scene after page load: median ${median(firsts).toFixed(0)} ms ` +
            `(runs: ${firsts.map((v) => v.toFixed(0)).join(", ")})`);

// Frames per second while the game plays itself.
{
  const { browser, close } = await launch();
  const g = await openGame(browser, url("&autoplay=1&seed=3"), PHONE);
  await waitForGame(g.page);
  await waitForDump(g.page, (d) => d.time > 2, 60000, "two seconds of play");
  const a = await dump(g.page);
  const t0 = Date.now();
  await new Promise((ok) => setTimeout(ok, fpsSeconds * 1000));
  const b = await dump(g.page);
  const wall = (Date.now() - t0) / 1000;
  console.log(`shipped game at ${PHONE.width}x${PHONE.height}, autoplay: ${((b.frame - a.frame) / wall).toFixed(1)} fps ` +
              `(${b.frame - a.frame} frames in ${wall.toFixed(1)} s; game time ${(b.time - a.time).toFixed(1)} s)`);
  await close();
}

// What a player downloads.
let raw = 0, gz = 0, br = 0;
const parts = [];
for (const f of ["index.html", "index.js", "index.wasm", "index.data"]) {
  const data = fs.readFileSync(path.join(dir, f));
  const g = zlib.gzipSync(data, { level: 9 }).length;
  const b = zlib.brotliCompressSync(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += data.length;
  gz += g;
  br += b;
  parts.push(`${f} ${(data.length / 1024).toFixed(0)}/${(g / 1024).toFixed(0)}/${(b / 1024).toFixed(0)}`);
}
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
console.log(`download: ${kb(raw)} raw, ${kb(gz)} gzip -9, ${kb(br)} brotli (KB raw/gzip/brotli: ${parts.join("; ")})`);

await server.close();
