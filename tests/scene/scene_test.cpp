#include "scene/scene.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vintrax::scene {
namespace {

using Ints = std::vector<int>;

Ints Points(const Object& o, int face) {
    const auto span = o.FacePoints(face);
    return {span.begin(), span.end()};
}
Ints UVs(const Object& o, int face) {
    const auto span = o.FaceUVs(face);
    return {span.begin(), span.end()};
}
Ints Normals(const Object& o, int face) {
    const auto span = o.FaceNormals(face);
    return {span.begin(), span.end()};
}

bool Same(Point3 a, Point3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Vertices 0..count-1 at (i, 10 i, 100 i), so a position tells its original index.
void AddNumberedVertices(Object& o, int count) {
    for (int i = 0; i < count; ++i) {
        const float f = static_cast<float>(i);
        o.AddVertex({f, 10 * f, 100 * f});
    }
}
// The clone update's core sequence: empty the clone, append the master, compact.
// The source carries a deleted vertex and a deleted face so the renumbering has
// holes to skip, and faces with and without extras so none leak between faces.
TEST(ObjectTest, DeleteAllThenMergeThenCompactLeavesExactlyTheMergedGeometry) {
    Object dest("clone");
    AddNumberedVertices(dest, 4);
    dest.AddFace(Ints{0, 1, 2}, 7);
    dest.AddFace(Ints{0, 2, 3}, 7);

    Object source("master");
    AddNumberedVertices(source, 5);
    const Ints uvs{10, 11, 12};
    const Ints normals{20, 21, 22};
    source.AddFace(Ints{0, 1, 4}, 3, {uvs, normals, 99});  // dies with vertex 1
    source.AddFace(Ints{0, 2, 4}, 2, {uvs, {}, 5});
    source.AddFace(Ints{4, 3, 2, 0}, -1, {});
    source.AddFace(Ints{3, 4}, 1, {{}, Ints{1, 2}, 6});
    source.DeleteVertex(1, true);

    for (int v = 0; v < dest.VertexCount(); ++v) dest.DeleteVertex(v, true);
    EXPECT_TRUE(dest.FaceDeleted(0) && dest.FaceDeleted(1));
    dest.Merge(source);
    // Before compaction the merged vertices sit after the four holes.
    ASSERT_EQ(dest.VertexCount(), 8);
    EXPECT_EQ(Points(dest, 2), (Ints{4, 5, 7}));

    dest.Compact();
    ASSERT_EQ(dest.VertexCount(), 4);
    EXPECT_TRUE(Same(dest.Vertex(0), source.Vertex(0)));
    EXPECT_TRUE(Same(dest.Vertex(1), source.Vertex(2)));
    EXPECT_TRUE(Same(dest.Vertex(3), source.Vertex(4)));
    ASSERT_EQ(dest.FaceCount(), 3);
    EXPECT_EQ(Points(dest, 0), (Ints{0, 1, 3}));
    EXPECT_EQ(Points(dest, 1), (Ints{3, 2, 1, 0}));
    EXPECT_EQ(Points(dest, 2), (Ints{2, 3}));
    EXPECT_EQ(dest.FaceMaterial(0), 2);
    EXPECT_EQ(dest.FaceMaterial(1), -1);
    EXPECT_EQ(UVs(dest, 0), uvs);
    EXPECT_EQ(Normals(dest, 0), Ints{});
    EXPECT_EQ(UVs(dest, 1), Ints{});
    EXPECT_EQ(Normals(dest, 2), (Ints{1, 2}));
    EXPECT_EQ(dest.FaceTag(0), 5);
    EXPECT_EQ(dest.FaceTag(2), 6);
    EXPECT_EQ(dest.VertexRefCount(0), 2);
    EXPECT_EQ(dest.VertexRefCount(3), 3);
    EXPECT_EQ(dest.name, "clone");

    // The source is read, never changed.
    EXPECT_EQ(source.VertexCount(), 5);
    EXPECT_TRUE(source.VertexDeleted(1));
    EXPECT_EQ(source.FacePointCount(0), 0);

    // Compaction must leave the vertex -> face links right for what follows.
    dest.DeleteVertex(3, true);
    EXPECT_TRUE(dest.FaceDeleted(0) && dest.FaceDeleted(1) && dest.FaceDeleted(2));
}

TEST(ObjectTest, RefCountsAndHolesFollowVertexDeletion) {
    Object o;
    AddNumberedVertices(o, 5);
    o.AddFace(Ints{0, 1, 2});
    o.AddFace(Ints{2, 3, 2});  // uses vertex 2 twice: counts twice
    o.AddFace(Ints{3, 4});
    EXPECT_EQ(o.VertexRefCount(2), 3);

    o.DeleteVertex(0, true);
    EXPECT_TRUE(o.VertexDeleted(0));
    EXPECT_EQ(o.VertexRefCount(0), 0);
    EXPECT_EQ(o.VertexRefCount(1), 0);
    EXPECT_EQ(o.VertexRefCount(2), 2);
    EXPECT_EQ(o.FacePointCount(0), 0);
    EXPECT_TRUE(o.FacePoints(0).empty());

    // Everything else keeps its index and contents until Compact.
    EXPECT_EQ(o.VertexCount(), 5);
    EXPECT_EQ(o.FaceCount(), 3);
    EXPECT_TRUE(Same(o.Vertex(3), Point3{3, 30, 300}));
    EXPECT_EQ(Points(o, 1), (Ints{2, 3, 2}));

    // Deleting again, or past either end, changes nothing.
    for (int v : {0, -1, 5, INT_MAX, INT_MIN}) o.DeleteVertex(v, true);
    EXPECT_EQ(o.VertexRefCount(3), 2);

    o.Compact();
    EXPECT_EQ(o.VertexCount(), 4);
    EXPECT_EQ(o.FaceCount(), 2);
    EXPECT_EQ(Points(o, 0), (Ints{1, 2, 1}));
    EXPECT_EQ(Points(o, 1), (Ints{2, 3}));
    EXPECT_EQ(o.VertexRefCount(0), 0);  // vertex 1 lost its only face
    EXPECT_EQ(o.VertexRefCount(1), 2);
}

// Removing a vertex that a live face still uses would leave the face pointing at
// nothing; without deleteFaces the vertex stays.
TEST(ObjectTest, DeleteVertexKeepingFacesOnlyRemovesUnusedVertices) {
    Object o;
    AddNumberedVertices(o, 3);
    o.AddFace(Ints{0, 1});
    o.DeleteVertex(0, false);
    o.DeleteVertex(2, false);
    EXPECT_FALSE(o.VertexDeleted(0));
    EXPECT_EQ(o.FacePointCount(0), 2);
    EXPECT_TRUE(o.VertexDeleted(2));

    // Once its only face went with vertex 0, vertex 1 is unused, though nothing
    // has looked since.
    o.DeleteVertex(0, true);
    o.DeleteVertex(1, false);
    EXPECT_TRUE(o.VertexDeleted(1));
}

TEST(ObjectTest, MergeIntoItselfDoublesTheGeometry) {
    Object o;
    AddNumberedVertices(o, 4);
    o.DeleteVertex(0, true);  // a hole the copy skips
    o.AddFace(Ints{1, 2, 3}, 4, {Ints{1, 2, 3}, {}, 8});
    o.Merge(o);
    ASSERT_EQ(o.VertexCount(), 7);
    ASSERT_EQ(o.FaceCount(), 2);
    EXPECT_EQ(Points(o, 0), (Ints{1, 2, 3}));
    EXPECT_EQ(Points(o, 1), (Ints{4, 5, 6}));
    EXPECT_EQ(UVs(o, 1), (Ints{1, 2, 3}));
    EXPECT_EQ(o.FaceMaterial(1), 4);
    EXPECT_EQ(o.FaceTag(1), 8);
    EXPECT_TRUE(Same(o.Vertex(6), o.Vertex(3)));
}

TEST(ObjectTest, CloneCopiesSettingsAndHoles) {
    Object o("part");
    o.visible = false;
    o.modifiers = 3;
    AddNumberedVertices(o, 3);
    o.AddFace(Ints{0, 1}, 1, {Ints{5, 6}, Ints{7, 8}, 2});
    o.AddFace(Ints{1, 2});
    o.DeleteVertex(2, true);

    const auto copy = o.Clone();
    EXPECT_EQ(copy->name, "part");
    EXPECT_FALSE(copy->visible);
    EXPECT_EQ(copy->modifiers, 3);
    EXPECT_EQ(copy->VertexCount(), 3);
    EXPECT_TRUE(copy->VertexDeleted(2));
    EXPECT_EQ(copy->FaceCount(), 2);
    EXPECT_TRUE(copy->FaceDeleted(1));
    EXPECT_EQ(Normals(*copy, 0), (Ints{7, 8}));
    // Independent storage: changing the copy leaves the original alone.
    copy->SetVertex(0, {9, 9, 9});
    EXPECT_TRUE(Same(o.Vertex(0), Point3{0, 0, 0}));
}

// A programming error of whoever builds the document: it aborts in debug builds;
// in release the face is refused rather than stored half-valid.
TEST(ObjectTest, AddFaceRefusesCornersThatAreNotLiveVertices) {
    Object o;
    AddNumberedVertices(o, 3);
    o.DeleteVertex(2, true);
    struct Case {
        const char* why;
        Ints points;
        Ints uvs;
    };
    const Case cases[] = {
        {"corner past the last vertex", {0, 3}, {}},
        {"corner on a deleted vertex", {0, 2}, {}},
        {"negative corner", {-1, 0}, {}},
        {"no corners", {}, {}},
        {"uvs for some corners only", {0, 1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int face = 0;
        EXPECT_DEBUG_DEATH(face = o.AddFace(c.points, 0, {c.uvs, {}, 0}), "AddFace");
#if defined(NDEBUG)
        EXPECT_EQ(face, -1);
#else
        (void)face;
#endif
    }
    EXPECT_EQ(o.FaceCount(), 0);
    EXPECT_EQ(o.VertexRefCount(0), 0);
}

// The first deletion that removes faces builds the vertex -> face links; faces
// and vertices added after it must still be found, and a merge into an object
// being emptied must not leave the links pointing at the wrong faces.
TEST(ObjectTest, DeletionFindsFacesAddedAfterEarlierDeletions) {
    Object o;
    AddNumberedVertices(o, 4);
    o.AddFace(Ints{0, 1, 2});
    o.DeleteVertex(0, true);  // builds the links
    EXPECT_TRUE(o.FaceDeleted(0));
    o.AddFace(Ints{1, 2, 3});  // after the build
    const int late = o.AddVertex({7, 7, 7});
    o.AddFace(Ints{late, 3});

    Object small;
    AddNumberedVertices(small, 2);
    small.AddFace(Ints{0, 1});
    o.Merge(small);  // smaller than o: the links are kept up to date
    EXPECT_EQ(o.VertexRefCount(3), 2);

    o.DeleteVertex(1, true);
    EXPECT_TRUE(o.FaceDeleted(1));
    EXPECT_FALSE(o.FaceDeleted(2));
    EXPECT_EQ(o.VertexRefCount(3), 1);
    o.DeleteVertex(late, true);
    EXPECT_TRUE(o.FaceDeleted(2));
    EXPECT_EQ(o.VertexRefCount(3), 0);
    o.DeleteVertex(late + 1, true);  // the merged line
    EXPECT_TRUE(o.FaceDeleted(3));
    EXPECT_EQ(o.VertexRefCount(late + 2), 0);
    o.Compact();
    EXPECT_EQ(o.VertexCount(), 3);  // vertices 2, 3 and the merged one no face used
    EXPECT_EQ(o.FaceCount(), 0);
}

// Deleting vertices with their faces, in bursts that nothing looks at in
// between (as a clone is emptied), one at a time with looks in between, or
// every vertex, interleaved with additions, merges, copies and compaction:
// what any look shows is what a naive model, which finds a vertex's faces by
// searching them all, shows.
TEST(ObjectTest, DeletionsShowTheSameHoweverTheyAreBatched) {
    struct Model {
        std::vector<bool> vertexGone;
        std::vector<Ints> faces;
        std::vector<bool> faceGone;
        int Uses(int v) const {
            int uses = 0;
            for (std::size_t f = 0; f < faces.size(); ++f) {
                if (!faceGone[f]) uses += static_cast<int>(std::count(faces[f].begin(), faces[f].end(), v));
            }
            return uses;
        }
        void Delete(int v, bool withFaces) {
            if (vertexGone[v] || (!withFaces && Uses(v) > 0)) return;
            for (std::size_t f = 0; f < faces.size(); ++f) {
                if (std::count(faces[f].begin(), faces[f].end(), v) != 0) faceGone[f] = true;
            }
            vertexGone[v] = true;
        }
        void Append(const Model& other) {
            Ints renumber(other.vertexGone.size(), -1);
            for (std::size_t v = 0; v < other.vertexGone.size(); ++v) {
                if (other.vertexGone[v]) continue;
                renumber[v] = static_cast<int>(vertexGone.size());
                vertexGone.push_back(false);
            }
            for (std::size_t f = 0; f < other.faces.size(); ++f) {
                if (other.faceGone[f]) continue;
                Ints corners;
                for (int v : other.faces[f]) corners.push_back(renumber[v]);
                faces.push_back(corners);
                faceGone.push_back(false);
            }
        }
    };
    const auto expectSame = [](const Object& o, const Model& m, int step) {
        ASSERT_EQ(o.VertexCount(), static_cast<int>(m.vertexGone.size())) << "step " << step;
        ASSERT_EQ(o.FaceCount(), static_cast<int>(m.faces.size())) << "step " << step;
        for (int v = 0; v < o.VertexCount(); ++v) {
            EXPECT_EQ(o.VertexDeleted(v), m.vertexGone[v]) << "step " << step << ", vertex " << v;
            EXPECT_EQ(o.VertexRefCount(v), m.vertexGone[v] ? 0 : m.Uses(v)) << "step " << step << ", vertex " << v;
        }
        for (int f = 0; f < o.FaceCount(); ++f) {
            EXPECT_EQ(o.FaceDeleted(f), m.faceGone[f]) << "step " << step << ", face " << f;
            EXPECT_EQ(Points(o, f), m.faceGone[f] ? Ints{} : m.faces[f]) << "step " << step << ", face " << f;
        }
    };

    std::mt19937 random(12);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Object o;
    Model m;
    const auto addVertices = [&](int count) {
        for (int i = 0; i < count; ++i) {
            o.AddVertex({static_cast<float>(i), 0, 0});
            m.vertexGone.push_back(false);
        }
    };
    addVertices(40);
    for (int step = 0; step < 3000; ++step) {
        const int vertices = o.VertexCount();
        switch (below(10)) {
            case 0: addVertices(1 + below(20)); break;
            case 1:
            case 2: {  // a face of live vertices, a corner possibly repeated
                Ints corners;
                for (int i = 1 + below(5); i > 0 && vertices > 0; --i) {
                    const int v = below(vertices);
                    if (!m.vertexGone[v]) corners.push_back(v);
                }
                if (corners.empty()) break;
                o.AddFace(corners);
                m.faces.push_back(corners);
                m.faceGone.push_back(false);
                break;
            }
            case 3: {  // a burst over a range, looked at only afterwards
                if (vertices == 0) break;
                const int first = below(vertices);
                for (int v = first, end = std::min(vertices, first + below(vertices)); v < end; ++v) {
                    o.DeleteVertex(v, true);
                    m.Delete(v, true);
                }
                break;
            }
            case 4: {  // one, with or without its faces, sometimes then a look at one count
                if (vertices == 0) break;
                const int v = below(vertices);
                const bool withFaces = below(2) == 0;
                o.DeleteVertex(v, withFaces);
                m.Delete(v, withFaces);
                if (below(2) != 0) break;
                const int w = below(vertices);
                EXPECT_EQ(o.VertexRefCount(w), m.vertexGone[w] ? 0 : m.Uses(w)) << "step " << step;
                break;
            }
            case 5:  // every vertex, as a clone is emptied
                if (below(4) != 0) break;
                for (int v = 0; v < vertices; ++v) {
                    o.DeleteVertex(v, true);
                    m.Delete(v, true);
                }
                break;
            case 6: {  // a copy of itself, taken while deletions may wait, merged back
                if (below(3) != 0) break;
                const std::unique_ptr<Object> copy = o.Clone();
                const Model before = m;
                o.Merge(*copy);
                m.Append(before);
                break;
            }
            case 7: {  // which also drops the links a look may have built
                o.Compact();
                Model kept;
                kept.Append(m);
                m = kept;
                break;
            }
            default:
                if (below(3) == 0) expectSame(o, m, step);
                break;
        }
        if (o.VertexCount() > 400) {
            o.Compact();
            for (int v = 0; v < o.VertexCount(); ++v) o.DeleteVertex(v, true);
            o.Compact();
            m = Model{};
        }
    }
    expectSame(o, m, -1);
}

// An object's arrays share one block (a large one's are each allocated apart)
// that grows, gains its optional columns (tags, uv and normal indexes) late,
// is reserved ahead, shrunk, copied and compacted: whatever the order, every
// value reads back as a plain model of vertices and faces says.
TEST(ObjectTest, EveryValueSurvivesTheStorageGrowingAndShrinking) {
    struct Face {
        Ints corners, uvs, normals;
        int material = -1;
        int tag = 0;
        FaceKind kind = FaceKind::kPolygon;
        bool gone = false;
    };
    struct Vertex {
        Point3 p;
        int tag = 0;
        bool gone = false;
    };
    struct Model {
        std::vector<Vertex> vertices;
        std::vector<Face> faces;
        void Delete(int v, bool withFaces) {
            const auto uses = [&](const Face& f) {
                return !f.gone && std::count(f.corners.begin(), f.corners.end(), v) != 0;
            };
            const bool used = std::any_of(faces.begin(), faces.end(), uses);
            if (vertices[v].gone || (used && !withFaces)) return;
            for (Face& f : faces) f.gone = f.gone || uses(f);
            vertices[v].gone = true;
        }
        void Append(const Model& other) {
            Ints renumber(other.vertices.size(), -1);
            for (std::size_t v = 0; v < other.vertices.size(); ++v) {
                if (other.vertices[v].gone) continue;
                renumber[v] = static_cast<int>(vertices.size());
                vertices.push_back(other.vertices[v]);
            }
            for (const Face& f : other.faces) {
                if (f.gone) continue;
                faces.push_back(f);
                for (int& v : faces.back().corners) v = renumber[v];
            }
        }
    };
    const auto expectSame = [](const Object& o, const Model& m, int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(o.VertexCount(), static_cast<int>(m.vertices.size()));
        ASSERT_EQ(o.FaceCount(), static_cast<int>(m.faces.size()));
        for (int v = 0; v < o.VertexCount(); ++v) {
            const Vertex& mv = m.vertices[v];
            int uses = 0;
            for (const Face& f : m.faces)
                uses += f.gone ? 0 : static_cast<int>(std::count(f.corners.begin(), f.corners.end(), v));
            EXPECT_TRUE(Same(o.Vertex(v), mv.p)) << "vertex " << v;
            EXPECT_EQ(o.VertexTag(v), mv.tag) << "vertex " << v;
            EXPECT_EQ(o.VertexDeleted(v), mv.gone) << "vertex " << v;
            EXPECT_EQ(o.VertexRefCount(v), mv.gone ? 0 : uses) << "vertex " << v;
        }
        for (int f = 0; f < o.FaceCount(); ++f) {
            const Face& mf = m.faces[f];
            EXPECT_EQ(o.FaceDeleted(f), mf.gone) << "face " << f;
            EXPECT_EQ(Points(o, f), mf.gone ? Ints{} : mf.corners) << "face " << f;
            EXPECT_EQ(UVs(o, f), mf.gone ? Ints{} : mf.uvs) << "face " << f;
            EXPECT_EQ(Normals(o, f), mf.gone ? Ints{} : mf.normals) << "face " << f;
            EXPECT_EQ(o.FaceMaterial(f), mf.material) << "face " << f;
            EXPECT_EQ(o.FaceTag(f), mf.tag) << "face " << f;
            EXPECT_EQ(o.KindOfFace(f), mf.kind) << "face " << f;
        }
    };

    std::mt19937 random(31);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto vertex = [&] {
        Vertex v{{static_cast<float>(below(1000)) * 0.5f, static_cast<float>(below(7)), -1.0f}};
        v.tag = below(6) == 0 ? 1 + below(9) : 0;  // most vertices untagged
        return v;
    };
    const auto face = [&](const Model& m) {
        Face f;
        for (int i = 1 + below(4); i > 0; --i) {
            const int v = below(static_cast<int>(m.vertices.size()));
            if (m.vertices[v].gone) continue;
            f.corners.push_back(v);
            f.uvs.push_back(below(50));
            f.normals.push_back(below(50));
        }
        if (below(3) != 0) f.uvs.clear();  // faces without either come first, and stay common
        if (below(4) != 0) f.normals.clear();
        f.material = below(4) - 1;
        f.tag = below(3);
        f.kind = static_cast<FaceKind>(below(3));
        return f;
    };
    Object o;
    Model m;
    for (int step = 0; step < 2500; ++step) {
        const int vertices = o.VertexCount();
        switch (below(11)) {
            case 0: {
                const Vertex v = vertex();
                o.AddVertex(v.p, v.tag);
                m.vertices.push_back(v);
                break;
            }
            case 1: {  // in bulk, with or without tags
                std::vector<Point3> positions;
                Ints tags;
                const bool tagged = below(2) == 0;
                for (int i = below(30); i > 0; --i) {
                    const Vertex v = vertex();
                    positions.push_back(v.p);
                    if (tagged) tags.push_back(v.tag);
                    m.vertices.push_back(v);
                    if (!tagged) m.vertices.back().tag = 0;
                }
                o.AddVertices(positions, tags);
                break;
            }
            case 2: {
                if (vertices == 0) break;
                const Face f = face(m);
                if (f.corners.empty()) break;
                o.AddFace(f.corners, f.material, {f.uvs, f.normals, f.tag, f.kind});
                m.faces.push_back(f);
                break;
            }
            case 3: {  // in bulk
                if (vertices == 0) break;
                Ints starts{0}, points, uvs, normals;
                std::vector<Object::FaceAttributes> attributes;
                std::vector<Face> added;
                for (int i = below(6); i > 0; --i) {
                    const Face f = face(m);
                    if (f.corners.empty()) continue;
                    points.insert(points.end(), f.corners.begin(), f.corners.end());
                    starts.push_back(static_cast<int>(points.size()));
                    attributes.push_back({f.material, f.tag, f.kind, !f.uvs.empty(), !f.normals.empty()});
                    added.push_back(f);
                }
                for (const Face& f : added) {
                    for (std::size_t c = 0; c < f.corners.size(); ++c) {
                        uvs.push_back(f.uvs.empty() ? -1 : f.uvs[c]);
                        normals.push_back(f.normals.empty() ? -1 : f.normals[c]);
                    }
                }
                o.AddFaces(starts, points, uvs, normals, attributes);
                m.faces.insert(m.faces.end(), added.begin(), added.end());
                break;
            }
            case 4:  // now and then room enough that each column gets an allocation of its own
                o.Reserve({vertices + below(40) + (below(6) == 0 ? 5000 : 0), o.FaceCount() + below(20), below(200),
                           below(2) == 0, below(2) == 0, below(2) == 0});
                break;
            case 5: o.ShrinkToFit(); break;
            case 6: {
                if (vertices == 0) break;
                const int v = below(vertices);
                const bool withFaces = below(3) != 0;
                o.DeleteVertex(v, withFaces);
                m.Delete(v, withFaces);
                break;
            }
            case 7: {  // a copy: exactly what the object holds, merged back in
                if (below(3) != 0) break;
                const std::unique_ptr<Object> copy = o.Clone();
                expectSame(*copy, m, step);
                const Model before = m;
                o.Merge(*copy);
                m.Append(before);
                break;
            }
            case 8: {
                o.Compact();
                Model kept;
                kept.Append(m);
                m = kept;
                break;
            }
            default:
                if (below(4) == 0) expectSame(o, m, step);
                break;
        }
        if (::testing::Test::HasFailure()) break;
        if (o.VertexCount() > 600) {  // back to a small object, to grow again
            for (int v = 0; v < o.VertexCount(); ++v) {
                o.DeleteVertex(v, true);
                m.Delete(v, true);
            }
            o.Compact();
            m = Model{};
        }
    }
    expectSame(o, m, -1);
}

// Would take minutes if deleting a vertex rescanned the faces each time.
// A strip of quads, so every vertex is shared by up to two faces. How the cost
// grows with size is for bench/hostsim_bench.cpp to show.
TEST(ObjectTest, DeletingEveryVertexOfAStripEmptiesIt) {
    constexpr int kColumns = 2000;
    Object o;
    for (int i = 0; i < kColumns; ++i) {
        o.AddVertex({static_cast<float>(i), 0, 0});
        o.AddVertex({static_cast<float>(i), 1, 0});
    }
    for (int i = 0; i + 1 < kColumns; ++i) o.AddFace(Ints{2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    for (int v = 0; v < o.VertexCount(); ++v) o.DeleteVertex(v, true);
    o.Compact();
    EXPECT_EQ(o.VertexCount(), 0);
    EXPECT_EQ(o.FaceCount(), 0);
}

// Slots a host's deletions leave stay, and keep every other index; the
// corner values are kept only when asked for, and move between documents whole.
TEST(DocumentTest, EmptySlotsKeepIndexesAndCornerValuesMoveWhole) {
    Document doc;
    doc.AddObject("a");
    EXPECT_EQ(doc.AddObject(std::unique_ptr<Object>{}), 1);
    doc.AddObject("c");
    EXPECT_EQ(doc.GetObject(1), nullptr);
    EXPECT_EQ(doc.GetObject(2)->name, "c");
    EXPECT_EQ(doc.TakeObject(0)->name, "a");
    EXPECT_EQ(doc.GetObject(0), nullptr);
    EXPECT_EQ(doc.ObjectCount(), 3);

    doc.AddMaterial("m0");
    doc.AddMaterial("m1");
    doc.DropMaterial(0);
    doc.DropMaterial(7);  // no such slot: nothing
    EXPECT_EQ(doc.MaterialCount(), 2);
    EXPECT_EQ(doc.MaterialName(0), nullptr);
    EXPECT_EQ(*doc.MaterialName(1), "m1");

    EXPECT_EQ(doc.Values(), nullptr);
    CornerValues& values = doc.KeepValues();
    values.texcoords.push_back({0.5f, 0.25f, 0});
    values.normals.push_back({0, 0, 1});
    EXPECT_EQ(&doc.KeepValues(), &values);
    Document other;
    other.TakeValues(doc);
    EXPECT_EQ(doc.Values(), nullptr);
    ASSERT_EQ(other.Values(), &values);
    EXPECT_EQ(other.Values()->texcoords.size(), 1u);
    EXPECT_EQ(other.Values()->normals.size(), 1u);
}

}  // namespace
}  // namespace vintrax::scene
