"""The image-map polygon test against Shapely: random polygons (convex,
star-shaped, self-crossing) and random points farther than one pixel from
every edge must be inside exactly when the even-odd rule says so.
map_shapely_diff.py HIT_TOOL     (exit 77: Shapely not installed)"""
import math
import random
import subprocess
import sys

tool = sys.argv[1]
try:
    from shapely.geometry import LineString, Point, Polygon
    from shapely.ops import polygonize, unary_union
except ImportError:
    print("Shapely is not installed")
    sys.exit(77)

rng = random.Random(11)


def star(n, cx, cy, rmin, rmax):
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    return [(int(cx + r * math.cos(a)), int(cy + r * math.sin(a)))
            for a, r in ((a, rng.uniform(rmin, rmax)) for a in angles)]


def even_odd_region(points):
    # The faces of the outline, kept when they lie inside an odd number of
    # times: the even-odd region of a possibly self-crossing polygon.
    ring = LineString(points + [points[0]])
    faces = list(polygonize(unary_union(ring)))
    keep = []
    for f in faces:
        probe = f.representative_point()
        crossings = 0
        x, y = probe.x, probe.y
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            if (y1 > y) != (y2 > y) and x < x1 + (x2 - x1) * (y - y1) / (y2 - y1):
                crossings += 1
        if crossings % 2:
            keep.append(f)
    return unary_union(keep) if keep else Polygon()


polygons = []
for i in range(60):
    kind = i % 3
    if kind == 0:
        pts = star(rng.randrange(3, 12), 500, 500, 300, 301)        # nearly convex
    elif kind == 1:
        pts = star(rng.randrange(5, 25), 500, 500, 50, 450)         # star-shaped
    else:
        pts = [(rng.randrange(0, 1000), rng.randrange(0, 1000)) for _ in range(rng.randrange(4, 9))]
    if len(set(pts)) < 3:
        continue
    polygons.append(pts)

lines, want = [], []
for pts in polygons:
    region = even_odd_region(pts)
    outline = LineString(pts + [pts[0]])
    lines.append("P " + ",".join("%d,%d" % p for p in pts))
    tested = 0
    while tested < 200:
        x, y = rng.randrange(-20, 1020), rng.randrange(-20, 1020)
        if outline.distance(Point(x, y)) <= 1.0:
            continue
        lines.append("%d %d" % (x, y))
        want.append(1 if region.contains(Point(x, y)) else 0)
        tested += 1

out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True)
got = [int(v) for v in out.stdout.split()]
if out.returncode != 0 or len(got) != len(want):
    print("the tool failed: %d answers for %d points" % (len(got), len(want)))
    sys.exit(1)
wrong = sum(1 for a, b in zip(got, want) if a != b)
print("%d polygons, %d points, %d disagreements" % (len(polygons), len(want), wrong))
sys.exit(1 if wrong else 0)
