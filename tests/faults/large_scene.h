// A scene whose update takes long enough to be interrupted, and memory enough
// to run out of.
#pragma once

#include <cstdio>
#include <string>

namespace vintrax::testing {

// A source of many faces and clones that are triangles: the update makes a
// file ten times the size, so a kill has a long write to land in.
inline std::string LargeScene() {
    constexpr int kVertices = 40000;
    constexpr int kClones = 8;
    std::string text = "o part\n";
    char line[96];
    for (int i = 0; i < kVertices; ++i) {
        std::snprintf(line, sizeof line, "v %d.%03d %d.%03d %d.%03d\n", i % 97, i % 1000, i % 89, (i * 7) % 1000,
                      i % 83, (i * 13) % 1000);
        text += line;
    }
    for (int i = 1; i + 2 <= kVertices; ++i) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", i, i + 1, i + 2);
        text += line;
    }
    for (int c = 0; c < kClones; ++c) {
        const int first = kVertices + 3 * c + 1;
        std::snprintf(line, sizeof line, "o vintrax[part] %d\nv %d 0 0\nv %d 1 0\nv %d 0 1\nf %d %d %d\n", c, 200 * c,
                      200 * c, 200 * c, first, first + 1, first + 2);
        text += line;
    }
    return text;
}

}  // namespace vintrax::testing
