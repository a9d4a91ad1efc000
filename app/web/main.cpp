// The game in the browser. The page owns the loop: main() mounts the data folder on the
// browser's persistent storage (IndexedDB), loads what it holds, then boots the game and
// hands one frame per display refresh to the browser's main-loop callback. Every commit of
// the preference store is copied back to IndexedDB at once, so progress survives a reload
// and a closed tab.
//
// The page's address may carry a few of the command line's options as parameters:
//   ?autoplay=1  ?seed=N  ?device-id=ID  ?report-url=URL
// Anything else in the address is ignored (and said so in the log).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Dump.h"
#include "app/GameApp.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/storage/Preferences.h"

namespace {

constexpr const char* kDataDir = "/data";

struct WebGame {
    std::unique_ptr<tq::Log> log;
    std::unique_ptr<tq::GameApp> app;
    double lastMs = 0;
    uint64_t persistedCommits = 0;
    bool gameSceneShown = false;
    std::string dump;
};
WebGame* gGame = nullptr;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One query-string component, %XX and '+' decoded; a broken escape stays as written.
std::string decodeComponent(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// The page's query string, without the "?".
EM_JS(char*, tq_web_query, (), {
    const s = window.location.search || "";
    const q = s.charAt(0) === "?" ? s.substring(1) : s;
    return stringToNewUTF8(q);
});

EM_JS(void, tq_web_mount_data, (const char* dir), {
    const path = UTF8ToString(dir);
    try { FS.mkdir(path); } catch (e) {}
    FS.mount(IDBFS, {}, path);
    FS.syncfs(true, function(err) {
        if (err) console.warn("stored data cannot be read: " + err);
        Module.ccall("tq_web_start", null, [], []);
    });
});

// Copies the data folder to IndexedDB; one copy at a time, and one more after it when
// another commit came in meanwhile.
EM_JS(void, tq_web_persist, (), {
    if (Module.tqSyncing) { Module.tqSyncAgain = true; return; }
    Module.tqSyncing = true;
    const run = function() {
        FS.syncfs(false, function(err) {
            if (err) console.warn("progress cannot be stored: " + err);
            if (Module.tqSyncAgain) { Module.tqSyncAgain = false; run(); return; }
            Module.tqSyncing = false;
            Module.tqPersisted = (Module.tqPersisted || 0) + 1;
        });
    };
    run();
});

EM_JS(void, tq_web_shown, (int gameScene), {
    if (Module.onGameFrame) Module.onGameFrame(gameScene !== 0);
});

EM_JS(void, tq_web_failed, (const char* why), {
    if (Module.onBootFailed) Module.onBootFailed(UTF8ToString(why));
});

namespace {

std::vector<std::string> argsFromQuery(const std::string& query, tq::Log& log) {
    std::vector<std::string> args;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        const std::string key = decodeComponent(part.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : decodeComponent(part.substr(eq + 1));
        if (key == "autoplay") {
            if (value != "0") args.push_back("--autoplay");
        } else if (key == "seed" || key == "device-id" || key == "report-url") {
            args.push_back("--" + key);
            args.push_back(value);
        } else {
            log.info("page parameter " + key + " is not used");
        }
    }
    return args;
}

void persistIfCommitted() {
    const uint64_t commits = gGame->app->prefs().writtenCommits();
    if (commits == gGame->persistedCommits) return;
    gGame->persistedCommits = commits;
    tq_web_persist();
}

void frame() {
    const double now = emscripten_get_now();
    const double dt = (now - gGame->lastMs) / 1000.0;
    gGame->lastMs = now;
    const bool running = gGame->app->windowedFrame(dt);
    persistIfCommitted();
    if (!gGame->gameSceneShown && gGame->app->engine().scene().activeSceneName() == "Game") {
        gGame->gameSceneShown = true;
        tq_web_shown(1);
    }
    if (!running) {
        // The phone's back at the top of the game: a page cannot close itself, so the game
        // stops here and keeps what it stored.
        gGame->app->finishWindowed();
        persistIfCommitted();
        emscripten_cancel_main_loop();
    }
}

// Going to the background is the last sure moment on a phone: store what is pending.
EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (gGame && gGame->app && e->hidden) {
        gGame->app->prefs().commit();
        persistIfCommitted();
    }
    return EM_FALSE;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void tq_web_start() {
    gGame->log = std::make_unique<tq::Log>(true);
    char* query = tq_web_query();
    std::vector<std::string> args = argsFromQuery(query ? query : "", *gGame->log);
    std::free(query);
    auto parsed = tq::parseRunOptions(args);
    if (!parsed) {
        gGame->log->error("page parameters: " + parsed.error().message);
        parsed = tq::parseRunOptions({});
    }
    tq::RunOptions options = parsed.value();
    options.dataDir = kDataDir;
    options.assetsDir = "/assets";
    options.screenWidthPx = 540;
    options.screenHeightPx = 960;
    options.singleThreaded = true;
    options.glesOnly = true;
    gGame->app = std::make_unique<tq::GameApp>(options, *gGame->log);
    if (auto booted = gGame->app->boot(); !booted) {
        tq_web_failed(booted.error().describe().c_str());
        return;
    }
    // The loop first: the window sets the loop's timing (the swap interval) as it opens.
    // Its first frame comes with the next display refresh, after this returns.
    emscripten_set_main_loop(&frame, 0, 0);
    if (auto started = gGame->app->startWindowed(); !started) {
        emscripten_cancel_main_loop();
        gGame->log->error("the game cannot draw: " + started.error().describe());
        tq_web_failed(started.error().describe().c_str());
        return;
    }
    gGame->persistedCommits = gGame->app->prefs().writtenCommits();
    persistIfCommitted();
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, &onVisibility);
    gGame->lastMs = emscripten_get_now();
}

// The scene and the store as the desktop's --dump writes them, for the page's tests and
// tools (read-only).
EMSCRIPTEN_KEEPALIVE const char* tq_web_dump() {
    if (!gGame || !gGame->app) return "";
    gGame->dump = tq::dumpJson(gGame->app->engine());
    return gGame->dump.c_str();
}

}  // extern "C"

int main() {
    // The window's driver is the page's canvas.
    setenv("SDL_VIDEODRIVER", "emscripten", 1);
    gGame = new WebGame;
    tq_web_mount_data(kDataDir);
    // The runtime stays alive after main returns; the game starts once storage is read.
    return 0;
}
