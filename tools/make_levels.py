#!/usr/bin/env python3
"""Writes the level, obstacle and environment templates under assets/, and the two level
lists into the game scene, from the recipes below.

A level template is one stage: a root named after the level (the level manager places it
56 units apart along z for each stage of a multi-stage level), holding

  Obstacles   the stage's one obstacle group (ObstacleHolders): towers, walls and pyramids
              that the ball's "Hole" lets loose when it comes near, loose pieces that the
              ball picks up where they lie, and moving parts (turntables, sweepers,
              shuttles, spinning pairs of towers) whose animation the release stops
  Coins       rows and arcs of coins (Prefabs/Coin) on the way
  Enemies     enemies (Prefabs/Enemy) standing where the player has to steer round them,
              some of them patrolling on an animated parent
  Safe Zone   in some levels: a volume in which the ball and the enemies share one physics
              layer (ChangeBallLayer); the scene's layer matrix lets that layer pass through
              itself, so an enemy inside it is harmless

Local coordinates: x across the table (the pieces keep within -5..5 of its -6..6), y up from
the table top, z forward from the stage root. The ball starts 2 units before the root of a
stage (at the root for a single-stage level), so the pieces start at z 3.5; the last stage of
a multi-stage level has 22 units of table past its root, so nothing stands beyond z 20.5.

Each list starts with a level that teaches (a few loose pieces straight ahead, a coin trail,
no enemy) and grows harder along the list: more and taller pieces, wider spreads, moving
groups, then enemies that stand in the way and patrol. `tumble levels check` proves that
every level loads, fits the table and can be cleared by the built-in player.

Re-run after changing the recipes; the output is deterministic:
    python3 tools/make_levels.py            writes everything
    python3 tools/make_levels.py --list     prints each level with its one-line description
"""
import json
import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")

# Physics layers the safe zones use (see the scene's layer matrix).
SAFE_ZONE_LAYER = 9
DEFAULT_LAYER = 0

# Where pieces may stand, local to the stage root.
X_LIMIT = 5.0
Z_MIN, Z_MAX = 3.5, 20.5

# name: (mesh shape, scale, colour, secondary colour, pattern, extra sphere collider)
OBSTACLES = {
    "Obstacle Cube": ("box", [1, 1, 1], [0.95, 0.45, 0.25, 1], [1, 0.8, 0.4, 1], 3, False),
    "Obstacle Cylinder": ("cylinder", [0.8, 1.2, 0.8], [0.25, 0.6, 0.95, 1], [0.6, 0.85, 1, 1], 1, False),
    "Obstacle Sphere": ("sphere", [0.9, 0.9, 0.9], [0.55, 0.85, 0.3, 1], [0.9, 1, 0.5, 1], 2, True),
    "Obstacle Plank": ("box", [2.0, 0.4, 0.8], [0.8, 0.6, 0.35, 1], [0.6, 0.4, 0.2, 1], 1, False),
    "Obstacle Small Cube": ("box", [0.6, 0.6, 0.6], [0.95, 0.35, 0.6, 1], [1, 0.7, 0.85, 1], 3, False),
    "Obstacle Big Cube": ("box", [1.5, 1.5, 1.5], [0.6, 0.35, 0.9, 1], [0.85, 0.7, 1, 1], 3, False),
    "Obstacle Pillar": ("cylinder", [0.6, 2.0, 0.6], [0.2, 0.8, 0.75, 1], [0.6, 1, 0.9, 1], 1, False),
    # Cream with a pink swirl: gold would read as a coin.
    "Obstacle Disc": ("cylinder", [1.4, 0.35, 1.4], [0.98, 0.95, 0.9, 1], [0.95, 0.5, 0.6, 1], 2, False),
    "Obstacle Beam": ("box", [3.0, 0.4, 0.6], [0.9, 0.25, 0.3, 1], [1, 0.6, 0.55, 1], 1, False),
    "Obstacle Small Sphere": ("sphere", [0.6, 0.6, 0.6], [0.3, 0.9, 0.9, 1], [0.8, 1, 1, 1], 2, True),
}

# Stack orders for towers (bottom first), by how wide a piece is: wide ones low.
TOWER_MIX = ["Obstacle Cube", "Obstacle Cylinder", "Obstacle Small Cube", "Obstacle Sphere"]
ROUND_MIX = ["Obstacle Sphere", "Obstacle Cylinder", "Obstacle Small Sphere", "Obstacle Cube"]
LOOSE_MIX = ["Obstacle Cube", "Obstacle Sphere", "Obstacle Cylinder", "Obstacle Small Cube",
             "Obstacle Small Sphere", "Obstacle Disc"]


def write(path, doc):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")


