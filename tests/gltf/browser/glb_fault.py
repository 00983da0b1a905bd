#!/usr/bin/env python3
"""Copies a GLB file with one fault planted in one node, for a check that must
notice it:

    glb_fault.py move NODE IN.glb OUT.glb     NODE moved along x by 1% of the
                                              scene's largest extent
    glb_fault.py remove NODE IN.glb OUT.glb   NODE gone from the scene

NODE is a node's name, which must be unique. The binary chunk is copied as it
is; only the JSON chunk is written anew. Nodes placed by anything but a
translation, and skins and animations, which refer to nodes, are refused
rather than handled half.
"""
import json
import struct
import sys

JSON_CHUNK = 0x4E4F534A
HEADER = struct.Struct("<4sII")
CHUNK = struct.Struct("<II")


def read_glb(path):
    with open(path, "rb") as file:
        data = file.read()
    magic, version, length = HEADER.unpack_from(data)
    if magic != b"glTF" or version != 2 or length != len(data):
        sys.exit(f"{path}: not a GLB file of glTF 2.0, or cut short")
    chunks, offset = [], HEADER.size
    while offset < length:
        size, kind = CHUNK.unpack_from(data, offset)
        offset += CHUNK.size
        if offset + size > length:
            sys.exit(f"{path}: a chunk runs past the end of the file")
        chunks.append((kind, data[offset : offset + size]))
        offset += size
    if not chunks or chunks[0][0] != JSON_CHUNK:
        sys.exit(f"{path}: the first chunk is not JSON")
    return json.loads(chunks[0][1]), chunks[1:]


def write_glb(path, document, rest):
    # Every chunk starts on a multiple of 4: JSON is padded with spaces,
    # binary data with zeros.
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = CHUNK.pack(len(text), JSON_CHUNK) + text
    for kind, payload in rest:
        payload += b"\0" * (-len(payload) % 4)
        body += CHUNK.pack(len(payload), kind) + payload
    with open(path, "wb") as file:
        file.write(HEADER.pack(b"glTF", 2, HEADER.size + len(body)) + body)


def largest_extent(document):
    low, high = [float("inf")] * 3, [float("-inf")] * 3
    for node in document["nodes"]:
        if "mesh" not in node:
            continue
        offset = node.get("translation", [0, 0, 0])
        for primitive in document["meshes"][node["mesh"]]["primitives"]:
            positions = document["accessors"][primitive["attributes"]["POSITION"]]
            for axis in range(3):
                low[axis] = min(low[axis], positions["min"][axis] + offset[axis])
                high[axis] = max(high[axis], positions["max"][axis] + offset[axis])
    return max(h - l for l, h in zip(low, high))


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("move", "remove"):
        sys.exit(__doc__)
    fault, name, source, target = sys.argv[1:]
    document, rest = read_glb(source)
    nodes = document.get("nodes", [])
    if "skins" in document or "animations" in document or any(
        key in node for node in nodes for key in ("children", "matrix", "rotation", "scale")
    ):
        sys.exit(f"{source}: only flat scenes of nodes placed by a translation are handled")
    found = [index for index, node in enumerate(nodes) if node.get("name") == name]
    if len(found) != 1:
        sys.exit(f"{source}: {len(found)} nodes named {name!r}, expected 1")
    index = found[0]
    if fault == "move":
        translation = nodes[index].setdefault("translation", [0, 0, 0])
        translation[0] += largest_extent(document) / 100
    else:
        del nodes[index]
        for scene in document.get("scenes", []):
            scene["nodes"] = [n - (n > index) for n in scene.get("nodes", []) if n != index]
    write_glb(target, document, rest)


if __name__ == "__main__":
    main()
