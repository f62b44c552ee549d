#!/usr/bin/env python3
"""Authors res/model/shards.json: the 44 glass pieces of a shattered light panel.

Run by hand (not by the build) whenever the shard layout must change; the JSON it
writes is the one source both the shard art and the piece bodies read.

Pieces 1-3 are fixed outlines; their coordinates are in outline units, four to a
content unit (the pixel grid of the largest image variant). Pieces 4-44 are the
cells of a Voronoi diagram of their offsets, cut to the panel strip (a ring
segment, thicker in the middle), kept clear of the fixed left-end pieces and
within -22.5 to 21.5 outline units of their offsets, the range of the fixed
outlines; where that range stops a cell short, the panel shows a crack.
"""
import json, math, os, sys

OFFSETS = [(-58,2.5),(-55,8.5),(-53,0.25),(-49.15,7.15),(-49.25,-3.5),(-43.25,6.25),(-42.5,-1.25),(-36.25,4.25),
 (-37.25,-7.25),(-37,-2),(-29.75,-0.85),(-27,-7.35),(-26,-2.7),(-21,2.5),(-21.5,-4.3),(-14.25,-9.1),(-13.4,-3.4),
 (-10.95,-1.85),(-4.45,-9.35),(-2.1,-4.25),(-0.15,0.65),(1.25,-10.9),(4.3,-8.1),(7,-2.25),(11.25,-9.15),(14.75,-2.25),
 (17.85,-8.15),(26,-8.75),(23.75,-4.5),(21.65,1.35),(35.6,-7.8),(35,-2.85),(32.5,-1.1),(33,4.8),(42.85,-2.85),(41.5,5),
 (48,-0.85),(51,2.5),(57.75,0.2),(54.2,6.5),(51.15,9.15),(59.5,1.25),(58,6.25),(55.5,10)]
FIXED = [[(-12.5,-10.5),(-4.5,-12.5),(10.5,-2.5),(12.5,5.5),(-1.5,14.5)],
         [(11.5,6),(-4.5,12),(-11.5,-5),(5.5,-12)],
         [(3.5,-14.5),(19.5,8.5),(-1.5,14.5),(-18.5,-6.5)]]
UNIT = 0.25          # content units per outline unit
CY = 158.75          # ring centre below the strip (content units, +y is inwards)

def polar(p):
    return math.hypot(p[0], CY - p[1]), math.degrees(math.atan2(p[0], CY - p[1]))

def fromPolar(r, a):
    t = math.radians(a)
    return (r * math.sin(t), CY - r * math.cos(t))

fixedAbs = [[(OFFSETS[i][0] + x * UNIT, OFFSETS[i][1] + y * UNIT) for (x, y) in FIXED[i]] for i in range(3)]

# The strip: the left end is the radial line along the left edges of pieces 1 and 2,
# the right end mirrors it about the middle of the offsets' spread.
A_LEFT = min(polar(p)[1] for poly in fixedAbs for p in poly)
A_RIGHT = max(polar(o)[1] for o in OFFSETS[41:]) + (polar(OFFSETS[0])[1] - A_LEFT)
A_MID = (A_LEFT + A_RIGHT) / 2
HALF = (A_RIGHT - A_LEFT) / 2
OUTER_END = max(polar(p)[0] for p in fixedAbs[0] + fixedAbs[2])
INNER_END = min(polar(p)[0] for p in fixedAbs[1])
OUTER_MID = CY + 13.9
INNER_MID = CY - 2.0
# outline coordinates of every piece stay within this range (outline units about its offset)
RANGE_LO, RANGE_HI = -22.5, 21.5

def rOuter(a):
    u = (a - A_MID) / HALF
    return OUTER_MID + (OUTER_END - OUTER_MID) * u * u

def rInner(a):
    u = (a - A_MID) / HALF
    return INNER_MID + (INNER_END - INNER_MID) * u * u

def clip(poly, a, b, c):
    """Keeps the part of poly where a*x + b*y + c >= 0."""
    out = []
    n = len(poly)
    for i in range(n):
        p, q = poly[i], poly[(i + 1) % n]
        fp, fq = a * p[0] + b * p[1] + c, a * q[0] + b * q[1] + c
        if fp >= 0: out.append(p)
        if (fp >= 0) != (fq >= 0):
            t = fp / (fp - fq)
            out.append((p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])))
    return out

