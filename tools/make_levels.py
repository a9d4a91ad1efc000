#!/usr/bin/env python3
"""Writes the level and obstacle templates under assets/ from a few parameters.

Levels are plain object trees: a root named after the level, an obstacle group of towers
placed on a grid, and a coin row. Re-run after changing the numbers below.
"""
import json
import math
import os

ROOT = os.path.join(os.path.dirname(__file__), "..", "assets")

OBSTACLES = {
    "Obstacle Cube": {"scale": [1, 1, 1]},
    "Obstacle Cylinder": {"scale": [0.8, 1.2, 0.8]},
    "Obstacle Sphere": {"scale": [0.9, 0.9, 0.9]},
    "Obstacle Plank": {"scale": [2.0, 0.4, 0.8]},
}

# (list letter, theme, hue family) per list; six levels each.
LISTS = [("A", "Meadow"), ("B", "Canyon")]
LEVELS_PER_LIST = 6


def write(path, doc):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")


def obstacle_templates():
    for name, spec in OBSTACLES.items():
        write(os.path.join(ROOT, "Obstacles", name + ".json"),
              {"objects": [{"name": name, "scale": spec["scale"], "components": []}]})


def level(theme, number):
    name = f"{theme} {number}"
    towers = 2 + number % 3
    per_tower = 2 + number // 2
    pieces = []
    kinds = list(OBSTACLES)
    for t in range(towers):
        angle = 2 * math.pi * t / towers
        x = round(3.0 * math.cos(angle), 2)
        z = round(6.0 + 3.0 * math.sin(angle), 2)
        for k in range(per_tower):
            kind = kinds[(t + k) % len(kinds)]
            pieces.append({"name": f"{kind} {t}-{k}", "template": "Obstacles/" + kind,
                           "position": [x, 0.5 + k * 1.05, z]})
    coins = [{"name": f"Coin {i}", "position": [round(-2 + i * 1.0, 2), 0.5, 12.0]}
             for i in range(2 + number % 4)]
    return {"objects": [{
        "name": name,
        "position": [0, 0, 0],
        "children": [
            {"name": "Obstacles", "children": pieces},
            {"name": "Coins", "children": coins},
        ],
    }]}


def main():
    obstacle_templates()
    for letter, theme in LISTS:
        for n in range(1, LEVELS_PER_LIST + 1):
            write(os.path.join(ROOT, "Current Levels", f"{theme} {n}.json"), level(theme, n))


if __name__ == "__main__":
    main()