def obstacle_template(name):
    shape, scale, color, second, pattern, sphere = OBSTACLES[name]
    components = [
        {"type": "MeshRenderer", "shape": shape, "color": color, "secondColor": second,
         "pattern": pattern, "gloss": 0.4},
        # Held in place until collected or let loose; the obstacle sets the rest at start.
        {"type": "RigidBody", "isKinematic": True, "mass": 1, "drag": 0.4, "angularDrag": 0.5,
         "continuousCollision": True},
        {"type": "BoxCollider", "friction": 0.6},
    ]
    if sphere:
        components.append({"type": "SphereCollider", "radius": 0.5})
    components.append({"type": "Obstacles"})
    return {"objects": [{"name": name, "scale": scale, "components": components}]}


def size(kind):
    return OBSTACLES[kind][1]


def r2(v):
    return round(v, 2)


class Level:
    """Collects one stage's parts; the recipe methods below add to it."""

    def __init__(self, name, description):
        self.name = name
        self.description = description
        self.pieces = []   # children of the obstacle group
        self.coins = []
        self.enemies = []
        self.zones = []
        self.count = 0

    def label(self, prefix):
        self.count += 1
        return f"{prefix}{self.count}"

    # ---- pieces -------------------------------------------------------------------------

    def piece(self, kind, x, z, y=None, label="L"):
        h = size(kind)[1]
        return {"name": f"{kind} {self.label(label)}", "template": "Obstacles/" + kind,
                "position": [r2(x), round(h / 2 if y is None else y, 3), r2(z)]}

    def loose(self, kind, x, z):
        """A piece lying on the table: the ball picks it up where it lies."""
        self.pieces.append(self.piece(kind, x, z))

    def loose_line(self, z, count, x0=-4.0, x1=4.0, mix=LOOSE_MIX, shift=0):
        for i in range(count):
            x = x0 + (x1 - x0) * i / max(count - 1, 1) if count > 1 else (x0 + x1) / 2
            self.loose(mix[(i + shift) % len(mix)], x, z)

    def loose_trail(self, x, z0, z1, count, mix=LOOSE_MIX, shift=0):
        for i in range(count):
            z = z0 + (z1 - z0) * i / max(count - 1, 1)
            self.loose(mix[(i + shift) % len(mix)], x, z)

    def stack(self, x, z, kinds, parent=None):
        """Pieces stacked with a small gap: held pieces do not touch, loose ones settle."""
        out, y = [], 0.0
        for kind in kinds:
            h = size(kind)[1]
            out.append(self.piece(kind, x, z, y + h / 2, label="T"))
            y += h + 0.05
        (self.pieces if parent is None else parent).extend(out)

    def tower(self, x, z, height, mix=TOWER_MIX, shift=0, parent=None):
        self.stack(x, z, [mix[(k + shift) % len(mix)] for k in range(height)], parent)

    def wall(self, z, columns, rows, kind="Obstacle Cube", x_center=0.0):
        """Bricks side by side, rows high, every other row shifted by half a brick."""
        w = size(kind)[0] + 0.08
        h = size(kind)[1] + 0.05
        for row in range(rows):
            n = columns - (row % 2)
            x0 = x_center - w * (n - 1) / 2
            for c in range(n):
                self.pieces.append(self.piece(kind, x0 + c * w, z, row * h + size(kind)[1] / 2, label="W"))

    def pyramid(self, x, z, base, kind="Obstacle Cube"):
        w = size(kind)[0] + 0.08
        h = size(kind)[1] + 0.05
        for row in range(base):
            n = base - row
            x0 = x - w * (n - 1) / 2
            for c in range(n):
                self.pieces.append(self.piece(kind, x0 + c * w, z, row * h + size(kind)[1] / 2, label="P"))

    def ring(self, cx, cz, radius, count, mix=ROUND_MIX, shift=0):
        for i in range(count):
            a = 2 * math.pi * i / count
            self.loose(mix[(i + shift) % len(mix)], cx + radius * math.cos(a), cz + radius * math.sin(a))

    def arc_of_towers(self, cz, count, height, radius=3.5, shift=0):
        for t in range(count):
            a = math.pi * (t + 0.5) / count
            self.tower(radius * math.cos(a), cz + 1.5 * math.sin(a), height, shift=t + shift)

    def zigzag_towers(self, cz, count, height, shift=0):
        for t in range(count):
            x = -3.5 + 7.0 * t / max(count - 1, 1)
            self.tower(x, cz + (1.5 if t % 2 else -1.0), height, shift=t + shift)

    # ---- moving groups -----------------------------------------------------------------

    def mover(self, name, x, z, animator, children):
        # "Turntable", then "Turntable 2": the first of a kind keeps the plain name.
        same = sum(1 for p in self.pieces if p["name"].split(" ")[0] == name)
        self.pieces.append({"name": name if same == 0 else f"{name} {same + 1}", "position": [r2(x), 0, r2(z)],
                            "components": [dict({"type": "Animator"}, **animator)], "children": children})

    def turntable(self, x, z, radius, count, spin, mix=ROUND_MIX):
        """A ring of pieces on a spinning parent."""
        ring = []
        for i in range(count):
            a = 2 * math.pi * i / count
            ring.append(self.piece(mix[i % len(mix)], radius * math.cos(a), radius * math.sin(a), label="R"))
        self.mover("Turntable", x, z, {"spinDegPerSec": [0, spin, 0]}, ring)

    def sweeper(self, z, count, swing, period, kind="Obstacle Cylinder", spacing=1.5):
        """A row of pieces sliding from side to side."""
        row = [self.piece(kind, -spacing * (count - 1) / 2 + spacing * i, 0, label="S") for i in range(count)]
        self.mover("Sweeper", 0, z, {"swing": [swing, 0, 0], "swingPeriodSec": period}, row)

    def shuttle(self, x, z, count, swing, period, kind="Obstacle Cube"):
        """A column of pieces sliding forward and back."""
        col = [self.piece(kind, 0, -1.2 * (count - 1) / 2 + 1.2 * i, label="U") for i in range(count)]
        self.mover("Shuttle", x, z, {"swing": [0, 0, swing], "swingPeriodSec": period}, col)

    def spinning_pair(self, z, radius, height, spin):
        """Two towers on the ends of a spinning arm."""
        holder = []
        self.tower(-radius, 0, height, parent=holder, shift=0)
        self.tower(radius, 0, height, parent=holder, shift=2)
        self.mover("Spinner", 0, z, {"spinDegPerSec": [0, spin, 0]}, holder)

    # ---- coins, enemies, safe zones ----------------------------------------------------

    def coin(self, x, y, z):
        self.coins.append({"name": f"Coin {len(self.coins)}", "template": "Prefabs/Coin",
                           "position": [r2(x), y, r2(z)]})

    def coin_line(self, x0, z0, x1, z1, count):
        for i in range(count):
            t = i / max(count - 1, 1)
            self.coin(x0 + (x1 - x0) * t, 0.6, z0 + (z1 - z0) * t)

    def coin_arc(self, cx, cz, radius, a0, a1, count):
        for i in range(count):
            a = math.radians(a0 + (a1 - a0) * i / max(count - 1, 1))
            self.coin(cx + radius * math.cos(a), 0.6, cz + radius * math.sin(a))

    def enemy(self, x, z):
        # Copies keep the template's name: its links are paths from that name.
        self.enemies.append({"template": "Prefabs/Enemy", "position": [r2(x), 0.6, r2(z)]})

    def patrol(self, x, z, swing, period, along="x"):
        """An enemy walking to and fro on an animated parent."""
        offset = [swing, 0, 0] if along == "x" else [0, 0, swing]
        self.enemies.append({"name": f"Patrol {len(self.enemies)}", "position": [r2(x), 0.6, r2(z)],
                             "components": [{"type": "Animator", "swing": offset, "swingPeriodSec": period}],
                             "children": [{"template": "Prefabs/Enemy", "position": [0, 0, 0]}]})

    def safe_zone(self, x, z, sx=3.0, sz=4.0, with_enemy=True):
        """A patch where enemies cannot hurt the ball; it often holds one."""
        # A pale green patch on the table shows the player where it is.
        patch = mesh("Safe Zone Patch", [0, -0.98, 0], [sx, 0.02, sz], "box", [0.45, 0.95, 0.6, 0.55],
                     castShadow=False)
        self.zones.append({"name": f"Safe Zone {len(self.zones) + 1}", "position": [r2(x), 1, r2(z)],
                           "components": [{"type": "BoxCollider", "isTrigger": True, "size": [sx, 2, sz]},
                                          {"type": "ChangeBallLayer", "LayerOnEnter": SAFE_ZONE_LAYER,
                                           "LayerOnExit": DEFAULT_LAYER}],
                           "children": [patch]})
        if with_enemy:
            self.enemy(x, z)

    def document(self):
        children = [{"name": "Obstacles", "components": [{"type": "ObstacleHolders"}], "children": self.pieces},
                    {"name": "Coins", "children": self.coins}]
        if self.enemies:
            children.append({"name": "Enemies", "children": self.enemies})
        children.extend(self.zones)
        return {"objects": [{"name": self.name, "position": [0, 0, 0], "children": children}]}


