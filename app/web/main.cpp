// The game in the browser. main() mounts the data folder on the browser's persistent
// storage (IndexedDB) and loads what it holds; then the game boots and runs its windowed
// loop, whose frames the page's animation-frame callback drives (platform/web/MainLoop.cpp).
// Every commit of the preference store is copied back to IndexedDB at once, so progress
// survives a reload and a closed tab.
//
// The page's address may carry a few of the command line's options as parameters:
//   ?autoplay=1  ?seed=N  ?device-id=ID  ?report-url=URL  ?assets=dense
// Anything else in the address is ignored (and said so in the log). assets=dense plays the
// dense level (three stages of 300 obstacles) from its own data package, which the page
// fetches only then (shell.html); no other content root can be named from the address.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Dump.h"
#include "app/GameApp.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/Preferences.h"

namespace {

// Watches the game's frames for the page: copies each commit of the store to IndexedDB and
// tells the page when the game scene is first on screen.
class PageWatch : public tq::EngineModule {
public:
    explicit PageWatch(tq::GameApp& app) : app_(app), persisted_(app.prefs().writtenCommits()) {}
    // The store commits at the end of each frame, after the modules: a commit is seen, and
    // copied, by the next frame's start (and at once when the page goes to the background).
    void beginFrame() override { persistIfCommitted(); }
    void endFrame() override;
    void persistIfCommitted();

private:
    tq::GameApp& app_;
    uint64_t persisted_;
    bool gameShown_ = false;
};

struct WebGame {
    std::unique_ptr<tq::Log> log;
    std::unique_ptr<tq::GameApp> app;
    std::unique_ptr<PageWatch> watch;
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

// Where the dense package puts its content tree (scripts/web.sh packs it there).
constexpr const char* kDenseAssets = "/dense";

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
        } else if (key == "assets" && value == "dense") {
            std::error_code ec;
            if (std::filesystem::is_regular_file(std::string(kDenseAssets) + "/Scenes/Game.json", ec)) {
                args.push_back("--assets");
                args.push_back(kDenseAssets);
            } else {
                log.error("the dense level's package is not on this page; the shipped game plays");
            }
        } else if (key == "seed" || key == "device-id" || key == "report-url") {
            args.push_back("--" + key);
            args.push_back(value);
        } else {
            log.info("page parameter " + key + " is not used");
        }
    }
    return args;
}

void PageWatch::persistIfCommitted() {
    const uint64_t commits = app_.prefs().writtenCommits();
    if (commits == persisted_) return;
    persisted_ = commits;
    tq_web_persist();
}

void PageWatch::endFrame() {
    if (!gameShown_ && app_.engine().scene().activeSceneName() == "Game") {
        gameShown_ = true;
        tq_web_shown(1);
    }
}

// The window opens inside a frame of the page's loop (its swap interval sets that loop's
// timing), then the game's own loop takes over.
void openAndRun() {
    auto opened = gGame->app->openDisplay(true);
    emscripten_cancel_main_loop();
    if (!opened) {
        gGame->log->error("the game cannot draw: " + opened.error().describe());
        tq_web_failed(opened.error().describe().c_str());
        return;
    }
    gGame->app->runWindowed();  // does not return: the page drives the frames from here
}

// Going to the background is the last sure moment on a phone: store what is pending.
EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (gGame && gGame->watch && e->hidden) {
        gGame->app->prefs().commit();
        gGame->watch->persistIfCommitted();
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
    options.screenWidthPx = 540;
    options.screenHeightPx = 960;
    try {
        gGame->app = std::make_unique<tq::GameApp>(options, *gGame->log);
        if (auto booted = gGame->app->boot(); !booted) {
            tq_web_failed(booted.error().describe().c_str());
            return;
        }
    } catch (const std::exception& e) {
        gGame->log->error(std::string("the game cannot start: ") + e.what());
        tq_web_failed(e.what());
        return;
    }
    gGame->watch = std::make_unique<PageWatch>(*gGame->app);
    gGame->app->engine().addModule(gGame->watch.get());
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, &onVisibility);
    emscripten_set_main_loop(&openAndRun, 0, 0);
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
    gGame = new WebGame;
    tq_web_mount_data(tq::defaultDataDir().c_str());
    // The runtime stays alive after main returns; the game starts once storage is read.
    return 0;
}
