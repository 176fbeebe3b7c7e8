#!/usr/bin/env python3
"""Writes random OBJ files that mix what the reader must treat exactly alike on every path: tiny,
medium and large objects, v lines after faces, usemtl between faces, indices in and out of range,
numbers in every form, CR, NUL, blanks, long lines and a missing final line feed.

  stress_obj.py DIR COUNT [SEED]
"""
import os
import random
import sys

NUMBERS = ["0", "-0", "1", "-1", "0.5", "1e3", "-2.5E-1", "0x1p3", "inf", "nan", ".5", "5.", "+7", "1,5", "12abc", ""]


def number(r, scale):
    k = r.random()
    if k < 0.97:
        return f"{r.uniform(-scale, scale):.{r.randint(0, 7)}f}"
    if k < 0.995:
        return r.choice(NUMBERS)
    return "".join(r.choice("0123456789.-+eE") for _ in range(r.randint(1, 30)))


def noise(r, line):
    k = r.random()
    if k < 0.03:
        return line + "\r"
    if k < 0.05:
        return line + "\r\r"
    if k < 0.07:
        return line + r.choice([" ", "\t", " \t "])
    if k < 0.08 and len(line) > 2:
        i = r.randint(2, len(line))
        return line[:i] + "\x00" + line[i:]
    if k < 0.09:
        return line + " " * r.choice([8180, 8188, 8189, 8190, 8191, 8200]) + r.choice(["v 1 2 3", "v ", "f 1 2 3", "x"])
    if k < 0.10 and len(line) > 3:
        i = r.randint(1, len(line) - 1)
        return line[:i] + "\r" + line[i:]
    return line


def corner(r, counts):
    k = r.random()
    def index(n):
        if n == 0 or r.random() < 0.05:
            return str(r.choice([0, 99999, -99999, 1]))
        return str(r.randint(1, n)) if r.random() < 0.5 else str(-r.randint(1, n))
    v = index(counts[0])
    form = r.randint(0, 4)
    if form == 0:
        return v
    if form == 1:
        return f"{v}/{index(counts[1])}"
    if form == 2:
        return f"{v}//{index(counts[2])}"
    if form == 3:
        return f"{v}/{index(counts[1])}/{index(counts[2])}"
    return f"{v}/" if k < 0.5 else f"{v}/{index(counts[1])}/"


def scene(r):
    lines = []
    unit = r.choice([1, 100, 1000])
    counts = [0, 0, 0]
    for _ in range(r.randint(1, 12)):
        name = r.choice(["Screw", "Panel", "Wall_1", "fasad", "Door", "Pin", "\xd4\xe0\xf1\xe0\xe4"]) + str(r.randint(0, 99))
        lines.append("o " + name)
        size = unit * r.choice([0.005, 0.0119, 0.0121, 0.02, 0.0319, 0.0321, 0.1, 1.0, 3.0])
        first = counts[0]
        for _ in range(r.randint(1, r.choice([20, 60, 200]))):
            k = r.random()
            local = counts[0] - first
            if k < 0.35:
                lines.append("v " + " ".join(number(r, size / 2) for _ in range(r.randint(2, 4))))
                counts[0] += 1
            elif k < 0.5:
                lines.append("vt " + " ".join(number(r, 1) for _ in range(r.randint(1, 3))))
                counts[1] += 1
            elif k < 0.62:
                lines.append("vn " + " ".join(number(r, 1) for _ in range(3)))
                counts[2] += 1
            elif k < 0.93 and local > 0:
                lines.append("f " + " ".join(corner(r, [local, counts[1], counts[2]]) for _ in range(r.randint(1, 8))))
            elif k < 0.96:
                lines.append("usemtl " + r.choice(["Oak", "Steel", "Brass"]))
            elif k < 0.98:
                lines.append("g " + r.choice(["grp", name, ""]))
            else:
                lines.append(r.choice(["# c", "s 1", "vp 1", "o", "mtllib a.mtl", "vt\t1 2", "  v 1 2 3"]))
    text = "\n".join(noise(r, l) for l in lines)
    return text if r.random() < 0.2 else text + "\n"


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    r = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, f"stress_{i:05d}.obj"), "wb") as f:
            f.write(scene(r).encode("latin-1"))


if __name__ == "__main__":
    main()