# ---- List A: the meadow levels, round shapes, arcs and rings -----------------------------

MEADOW = [
    ("First roll: three loose pieces straight ahead and a coin trail leading to them",
     lambda L: (L.loose_trail(0, 5, 11, 3), L.coin_line(0, 2, 0, 4, 3))),
    ("A row of five loose pieces across the table, coins between them",
     lambda L: (L.loose_line(7, 5), L.coin_line(-3, 5, 3, 5, 4))),
    ("The first tower: a Hole-released stack of three behind two loose pieces",
     lambda L: (L.loose(LOOSE_MIX[0], -2, 5), L.loose(LOOSE_MIX[1], 2, 5), L.tower(0, 11, 3),
                L.coin_line(0, 3, 0, 8, 4))),
    ("Two towers side by side and a ring of coins between them",
     lambda L: (L.tower(-2.5, 8, 3), L.tower(2.5, 8, 3, shift=1), L.coin_arc(0, 8, 1.2, 0, 300, 6),
                L.loose_line(14, 3))),
    ("A ring of loose round pieces to sweep round",
     lambda L: (L.ring(0, 11, 3.0, 8), L.coin_line(0, 3, 0, 7, 4))),
    ("An arc of three towers opening towards the ball",
     lambda L: (L.arc_of_towers(8, 3, 3), L.loose_line(15, 4), L.coin_arc(0, 6, 4, 20, 160, 5))),
    ("The first enemy, off to the left of a tower pair",
     lambda L: (L.tower(1, 8, 3), L.tower(3.5, 12, 3, shift=2), L.loose_line(16, 3, -3, 3),
                L.enemy(-3.5, 9), L.coin_line(1, 3, 3, 7, 4))),
    ("A slow turntable of five pieces",
     lambda L: (L.turntable(0, 12, 2.2, 5, 30), L.loose_line(6, 3, -3, 3), L.coin_arc(0, 12, 3.6, 200, 340, 5))),
    ("A pyramid of six cubes with an enemy keeping watch on its right",
     lambda L: (L.pyramid(-1, 9, 3), L.loose_line(15, 4), L.enemy(3.8, 8), L.coin_line(-1, 4, -1, 7, 3))),
    ("A sweeper row sliding across, and four loose pieces behind it",
     lambda L: (L.sweeper(9, 3, 2.0, 6), L.loose_line(15, 4), L.coin_line(-4, 5, 4, 5, 5))),
    ("Four towers in an arc, taller now",
     lambda L: (L.arc_of_towers(9, 4, 4), L.loose_trail(0, 16, 19, 2), L.coin_arc(0, 8, 2, 0, 180, 5))),
    ("Two enemies flank the lane to a tall centre tower",
     lambda L: (L.tower(0, 10, 5), L.enemy(-4, 7), L.enemy(4, 7), L.loose_line(16, 4),
                L.coin_line(0, 3, 0, 7, 5))),
    ("Rings in pairs: two small rings of pieces left and right",
     lambda L: (L.ring(-2.8, 9, 1.6, 6), L.ring(2.8, 14, 1.6, 6, shift=1), L.coin_line(0, 5, 0, 16, 6))),
    ("A spinning arm with a tower at each end",
     lambda L: (L.spinning_pair(11, 2.5, 3, 35), L.loose_line(5, 3, -3, 3), L.coin_arc(0, 11, 4, 200, 340, 4))),
    ("A safe zone holds a harmless enemy beside a field of loose discs",
     lambda L: (L.loose_line(8, 4, -4, 2, mix=["Obstacle Disc", "Obstacle Small Sphere"]),
                L.loose_line(13, 4, -4, 2, mix=["Obstacle Small Cube", "Obstacle Disc"]),
                L.tower(0, 17, 3), L.safe_zone(4, 10), L.coin_line(4, 5, 4, 15, 5))),
    ("A turntable ringed by three towers",
     lambda L: (L.turntable(0, 11, 2.0, 6, 40), L.tower(-4, 7, 3), L.tower(4, 7, 3, shift=1),
                L.tower(0, 17, 3, shift=2), L.coin_arc(0, 11, 3.4, 200, 340, 5))),
    ("An enemy right on the line to the first tower: steer round it",
     lambda L: (L.enemy(0, 6), L.tower(0, 11, 4), L.tower(-3.5, 14, 3, shift=1), L.tower(3.5, 14, 3, shift=2),
                L.coin_arc(0, 6, 2.2, 20, 160, 5))),
    ("Big cubes and small spheres: a mixed pyramid and a scatter",
     lambda L: (L.pyramid(0, 8, 2, kind="Obstacle Big Cube"), L.ring(0, 15, 2.5, 7, mix=["Obstacle Small Sphere"]),
                L.enemy(-4.2, 11), L.coin_line(3, 4, 3, 12, 5))),
    ("A shuttle sliding to and fro between two enemies",
     lambda L: (L.shuttle(0, 11, 3, 2.5, 5), L.enemy(-3.8, 10), L.enemy(3.8, 12), L.loose_line(17, 4),
                L.coin_line(0, 4, 0, 7, 4))),
    ("Five towers across the table, four high",
     lambda L: (L.arc_of_towers(9, 5, 4, radius=4.2), L.loose_line(16, 5), L.coin_line(-4, 4, 4, 4, 5))),
    ("A patrolling enemy crosses in front of a tower ring",
     lambda L: (L.patrol(0, 6.5, 3.0, 7), L.arc_of_towers(12, 4, 3), L.loose_line(18, 3, -2, 2),
                L.coin_line(-4, 4, -4, 10, 4))),
    ("Two turntables spinning opposite ways",
     lambda L: (L.turntable(-2.6, 8, 1.6, 5, 45), L.turntable(2.6, 15, 1.6, 5, -45), L.enemy(3.5, 7),
                L.coin_line(0, 5, 0, 17, 6))),
    ("A beam bridge: beams laid over cylinders, twice",
     lambda L: (L.stack(-2.5, 8, ["Obstacle Cylinder", "Obstacle Beam", "Obstacle Small Cube"]),
                L.stack(2.5, 8, ["Obstacle Cylinder", "Obstacle Beam", "Obstacle Small Sphere"]),
                L.stack(0, 14, ["Obstacle Pillar", "Obstacle Beam", "Obstacle Cube"]),
                L.enemy(-4.5, 12), L.enemy(4.5, 12), L.coin_arc(0, 8, 2.5, 20, 160, 5))),
    ("Safe zones on both flanks, each round a harmless enemy, and towers between",
     lambda L: (L.safe_zone(-4, 9), L.safe_zone(4, 14), L.tower(-1, 8, 4), L.tower(1.5, 13, 4, shift=1),
                L.loose_line(18, 4), L.coin_line(-4, 5, -4, 12, 5))),
    ("A sweeper of pillars and a spinning pair behind it",
     lambda L: (L.sweeper(7, 3, 2.0, 6, kind="Obstacle Pillar"), L.spinning_pair(14, 2.2, 3, 40),
                L.enemy(-4.5, 16), L.coin_line(0, 3, 0, 5, 3))),
    ("Three enemies in a gate, pieces waiting beyond the gaps",
     lambda L: (L.enemy(-3, 8), L.enemy(0, 8), L.enemy(3, 8), L.ring(0, 14, 3.0, 8), L.tower(0, 14, 3),
                L.coin_line(-1.5, 5, -1.5, 11, 4))),
    ("Patrols left and right of a tall tower field",
     lambda L: (L.patrol(-3.5, 12, 1.2, 6, along="z"), L.patrol(3.5, 12, 1.2, 6, along="z"),
                L.tower(0, 9, 5), L.tower(0, 15, 4, shift=1), L.loose_line(19, 3, -2, 2),
                L.coin_line(0, 3, 0, 6, 4))),
    ("A wide turntable with a tower at its middle and coins round it",
     lambda L: (L.turntable(0, 12, 3.0, 8, 30), L.tower(0, 12, 3), L.enemy(-4.5, 7), L.enemy(4.5, 7),
                L.coin_arc(0, 12, 4.2, 200, 340, 6))),
    ("Everything at once: towers, a shuttle, a patrol and a safe zone",
     lambda L: (L.arc_of_towers(7, 3, 3), L.shuttle(3, 15, 2, 2.0, 5, kind="Obstacle Sphere"),
                L.patrol(-2, 12, 1.5, 6), L.safe_zone(-4, 18), L.loose_line(19, 3, 0, 4),
                L.coin_line(0, 3, 0, 5, 3))),
    ("The meadow finale: six towers five high and two patrols",
     lambda L: (L.zigzag_towers(8, 3, 5), L.zigzag_towers(15, 3, 5, shift=1), L.patrol(0, 11.5, 2.5, 8),
                L.patrol(0, 18.5, 2.5, 8), L.coin_line(-4, 4, 4, 4, 5))),
]


