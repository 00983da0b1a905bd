// The yardstick of the end-to-end benchmark: Debian's tinyobjloader parsing an
// OBJ file, and nothing else. Exit status 0 when it parsed the file.
//
// Polygons are kept as they are (no triangulation), so the loader does no more
// than read the file: the comparison never flatters the tool.
#include <cstdio>
#include <tiny_obj_loader.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tinyobj_parse FILE.obj\n");
        return 2;
    }
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(argv[1], config)) {
        std::fprintf(stderr, "tinyobj_parse: %s: %s\n", argv[1], reader.Error().c_str());
        return 1;
    }
    std::printf("%zu shapes, %zu vertices\n", reader.GetShapes().size(), reader.GetAttrib().vertices.size() / 3);
    return 0;
}
