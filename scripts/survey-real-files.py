#!/usr/bin/env python3
"""Survey: run vintrax-update over a corpus of real OBJ files, as a user would.

For every *.obj file below --corpus (recursively, folders starting with '.'
skipped):

  1. plain run   vintrax-update --plugin P -o OUT FILE
     accepted-identical / accepted-changed / refused / crashed
  2. with a clone appended (files accepted in 1 only): a translated copy of the
     file's largest named part, named vintrax[NAME] survey, is appended; the
     tool is run on it and the result is checked (nothing before the clone
     changed, clone = source moved by one common offset equal to the placement
     offset, no stray vertex at the source's place, --check passes, a second
     update changes nothing).

Results: OUT/results.jsonl (one JSON object per file) and OUT/summary.md.
Standard library only.
"""

import argparse
import collections
import hashlib
import concurrent.futures
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

OFFSET = (100.0, 50.0, -25.0)
MAX_SOURCE_NAME = 54
REL_TOL = 1e-4
BLANKS = b" \t"


class ObjError(Exception):
    def __init__(self, line, reason):
        super().__init__("line %d: %s" % (line, reason))
        self.line = line
        self.reason = reason


class Part:
    __slots__ = ("name", "line", "elems", "verts")

    def __init__(self, name, line):
        self.name = name  # bytes; b"" for the implicit part before any o/g
        self.line = line  # line number of its o/g line (0: implicit)
        self.elems = []  # indexes into Obj.elems
        self.verts = []  # 1-based indexes of v lines listed under it


class Elem:
    __slots__ = ("kind", "corners", "mtl", "line")

    def __init__(self, kind, corners, mtl, line):
        self.kind = kind  # b"f", b"l" or b"p"
        self.corners = corners  # list of (v, vt, vn); absolute, 1-based, None if absent
        self.mtl = mtl  # bytes or None
        self.line = line


class Obj:
    def __init__(self):
        self.verts = []  # (x, y, z) floats
        self.extras = []  # list of extra number tokens (bytes) per vertex
        self.nvt = 0
        self.nvn = 0
        self.elems = []
        self.o_parts = []
        self.g_parts = []
        self.has_o = False
        self.has_g = False
        self.final_mtl = None
        self.crlf = False
        self.ends_with_newline = True
        self.bom = False

    def parts(self):
        if self.has_o:
            return "o", self.o_parts
        if self.has_g:
            return "g", self.g_parts
        return None, self.o_parts


def _index(tok, count, what, lineno):
    try:
        i = int(tok)
    except ValueError:
        raise ObjError(lineno, "bad %s index %r" % (what, tok.decode("utf-8", "backslashreplace")))
    if i < 0:
        i = count + 1 + i
        if i < 1:
            raise ObjError(lineno, "relative %s index out of range" % what)
    elif i == 0:
        raise ObjError(lineno, "%s index 0" % what)
    return i