# ---- List B: the canyon levels, walls, zig-zags and narrow lanes ------------------------

CANYON = [
    ("First roll: two loose pieces ahead, then a short wall, coins on the line",
     lambda L: (L.loose_trail(0, 5, 8, 2), L.wall(13, 3, 1), L.coin_line(0, 2, 0, 4, 3))),
    ("A low wall of five bricks straight across",
     lambda L: (L.wall(9, 5, 1), L.loose_line(15, 3, -3, 3), L.coin_line(-2, 5, 2, 5, 3))),
    ("A wall two rows high, released when the ball comes near",
     lambda L: (L.wall(10, 4, 2), L.loose_trail(-3, 5, 7, 2), L.coin_line(3, 4, 3, 8, 4))),
    ("Three towers in a zig-zag across the table",
     lambda L: (L.zigzag_towers(9, 3, 3), L.loose_line(16, 3), L.coin_line(0, 4, 0, 8, 4))),
    ("A pyramid of ten small cubes",
     lambda L: (L.pyramid(0, 10, 4, kind="Obstacle Small Cube"), L.loose_line(16, 4), L.coin_arc(0, 10, 3, 200, 340, 5))),
    ("The first enemy stands beside the wall's right end",
     lambda L: (L.wall(10, 4, 2, x_center=-1), L.enemy(4, 9), L.loose_line(16, 3, -3, 1),
                L.coin_line(-1, 4, -1, 7, 4))),
    ("A sweeper of cubes slides in front of a zig-zag",
     lambda L: (L.sweeper(7, 3, 2.0, 6, kind="Obstacle Cube"), L.zigzag_towers(14, 3, 3), L.coin_line(0, 3, 0, 5, 3))),
    ("Planks stacked into a lane-wide crib",
     lambda L: (L.stack(-2, 9, ["Obstacle Plank"] * 4), L.stack(2, 9, ["Obstacle Plank"] * 4),
                L.loose_line(15, 4), L.enemy(-4.5, 13), L.coin_line(0, 4, 0, 12, 5))),
    ("Two walls one behind the other, an enemy beside each",
     lambda L: (L.wall(8, 3, 2, x_center=-1.5), L.wall(15, 3, 2, x_center=1.5), L.enemy(3.5, 8), L.enemy(-3.5, 15),
                L.coin_line(-1.5, 4, 1.5, 12, 5))),
    ("A shuttle of cubes sliding down the middle lane",
     lambda L: (L.shuttle(0, 11, 3, 2.5, 5), L.tower(-3.5, 9, 3), L.tower(3.5, 14, 3, shift=1),
                L.coin_line(-2, 4, 2, 4, 3))),
    ("A big-cube pyramid and beams on end",
     lambda L: (L.pyramid(0, 9, 2, kind="Obstacle Big Cube"), L.stack(-3.5, 15, ["Obstacle Beam", "Obstacle Beam"]),
                L.stack(3, 15, ["Obstacle Disc", "Obstacle Disc", "Obstacle Disc"]), L.enemy(4.5, 9),
                L.coin_line(-3, 5, -3, 11, 4))),
    ("An enemy on the centre line, walls left and right of it",
     lambda L: (L.enemy(0, 7), L.wall(11, 2, 3, x_center=-3), L.wall(11, 2, 3, x_center=3),
                L.loose_line(17, 3, -2, 2), L.coin_arc(0, 7, 2.2, 20, 160, 5))),
    ("A turntable of cubes behind a low wall",
     lambda L: (L.wall(7, 4, 1), L.turntable(0, 14, 2.4, 6, 40, mix=["Obstacle Cube", "Obstacle Small Cube"]),
                L.enemy(-4.5, 10), L.coin_line(4, 4, 4, 12, 5))),
    ("Five towers in a zig-zag, four high",
     lambda L: (L.zigzag_towers(10, 5, 4), L.loose_line(17, 3, -2, 2), L.coin_line(-4, 4, 4, 4, 5))),
    ("A safe zone at the canyon mouth, a harmless enemy in it, walls beyond",
     lambda L: (L.safe_zone(0, 6, sx=4, sz=3), L.wall(11, 2, 2, x_center=-3), L.wall(11, 2, 2, x_center=3),
                L.tower(0, 16, 4), L.coin_line(0, 3, 0, 9, 5))),
    ("A spinning pair of towers between two enemies",
     lambda L: (L.spinning_pair(11, 2.4, 4, 35), L.enemy(-4.5, 7), L.enemy(4.5, 15), L.loose_line(5, 3, -2, 2),
                L.coin_line(0, 3, 0, 5, 3))),
    ("A gate of three enemies and a wall behind it",
     lambda L: (L.enemy(-3.2, 7), L.enemy(0, 7), L.enemy(3.2, 7), L.wall(13, 5, 2), L.loose_line(18, 3, -2, 2),
                L.coin_line(1.6, 4, 1.6, 10, 4))),
    ("Two sweepers sliding out of step",
     lambda L: (L.sweeper(8, 3, 2.2, 6, kind="Obstacle Pillar"), L.sweeper(15, 3, 2.2, 4, kind="Obstacle Cube"),
                L.enemy(-4.5, 11.5), L.coin_line(0, 3, 0, 6, 3))),
    ("A patrol walks across the lane to a tall wall",
     lambda L: (L.patrol(0, 7, 3.0, 7), L.wall(12, 4, 3), L.loose_line(18, 3, -2, 2), L.coin_line(-4, 4, -4, 10, 4))),
    ("A pyramid of fifteen small cubes between two enemies",
     lambda L: (L.pyramid(0, 11, 5, kind="Obstacle Small Cube"), L.enemy(-4.5, 9), L.enemy(4.5, 13),
                L.loose_line(17, 3, -2, 2), L.coin_line(0, 3, 0, 7, 4))),
    ("Shuttles in the left and right lanes, an enemy in the middle",
     lambda L: (L.shuttle(-3.2, 11, 3, 2.0, 5), L.shuttle(3.2, 11, 3, 2.0, 7, kind="Obstacle Cylinder"),
                L.enemy(0, 13), L.tower(0, 18, 3), L.coin_line(0, 3, 0, 8, 4))),
    ("Walls in a zig-zag, two bricks high, enemies in the corners",
     lambda L: (L.wall(8, 3, 2, x_center=-2), L.wall(13, 3, 2, x_center=2), L.wall(18, 3, 2, x_center=-2),
                L.enemy(4, 8), L.enemy(-4, 13), L.coin_line(2, 4, -2, 10, 5))),
    ("A turntable with a tower inside and safe zones either side",
     lambda L: (L.turntable(0, 12, 2.6, 7, 40), L.tower(0, 12, 4), L.safe_zone(-4.2, 7, sx=2.5, sz=3),
                L.safe_zone(4.2, 17, sx=2.5, sz=3), L.coin_arc(0, 12, 3.9, 200, 340, 5))),
    ("Beam cribs and pillars, patrolled along the left",
     lambda L: (L.stack(1, 8, ["Obstacle Pillar", "Obstacle Beam", "Obstacle Cube", "Obstacle Small Cube"]),
                L.stack(1, 15, ["Obstacle Pillar", "Obstacle Beam", "Obstacle Disc"]),
                L.loose_line(11.5, 3, 3, 5), L.patrol(-3.5, 12, 2.0, 6, along="z"), L.coin_line(1, 3, 1, 6, 3))),
    ("A spinning pair and a sweeper, an enemy at each side",
     lambda L: (L.sweeper(7, 3, 2.0, 5), L.spinning_pair(15, 2.4, 3, -40), L.enemy(-4.6, 11), L.enemy(4.6, 11),
                L.coin_line(0, 3, 0, 5, 3))),
    ("A high wall, three rows of big cubes",
     lambda L: (L.wall(11, 3, 3, kind="Obstacle Big Cube"), L.enemy(-4.6, 7), L.enemy(4.6, 7),
                L.loose_line(18, 3, -2, 2), L.coin_line(0, 3, 0, 8, 5))),
    ("Two patrols cross the canyon before a zig-zag of towers",
     lambda L: (L.patrol(0, 6.5, 3.0, 8), L.patrol(0, 12, 3.0, 6), L.zigzag_towers(17, 3, 4),
                L.coin_line(-4, 4, -4, 10, 4))),
    ("A gate with a safe zone on its middle enemy, walls beyond",
     lambda L: (L.enemy(-3.2, 7), L.safe_zone(0, 7, sx=2.5, sz=3), L.enemy(3.2, 7), L.wall(12, 4, 2),
                L.wall(17, 3, 2), L.coin_line(0, 3, 0, 10, 5))),
    ("Two turntables and a patrol between them",
     lambda L: (L.turntable(-2.5, 8, 1.8, 6, 45), L.turntable(2.5, 16, 1.8, 6, -45), L.patrol(0, 12, 2.5, 7),
                L.coin_line(-4, 4, -4, 14, 5))),
    ("The canyon finale: walls, a shuttle, three patrols",
     lambda L: (L.wall(7, 4, 2), L.shuttle(0, 13, 3, 1.5, 5), L.wall(19, 4, 2),
                L.patrol(-3.5, 11, 1.0, 5, along="z"), L.patrol(3.5, 15, 1.0, 5, along="z"),
                L.patrol(0, 16.5, 1.5, 9), L.coin_line(-2, 3, 2, 5, 3))),
]


