/*
 * Checks the environments and levels that the game scene lists, and gathers everything wrong with
 * them into one report. The lists are read from the scene's description, each template is parsed,
 * and each readable level is then played headless by the autoplayer. These single runs come first
 * because they decide which groups of levels are fit to be played again as multi-stage levels. A
 * run travels as a Play going in and a RunOutcome coming out, which is finally spread over the
 * report's level entries. With more than one job the runs happen in forked processes and return as
 * text through pipes, so whatever a run must report has to pass through both encode and decode.
 */
#include "app/LevelCheck.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "app/Autoplay.h"
#include "app/GameApp.h"
#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/ObstacleHolders.h"
#include "game/ObstacleManager.h"
#include "game/Obstacles.h"
#include "game/PrefKeys.h"
#include "platform/core/Animator.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneFile.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "platform/storage/Preferences.h"
#include "world/Coin.h"
#include "world/Enemy.h"
#include "world/PlayerController.h"

namespace tq {

namespace fs = std::filesystem;

// Problems of the report itself count one by one, while an environment or level counts once
// however many problems it has. Two report problems and one level with three problems make 3
// failures, not 5.
int LevelCheckReport::failures() const {
    int n = static_cast<int>(problems.size());
    for (const auto& e : environments) n += e.problems.empty() ? 0 : 1;
    // A multi-stage level that fails names the stage it failed on, so it counts there.
    for (const auto& l : levels) n += l.problems.empty() ? 0 : 1;
    return n;
}

namespace {

// Put directly in front of a list entry to form the template path, so the slash at the end is
// needed.
constexpr const char* kLevelFolder = "Current Levels/";
// Pieces may touch; they overlap when they share more than this in every axis.
constexpr float kOverlapSlack = 0.02f;
// Frames the game gets from boot to a started level manager.
constexpr int kBootFrames = 20;

// Fixed-point text for messages: 12.34 becomes "12.3" with the default of one decimal. snprintf
// cuts a longer result to the 31 characters that fit, so a huge value cannot overrun the buffer.
std::string format(double v, int decimals = 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// ---- The scene's lists, read from the files --------------------------------------------

// Reads named string-list (or string) fields of a component description.
class ListReader final {
public:
    // Nothing is returned and the log is dropped on return, so callers pass in variables that
    // start empty and test them for emptiness afterwards.
    static void read(const ComponentDesc& desc, const std::string& file,
                     const std::function<void(FieldReader&)>& fn) {
        // Fields this reader does not ask for are no fault here.
        Log quiet(false);
        readFieldsInto(desc, file, fn, quiet);
    }
};

// A null desc means not found. The file is the one that holds the component, which may be a
// template and not the scene, so that messages point at the right place. The pointer is borrowed
// from the object descriptions or from a cached template.
struct FoundComponent {
    const ComponentDesc* desc = nullptr;
    std::string file;
};

// The first component of that type in the object or below it, looking into template copies
// too (the resources keep the templates cached, so the result outlives the call).
FoundComponent findComponentIn(const ObjectDesc& o, const std::string& file, const std::string& type,
                               Resources& resources, int depth) {
    // Stepping down to a child and stepping into a template both add one to the depth, so
    // templates that refer to each other in a circle end here instead of recursing forever. Depths
    // 0 to 8 are searched; anything deeper counts as not found.
    if (depth > 8) return {};
    // The object's own components come first, then its children, and the template last. What is
    // written in the scene therefore wins over the same type inside the template it copies.
    for (const ComponentDesc& c : o.components)
        if (c.type == type) return {&c, file};
    for (const ObjectDesc& child : o.children)
        if (FoundComponent f = findComponentIn(child, file, type, resources, depth + 1); f.desc) return f;
    if (!o.templatePath.empty())
        if (TemplateRef t = resources.loadTemplate(o.templatePath))
            return findComponentIn(t->root, t->file, type, resources, depth + 1);
    return {};
}

// Searches the roots in file order, each from depth 0, and stops at the first match. Keep both the
// object list and the resources alive while the result is in use.
FoundComponent findComponent(const std::vector<ObjectDesc>& objects, const std::string& file,
                             const std::string& type, Resources& resources) {
    for (const ObjectDesc& o : objects)
        if (FoundComponent f = findComponentIn(o, file, type, resources, 0); f.desc) return f;
    return {};
}

// Walks "A/B" below an object description.
bool hasDescendant(const ObjectDesc& root, const std::string& path) {
    // The root's own name is not part of the path: for "A/B" it looks for A among the root's
    // children, then for B among A's. An empty path gives no parts and returns true, which is why
    // checkEnvironment tests for an empty link first.
    const ObjectDesc* at = &root;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) {
        const ObjectDesc* next = nullptr;
        for (const ObjectDesc& c : at->children)
            if (c.name == part) next = &c;
        if (!next) return false;
        at = next;
    }
    return true;
}

// Looks at this one object and not below it, since an environment must carry its component on the
// root. The pointer goes into the description passed in and is good only as long as that is.
const ComponentDesc* componentOf(const ObjectDesc& o, const std::string& type) {
    for (const ComponentDesc& c : o.components)
        if (c.type == type) return &c;
    return nullptr;
}

// Reads and parses a template file; the reason when it cannot.
struct TemplateFile {
    // Filled in even when reading fails, so the report can name the file that was tried.
    std::string file;
    // Empty when the file is missing or does not parse; problem then holds the reason. Callers
    // test this field, not the text.
    std::optional<Template> parsed;
    std::string problem;
};

// The path is relative to the assets folder and has no ".json" at its end. The last argument
// merely words the message for a missing file.
TemplateFile readTemplate(const std::string& assetsDir, const std::string& path, const char* what) {
    TemplateFile out;
    out.file = assetsDir + "/" + path + ".json";
    auto text = readFileText(out.file);
    if (!text) {
        out.problem = std::string("missing ") + what + " \"" + path + "\" (no such file)";
        return out;
    }
    auto parsed = parseTemplateFile(*text, out.file, path);
    if (!parsed) {
        // The caller names the file; the reason keeps the place in it.
        const Error& e = parsed.error();
        out.problem = e.place.empty() ? e.message : e.place + ": " + e.message;
        return out;
    }
    out.parsed = std::move(parsed).value();
    return out;
}

// Works on the parsed file alone, without starting the game. Each step needs the one before it, so
// a failure ends the check and an environment gets at most one problem here.
EnvironmentResult checkEnvironment(const std::string& assetsDir, const std::string& path) {
    EnvironmentResult r;
    r.path = path;
    TemplateFile t = readTemplate(assetsDir, path, "environment");
    r.file = t.file;
    if (!t.parsed) {
        r.problems.push_back(t.problem);
        return r;
    }
    const ComponentDesc* env = componentOf(t.parsed->root, "Environment");
    if (!env) {
        r.problems.push_back("the root object has no Environment component");
        return r;
    }
    std::string pathLink;
    ListReader::read(*env, r.file, [&](FieldReader& f) { f.field("Path", pathLink); });
    if (pathLink.empty())
        r.problems.push_back("the environment names no Path object");
    else if (!hasDescendant(t.parsed->root, pathLink))
        r.problems.push_back("the Path object \"" + pathLink + "\" is not in the environment");
    return r;
}

// ---- One run of the game ---------------------------------------------------------------

struct Box {
    Vec3 lo, hi;
    bool overlaps(const Box& o) const {
        // The slack is added to the lower side, so boxes must reach into each other by more than
        // 0.02 on all three axes. Spans 0 to 1 and 1 to 2 only touch, as 1.02 < 1 fails; spans 0
        // to 1 and 0.95 to 1.95 do overlap on that axis, as 0.97 < 1.
        return lo.x + kOverlapSlack < o.hi.x && o.lo.x + kOverlapSlack < hi.x && lo.y + kOverlapSlack < o.hi.y &&
               o.lo.y + kOverlapSlack < hi.y && lo.z + kOverlapSlack < o.hi.z && o.lo.z + kOverlapSlack < hi.z;
    }
};

Vec3 absVec(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// World bounds of an object's solid collider, without its rotation (a turned piece gets the
// box of its smallest side, so a tilted stack is not called overlapping).
std::optional<Box> colliderBox(SceneObject& o) {
    // A mirrored object has a negative scale; the absolute value keeps the lower corner of the box
    // below the upper one.
    const Vec3 scale = absVec(o.lossyScale());
    // The w of a unit quaternion is the cosine of half the angle, so this is true from a turn of
    // about 1.6 degrees on. The absolute value is needed because a quaternion and its negative
    // stand for the same rotation.
    const bool turned = std::fabs(o.rotation().w) < 0.9999f;
    if (auto* b = o.getComponent<BoxCollider>(); b && b->enabled() && !b->isTrigger()) {
        Vec3 half = Vec3{scale.x * b->size().x, scale.y * b->size().y, scale.z * b->size().z} * 0.5f;
        if (turned) {
            // A turned piece with half sides 0.5, 2 and 0.5 is treated as a cube with half side
            // 0.5. That box lies within the piece at any angle, so it can miss an overlap but does
            // not invent one.
            const float m = std::min({half.x, half.y, half.z});
            half = {m, m, m};
        }
        const Vec3 c = o.transformPoint(b->center());
        return Box{c - half, c + half};
    }
    // Reached when there is no solid box collider. The largest scale axis sets the radius, so a
    // stretched object gets the bigger sphere, and the result is the cube around it.
    if (auto* s = o.getComponent<SphereCollider>(); s && !s->isTrigger()) {
        const float r = s->radius() * std::max({scale.x, scale.y, scale.z});
        const Vec3 c = o.transformPoint(s->center());
        return Box{c - Vec3{r, r, r}, c + Vec3{r, r, r}};
    }
    // No solid collider: the object takes no part in the overlap test.
    return std::nullopt;
}

struct TableTop {
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0, topY = 0;
    bool found = false;
};

TableTop findTable(Scene& scene) {
    TableTop t;
    scene.forEachObject([&t](SceneObject& o) {
        // The walk over the scene goes on after a match, so the found flag makes later objects
        // return at once and the first table top wins.
        if (t.found || !o.compareTag("Table") || o.name() != "Top") return;
        const Vec3 p = o.position(), h = absVec(o.lossyScale()) * 0.5f;
        // Takes the top as an unrotated unit cube scaled to size: at x 0 with an x scale of 6 it
        // spans -3 to 3, and its surface lies half the y scale above its position.
        t = {p.x - h.x, p.x + h.x, p.z - h.z, p.z + h.z, p.y + h.y, true};
    });
    return t;
}

// Where a stage copy may stand: on its own (where the template puts it) and as each stage
// of a multi-stage level. Each entry is the shift from the copy examined, along z.
struct Placement {
    // Goes word for word into the problem text, after "off the table".
    std::string what;
    float shiftZ;
};

// The facts stay zero for a run that was not asked to examine its stage. Problems are faults of
// the level or of the run and keep it from being played; failing to clear the level is told by
// cleared and outcome instead.
struct RunOutcome {
    LevelFacts facts;
    bool loaded = false;
    bool cleared = false;
    int stagesCleared = 0;
    // Game seconds counted from the first drag, or from the end of the boot when no drag was seen.
    double sec = 0.0;
    std::string outcome;
    std::vector<std::string> problems;
};

std::string where(const SceneObject& o, Vec3 p) {
    return "\"" + o.name() + "\" at x " + format(p.x) + " z " + format(p.z);
}

// Where an object may be while its level plays: where it stands, and, when an animator on it
// or above it (inside the stage) moves it, the far ends of the swing and the circle of the
// turn about the vertical axis, sampled.
std::vector<Vec3> reach(SceneObject& o, SceneObject& stage) {
    const Vec3 p = o.position();
    std::vector<Vec3> out{p};
    // Climbs from the object to the stage and includes the stage itself, but nothing above it.
    // Each animator met adds its own points, worked out from where the object stands now.
    for (SceneObject* a = &o; a; a = a == &stage ? nullptr : a->parent()) {
        auto* anim = a->getComponent<Animator>();
        if (!anim) continue;
        const Vec3 centre = a->position();
        // The swing is given in the space of the animator's parent, so it is turned into world
        // directions before being added to world positions.
        const Vec3 swing = a->parent() ? a->parent()->rotation() * anim->swing : anim->swing;
        const bool turns = std::fabs(anim->spinDegPerSec.y) > 1e-3f;
        const Vec3 arm = p - centre;
        constexpr int kTurnSamples = 16;
        // Sixteen samples lie 22.5 degrees apart. An arm of (2, 0, 0) at k = 4 is turned by 90
        // degrees to (0, 0, 2). Without a turn the single pass has angle 0 and leaves the arm as
        // it is, so just the two ends of the swing are added.
        for (int k = 0; k < (turns ? kTurnSamples : 1); ++k) {
            const float angle = 2.0f * 3.14159265f * static_cast<float>(k) / kTurnSamples;
            const Vec3 turned{arm.x * std::cos(angle) - arm.z * std::sin(angle), arm.y,
                              arm.x * std::sin(angle) + arm.z * std::cos(angle)};
            for (float side : {-1.0f, 1.0f}) out.push_back(centre + turned + swing * side);
        }
    }
    return out;
}

// Counts and geometry of one stage copy, with the placements it must fit at.
void examineStage(SceneObject& stage, const TableTop& table, const std::vector<Placement>& placements,
                  Vec3 ballStart, RunOutcome& out) {
    std::vector<Obstacles*> obstacles;
    stage.getComponentsInChildren<Obstacles>(obstacles, true);
    std::vector<Coin*> coins;
    stage.getComponentsInChildren<Coin>(coins, true);
    std::vector<Enemy*> enemies;
    stage.getComponentsInChildren<Enemy>(enemies, true);
    // Stored before any check, so the counts are in the report even when the stage turns out to be
    // faulty.
    out.facts.obstacles = static_cast<int>(obstacles.size());
    out.facts.coins = static_cast<int>(coins.size());
    out.facts.enemies = static_cast<int>(enemies.size());
    if (!stage.getComponentInChildren<ObstacleHolders>(true))
        out.problems.push_back("no obstacle group (ObstacleHolders)");
    if (obstacles.empty()) out.problems.push_back("no obstacles");

    // Overlaps at start: piece with piece, piece with enemy, anything with the ball's start.
    struct Solid {
        SceneObject* o;
        Box box;
        bool enemy;
    };
    // Coins are left out, so a coin inside a piece is not an overlap. Pieces and enemies without a
    // solid collider do not get in either.
    std::vector<Solid> solids;
    for (Obstacles* ob : obstacles)
        if (auto b = colliderBox(ob->object())) solids.push_back({&ob->object(), *b, false});
    for (Enemy* e : enemies)
        if (auto b = colliderBox(e->object())) solids.push_back({&e->object(), *b, true});
    // The ball is taken as a cube of side 1 around its start, which stands for a radius of 0.5.
    const Box ball{ballStart - Vec3{0.5f, 0.5f, 0.5f}, ballStart + Vec3{0.5f, 0.5f, 0.5f}};
    for (size_t i = 0; i < solids.size(); ++i) {
        // Starting at i + 1 compares each pair once and no solid with itself.
        for (size_t j = i + 1; j < solids.size(); ++j) {
            // Two enemies may share space at the start; a pair with at least one piece may not.
            if (solids[i].enemy && solids[j].enemy) continue;
            if (!solids[i].box.overlaps(solids[j].box)) continue;
            ++out.facts.overlaps;
            out.problems.push_back("overlap at start: " + where(*solids[i].o, solids[i].o->position()) + " and " +
                                   where(*solids[j].o, solids[j].o->position()));
        }
    }
    for (const Solid& s : solids) {
        if (!s.box.overlaps(ball)) continue;
        ++out.facts.overlaps;
        out.problems.push_back("overlap at start: " + where(*s.o, s.o->position()) + " and the ball's start");
    }

    // Without a table there are no bounds to test against, so the stage check ends here with the
    // overlaps already recorded.
    if (!table.found) {
        out.problems.push_back("the game scene has no table top (an object \"Top\" tagged \"Table\")");
        return;
    }
    // Off the table at any place the stage may stand: obstacles, coins and enemies, wherever
    // their animation carries them.
    std::vector<SceneObject*> things;
    for (Obstacles* ob : obstacles) things.push_back(&ob->object());
    for (Coin* c : coins) things.push_back(&c->object());
    for (Enemy* e : enemies) things.push_back(&e->object());
    for (SceneObject* o : things) {
        // One report per object is enough, and offTable counts objects, not points. The flag is
        // needed because the inner break leaves just the loop over placements.
        bool reported = false;
        for (const Vec3& p : reach(*o, stage)) {
            for (const Placement& at : placements) {
                const float z = p.z + at.shiftZ;
                // The object's position is tested, not its edges, so part of a piece may hang
                // over. With a table from z -5 to 5, a point at z 1 shifted by 6 lands at 7 and is
                // off. Height does not depend on the placement and may be up to 0.05 below the
                // surface.
                const bool off = p.x < table.minX || p.x > table.maxX || z < table.minZ || z > table.maxZ ||
                                 p.y < table.topY - 0.05f;
                if (!off) continue;
                ++out.facts.offTable;
                out.problems.push_back("off the table " + at.what + ": \"" + o->name() + "\" at x " + format(p.x) +
                                       " y " + format(p.y) + " z " + format(z) + " (the table spans x " +
                                       format(table.minX) + " to " + format(table.maxX) + ", z " +
                                       format(table.minZ) + " to " + format(table.maxZ) + ")");
                reported = true;
                break;
            }
            if (reported) break;
        }
    }
}

// Boots the game on the data folder with the given stored ints and lets the player play the
// level it builds. stageFacts: examine the level's copies (single: the one copy; multi: the
// first stage) for counts and geometry.
RunOutcome playLevel(const LevelCheckOptions& options, const std::string& dataDir, bool multi, char list,
                     int index, bool examine) {
    RunOutcome out;
    // Declared before the app, which holds on to it, so that it is destroyed after the app. The
    // lines it keeps are read back after the boot to find errors from building the level.
    Log log(false);
    log.setKeepLimit(2000);
    RunOptions ro;
    ro.headless = true;
    ro.dataDir = dataDir;
    ro.assetsDir = options.assetsDir;
    ro.seed = options.seed;
    ro.deviceId = "0";  // no reports
    ro.autoplay = true;
    GameApp app(ro, log);
    Preferences& prefs = app.prefs();
    // Domain 1/2 plays multi-stage levels, 3/4 single ones; the stored list number fixes the list.
    prefs.setInt(keys::kLevelListNo, list == 'A' ? 3 : 4);
    prefs.setInt(keys::kDomainId, multi ? (list == 'A' ? 1 : 2) : (list == 'A' ? 3 : 4));
    // Both counters get the same index, counted from zero within its list. For a multi-stage run
    // it is the index of the first stage.
    prefs.setInt(keys::kLevelCounter, index);
    prefs.setInt(keys::kLevelIndexCounter, index);
    prefs.commit();
    if (auto booted = app.boot(); !booted) {
        out.problems.push_back("the game does not boot: " + booted.error().describe());
        return out;
    }
    Engine& engine = app.engine();
    // The condition is tested before each step, so stepping ends as soon as the level manager has
    // started and goes on for at most kBootFrames frames.
    for (int i = 0; i < kBootFrames && !(engine.scene().activeSceneName() == "Game" && LevelManager::Instance &&
                                         LevelManager::Instance->started());
         ++i)
        app.step();
    LevelManager* lm = LevelManager::Instance.get();
    GameManager* gm = GameManager::Instance.get();
    if (!lm || !gm || engine.scene().activeSceneName() != "Game") {
        out.problems.push_back("the game scene did not start");
        return out;
    }
    // Whatever went wrong while the level was built (a missing template, a bad field).
    for (const LogLine& line : log.lines())
        if (line.isError) out.problems.push_back("while building: " + line.text);

    // Multi-stage levels are kept in LoadedLevels, a single one is the first child of the
    // manager's Parent. Staying null means that nothing was built, so there is nothing to examine
    // or play.
    SceneObject* stage = nullptr;
    if (multi) {
        if (!lm->LoadedLevels.empty()) stage = lm->LoadedLevels[0].get();
    } else if (lm->Parent && !lm->Parent->children().empty()) {
        stage = lm->Parent->children().front().get();
    }
    if (!stage) {
        out.problems.push_back("no level was built");
        return out;
    }
    out.loaded = true;
    if (examine) {
        const float parentZ = lm->Parent ? lm->Parent->position().z : 0.0f;
        const float rootZ = stage->position().z;
        // The first placement is the copy as it stands. The others are the z that the stage would
        // get, minus the z it has now: with a parent at 0, a spacing of 20, a lift of 1 and a root
        // at 3, the second stage would be shifted by 20 + 1 - 3 = 18.
        std::vector<Placement> placements{{"as a single-stage level", 0.0f}};
        for (int k = 0; k < LevelManager::kMultiStageCount; ++k)
            placements.push_back({"as stage " + std::to_string(k + 1) + " of a multi-stage level",
                                  parentZ + LevelManager::kStageSpacing * static_cast<float>(k) +
                                      LevelManager::kStageLift - rootZ});
        // Stays at the origin when the scene has no player.
        Vec3 ballStart{};
        if (PlayerController* ball = PlayerController::instance.get()) ballStart = ball->object().position();
        examineStage(*stage, findTable(engine.scene()), placements, ballStart, out);
    }
    // A broken level is not worth playing.
    if (!out.problems.empty()) return out;

    const double limit = multi ? options.multiLimitSec : options.singleLimitSec;
    // The time limit runs from here, but the reported time from the first drag. With a start at
    // 2.0, a first drag at 3.5 and the end at 20.0, the run counts as 16.5 s.
    const double start = engine.clock().timeSec;
    // Stepping the game can take the managers away, so they are held as references that are tested
    // before each use, not as the plain pointers above.
    Ref<GameManager> game = gm;
    Ref<LevelManager> levels = lm;
    double firstDragSec = -1.0;
    while (game && !game->isGameOver && engine.clock().timeSec - start < limit) {
        app.step();
        // Read after the step, so it records the time of the first frame on which the game counts
        // as started.
        if (game && firstDragSec < 0 && game->isGameStarted) firstDragSec = engine.clock().timeSec;
    }
    const double playedFrom = firstDragSec < 0 ? start : firstDragSec;
    out.sec = engine.clock().timeSec - playedFrom;
    if (levels) out.stagesCleared = levels->FinishedLevelCount;
    if (game && game->isGameOver && game->GameResult == GameManager::RESULT::WIN) {
        out.cleared = true;
        // A win sets the full count whatever the manager's counter says, so that the last stage is
        // also marked as cleared in the report.
        out.stagesCleared = multi ? LevelManager::kMultiStageCount : 1;
        out.outcome = "cleared";
    } else if (game && game->isGameOver) {
        // Any end of the game that is not a win is put down to an enemy.
        out.outcome = "lost to an enemy";
    } else {
        // The time ran out, or the game manager went away. The number left stays 0 when there is
        // no obstacle manager to ask.
        int left = 0;
        if (ObstacleManager* om = ObstacleManager::Instance.get())
            left = om->TotalObstaclesToBeCleared - om->ObstaclesCleared;
        out.outcome = "not cleared in " + format(limit, 0) + " s (" + std::to_string(left) + " obstacles left)";
    }
    return out;
}

// ---- Running the plays, in worker processes when asked ---------------------------------

struct Play {
    // For a multi-stage play, index names the first stage and the game takes the following ones
    // from there.
    bool multi = false;
    char list = 'A';
    int index = 0;
    bool examine = false;
};

// A run's outcome as text lines, so a worker process can hand it back through a pipe.
std::string encode(const RunOutcome& r) {
    // Each line starts with a word that tells decode what follows, and the numbers after it must
    // keep the same order in both functions. Booleans are written as 0 and 1.
    std::ostringstream s;
    s << "facts " << r.facts.obstacles << ' ' << r.facts.coins << ' ' << r.facts.enemies << ' ' << r.facts.overlaps
      << ' ' << r.facts.offTable << '\n'
      << "result " << r.loaded << ' ' << r.cleared << ' ' << r.stagesCleared << ' ' << r.sec << '\n'
      << "outcome " << r.outcome << '\n';
    for (const std::string& p : r.problems) {
        // A line break inside a problem would make decode take the rest of it for a new line with
        // an unknown word and drop it.
        std::string line = p;
        std::replace(line.begin(), line.end(), '\n', ' ');
        s << "problem " << line << '\n';
    }
    return s.str();
}

RunOutcome decode(const std::string& text) {
    RunOutcome r;
    std::istringstream in(text);
    std::string line;
    // A process that dies before handing over its text leaves the pipe empty or cut short. The
    // missing "result" line is how that is noticed.
    bool sawResult = false;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string word;
        l >> word;
        if (word == "facts") {
            l >> r.facts.obstacles >> r.facts.coins >> r.facts.enemies >> r.facts.overlaps >> r.facts.offTable;
        } else if (word == "result") {
            l >> r.loaded >> r.cleared >> r.stagesCleared >> r.sec;
            sawResult = true;
        } else if (word == "outcome") {
            // "outcome " and "problem " are both 8 characters long, so the text begins at position
            // 8. A line with nothing after the word gives an empty string.
            r.outcome = line.size() > 8 ? line.substr(8) : "";
        } else if (word == "problem") {
            r.problems.push_back(line.size() > 8 ? line.substr(8) : "");
        }
    }
    if (!sawResult) r.problems.push_back("the level run ended without a result (the game crashed)");
    return r;
}

// A running child process: fd is the read end of its pipe, and play is the index into both the
// plays and the results, so the outcome lands in the right slot.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    size_t play = 0;
    std::string text;
};

std::vector<RunOutcome> runPlays(const LevelCheckOptions& options, const std::string& workDir,
                                 const std::vector<Play>& plays,
                                 const std::function<void(size_t, const RunOutcome&)>& done) {
    std::vector<RunOutcome> results(plays.size());
    // Each run gets a data folder of its own, so that the progress one run stores cannot change
    // which level another one builds, even when they run at the same time.
    auto dataDirFor = [&](size_t i) {
        const std::string dir = workDir + "/run-" + std::to_string(i);
        std::error_code ec;
        fs::create_directories(dir, ec);
        return dir;
    };
    // One job, zero or a negative number all play in this process, one after another. A crash in
    // the game then ends the whole check, while with workers it costs one result.
    if (options.jobs <= 1) {
        for (size_t i = 0; i < plays.size(); ++i) {
            const Play& p = plays[i];
            results[i] = playLevel(options, dataDirFor(i), p.multi, p.list, p.index, p.examine);
            if (done) done(i, results[i]);
        }
        return results;
    }
    std::vector<Worker> running;
    size_t next = 0;
    // Reads to the end of the pipe before waiting for the process. The other way round, a child
    // with more text than the pipe holds would block in write and never exit, and both sides would
    // wait forever.
    auto collect = [&](Worker& w) {
        char buf[4096];
        ssize_t n;
        while ((n = read(w.fd, buf, sizeof buf)) > 0) w.text.append(buf, static_cast<size_t>(n));
        close(w.fd);
        int status = 0;
        waitpid(w.pid, &status, 0);
        // The text is decoded first because the exit status can only add to it: a process may hand
        // over a complete result and still end badly.
        results[w.play] = decode(w.text);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            results[w.play].problems.push_back("the level run's process ended abnormally");
        if (done) done(w.play, results[w.play]);
    };
    // Fills the free job slots, then collects one worker, until no play is waiting and none is
    // running.
    while (next < plays.size() || !running.empty()) {
        while (next < plays.size() && static_cast<int>(running.size()) < options.jobs) {
            const std::string dataDir = dataDirFor(next);
            int fds[2];
            // A failure here often means too few free descriptors, so the loop goes on to collect
            // a running worker, which closes one, and then tries again.
            if (pipe(fds) != 0) break;
            // The child gets a copy of whatever is still in the output buffer; flushing first
            // keeps that text from being printed twice.
            std::fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                const Play& p = plays[next];
                std::string text;
                {
                    RunOutcome r = playLevel(options, dataDir, p.multi, p.list, p.index, p.examine);
                    text = encode(r);
                }
                size_t at = 0;
                while (at < text.size()) {
                    // A write may take just part of the text, so the loop continues from where the
                    // last one stopped.
                    ssize_t w = write(fds[1], text.data() + at, text.size() - at);
                    if (w <= 0) break;
                    at += static_cast<size_t>(w);
                }
                close(fds[1]);
                // Leaves at once, without the exit handlers, static destructors and buffer flushes
                // that belong to the parent and were merely copied by fork.
                _exit(0);
            }
            // The read in collect sees the end of the data only when every copy of the write end
            // is closed. Closing the parent's copy before the next fork also keeps later children
            // from inheriting it.
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                results[next].problems.push_back("no worker process could be started");
                ++next;
                continue;
            }
            running.push_back({pid, fds[0], next, {}});
            ++next;
        }
        // With nothing running there is no worker whose end could free what the next start needs,
        // so going round again would never finish.
        if (running.empty()) break;
        // The oldest first: results come back in order, which keeps the output stable.
        collect(running.front());
        running.erase(running.begin());
    }
    return results;
}

}  // namespace