def lineThrough(p, q, keep):
    a, b = q[1] - p[1], p[0] - q[0]
    c = -(a * p[0] + b * p[1])
    if a * keep[0] + b * keep[1] + c < 0: a, b, c = -a, -b, -c
    return a, b, c

def chordClip(poly, f, keep):
    """Cuts poly by the chord between the two points where its outline crosses f = 0."""
    cross = []
    n = len(poly)
    for i in range(n):
        p, q = poly[i], poly[(i + 1) % n]
        fp, fq = f(p), f(q)
        if (fp < 0) != (fq < 0):
            lo, hi = 0.0, 1.0
            for _ in range(60):
                m = (lo + hi) / 2
                pm = (p[0] + m * (q[0] - p[0]), p[1] + m * (q[1] - p[1]))
                if (f(pm) < 0) == (fp < 0): lo = m
                else: hi = m
            cross.append((p[0] + lo * (q[0] - p[0]), p[1] + lo * (q[1] - p[1])))
    if len(cross) == 0: return poly
    if len(cross) != 2: raise SystemExit("a cell crosses the strip edge %d times" % len(cross))
    return clip(poly, *lineThrough(cross[0], cross[1], keep))

def area(poly):
    return 0.5 * sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
                     for i in range(len(poly)))

def simplify(poly, eps=0.05):
    changed = True
    while changed and len(poly) > 3:
        changed = False
        for i in range(len(poly)):
            p, q, r = poly[i - 1], poly[i], poly[(i + 1) % len(poly)]
            d = math.hypot(r[0] - p[0], r[1] - p[1])
            cr = abs((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])) / max(d, 1e-9)
            if cr < eps or math.hypot(q[0] - p[0], q[1] - p[1]) < 0.12:
                poly = poly[:i] + poly[i + 1:]
                changed = True
                break
    return poly

def hull(pts):
    pts = sorted(set(pts))
    def half(seq):
        h = []
        for p in seq:
            while len(h) >= 2 and ((h[-1][0]-h[-2][0])*(p[1]-h[-2][1]) - (h[-1][1]-h[-2][1])*(p[0]-h[-2][0])) <= 0:
                h.pop()
            h.append(p)
        return h
    lo, up = half(pts), half(reversed(pts))
    return lo[:-1] + up[:-1]

block = hull([p for poly in fixedAbs for p in poly])

def cell(j):
    s = OFFSETS[j]
    poly = [(-90, -60), (90, -60), (90, 60), (-90, 60)]
    for k in range(3, 44):
        if k == j: continue
        o = OFFSETS[k]
        a, b = s[0] - o[0], s[1] - o[1]
        c = -(a * (s[0] + o[0]) / 2 + b * (s[1] + o[1]) / 2)
        poly = clip(poly, a, b, c)
    # keep clear of the fixed block: the block edge that best separates the site
    best = None
    for i in range(len(block)):
        a, b, c = lineThrough(block[i], block[(i + 1) % len(block)], s)
        d = (a * s[0] + b * s[1] + c) / math.hypot(a, b)
        inside = all(a * p[0] + b * p[1] + c <= 1e-9 for p in block)
        if inside and (best is None or d > best[0]): best = (d, a, b, c)
    if best and best[0] < 12: poly = clip(poly, best[1], best[2], best[3])
    # the strip's ends and edges
    poly = clip(poly, *lineThrough((0, CY), fromPolar(200, A_RIGHT), s))
    poly = clip(poly, *lineThrough((0, CY), fromPolar(200, A_LEFT), s))
    poly = chordClip(poly, lambda p: rOuter(polar(p)[1]) - polar(p)[0], s)
    poly = chordClip(poly, lambda p: polar(p)[0] - rInner(polar(p)[1]), s)
    lo, hi = RANGE_LO * UNIT, RANGE_HI * UNIT
    poly = clip(poly, 1, 0, -(s[0] + lo))
    poly = clip(poly, -1, 0, s[0] + hi)
    poly = clip(poly, 0, 1, -(s[1] + lo))
    poly = clip(poly, 0, -1, s[1] + hi)
    return poly

def inRange(poly, o):
    lo, hi = RANGE_LO * UNIT - 1e-9, RANGE_HI * UNIT + 1e-9
    return all(lo <= p[0] - o[0] <= hi and lo <= p[1] - o[1] <= hi for p in poly)