# ---- Environments written here (Forest, Canyon Walls and Quarry are drawn by hand) ------

def mesh(name, pos, scale, shape, color=None, material=None, **extra):
    c = {"type": "MeshRenderer", "shape": shape}
    if color:
        c["color"] = color
    if material:
        c["material"] = material
    c.update(extra)
    return {"name": name, "position": [r2(v) for v in pos], "scale": scale, "components": [c]}


def path_object(color):
    arrows = [dict(mesh(f"Arrow {i}", [0, 0.5, -0.4 + 0.2 * i], [0.3, 1, 0.02], "box", [1, 1, 1, 0.9],
                        castShadow=False), rotation=[0, 45, 0]) for i in range(5)]
    p = mesh("Path", [0, 0.02, 37], [3, 0.02, 34], "box", color, castShadow=False)
    p["active"] = False
    p["children"] = arrows
    return p


def environment(name, ground, props, path_color):
    children = [mesh("Ground", [0, -1.2, 20], [70, 0.4, 62], "box", ground, castShadow=False, receiveShadow=True)]
    children += props
    children.append(path_object(path_color))
    return {"objects": [{"name": name, "position": [0, 0, 0], "components": [{"type": "Environment", "Path": "Path"}],
                         "children": children}]}


def snowfield():
    props = []
    for i, (x, z, h) in enumerate([(-10, -4, 3), (11, 3, 4), (-12, 12, 3.5), (10, 20, 3), (-9, 28, 4),
                                   (12, 36, 3.5), (-11, 44, 3)]):
        props.append({"name": f"Pine {i}", "position": [x, -1.0, z], "children": [
            mesh("Trunk", [0, h / 4, 0], [0.4, h / 2, 0.4], "cylinder", material="Materials/wood"),
            mesh("Boughs Low", [0, h * 0.6, 0], [2.4, 1.4, 2.4], "sphere", [0.2, 0.45, 0.35, 1], gloss=0.1),
            mesh("Boughs High", [0, h * 0.6 + 1.1, 0], [1.5, 1.2, 1.5], "sphere", [0.25, 0.55, 0.4, 1], gloss=0.1),
            mesh("Snow Cap", [0, h * 0.6 + 1.8, 0], [0.8, 0.5, 0.8], "sphere", [0.97, 0.98, 1, 1], gloss=0.5)]})
    for i, (x, z) in enumerate([(-8, 6), (8, 26), (-8.5, 38)]):
        props.append(mesh(f"Drift {i}", [x, -0.6, z], [3, 1.0, 2], "sphere", [0.93, 0.95, 1, 1], gloss=0.3))
    return environment("Snowfield", [0.88, 0.92, 0.97, 1], props, [0.6, 0.75, 0.95, 1])


