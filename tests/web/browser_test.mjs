// The game's page in a real headless Chromium (software WebGL2), held like a phone:
//   boot      the page boots into the start panel, and its labels are drawn (pixels)
//   touch     a finger drag on the ball moves it and starts play
//   win       autoplay (a page parameter) wins a level; the report requests arrive; the
//             house advertisement's load is answered (its provider runs on the page's timers)
//   reload    after a reload, and in a new tab after the old one closed, the stored level
//             and coins are still there
//   dense     ?assets=dense plays the dense level from its own data package, which no
//             other page fetches; another value of the parameter is logged and ignored;
//             without the package the page says it cannot start
//   no console error on any page, and a browser without WebGL2 gets a plain message.
// Usage: node tests/web/browser_test.mjs BUILD_WEB_DIR
import assert from "node:assert/strict";
import path from "node:path";
import {
  PHONE, decodePng, dump, evaluate, launch, object, openGame, pref, spread, startServer, toPage, until, waitForDump,
  waitForGame, waitForStored,
} from "./page.mjs";

const dir = path.resolve(process.argv[2] || "build-web");
const server = await startServer(dir);
const { browser, close } = await launch();
const results = [];

async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    results.push([name, true]);
    console.log(`ok    ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (e) {
    results.push([name, false]);
    console.log(`FAIL  ${name}: ${e.stack || e}`);
  }
}

function noErrors(g) {
  assert.deepEqual(g.errors, [], "console errors on the page");
}

const reportUrl = encodeURIComponent(`${server.base}/report/`);
const url = (extra = "") => `${server.base}/index.html?device-id=browser-test&report-url=${reportUrl}${extra}`;

let first;
await check("boot: the page boots into the start panel, drawn", async () => {
  first = await openGame(browser, url());
  await waitForGame(first.page);
  const d = await waitForDump(first.page, (d) => object(d, "Canvas/Start Panel")?.activeInHierarchy && d.time > 1.5,
                              60000, "the start panel");
  assert.equal(await evaluate(first.page, 'getComputedStyle(document.getElementById("boot")).display'), "none",
               "the boot spinner is gone");
  const labels = d.objects.filter((o) => o.path.startsWith("Canvas/Start Panel/") && o.activeInHierarchy &&
                                         typeof o.text === "string" && o.text.length > 0 && o.screenRect);
  assert.ok(labels.length > 0, "the start panel has labels");
  const pic = decodePng(await first.page.screenshot({ type: "png" }));
  assert.equal(pic.width, PHONE.width);
  const best = Math.max(...labels.map((o) => spread(pic, PHONE, o.screenRect)));
  assert.ok(best > 15, `no start panel label shows text (best spread ${best.toFixed(1)})`);
  // The table under the panel is drawn too: the canvas is no flat clear colour.
  assert.ok(spread(pic, PHONE, [0, 0, 1080, 1920], 0) > 10, "the picture is flat");
  noErrors(first);
});

await check("touch: a finger drag moves the ball, starts play and the sound", async () => {
  const page = first.page;
  const audioState = () => evaluate(page, 'Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : "none"');
  // The browser holds sound back until the player first touches the page.
  assert.equal(await audioState(), "suspended", "sound before the first touch");
  const before = await dump(page);
  const ball = before.objects.find((o) => o.name === "Player" && o.components.includes("PlayerController"));
  assert.ok(ball, "the ball is in the scene");
  // The desktop's drag: from below the ball upwards, on the reference screen.
  const path = [[540, 500], [540, 560], [560, 640], [560, 700]];
  const p0 = toPage(PHONE, ...path[0]);
  await page.touchscreen.touchStart(p0.x, p0.y);
  for (const [x, y] of path.slice(1)) {
    await new Promise((ok) => setTimeout(ok, 120));
    const p = toPage(PHONE, x, y);
    await page.touchscreen.touchMove(p.x, p.y);
  }
  await new Promise((ok) => setTimeout(ok, 150));
  await page.touchscreen.touchEnd();
  const after = await waitForDump(page, (d) => object(d, "Canvas/Game Panel")?.activeInHierarchy, 20000,
                                  "the game panel after the drag");
  assert.equal(object(after, "Canvas/Start Panel")?.activeInHierarchy, false, "the start panel went");
  const moved = after.objects.find((o) => o.path === ball.path);
  const dist = Math.hypot(moved.position[0] - ball.position[0], moved.position[2] - ball.position[2]);
  assert.ok(dist > 0.2, `the ball did not move (${dist.toFixed(3)})`);
  // Resuming is asynchronous: the context runs a moment after the touch.
  for (let i = 0; i < 30 && (await audioState()) !== "running"; i++) await new Promise((ok) => setTimeout(ok, 100));
  assert.equal(await audioState(), "running", "sound after the first touch");
  noErrors(first);
  await page.close();
});

let won;
await check("win: autoplay wins a level, the reports leave through fetch, an ad loads", async () => {
  const g = await openGame(browser, url("&autoplay=1&seed=7"));
  await waitForGame(g.page);
  const d = await waitForDump(g.page, (d) => (pref(d, "LevelCounter") || 0) >= 1, 240000, "a won level");
  // What the store holds once the next level is up (the win's coins included).
  await new Promise((ok) => setTimeout(ok, 1500));
  won = await dump(g.page);
  assert.ok(pref(won, "LevelCounter") >= 1);
  assert.ok(pref(won, "TotalCoinsCount") > 0, "the win paid coins");
  // Stored in IndexedDB after the commit.
  await waitForStored(g.page);
  assert.ok(server.reports.length > 0, "no report request reached the server");
  assert.ok(server.reports.every((r) => r.startsWith("/report/")));
  // A page has no threads: the advertisement provider's tasks run from its timers.
  assert.ok(g.lines.some((l) => l.includes("Rewarded ad loaded with response")),
            "the house advertisement's load was never answered");
  noErrors(g);
  await g.page.close();
  console.log(`      level ${pref(won, "LevelCounter")}, coins ${pref(won, "TotalCoinsCount")}, ` +
              `${server.reports.length} reports at game time ${d.time.toFixed(1)} s`);
});

await check("reload: stored level and coins survive a reload and a closed tab", async () => {
  assert.ok(won, "needs the won level");
  const g = await openGame(browser, url());
  await waitForGame(g.page);
  let d = await dump(g.page);
  assert.equal(pref(d, "LevelCounter"), pref(won, "LevelCounter"), "level after a new tab");
  assert.equal(pref(d, "TotalCoinsCount"), pref(won, "TotalCoinsCount"), "coins after a new tab");
  await g.page.reload({ waitUntil: "load" });
  await waitForGame(g.page);
  d = await dump(g.page);
  assert.equal(pref(d, "LevelCounter"), pref(won, "LevelCounter"), "level after a reload");
  assert.equal(pref(d, "TotalCoinsCount"), pref(won, "TotalCoinsCount"), "coins after a reload");
  noErrors(g);
  await g.page.close();
});

await check("desktop: a landscape browser window shows the game letterboxed", async () => {
  const desk = { width: 1280, height: 720, deviceScaleFactor: 1, isMobile: false, hasTouch: false };
  const g = await openGame(browser, url(), desk);
  await waitForGame(g.page);
  await waitForDump(g.page, (d) => d.time > 1.0, 30000, "a second of play");
  const pic = decodePng(await g.page.screenshot({ type: "png" }));
  const side = spread(pic, desk, [-1000, 0, 900, 1920], 0);   // the bar left of the picture
  const middle = spread(pic, desk, [0, 0, 1080, 1920], 0);
  assert.ok(side < 2 && middle > 10, `bars ${side.toFixed(1)}, picture ${middle.toFixed(1)}`);
  // The mouse is the finger there: a click-drag starts play as the touch did.
  const a = toPage(desk, 540, 500), b = toPage(desk, 560, 700);
  await g.page.mouse.move(a.x, a.y);
  await g.page.mouse.down();
  for (let i = 1; i <= 4; i++) {
    await new Promise((ok) => setTimeout(ok, 100));
    await g.page.mouse.move(a.x + ((b.x - a.x) * i) / 4, a.y + ((b.y - a.y) * i) / 4);
  }
  await g.page.mouse.up();
  await waitForDump(g.page, (d) => object(d, "Canvas/Game Panel")?.activeInHierarchy, 20000, "play after a mouse drag");
  noErrors(g);
  await g.page.close();
});

await check("dense: ?assets=dense plays the dense level from its own package, fetched only then", async () => {
  assert.deepEqual(server.served.filter((p) => p.startsWith("/dense")), [], "a normal page fetched the dense package");
  // A profile of its own: the stored progress of the pages above would pick another level.
  const { browser: fresh, close: closeFresh } = await launch();
  try {
    const g = await openGame(fresh, url("&assets=dense"));
    await waitForGame(g.page);
    const d = await waitForDump(g.page, (d) => d.time > 1.0, 60000, "a second of the dense level");
    const per = (component) => {
      const n = {};
      for (const o of d.objects) {
        const [top, stage] = o.path.split("/");
        if (top === "Level Parent" && o.components.includes(component)) n[stage] = (n[stage] || 0) + 1;
      }
      return n;
    };
    assert.deepEqual(per("Obstacles"), { "Dense 1": 300, "Dense 2": 300, "Dense 3": 300 });
    assert.deepEqual(per("Coin"), { "Dense 1": 20 });
    assert.ok(server.served.includes("/dense.data"), "the dense package was not fetched");
    noErrors(g);
    await g.page.close();

    const other = await openGame(fresh, url("&assets=..%2Fetc"));
    await waitForGame(other.page);
    const shipped = await waitForDump(other.page, (d) => d.objects.some((o) => o.parent === "Level Parent"), 30000,
                                      "a level");
    const levels = shipped.objects.filter((o) => o.parent === "Level Parent").map((o) => o.name);
    assert.ok(levels.includes("Meadow 1") && !levels.some((n) => n.startsWith("Dense")), `levels: ${levels}`);
    assert.ok(other.lines.some((l) => l.includes("page parameter assets is not used")), "the value was not logged");
    noErrors(other);
    await other.page.close();

    // Without its package the page says so instead of loading for ever.
    server.missing.add("/dense.data");
    try {
      const lost = await openGame(fresh, url("&assets=dense"));
      await until(lost.page, '/cannot start/.test(document.getElementById("boot-text").textContent)', 30000,
                  "the message for a missing package");
      assert.equal(await evaluate(lost.page, "window.tqGameShownMs"), undefined);
      await lost.page.close();
    } finally {
      server.missing.delete("/dense.data");
    }
  } finally {
    await closeFresh();
  }
});

await check("no WebGL2: the page says so instead of a blank screen", async () => {
  const { browser: plain, close: closePlain } = await launch(["--disable-webgl2"]);
  try {
    const page = await plain.newPage();
    await page.goto(url(), { waitUntil: "load" });
    const text = await evaluate(page, 'document.getElementById("boot-text").textContent');
    assert.match(text, /WebGL 2/);
    assert.equal(await evaluate(page, "typeof Module.calledRun"), "undefined", "the game was not loaded");
  } finally {
    await closePlain();
  }
});

await close();
await server.close();
const failed = results.filter(([, ok]) => !ok).length;
console.log(`${results.length - failed} of ${results.length} browser tests passed`);
process.exit(failed ? 1 : 0);