def convex(poly):
    sgn = 0
    n = len(poly)
    for i in range(n):
        p, q, r = poly[i], poly[(i + 1) % n], poly[(i + 2) % n]
        c = (q[0] - p[0]) * (r[1] - q[1]) - (q[1] - p[1]) * (r[0] - q[0])
        if abs(c) < 1e-9: continue
        if sgn == 0: sgn = 1 if c > 0 else -1
        elif (c > 0) != (sgn > 0): return False
    return True

def dropCollinear(poly):
    out = []
    n = len(poly)
    for i in range(n):
        p, q, r = poly[i - 1], poly[i], poly[(i + 1) % n]
        if math.hypot(q[0] - p[0], q[1] - p[1]) < 1e-7: continue
        c = (q[0] - p[0]) * (r[1] - q[1]) - (q[1] - p[1]) * (r[0] - q[0])
        if abs(c) / max(math.hypot(r[0] - p[0], r[1] - p[1]), 1e-9) < 1e-4: continue
        out.append(q)
    return out

def overlap(p, q):
    """Area shared by two convex polygons."""
    if area(q) < 0: q = q[::-1]
    out = list(p)
    for i in range(len(q)):
        if not out: return 0.0
        a, b = q[i], q[(i + 1) % len(q)]
        out = clip(out, -(b[1] - a[1]), b[0] - a[0], (b[1] - a[1]) * a[0] - (b[0] - a[0]) * a[1])
    return abs(area(out)) if len(out) >= 3 else 0.0

