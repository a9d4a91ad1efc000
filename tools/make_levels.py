#!/usr/bin/env python3
"""Writes the level and obstacle templates under assets/ from a few parameters.

A level template is one stage: a root named after the level (the level manager places it
56 units apart along z for each stage of a multi-stage level), holding

  Obstacles   the stage's obstacle group (ObstacleHolders): towers of stacked pieces that
              the ball's "Hole" lets loose when it comes near, loose pieces on the table, and
              in some levels a turntable or a sweeper whose animation the release stops
  Coins       a row or an arc of coins (Prefabs/Coin)
  Enemies     enemies (Prefabs/Enemy) beside the paths, from the third level of a list on
  Safe Zone   in some later levels: a volume in which the ball and the enemies share one
              physics layer (ChangeBallLayer); the scene's layer matrix lets that layer
              pass through itself

Local coordinates: x across the table (it spans -6..6), y up from the table top, z forward
from the stage root; the ball arrives 2 units before the root, so the pieces start at z 4.
Re-run after changing the numbers below; the output is deterministic.
"""
import json
import math
import os

ROOT = os.path.join(os.path.dirname(__file__), "..", "assets")

# Physics layers the safe zones use (see the scene's layer matrix).
SAFE_ZONE_LAYER = 9
DEFAULT_LAYER = 0

# name: (mesh shape, scale, colour, secondary colour, pattern, extra sphere collider)
OBSTACLES = {
    "Obstacle Cube": ("box", [1, 1, 1], [0.95, 0.45, 0.25, 1], [1, 0.8, 0.4, 1], 3, False),
    "Obstacle Cylinder": ("cylinder", [0.8, 1.2, 0.8], [0.25, 0.6, 0.95, 1], [0.6, 0.85, 1, 1], 1, False),
    "Obstacle Sphere": ("sphere", [0.9, 0.9, 0.9], [0.55, 0.85, 0.3, 1], [0.9, 1, 0.5, 1], 2, True),
    "Obstacle Plank": ("box", [2.0, 0.4, 0.8], [0.8, 0.6, 0.35, 1], [0.6, 0.4, 0.2, 1], 1, False),
}
KINDS = list(OBSTACLES)

LISTS = [("A", "Meadow"), ("B", "Canyon")]
LEVELS_PER_LIST = 6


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


def piece_height(kind):
    return OBSTACLES[kind][1][1]


def piece(kind, label, x, z, y=None):
    return {"name": f"{kind} {label}", "template": "Obstacles/" + kind,
            "position": [round(x, 2), round(piece_height(kind) / 2 if y is None else y, 3), round(z, 2)]}


def tower(index, x, z, height, first_kind):
    """Pieces stacked with a small gap: held pieces do not touch, loose ones settle."""
    out, y = [], 0.0
    for k in range(height):
        kind = KINDS[(first_kind + k) % len(KINDS)]
        h = piece_height(kind)
        out.append(piece(kind, f"T{index}-{k}", x, z, y + h / 2))
        y += h + 0.05
    return out


def turntable(number, z):
    """A ring of pieces on a spinning parent; the release stops the spin."""
    count = 4 + number % 3
    ring = []
    for i in range(count):
        a = 2 * math.pi * i / count
        kind = KINDS[(number + i) % len(KINDS)]
        if kind == "Obstacle Plank":
            kind = "Obstacle Cube"
        ring.append(piece(kind, f"R{i}", 2.2 * math.cos(a), 2.2 * math.sin(a)))
    return {"name": "Turntable", "position": [0, 0, z],
            "components": [{"type": "Animator", "spinDegPerSec": [0, 35 + 5 * number, 0]}],
            "children": ring}


def sweeper(number, z):
    """A row of pieces sliding from side to side."""
    row = [piece("Obstacle Cylinder", f"S{i}", -1.5 + 1.5 * i, 0) for i in range(3)]
    return {"name": "Sweeper", "position": [0, 0, z],
            "components": [{"type": "Animator", "swing": [2.5, 0, 0], "swingPeriodSec": 5 + number % 3}],
            "children": row}


def obstacle_group(theme, number):
    towers = 2 + number % 3
    height = 2 + (number + (1 if theme == "Canyon" else 0)) // 3
    children = []
    for t in range(towers):
        if theme == "Canyon":
            # A zig-zag row across the table.
            x, z = -3.5 + 7.0 * t / (towers - 1), 6.5 + (2.5 if t % 2 else 0.0)
        else:
            # An arc opening towards the ball.
            a = math.pi * (t + 0.5) / towers
            x, z = 3.5 * math.cos(a), 6.5 + 2.5 * math.sin(a)
        children += tower(t, x, z, height, t + number)
    # Loose pieces in a row further on.
    loose = 2 + number // 2
    for i in range(loose):
        x = -3.0 + 6.0 * i / max(loose - 1, 1)
        children.append(piece(KINDS[(i + number) % 3], f"L{i}", x, 12.0))
    if number % 3 == 2:
        children.append(turntable(number, 16.0))
    elif number % 3 == 0:
        children.append(sweeper(number, 16.0))
    return {"name": "Obstacles", "components": [{"type": "ObstacleHolders"}], "children": children}


def coins(number):
    count = 3 + number % 4
    out = []
    for i in range(count):
        a = math.pi * (0.15 + 0.7 * i / max(count - 1, 1))
        out.append({"name": f"Coin {i}", "template": "Prefabs/Coin",
                    "position": [round(4.5 * math.cos(a), 2), 0.6, round(9.0 + 1.5 * math.sin(a), 2)]})
    return {"name": "Coins", "children": out}


def enemy_spots(theme, number):
    """Enemies beside the paths: never on the line from the start to a piece."""
    if theme == "Meadow" and number < 3:
        return []
    spots = [(-5.0, 3.0), (5.0, 14.5), (-5.0, 17.5)]
    count = 1 if number < 5 else 2
    if theme == "Canyon":
        count += 1
    return spots[:count]


def enemies(theme, number):
    return {"name": "Enemies", "children": [
        # Copies keep the template's name: its links are paths from that name.
        {"template": "Prefabs/Enemy", "position": [x, 0.6, z]}
        for x, z in enemy_spots(theme, number)]}


def safe_zone():
    return {"name": "Safe Zone", "position": [-4.5, 1, 17.5],
            "components": [{"type": "BoxCollider", "isTrigger": True, "size": [3, 2, 4]},
                           {"type": "ChangeBallLayer", "LayerOnEnter": SAFE_ZONE_LAYER,
                            "LayerOnExit": DEFAULT_LAYER}]}


def level(theme, number):
    children = [obstacle_group(theme, number), coins(number)]
    group = enemies(theme, number)
    if group["children"]:
        children.append(group)
    if theme == "Canyon" and number >= 4:
        children.append(safe_zone())
    return {"objects": [{"name": f"{theme} {number}", "position": [0, 0, 0], "children": children}]}


def main():
    for name in OBSTACLES:
        write(os.path.join(ROOT, "Obstacles", name + ".json"), obstacle_template(name))
    for _, theme in LISTS:
        for n in range(1, LEVELS_PER_LIST + 1):
            write(os.path.join(ROOT, "Current Levels", f"{theme} {n}.json"), level(theme, n))


if __name__ == "__main__":
    main()