def parse_obj(data):
    """Parse OBJ bytes into an Obj. Raises ObjError on what this survey cannot handle."""
    obj = Obj()
    if data.startswith(b"\xfe\xff") or data.startswith(b"\xff\xfe"):
        raise ObjError(1, "UTF-16 text")
    if b"\0" in data:
        raise ObjError(data[: data.index(b"\0")].count(b"\n") + 1, "NUL byte")
    if data.startswith(b"\xef\xbb\xbf"):
        obj.bom = True
        data = data[3:]
    obj.ends_with_newline = data.endswith(b"\n") or not data
    crlf = data.count(b"\r\n")
    obj.crlf = crlf * 2 > data.count(b"\n") if crlf else False

    o_cur = Part(b"", 0)
    g_cur = Part(b"", 0)
    obj.o_parts.append(o_cur)
    obj.g_parts.append(g_cur)
    mtl = None
    verts = obj.verts
    extras = obj.extras
    elems = obj.elems
    lineno = 0
    for raw in data.split(b"\n"):
        lineno += 1
        line = raw[:-1] if raw.endswith(b"\r") else raw
        line = line.lstrip(BLANKS)
        if not line or line[0] == 35:  # '#'
            continue
        if line.endswith(b"\\"):
            raise ObjError(lineno, "line continued with a backslash")
        sp = line.split(None, 1)
        kw = sp[0]
        rest = sp[1] if len(sp) > 1 else b""
        if kw == b"v":
            nums = rest.split(b"#", 1)[0].split()
            if len(nums) < 3:
                raise ObjError(lineno, "v with fewer than 3 numbers")
            try:
                x, y, z = float(nums[0]), float(nums[1]), float(nums[2])
                for t in nums[3:]:
                    float(t)
            except ValueError:
                raise ObjError(lineno, "v: not a number")
            verts.append((x, y, z))
            extras.append(nums[3:])
            n = len(verts)
            o_cur.verts.append(n)
            g_cur.verts.append(n)
        elif kw == b"vt":
            obj.nvt += 1
        elif kw == b"vn":
            obj.nvn += 1
        elif kw == b"f" or kw == b"l" or kw == b"p":
            toks = rest.split(b"#", 1)[0].split()
            if not toks:
                raise ObjError(lineno, "%s without corners" % kw.decode())
            nv = len(verts)
            corners = []
            for t in toks:
                p = t.split(b"/")
                if len(p) > 3 or not p[0]:
                    raise ObjError(lineno, "bad corner %r" % t.decode("utf-8", "backslashreplace"))
                v = _index(p[0], nv, "vertex", lineno)
                vt = _index(p[1], obj.nvt, "texture", lineno) if len(p) > 1 and p[1] else None
                vn = _index(p[2], obj.nvn, "normal", lineno) if len(p) > 2 and p[2] else None
                corners.append((v, vt, vn))
            ei = len(elems)
            elems.append(Elem(kw, corners, mtl, lineno))
            o_cur.elems.append(ei)
            g_cur.elems.append(ei)
        elif kw == b"o":
            obj.has_o = True
            o_cur = Part(rest.strip(BLANKS), lineno)
            obj.o_parts.append(o_cur)
            g_cur = Part(rest.strip(BLANKS), lineno)
            obj.g_parts.append(g_cur)
        elif kw == b"g":
            obj.has_g = True
            g_cur = Part(rest.strip(BLANKS), lineno)
            obj.g_parts.append(g_cur)
        elif kw == b"usemtl":
            mtl = rest.strip(BLANKS) or None
        # any other statement is carried along untouched
    obj.final_mtl = mtl
    nv, nvt, nvn = len(verts), obj.nvt, obj.nvn
    for e in elems:
        for v, vt, vn in e.corners:
            if v > nv:
                raise ObjError(e.line, "vertex %d does not exist" % v)
            if vt is not None and vt > nvt:
                raise ObjError(e.line, "texture coordinate %d does not exist" % vt)
            if vn is not None and vn > nvn:
                raise ObjError(e.line, "normal %d does not exist" % vn)
    for x, y, z in verts:
        if not (math.isfinite(x) and math.isfinite(y) and math.isfinite(z)):
            raise ObjError(0, "non-finite vertex coordinate")
    return obj


def f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return x


def used_vertices(obj, part):
    seen = {}
    for ei in part.elems:
        for v, _, _ in obj.elems[ei].corners:
            if v not in seen:
                seen[v] = len(seen)
    return list(seen)


def anchor(obj, part, shift=(0.0, 0.0, 0.0)):
    """Marker centroid (when the part has faces of material vintraxMarker) or
    bounding-box centre of the vertices its elements use; positions moved by shift."""
    marker = set()
    for ei in part.elems:
        e = obj.elems[ei]
        if e.kind == b"f" and e.mtl is not None and e.mtl.lower() == b"vintraxmarker":
            for v, _, _ in e.corners:
                marker.add(v)
    ids = sorted(marker) if marker else used_vertices(obj, part)
    pts = [tuple(obj.verts[v - 1][i] + shift[i] for i in range(3)) for v in ids]
    if not pts:
        return None, False
    if marker:
        n = len(pts)
        return tuple(sum(p[i] for p in pts) / n for i in range(3)), True
    return tuple((min(p[i] for p in pts) + max(p[i] for p in pts)) / 2 for i in range(3)), False