def desert_mesa():
    props = []
    for i, (x, z, h) in enumerate([(-13, 0, 6), (13, 10, 8), (-14, 24, 7), (13, 36, 6), (-13, 46, 9)]):
        props.append(mesh(f"Mesa {i}", [x, h / 2 - 1, z], [5, h, 8], "box", [0.85, 0.5, 0.3, 1], gloss=0.05))
        props.append(mesh(f"Mesa Top {i}", [x, h - 0.9, z], [5.4, 0.4, 8.4], "box", [0.95, 0.65, 0.4, 1]))
    for i, (x, z) in enumerate([(-8, 4), (8, 18), (-8.5, 30), (8, 42)]):
        props.append({"name": f"Cactus {i}", "position": [x, -1.0, z], "children": [
            mesh("Stem", [0, 1.3, 0], [0.5, 2.6, 0.5], "cylinder", [0.3, 0.65, 0.35, 1]),
            mesh("Arm", [0.5, 1.6, 0], [0.3, 1.0, 0.3], "cylinder", [0.3, 0.65, 0.35, 1])]})
    return environment("Desert Mesa", [0.96, 0.82, 0.58, 1], props, [0.8, 0.45, 0.3, 1])


def lakeside():
    props = [mesh("Lake Left", [-15, -0.95, 14], [10, 0.1, 26], "box", [0.3, 0.6, 0.9, 1], gloss=0.8,
                  castShadow=False),
             mesh("Lake Right", [15, -0.95, 36], [10, 0.1, 22], "box", [0.3, 0.6, 0.9, 1], gloss=0.8,
                  castShadow=False)]
    for i, (x, z) in enumerate([(-9, 2), (-9.5, 10), (-9, 22), (9, 30), (9.5, 40)]):
        props.append({"name": f"Reeds {i}", "position": [x, -1.0, z], "children": [
            mesh(f"Reed {k}", [0.3 * k - 0.3, 0.8, 0.2 * (k % 2)], [0.15, 1.6, 0.15], "cylinder", [0.5, 0.7, 0.3, 1])
            for k in range(3)]})
    for i, (x, z) in enumerate([(9, 4), (8.5, 16), (-8.5, 34)]):
        props.append(mesh(f"Rock {i}", [x, -0.5, z], [1.8, 1.2, 1.5], "sphere", [0.6, 0.6, 0.62, 1], gloss=0.2))
    props.append({"name": "Jetty", "position": [12, -0.8, 26], "children": [
        mesh("Deck", [0, 0.3, 0], [6, 0.2, 1.6], "box", material="Materials/wood")]})
    return environment("Lakeside", [0.55, 0.8, 0.45, 1], props, [0.9, 0.85, 0.6, 1])