def reduceCorners(cells):
    """Collapses the shortest edges shared by the cells until none has more than five corners.

    Vertices are shared by position, so a collapse moves the same point in every cell and the
    cells keep tiling; vertices touching the fixed pieces stay where they are."""
    key = lambda p: (round(p[0], 6), round(p[1], 6))
    pts, idx = [], {}
    faces = []
    for c in cells:
        f = []
        for p in c:
            k = key(p)
            if k not in idx:
                idx[k] = len(pts); pts.append(list(p))
            f.append(idx[k])
        faces.append(f)
    def onBlock(v):
        p = pts[v]
        for i in range(len(block)):
            a, b = block[i], block[(i + 1) % len(block)]
            d = math.hypot(b[0] - a[0], b[1] - a[1])
            cr = abs((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / d
            t = ((p[0] - a[0]) * (b[0] - a[0]) + (p[1] - a[1]) * (b[1] - a[1])) / (d * d)
            if cr < 1e-6 and -1e-6 <= t <= 1 + 1e-6: return True
        return False
    def onEdge(v):
        """On the strip's outline: its outer or inner edge or one of its ends."""
        p = pts[v]
        r, a = polar(p)
        return (abs(r - rOuter(a)) < 1e-6 or abs(r - rInner(a)) < 1e-6 or abs(a - A_LEFT) < 1e-6
                or abs(a - A_RIGHT) < 1e-6)
    def cleaned(f):
        g = []
        for v in f:
            if not g or g[-1] != v: g.append(v)
        if len(g) > 1 and g[0] == g[-1]: g.pop()
        return g
    def corners(f):
        return len(dropCollinear([pts[v] for v in f]))
    for _ in range(400):
        bad = [i for i, f in enumerate(faces) if corners(f) > 5]
        if not bad: break
        f = faces[bad[0]]
        edges = sorted(((math.dist(pts[f[i]], pts[f[(i + 1) % len(f)]]), f[i], f[(i + 1) % len(f)])
                        for i in range(len(f))))
        done = False
        for _, a, b in edges:
            la, lb = onBlock(a), onBlock(b)
            if la and lb: continue
            ba, bb = onEdge(a), onEdge(b)
            mid = [(pts[a][0] + pts[b][0]) / 2, (pts[a][1] + pts[b][1]) / 2]
            if la or (ba and not lb): targets = [pts[a]]
            elif lb or bb: targets = [pts[b]]
            else: targets = [mid, pts[a], pts[b]]
            for target in [list(t) for t in targets]:
                saved = (list(pts[a]), list(pts[b]), [list(x) for x in faces])
                pts[a] = list(target)
                newFaces = [cleaned([a if v == b else v for v in g]) for g in faces]
                ok = all(len(g) >= 3 and convex([pts[v] for v in g]) and abs(area([pts[v] for v in g])) > 1.0
                         for g in newFaces)
                ok = ok and all(inRange([pts[v] for v in g], OFFSETS[i + 3]) for i, g in enumerate(newFaces))
                if ok:
                    polys = [[pts[v] for v in g] for g in newFaces] + fixedAbs
                    moved = [i for i, g in enumerate(newFaces) if a in g]
                    ok = all(overlap(polys[i], polys[j]) < 1e-4 for i in moved for j in range(len(polys)) if j != i)
                if ok:
                    faces = newFaces; done = True; break
                pts[a], pts[b], faces = saved[0], saved[1], saved[2]
            if done: break
        if not done:
            # no collapse keeps every cell valid: cut this cell's flattest corner off (a small crack)
            n = len(f)
            def loss(i):
                return abs(area([pts[f[i - 1]], pts[f[i]], pts[f[(i + 1) % n]]]))
            i = min(range(n), key=loss)
            faces[bad[0]] = f[:i] + f[i + 1:]
    return [dropCollinear([tuple(pts[v]) for v in f]) for f in faces]

pieces = [list(p) for p in fixedAbs] + reduceCorners([cell(j) for j in range(3, 44)])

for i in range(len(pieces)):
    for j in range(i + 1, len(pieces)):
        o = overlap(pieces[i], pieces[j])
        if o > 1e-4: print("pieces %d and %d overlap by %.4f" % (i + 1, j + 1, o), file=sys.stderr)

for i, p in enumerate(pieces):
    if not inRange(p, OFFSETS[i]): print("piece %d leaves the outline range" % (i + 1), file=sys.stderr)

strip = []
steps = 48
for i in range(steps + 1):
    a = A_LEFT + (A_RIGHT - A_LEFT) * i / steps
    strip.append(fromPolar(rOuter(a), a))
for i in range(steps + 1):
    a = A_RIGHT - (A_RIGHT - A_LEFT) * i / steps
    strip.append(fromPolar(rInner(a), a))
stripArea = abs(area(strip))
total = sum(abs(area(p)) for p in pieces)
counts = {}
for i, p in enumerate(pieces):
    counts[len(p)] = counts.get(len(p), 0) + 1
    if len(p) > 5: print("piece %d has %d vertices" % (i + 1, len(p)))
print("strip area %.1f, pieces %.1f (%.2f%%), vertex counts %s" % (stripArea, total, 100 * total / stripArea, counts),
      file=sys.stderr)

def r2(v): return round(v, 3)
out = {
    "about": "Pieces of a shattered light panel, left to right. offset: the piece's place in the panel at the "
             "reference size (content units). outline: its convex outline around that place, in outline units "
             "(outlineUnit content units each), x then y for every vertex. strip: the outline of the whole panel "
             "strip in the same frame as the offsets (content units), which the pieces tile.",
    "outlineUnit": UNIT,
    "ringCenter": [0, CY],
    "strip": [r2(v) for p in strip for v in p],
    "pieces": [],
}
for i, p in enumerate(pieces):
    o = OFFSETS[i]
    if i < 3:
        outline = [v for q in FIXED[i] for v in q]
    else:
        if area(p) < 0: p = p[::-1]
        # same turning sense as the fixed pieces (clockwise on screen, y down: negative shoelace)
        if area(p) > 0: p = p[::-1]
        outline = [r2((q[k] - o[k]) / UNIT) for q in p for k in (0, 1)]
    out["pieces"].append({"offset": list(o), "outline": outline})
path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../res/model/shards.json")
with open(path, "w") as f:
    f.write("{\n")
    f.write('  "about": %s,\n' % json.dumps(out["about"]))
    f.write('  "outlineUnit": %s,\n' % json.dumps(UNIT))
    f.write('  "ringCenter": %s,\n' % json.dumps(out["ringCenter"]))
    f.write('  "strip": %s,\n' % json.dumps(out["strip"]))
    f.write('  "pieces": [\n')
    f.write(",\n".join('    {"offset": %s, "outline": %s}' % (json.dumps(p["offset"]), json.dumps(p["outline"]))
                       for p in out["pieces"]))
    f.write("\n  ]\n}\n")