def name_problem(name):
    if not name:
        return "empty name"
    if len(name) > MAX_SOURCE_NAME:
        return "name longer than %d bytes" % MAX_SOURCE_NAME
    if b"]" in name:
        return "name contains ]"
    if name.lower().startswith(b"vintrax["):
        return "already a clone"
    return None


def choose_source(obj):
    """Return (mode, source Part) or raise ValueError(skip reason)."""
    mode, parts = obj.parts()
    if mode is None:
        raise ValueError("no named part")
    candidates = []
    reasons = collections.Counter()
    for p in parts:
        if not p.elems:
            continue
        why = name_problem(p.name)
        if why:
            reasons[why] += 1
        else:
            candidates.append(p)
    if not candidates:
        if reasons:
            raise ValueError("no usable named part (" + ", ".join(sorted(reasons)) + ")")
        raise ValueError("no named part with elements")
    best = max(candidates, key=lambda p: len(p.elems))  # first of the largest
    if mode == "o":
        # The tool takes the last object of that name as the master.
        same = [p for p in parts if p.name == best.name]
        src = same[-1]
        if not src.elems:
            raise ValueError("last object named like the largest part has no elements")
        return mode, src, len(same)
    return mode, best, 1


def fmt(x):
    r = repr(float(x))
    return r.encode()


def corner_text(v, vt, vn):
    if vt is not None and vn is not None:
        return b"%d/%d/%d" % (v, vt, vn)
    if vt is not None:
        return b"%d/%d" % (v, vt)
    if vn is not None:
        return b"%d//%d" % (v, vn)
    return b"%d" % v


def make_clone(data, obj, mode, src):
    """Return (prefix, clone_text, clone_name)."""
    eol = b"\r\n" if obj.crlf else b"\n"
    prefix = data if (obj.ends_with_newline or not data) else data + eol
    clone_name = b"vintrax[" + src.name + b"] survey"
    used = used_vertices(obj, src)
    base = len(obj.verts)
    newidx = {v: base + 1 + k for k, v in enumerate(used)}
    out = [(b"o " if mode == "o" else b"g ") + clone_name]
    for v in used:
        x, y, z = obj.verts[v - 1]
        out.append(b" ".join([b"v", fmt(x + OFFSET[0]), fmt(y + OFFSET[1]), fmt(z + OFFSET[2])] + list(obj.extras[v - 1])))
    state = obj.final_mtl
    for ei in src.elems:
        e = obj.elems[ei]
        if e.mtl != state:
            out.append(b"usemtl " + e.mtl if e.mtl is not None else b"usemtl")
            state = e.mtl
        out.append(e.kind + b" " + b" ".join(corner_text(newidx[v], vt, vn) for v, vt, vn in e.corners))
    return prefix, eol.join(out) + eol, clone_name


def _nums(toks):
    return tuple(float(t) for t in toks)


def close(a, b, scale):
    return abs(a - b) <= REL_TOL * max(1.0, scale)