GENERATED_ENVIRONMENTS = {"Snowfield": snowfield, "Desert Mesa": desert_mesa, "Lakeside": lakeside}
ENVIRONMENTS = ["Forest", "Canyon Walls", "Quarry"] + list(GENERATED_ENVIRONMENTS)


def build(theme, recipes):
    """The levels of one list, named "<theme> 1" on in play order."""
    out = []
    for n, (description, recipe) in enumerate(recipes, start=1):
        level = Level(f"{theme} {n}", description)
        recipe(level)
        out.append(level)
    return out


def levels():
    return [("A", build("Meadow", MEADOW)), ("B", build("Canyon", CANYON))]


def update_json(path, change):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    change(doc)
    write(path, doc)


def main():
    built = levels()
    if "--list" in sys.argv[1:]:
        for list_name, group in built:
            for i, level in enumerate(group):
                print(f"{list_name} {i + 1:2d}  {level.name}: {level.description}")
        return
    for name in OBSTACLES:
        write(os.path.join(ROOT, "Obstacles", name + ".json"), obstacle_template(name))
    for name, make in GENERATED_ENVIRONMENTS.items():
        write(os.path.join(ROOT, "Environments", name + ".json"), make())
    keep = {level.name for _, group in built for level in group}
    folder = os.path.join(ROOT, "Current Levels")
    os.makedirs(folder, exist_ok=True)
    # Templates of names no longer listed go, so the folder holds the lists and nothing else.
    for file in os.listdir(folder):
        if file.endswith(".json") and file[:-5] not in keep:
            os.remove(os.path.join(folder, file))
    for _, group in built:
        for level in group:
            write(os.path.join(folder, level.name + ".json"), level.document())

    def set_lists(scene):
        for obj in scene["objects"]:
            for comp in obj.get("components", []):
                if comp.get("type") == "LevelManager":
                    comp["LevelsListA"] = [level.name for level in built[0][1]]
                    comp["LevelsListB"] = [level.name for level in built[1][1]]
    update_json(os.path.join(ROOT, "Scenes", "Game.json"), set_lists)

    def set_environments(prefab):
        for comp in prefab["objects"][0]["components"]:
            if comp.get("type") == "EnvironmentManager":
                comp["EnvironmentsList"] = ["Environments/" + name for name in ENVIRONMENTS]
    update_json(os.path.join(ROOT, "Prefabs", "Environment Manager.json"), set_environments)


if __name__ == "__main__":
    main()