LevelCheckReport checkLevels(const LevelCheckOptions& options, const std::function<void(const std::string&)>& progress) {
    LevelCheckReport report;
    Log quiet(false);
    // Owns the templates that the components found below may point into, so it must stay alive
    // until their lists have been read.
    Resources resources(options.assetsDir, quiet);

    // The scene's lists.
    const std::string sceneFile = resources.sceneFilePath("Game");
    auto sceneText = readFileText(sceneFile);
    if (!sceneText) {
        report.problems.push_back(sceneFile + ": the game scene is missing");
        return report;
    }
    auto scene = parseSceneFile(*sceneText, sceneFile);
    if (!scene) {
        report.problems.push_back(scene.error().describe());
        return report;
    }
    std::vector<std::string> listA, listB, environments;
    FoundComponent lmDesc = findComponent(scene.value().objects, sceneFile, "LevelManager", resources);
    // A missing manager or an empty list is noted and the check goes on, so that one call reports
    // as much as it can. The loops below simply do nothing for an empty list.
    if (!lmDesc.desc) {
        report.problems.push_back(sceneFile + ": the game scene has no LevelManager");
    } else {
        ListReader::read(*lmDesc.desc, lmDesc.file, [&](FieldReader& f) {
            f.field("LevelsListA", listA);
            f.field("LevelsListB", listB);
        });
        if (listA.empty()) report.problems.push_back(lmDesc.file + ": level list A is empty");
        if (listB.empty()) report.problems.push_back(lmDesc.file + ": level list B is empty");
    }
    FoundComponent emDesc = findComponent(scene.value().objects, sceneFile, "EnvironmentManager", resources);
    if (!emDesc.desc) {
        report.problems.push_back(sceneFile + ": the game scene has no EnvironmentManager");
    } else {
        ListReader::read(*emDesc.desc, emDesc.file, [&](FieldReader& f) { f.field("EnvironmentsList", environments); });
        if (environments.empty()) report.problems.push_back(emDesc.file + ": the environment list is empty");
    }
    for (const std::string& path : environments) report.environments.push_back(checkEnvironment(options.assetsDir, path));

    // Every template: first the file itself, then the plays.
    std::vector<Play> plays;
    std::vector<int> singleOf;  // play index per level, -1 when the file is already broken
    // List A goes in completely before list B. The grouping into multi-stage levels further down
    // relies on each list being one unbroken stretch of report.levels.
    for (char list : {'A', 'B'}) {
        const std::vector<std::string>& names = list == 'A' ? listA : listB;
        for (size_t i = 0; i < names.size(); ++i) {
            LevelResult r;
            r.list = list;
            r.index = static_cast<int>(i);
            r.name = names[i];
            TemplateFile t = readTemplate(options.assetsDir, kLevelFolder + names[i], "level template");
            r.file = t.file;
            if (!t.parsed) {
                r.problems.push_back(t.problem);
                singleOf.push_back(-1);
            } else {
                // Taken before the push, so it is the index the new play will have. A good, a
                // broken and another good level give 0, -1 and 1.
                singleOf.push_back(static_cast<int>(plays.size()));
                plays.push_back({false, list, static_cast<int>(i), true});
            }
            report.levels.push_back(std::move(r));
        }
    }
    std::string workDir = options.workDir;
    bool ownWorkDir = false;
    if (workDir.empty()) {
        // mkdtemp writes the final name over the X's, so it needs a string it may change. The
        // pointer it returns goes into that string, and the name is copied out before the string
        // ends.
        std::string base = (fs::temp_directory_path() / "tumble-levels-XXXXXX").string();
        if (char* made = mkdtemp(base.data())) {
            workDir = made;
            // Marks the folder for deletion after the runs. A folder named by the caller is left
            // in place.
            ownWorkDir = true;
        } else {
            report.problems.push_back("no scratch folder for the level runs under " + fs::temp_directory_path().string());
            return report;
        }
    }
    auto describe = [&](const std::vector<Play>& of) {
        // The list of plays is captured by value because the returned function is used after
        // describe has ended; the callback itself is captured by reference.
        return [&, of](size_t i, const RunOutcome& r) {
            if (!progress) return;
            const Play& p = of[i];
            // Levels are numbered from 1 for the reader, so index 2 of list A is shown as "played
            // A 3". The first problem takes the place of the outcome when there is one.
            progress(std::string(p.multi ? "played multi-stage " : "played ") + p.list + " " +
                     std::to_string(p.index + 1) + ": " +
                     (r.problems.empty() ? r.outcome + " in " + format(r.sec) + " s" : r.problems.front()));
        };
    };

    // Each level on its own first.
    const std::vector<RunOutcome> singles = runPlays(options, workDir + "/single", plays, describe(plays));
    // Starts out true for all levels, so those whose template did not parse, which the loop below
    // skips, stay marked as broken.
    std::vector<bool> broken(report.levels.size(), true);  // not fit to be played as a stage
    for (size_t i = 0; i < report.levels.size(); ++i) {
        LevelResult& r = report.levels[i];
        if (singleOf[i] < 0) continue;
        const RunOutcome& o = singles[static_cast<size_t>(singleOf[i])];
        r.loaded = o.loaded;
        r.facts = o.facts;
        r.problems.insert(r.problems.end(), o.problems.begin(), o.problems.end());
        // A level with a fault is not played at all.
        r.singlePlayed = o.problems.empty();
        // Faults make a level broken, failing to clear it does not: a level that ran out of time
        // on its own is still tried as a stage.
        broken[i] = !o.problems.empty();
        r.singleCleared = o.cleared;
        r.singleSec = o.sec;
        if (r.singlePlayed && !o.cleared) r.problems.push_back("single-stage: " + o.outcome);
    }

    // Then the multi-stage levels: the lists in threes, as a player meets them; a three with
    // a broken stage is not played (that stage fails already).
    struct MultiPlay {
        // Kept in step with the list of plays: entry i here belongs to play i and to its outcome,
        // and leads back to the levels that formed the stages.
        size_t firstLevel;  // index into report.levels
    };
    std::vector<MultiPlay> multiPlays;
    std::vector<Play> multi;
    for (size_t at = 0; at < report.levels.size();) {
        const char list = report.levels[at].list;
        size_t end = at;
        while (end < report.levels.size() && report.levels[end].list == list) ++end;
        // Only full groups are played. With three stages and 8 levels in a list, groups start at 0
        // and 3; one at 6 would need 9 levels, so the last two get no stage result.
        for (size_t first = at; first + LevelManager::kMultiStageCount <= end; first += LevelManager::kMultiStageCount) {
            bool anyBroken = false;
            for (int k = 0; k < LevelManager::kMultiStageCount; ++k) anyBroken = anyBroken || broken[first + static_cast<size_t>(k)];
            if (anyBroken) continue;
            multiPlays.push_back({first});
            // The play takes the index within its own list, not the position in report.levels,
            // which for list B also counts all of list A.
            multi.push_back({true, list, report.levels[first].index, false});
        }
        at = end;
    }
    const std::vector<RunOutcome> multis = runPlays(options, workDir + "/multi", multi, describe(multi));
    // Both batches keep their data below this folder, so it can go only after the second one has
    // ended. Errors while deleting are ignored.
    if (ownWorkDir) {
        std::error_code ec;
        fs::remove_all(workDir, ec);
    }
    for (size_t i = 0; i < multiPlays.size(); ++i) {
        const MultiPlay& mp = multiPlays[i];
        const RunOutcome& o = multis[i];
        MultiLevelResult m;
        m.list = report.levels[mp.firstLevel].list;
        m.first = report.levels[mp.firstLevel].index;
        // A worker can report a win and then end abnormally, so the level counts as cleared only
        // when the run has no problems as well.
        m.cleared = o.cleared && o.problems.empty();
        m.stagesCleared = o.stagesCleared;
        m.sec = o.sec;
        m.outcome = o.problems.empty() ? o.outcome : o.problems.front();
        for (int k = 0; k < LevelManager::kMultiStageCount; ++k) {
            LevelResult& r = report.levels[mp.firstLevel + static_cast<size_t>(k)];
            // Both numbers count from zero: a group starting at index 3 with three stages is level
            // 1, which the message shows as 2.
            r.stageLevel = m.first / LevelManager::kMultiStageCount;
            r.stageNumber = k;
            // With one stage cleared out of three, the first is marked as cleared, the second gets
            // the problem added below, and the third gets neither, since it was never reached.
            r.stageCleared = o.problems.empty() && o.stagesCleared > k;
            // The stage the player was on when the level stopped is the one that failed.
            if (!m.cleared && o.stagesCleared == k)
                r.problems.push_back("as stage " + std::to_string(k + 1) + " of multi-stage level " +
                                     std::to_string(r.stageLevel + 1) + ": " + m.outcome);
        }
        report.multiLevels.push_back(std::move(m));
    }
    return report;
}

}  // namespace tq