def check_clone(obj_in, src, out_data, mode, clone_name):
    """Compare the clone in the tool's output with the source part of the input."""
    res = {}
    try:
        out = parse_obj(out_data)
    except ObjError as e:
        res["shape_ok"] = False
        res["shape_problem"] = "output unreadable: " + str(e)
        return res
    omode, oparts = out.parts()
    clones = [p for p in oparts if p.name == clone_name]
    if omode != mode or not clones:
        res["shape_ok"] = False
        res["shape_problem"] = "clone part not found in output"
        return res
    cl = clones[-1]
    res["clone_elements_out"] = len(cl.elems)
    res["clone_vertices_out"] = len(cl.verts)
    if len(cl.elems) != len(src.elems):
        res["shape_ok"] = False
        res["shape_problem"] = "clone has %d elements, source %d" % (len(cl.elems), len(src.elems))
        return res
    off = None
    max_dev = 0.0
    shape_problem = None
    attrs_problem = None
    for si, ci in zip(src.elems, cl.elems):
        se, ce = obj_in.elems[si], out.elems[ci]
        if se.kind != ce.kind or len(se.corners) != len(ce.corners):
            shape_problem = "element from line %d differs in kind or corner count" % se.line
            break
        if attrs_problem is None and se.mtl != ce.mtl:
            attrs_problem = "material differs (source line %d)" % se.line
        for (sv, svt, svn), (cv, cvt, cvn) in zip(se.corners, ce.corners):
            if attrs_problem is None and (svt != cvt or svn != cvn):
                attrs_problem = "texture/normal index differs (source line %d)" % se.line
            if attrs_problem is None and _nums(obj_in.extras[sv - 1]) != _nums(out.extras[cv - 1]):
                attrs_problem = "vertex colour/extra numbers differ (source vertex %d)" % sv
            sp = obj_in.verts[sv - 1]
            cp = out.verts[cv - 1]
            d = (cp[0] - sp[0], cp[1] - sp[1], cp[2] - sp[2])
            if off is None:
                off = d
            for i in range(3):
                scale = max(abs(sp[i]), abs(cp[i]))
                dev = abs(d[i] - off[i]) / max(1.0, scale)
                if dev > max_dev:
                    max_dev = dev
                if not close(d[i], off[i], scale) and shape_problem is None:
                    shape_problem = "not one common offset (source line %d)" % se.line
        if shape_problem and not shape_problem.startswith("not one"):
            break
    res["max_rel_deviation"] = max_dev
    res["shape_ok"] = shape_problem is None
    if shape_problem:
        res["shape_problem"] = shape_problem
    res["attrs_ok"] = attrs_problem is None
    if attrs_problem:
        res["attrs_problem"] = attrs_problem
    res["offset"] = off
    # stray vertices: clone vertices sitting exactly at a source vertex position
    src_pos = set()
    for v in set(src.verts) | set(used_vertices(obj_in, src)):
        src_pos.add(tuple(f32(c) for c in obj_in.verts[v - 1]))
    clone_vs = set(cl.verts) | set(used_vertices(out, cl))
    stray = [v for v in sorted(clone_vs) if tuple(f32(c) for c in out.verts[v - 1]) in src_pos]
    res["stray_vertices"] = len(stray)
    return res


def first_line(b):
    s = b.decode("utf-8", "backslashreplace").strip()
    return s.splitlines()[0] if s else ""


def last_line(b):
    s = b.decode("utf-8", "backslashreplace").strip()
    return s.splitlines()[-1] if s else ""


_PREFIX = re.compile(r"^vintrax-update: .*?:(\d+): ")


def reason_group(msg):
    """Turn 'vintrax-update: FILE:LINE: what' into a grouping key without the particulars."""
    m = _PREFIX.match(msg)
    if m:
        msg = msg[m.end():]
    elif msg.startswith("vintrax-update: "):
        msg = msg[len("vintrax-update: "):]
    msg = re.sub(r'"[^"]*"', '"…"', msg)
    msg = re.sub(r"'[^']*'", "'…'", msg)
    msg = re.sub(r"\d+", "N", msg)
    if any(ord(ch) < 32 or ch == "\ufffd" for ch in msg) or "\\x" in msg:
        msg = "(unreadable message bytes) " + re.sub(r"[^\x20-\x7e]|\\x..", "?", msg)[:40]
    return msg[:160]


def run(cmd, timeout):
    t0 = time.monotonic()
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stderr, time.monotonic() - t0
    except subprocess.TimeoutExpired as e:
        return "timeout", e.stderr or b"", time.monotonic() - t0


_REBUILT = re.compile(r"(\d+) clone\(s\) rebuilt \((\d+) changed\), (\d+) not rebuilt")


def survey_file(args):
    path, rel, tool, plugin, timeout, keep_dir = args
    rec = {"file": rel, "package": rel.split(os.sep)[0]}
    try:
        data = open(path, "rb").read()
    except OSError as e:
        rec["step1"] = {"class": "unreadable", "error": str(e)}
        return rec
    rec["bytes"] = len(data)
    rec["has_clone_names"] = bool(re.search(rb"(?im)^[ \t]*o[ \t]+vintrax\[", data))
    tmp = tempfile.mkdtemp(prefix="survey-")
    try:
        base = [tool, "--plugin", plugin]
        out1 = os.path.join(tmp, "out1.obj")
        rc, err, dt = run(base + ["-o", out1, path], timeout)
        s1 = {"rc": rc, "seconds": round(dt, 3)}
        if rc == 0:
            same = os.path.exists(out1) and open(out1, "rb").read() == data
            s1["class"] = "accepted-identical" if same else "accepted-changed"
            s1["report"] = last_line(err)
        elif rc == 2:
            s1["class"] = "refused"
            s1["stderr"] = first_line(err)
            s1["reason"] = reason_group(s1["stderr"])
        else:
            s1["class"] = "crashed" if rc != "timeout" else "timeout"
            s1["stderr"] = first_line(err)
            s1["reason"] = "exit %s" % rc
        rec["step1"] = s1
        if s1["class"] not in ("accepted-identical", "accepted-changed"):
            return rec

        s2 = {}
        rec["step2"] = s2
        try:
            obj = parse_obj(data)
        except ObjError as e:
            s2["status"] = "skipped"
            s2["skip_reason"] = "unparseable: " + e.reason
            return rec
        try:
            mode, src, same_named = choose_source(obj)
        except ValueError as e:
            s2["status"] = "skipped"
            s2["skip_reason"] = str(e)
            return rec
        prefix, clone_text, clone_name = make_clone(data, obj, mode, src)
        s2.update(
            {
                "status": "done",
                "mode": mode,
                "source": src.name.decode("utf-8", "backslashreplace"),
                "source_line": src.line,
                "source_elements": len(src.elems),
                "source_kinds": "".join(sorted({obj.elems[i].kind.decode() for i in src.elems})),
                "objects_with_that_name": same_named,
                "clone_vertices_written": len(used_vertices(obj, src)),
            }
        )
        a_src, marker = anchor(obj, src)
        # the clone as written: the same vertices moved by OFFSET (repr() reads back exactly)
        a_cl, _ = anchor(obj, src, OFFSET)
        s2["anchor"] = "marker centroid" if marker else "bounding-box centre"
        s2["expected_offset"] = [a_cl[i] - a_src[i] for i in range(3)]

        cin = os.path.join(tmp, "clone.obj")
        with open(cin, "wb") as f:
            f.write(prefix)
            f.write(clone_text)
        out2 = os.path.join(tmp, "out2.obj")
        rc, err, dt = run(base + ["-o", out2, cin], timeout)
        s2["rc"] = rc
        s2["seconds"] = round(dt, 3)
        if rc != 0:
            s2["stderr"] = first_line(err)
            s2["reason"] = reason_group(s2["stderr"]) if rc == 2 else "exit %s" % rc
            s2["placed_right"] = False
            return rec
        s2["report"] = last_line(err)
        notes = [l for l in err.decode("utf-8", "backslashreplace").splitlines() if l.startswith("note:")]
        if notes:
            s2["notes"] = notes
        m = _REBUILT.search(err.decode("utf-8", "replace"))
        if m:
            s2["rebuilt"], s2["changed"], s2["not_rebuilt"] = int(m.group(1)), int(m.group(2)), int(m.group(3))
        out_data = open(out2, "rb").read()
        s2["prefix_identical"] = out_data.startswith(prefix)
        s2["clone_text_changed"] = out_data != prefix + clone_text
        res = check_clone(obj, src, out_data, mode, clone_name)
        if res.get("offset") is not None:
            scale = max(max(abs(c) for c in obj.verts[v - 1]) for v in used_vertices(obj, src)) + 100.0
            exp = s2["expected_offset"]
            res["offset_ok"] = all(close(res["offset"][i], exp[i], scale) for i in range(3)) and all(
                close(res["offset"][i], OFFSET[i], scale) for i in range(3)
            )
        else:
            res["offset_ok"] = False
        s2.update(res)
        s2["placed_right"] = bool(s2["prefix_identical"] and s2.get("shape_ok") and s2.get("offset_ok"))

        rc, err, dt = run(base + ["--check", out2], timeout)
        s2["check_rc"] = rc
        if rc != 0:
            s2["check_stderr"] = first_line(err)
            s2["check_report"] = last_line(err)
        out3 = os.path.join(tmp, "out3.obj")
        rc, err, dt = run(base + ["-o", out3, out2], timeout)
        s2["second_rc"] = rc
        s2["second_identical"] = rc == 0 and open(out3, "rb").read() == out_data
        if rc != 0:
            s2["second_stderr"] = first_line(err)
        failed = not (
            s2["placed_right"]
            and s2.get("attrs_ok", True)
            and not s2.get("stray_vertices")
            and s2["check_rc"] == 0
            and s2["second_identical"]
        )
        if failed and keep_dir:
            d = os.path.join(keep_dir, rel.replace(os.sep, "__"))
            os.makedirs(d, exist_ok=True)
            shutil.copy(cin, os.path.join(d, "clone.obj"))
            shutil.copy(out2, os.path.join(d, "out2.obj"))
            if os.path.exists(out3):
                shutil.copy(out3, os.path.join(d, "out3.obj"))
        return rec
    except Exception as e:  # never let one odd file stop the survey
        rec.setdefault("step2", {})
        rec["step2"]["status"] = "skipped"
        rec["step2"]["skip_reason"] = "survey error: %s: %s" % (type(e).__name__, e)
        return rec
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def find_files(corpus):
    found = []
    for root, dirs, files in os.walk(corpus):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for f in sorted(files):
            if f.lower().endswith(".obj"):
                p = os.path.join(root, f)
                if os.path.isfile(p):
                    found.append(p)
    return found


def summary(recs, args, seconds):
    L = []
    w = L.append
    n = len(recs)
    w("# vintrax-update survey\n")
    w("- tool: `%s` (sha256 %s)\n- library: `%s` (sha256 %s)\n- corpus: `%s`\n- files: %d, run time %.0f s" % (
        args.tool, args.tool_sha[:16], args.plugin, args.plugin_sha[:16], args.corpus, n, seconds))
    if args.binaries_changed:
        w("- **warning: the tool or library file changed during the run; results may mix two builds**")
    w("")

    def lst(items, limit=None):
        items = sorted(items)
        shown = items if limit is None else items[:limit]
        for i in shown:
            w("  - `%s`" % i)
        if limit is not None and len(items) > limit:
            w("  - … and %d more (see results.jsonl)" % (len(items) - limit))

    w("\n## By package\n")
    w("| package | files | accepted | refused | clones added | placed right |")
    w("| --- | ---: | ---: | ---: | ---: | ---: |")
    bypkg = collections.defaultdict(list)
    for r in recs:
        bypkg[r["package"]].append(r)
    for p in sorted(bypkg):
        rs = bypkg[p]
        acc = sum(1 for r in rs if r["step1"]["class"].startswith("accepted"))
        ref = sum(1 for r in rs if r["step1"]["class"] == "refused")
        add = sum(1 for r in rs if r.get("step2", {}).get("status") == "done")
        ok = sum(1 for r in rs if r.get("step2", {}).get("placed_right"))
        w("| %s | %d | %d | %d | %d | %d |" % (p, len(rs), acc, ref, add, ok))

    w("\n## Step 1: plain run\n")
    c1 = collections.Counter(r["step1"]["class"] for r in recs)
    for k in ("accepted-identical", "accepted-changed", "refused", "crashed", "timeout", "unreadable"):
        if c1.get(k):
            w("- %s: %d" % (k, c1[k]))
    changed = [r for r in recs if r["step1"]["class"] == "accepted-changed"]
    if changed:
        bug = [r["file"] for r in changed if not r["has_clone_names"]]
        w("\naccepted-changed without any vintrax[...] name (a bug): %d" % len(bug))
        lst(bug)
        legit = [r["file"] for r in changed if r["has_clone_names"]]
        if legit:
            w("\naccepted-changed, file has vintrax[...] names: %d" % len(legit))
            lst(legit)
    bad = [r for r in recs if r["step1"]["class"] in ("crashed", "timeout")]
    if bad:
        w("\ncrashed / timed out: %d" % len(bad))
        for r in bad:
            w("  - `%s`: %s %s" % (r["file"], r["step1"]["reason"], r["step1"].get("stderr", "")))
    refused = [r for r in recs if r["step1"]["class"] == "refused"]
    if refused:
        w("\n### Refusal reasons\n")
        groups = collections.defaultdict(list)
        for r in refused:
            groups[r["step1"]["reason"]].append(r)
        for reason, rs in sorted(groups.items(), key=lambda kv: -len(kv[1])):
            w("- **%d** × `%s`" % (len(rs), reason))
            w("  - e.g. `%s`" % rs[0]["step1"]["stderr"][:300])
            bypk = collections.Counter(r["package"] for r in rs)
            w("  - packages: " + ", ".join("%s %d" % kv for kv in sorted(bypk.items())))

    s2 = [r for r in recs if "step2" in r]
    done = [r for r in s2 if r["step2"].get("status") == "done"]
    skipped = [r for r in s2 if r["step2"].get("status") == "skipped"]
    w("\n## Step 2: with a clone appended\n")
    w("- files tried: %d" % len(s2))
    w("- skipped: %d" % len(skipped))
    sk = collections.Counter(r["step2"]["skip_reason"] for r in skipped)
    for k, v in sk.most_common():
        w("  - %d × %s" % (v, k))
    w("- clones added: %d (parts are `o` objects: %d, `g` groups: %d)" % (
        len(done), sum(1 for r in done if r["step2"]["mode"] == "o"), sum(1 for r in done if r["step2"]["mode"] == "g")))
    marker = sum(1 for r in done if r["step2"].get("anchor") == "marker centroid")
    if marker:
        w("  - of which anchored by a vintraxMarker centroid: %d" % marker)
    classes = collections.OrderedDict()
    classes["tool refused the file with the clone"] = [r for r in done if r["step2"]["rc"] != 0]
    ok_run = [r for r in done if r["step2"]["rc"] == 0]
    classes["clone placed right"] = [r for r in ok_run if r["step2"]["placed_right"]]
    classes["text before the clone changed"] = [r for r in ok_run if not r["step2"]["prefix_identical"]]
    classes["clone shape wrong (elements or not one common offset)"] = [r for r in ok_run if not r["step2"].get("shape_ok")]
    classes["clone at the wrong offset"] = [r for r in ok_run if r["step2"].get("shape_ok") and not r["step2"].get("offset_ok")]
    classes["texture/normal indexes, vertex colours or materials changed"] = [r for r in ok_run if r["step2"].get("attrs_ok") is False]
    classes["stray vertices at the source's place"] = [r for r in ok_run if r["step2"].get("stray_vertices")]
    classes["--check OUT2 did not exit 0"] = [r for r in ok_run if r["step2"].get("check_rc") != 0]
    classes["second update changed OUT2"] = [r for r in ok_run if not r["step2"].get("second_identical")]
    classes["clone not rebuilt by the tool (report: 0 rebuilt)"] = [r for r in ok_run if r["step2"].get("rebuilt") == 0]
    for k, rs in classes.items():
        w("- %s: %d" % (k, len(rs)))
    for k, rs in classes.items():
        if k == "clone placed right" or not rs:
            continue
        w("\n### %s (%d)\n" % (k, len(rs)))
        for r in sorted(rs, key=lambda r: r["file"]):
            s = r["step2"]
            detail = []
            if k.startswith("tool refused"):
                detail.append(s.get("stderr", "")[:200])
            if "shape" in k and s.get("shape_problem"):
                detail.append(s["shape_problem"])
            if "offset" in k:
                detail.append("offset %s, expected %s" % (_vec(s.get("offset")), _vec(s.get("expected_offset"))))
            if "texture" in k:
                detail.append(s.get("attrs_problem", ""))
            if "stray" in k:
                detail.append("%d stray of %s" % (s["stray_vertices"], s.get("clone_vertices_out")))
            if "--check" in k:
                detail.append("exit %s: %s" % (s.get("check_rc"), s.get("check_report") or s.get("check_stderr", "")))
            if "second" in k:
                detail.append("exit %s %s" % (s.get("second_rc"), s.get("second_stderr", "")))
            if "not rebuilt by" in k:
                detail.append("mode %s" % s["mode"])
                if s.get("notes"):
                    detail.append(s["notes"][0][:200])
            w("- `%s` (source `%s`, %d elements) %s" % (r["file"], s["source"], s["source_elements"], "; ".join(x for x in detail if x)))
    return "\n".join(L) + "\n"


def _vec(v):
    if not v:
        return "-"
    return "(" + ", ".join("%.6g" % x for x in v) + ")"


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", required=True, help="path to vintrax-update")
    ap.add_argument("--plugin", required=True, help="path to the library (vintrax.so)")
    ap.add_argument("--corpus", required=True, help="folder searched recursively for *.obj")
    ap.add_argument("--out", required=True, help="results folder")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--timeout", type=float, default=300.0, help="seconds per tool run")
    ap.add_argument("--keep-failures", action="store_true", help="copy the clone input and outputs of failing files to OUT/failures/")
    ap.add_argument("--match", default=None, help="only files whose path contains this text")
    args = ap.parse_args()
    args.tool = os.path.abspath(args.tool)
    args.plugin = os.path.abspath(args.plugin)
    corpus = os.path.abspath(args.corpus)
    os.makedirs(args.out, exist_ok=True)
    keep = os.path.abspath(os.path.join(args.out, "failures")) if args.keep_failures else None
    files = find_files(corpus)
    if args.match:
        files = [f for f in files if args.match in f]
    jobs = [(f, os.path.relpath(f, corpus), args.tool, args.plugin, args.timeout, keep) for f in files]
    args.tool_sha, args.plugin_sha = sha256(args.tool), sha256(args.plugin)
    t0 = time.monotonic()
    recs = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as ex:
        for i, rec in enumerate(ex.map(survey_file, jobs, chunksize=1), 1):
            recs.append(rec)
            if i % 50 == 0 or i == len(jobs):
                print("%d/%d files" % (i, len(jobs)), file=sys.stderr, flush=True)
    seconds = time.monotonic() - t0
    args.binaries_changed = (sha256(args.tool), sha256(args.plugin)) != (args.tool_sha, args.plugin_sha)
    if args.binaries_changed:
        print("warning: the tool or library changed during the run", file=sys.stderr)
    with open(os.path.join(args.out, "results.jsonl"), "w", encoding="utf-8") as f:
        for r in recs:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")
    with open(os.path.join(args.out, "summary.md"), "w", encoding="utf-8") as f:
        f.write(summary(recs, args, seconds))
    print("wrote %s and %s" % (os.path.join(args.out, "results.jsonl"), os.path.join(args.out, "summary.md")), file=sys.stderr)


if __name__ == "__main__":
    main()
