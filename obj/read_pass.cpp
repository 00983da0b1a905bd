// The forward pass: each line's statement is found by its keyword and read
// by a function of its own. Where o lines name objects, a section's geometry
// goes into its object when the section ends, as the common case needs no
// more; anything else (elements that reach into other objects' vertices, g
// lines that may name objects) is kept as read and settled afterwards.
#include "obj/read_pass.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <span>

#include "obj/corner.h"
#include "obj/escape.h"
#include "obj/numbers.h"

namespace vintrax::obj::reading {
namespace {

enum class Statement : unsigned char {
    kNone,
    kVertex,
    kTexcoord,
    kNormal,
    kFace,
    kLine,
    kPoint,
    kObject,
    kGroup,
    kSmoothing,
    kUseMaterial,
    kMaterialLibrary,
    kOther,
};

Statement StatementOf(std::string_view keyword) {
    if (keyword.size() == 1) {
        switch (keyword[0]) {
            case 'v': return Statement::kVertex;
            case 'f': return Statement::kFace;
            case 'l': return Statement::kLine;
            case 'p': return Statement::kPoint;
            case 'o': return Statement::kObject;
            case 'g': return Statement::kGroup;
            case 's': return Statement::kSmoothing;
            default: return Statement::kOther;
        }
    }
    if (keyword == "vt") return Statement::kTexcoord;
    if (keyword == "vn") return Statement::kNormal;
    if (keyword == "usemtl") return Statement::kUseMaterial;
    if (keyword == "mtllib") return Statement::kMaterialLibrary;
    return keyword.empty() ? Statement::kNone : Statement::kOther;
}

const char* UnsupportedWhat(std::string_view keyword) {
    static const std::pair<std::string_view, const char*> kKnown[] = {
        {"vp", "parameter-space vertex"}, {"curv", "free-form curve"},        {"curv2", "free-form curve"},
        {"surf", "free-form surface"},    {"cstype", "free-form geometry"},   {"deg", "free-form geometry"},
        {"bmat", "free-form geometry"},   {"step", "free-form geometry"},     {"parm", "free-form geometry"},
        {"trim", "free-form geometry"},   {"hole", "free-form geometry"},     {"scrv", "free-form geometry"},
        {"sp", "free-form geometry"},     {"end", "free-form geometry"},      {"con", "free-form geometry"},
        {"mg", "merging group"},          {"usemap", "texture map"},          {"maplib", "texture map library"},
        {"lod", "level of detail"},       {"bevel", "render attribute"},      {"c_interp", "render attribute"},
        {"d_interp", "render attribute"}, {"shadow_obj", "render attribute"}, {"trace_obj", "render attribute"},
        {"ctech", "render attribute"},    {"stech", "render attribute"},      {"call", "file inclusion"},
        {"csh", "shell command"},
    };
    for (const auto& [name, what] : kKnown) {
        if (name == keyword) return what;
    }
    return nullptr;
}

const char* ElementNoun(scene::FaceKind kind) {
    switch (kind) {
        case scene::FaceKind::kLine: return "line";
        case scene::FaceKind::kPoint: return "point element";
        case scene::FaceKind::kPolygon: break;
    }
    return "face";
}

std::string_view RestAfter(std::string_view line, std::string_view keyword) {
    return line.substr(static_cast<std::size_t>(keyword.data() - line.data()) + keyword.size());
}

// Next blank-separated token; empty at the end of the statement or where a
// trailing comment begins.
std::string_view NextToken(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !IsBlank(rest[j])) ++j;
    std::string_view token = rest.substr(i, j - i);
    rest.remove_prefix(j);
    if (!token.empty() && token.front() == '#') {
        rest = {};
        return {};
    }
    return token;
}

// The power of ten of a decimal number's leading digit: 2 for "123.4", -3 for
// "0.00123", plus its exponent. Saturates far outside any float's range.
long long DecimalOrder(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    long long integerDigits = 0;
    long long leadingZeros = 0;
    bool significant = false;
    for (; digit(i); ++i) {
        significant = significant || text[i] != '0';
        if (significant) ++integerDigits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; digit(i); ++i) {
            if (!significant && text[i] == '0') ++leadingZeros;
            significant = significant || text[i] != '0';
        }
    }
    long long order = integerDigits > 0 ? integerDigits - 1 : -(leadingZeros + 1);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        long long exponent = 0;
        for (; digit(i); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000000LL);
        order += negative ? -exponent : exponent;
    }
    return order;
}

// The nearest float to the decimal text, or why there is none.
enum class NumberText { kNumber, kTooLarge, kNotANumber, kNotFinite };
NumberText ReadNumber(std::string_view token, float& value) {
    std::string_view digits = token;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    const char* first = digits.data();
    const char* last = first + digits.size();
    value = 0.0f;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range && end == last) {
        // Too small for a float: the nearest one is a zero of the same sign.
        // Too large has no nearest float. The text's decimal order tells the
        // two apart even where a double would be out of range as well.
        if (DecimalOrder(digits) >= 0) return NumberText::kTooLarge;
        value = digits.front() == '-' ? -0.0f : 0.0f;
        return NumberText::kNumber;
    }
    if (ec != std::errc() || end != last) return NumberText::kNotANumber;
    return std::isfinite(value) ? NumberText::kNumber : NumberText::kNotFinite;
}

// The nearest float to the decimal text, finite only.
float ParseNumber(const Pass& pass, std::string_view token, const char* what) {
    float value = 0.0f;
    switch (ReadNumber(token, value)) {
        case NumberText::kNumber: break;
        case NumberText::kTooLarge: Fail(pass, std::string(what) + " " + Quoted(token) + " is out of float range");
        case NumberText::kNotANumber: Fail(pass, std::string(what) + " " + Quoted(token) + " is not a number");
        case NumberText::kNotFinite: Fail(pass, std::string(what) + " " + Quoted(token) + " is not a finite number");
    }
    return value;
}

// Parses up to `max` numbers; returns how many there were (more than `max`
// counts as max + 1). *end is where the last number read ends.
int ParseNumbers(const Pass& pass, std::string_view rest, float* out, int max, const char* what,
                 const char** end = nullptr) {
    int count = 0;
    for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
        if (count == max) return max + 1;
        out[count++] = ParseNumber(pass, token, what);
        if (end != nullptr) *end = token.data() + token.size();
    }
    return count;
}

const char* Readable(const Pass& pass) { return pass.scene.text.data() + pass.scene.text.size(); }

void StoreVertex(Pass& pass, Point3 position, int tag) {
    ++pass.vertices;
    ++pass.scene.sections.back().vertexCount;
    Batch& batch = pass.batch;
    batch.positions.push_back(position);
    if (tag != 0 || !batch.tags.empty()) {
        batch.tags.resize(batch.positions.size() - 1, 0);  // the untagged ones before it
        batch.tags.push_back(tag);
    }
}

// Up to `max` plain numbers and nothing after them but a comment: how many,
// or -1 for anything else, which the general reading takes.
int PlainNumbers(const Pass& pass, const char* p, const char* end, float* out, int max) {
    const char* readable = Readable(pass);
    int count = 0;
    while (true) {
        while (p != end && IsBlank(*p)) ++p;
        if (p == end || *p == '#') return count;
        if (count == max || !ReadPlainFloat(p, end, out[count], readable)) return -1;
        ++count;
    }
}

// Like PlainNumbers, for numbers that are only counted: how many, or -1.
int CountPlainNumbers(const Pass& pass, const char* p, const char* end, int max) {
    const char* readable = Readable(pass);
    int count = 0;
    while (true) {
        while (p != end && IsBlank(*p)) ++p;
        if (p == end || *p == '#') return count;
        if (count == max) return -1;
        float ignored = 0;
        if (!SkipPlainNumber(p, end, readable) && !ReadPlainFloat(p, end, ignored, readable)) return -1;
        ++count;
    }
}

// v x y z, vt and vn with plain numbers, the bulk of a large file; false
// (having read nothing) for anything else, which the general reading takes.
bool ReadPlainPoint(Pass& pass, std::string_view s) {
    float values[3];
    if (IsBlank(s[1])) {
        if (PlainNumbers(pass, s.data() + 2, s.data() + s.size(), values, 3) != 3 || pass.vertices == INT_MAX)
            return false;
        StoreVertex(pass, Point3{values[0], values[1], values[2]}, 0);
        return true;
    }
    if (s[1] != 't' && s[1] != 'n') return false;
    if (!IsBlank(s[2])) return false;
    const bool uv = s[1] == 't';
    int& pool = uv ? pass.scene.texcoordCount : pass.scene.normalCount;
    if (pass.values != nullptr) {
        const int count = PlainNumbers(pass, s.data() + 3, s.data() + s.size(), values, 3);
        if (count < (uv ? 1 : 3) || pool == INT_MAX) return false;
        ++pool;
        if (uv) {
            pass.values->texcoords.push_back({values[0], count > 1 ? values[1] : 0.0f, count > 2 ? values[2] : 0.0f});
        } else {
            pass.values->normals.push_back(Point3{values[0], values[1], values[2]});
        }
        return true;
    }
    const int count = CountPlainNumbers(pass, s.data() + 3, s.data() + s.size(), 3);
    if (count < (uv ? 1 : 3) || pool == INT_MAX) return false;
    ++pool;
    return true;
}

void ReadVertex(Pass& pass, std::string_view rest) {
    // x y z, then at most four more: a w component, colours, or both. Those
    // are kept as written and travel with the vertex.
    constexpr int kMaxComponents = 7;
    float values[kMaxComponents];
    const char* numbersEnd = nullptr;
    const int count = ParseNumbers(pass, rest, values, kMaxComponents, "coordinate", &numbersEnd);
    if (count < 3) Fail(pass, "a vertex needs 3 coordinates (x y z), found " + std::to_string(count));
    if (count > kMaxComponents)
        Fail(pass,
             "a vertex has at most " + std::to_string(kMaxComponents) + " numbers (x y z, then w and/or colours)");
    if (pass.vertices == INT_MAX) Fail(pass, "too many vertices");
    int tag = 0;
    if (count > 3) {
        // Extras are numbered per file; a chunk after the first cannot know
        // how many came before it.
        if (pass.chunk && !pass.firstChunk) {
            pass.stopped = true;
            return;
        }
        // The text after z, up to the end of the last number.
        std::string_view after = rest;
        for (int skip = 0; skip < 3; ++skip) NextToken(after);
        after = TrimBlanks(std::string_view(after.data(), static_cast<std::size_t>(numbersEnd - after.data())));
        std::vector<TextSpan>& extras = pass.scene.vertexExtras;
        if (extras.size() >= static_cast<std::size_t>(INT_MAX)) Fail(pass, "too many vertices");
        extras.push_back({static_cast<std::size_t>(after.data() - pass.scene.text.data()), after.size()});
        tag = static_cast<int>(extras.size());
    }
    StoreVertex(pass, Point3{values[0], values[1], values[2]}, tag);
}

void ReadTexcoord(Pass& pass, std::string_view rest) {
    float uvw[3];
    const int count = ParseNumbers(pass, rest, uvw, 3, "texture coordinate");
    if (count < 1 || count > 3) Fail(pass, "a texture coordinate needs 1 to 3 numbers");
    if (pass.scene.texcoordCount == INT_MAX) Fail(pass, "too many texture coordinates");
    ++pass.scene.texcoordCount;
    if (pass.values != nullptr)
        pass.values->texcoords.push_back({uvw[0], count > 1 ? uvw[1] : 0.0f, count > 2 ? uvw[2] : 0.0f});
}

void ReadNormal(Pass& pass, std::string_view rest) {
    float xyz[3];
    if (ParseNumbers(pass, rest, xyz, 3, "normal component") != 3) Fail(pass, "a normal needs 3 numbers");
    if (pass.scene.normalCount == INT_MAX) Fail(pass, "too many normals");
    ++pass.scene.normalCount;
    if (pass.values != nullptr) pass.values->normals.push_back(Point3{xyz[0], xyz[1], xyz[2]});
}

// Plain indexes, read without std::from_chars; anything else is left to the
// exact reading. Inlined into the corner's reading: called two or three times
// a corner, the call itself was a good part of an index's cost.
struct FastIndex {
    const char* readable;
    [[gnu::always_inline]] bool operator()(const char*& p, const char* end, int& value, IndexPart /*part*/) const {
        if (readable - p >= 8 && *p != '-' && ReadShortIndex(p, value)) return true;
        return ReadPlainIndex(p, end, value, readable);
    }
};

// Every index the grammar allows, and the precise error for one it does not.
struct ExactIndex {
    const Pass& pass;
    int corner;
    std::string_view token;
    bool operator()(const char*& p, const char* end, int& value, IndexPart part) const {
        const char* what = part == IndexPart::kVertex     ? "vertex"
                           : part == IndexPart::kTexcoord ? "texture coordinate"
                                                          : "normal";
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec == std::errc::result_out_of_range && (next == end || *next == '/'))
            Fail(pass, Name() + ": the " + what + " index does not fit in 32 bits");
        if (ec != std::errc() || (next != end && *next != '/'))
            Fail(pass, Name() + ": the " + what + " index is not a whole number");
        if (value == 0) Fail(pass, Name() + ": index 0 is not valid (OBJ counts from 1)");
        p = next;
        return true;
    }
    std::string Name() const { return "corner " + std::to_string(corner) + " " + Quoted(token); }
};

[[gnu::noinline]] Corner ReadCornerExactly(const Pass& pass, const char* p, const char* end, int number) {
    const char* tokenEnd = p;
    while (tokenEnd != end && !IsBlank(*tokenEnd)) ++tokenEnd;
    const ExactIndex exact{pass, number, std::string_view(p, static_cast<std::size_t>(tokenEnd - p))};
    Corner corner;
    switch (ReadCorner(p, tokenEnd, corner, exact)) {
        case CornerFault::kNoNormal: Fail(pass, exact.Name() + ": the normal index is missing");
        case CornerFault::kTooManyParts: Fail(pass, exact.Name() + " has more than three parts");
        case CornerFault::kIndex:
        case CornerFault::kNone: break;
    }
    return corner;
}

// The errors of a corner's indexes, out of the way of the common path.
[[noreturn, gnu::cold, gnu::noinline]] void FailPoolIndex(const Pass& pass, int value, int poolSoFar, int corner,
                                                          const char* what) {
    Fail(pass, "corner " + std::to_string(corner) + ": relative " + what + " index " + std::to_string(value) +
                   " reaches before the first one (only " + std::to_string(poolSoFar) + " so far)");
}

[[noreturn, gnu::cold, gnu::noinline]] void FailVertex(const Pass& pass, int v, int corner) {
    if (v > 0)
        Fail(pass, "corner " + std::to_string(corner) + " refers to vertex " + std::to_string(v) + ", but only " +
                       std::to_string(pass.vertices) + " vertices come before this line");
    Fail(pass, "corner " + std::to_string(corner) + ": relative vertex index " + std::to_string(v) +
                   " reaches before the first vertex");
}

[[noreturn, gnu::cold, gnu::noinline]] void FailForm(const Pass& pass, int corner, const char* from, const char* to) {
    Fail(pass, "corner " + std::to_string(corner) + " " +
                   Quoted(std::string_view(from, static_cast<std::size_t>(to - from))) +
                   " has other parts (v, v/vt, v//vn, v/vt/vn) than the first corner");
}

// A vt or vn index as a 0-based pool index. Positive ones may point ahead (a
// rebuilt clone's faces use its source's pool entries, wherever the source is).
inline int PoolIndex(const Pass& pass, int value, int poolSoFar, int corner, const char* what, int& maxAhead) {
    if (value > 0) {
        if (value > poolSoFar) maxAhead = std::max(maxAhead, value);
        return value - 1;
    }
    if (value < -poolSoFar) FailPoolIndex(pass, value, poolSoFar, corner, what);
    return poolSoFar + value;
}

// The corner's vertex, counted from the section's first one.
inline int SectionVertex(Pass& pass, int v, int corner) {
    const long long global = v > 0 ? static_cast<long long>(v) - 1 : static_cast<long long>(pass.vertices) + v;
    if (global < 0 || global >= pass.vertices) FailVertex(pass, v, corner);
    const int relative = static_cast<int>(global) - pass.scene.sections.back().firstVertex;
    if (relative < 0) pass.batch.reachesBack = true;
    return relative;
}

// Appends one element's texture coordinate or normal indexes, where the batch
// has them: -1 for the elements without.
void AppendPerCorner(std::vector<int>& array, std::span<const int> corners, std::size_t before, std::size_t after) {
    if (corners.empty() && array.empty()) return;
    if (array.size() < before) array.resize(before, -1);
    if (corners.empty()) {
        array.resize(after, -1);
    } else {
        array.insert(array.end(), corners.begin(), corners.end());
    }
}

// The corner's parts, straight into the batch: the first corner's form says
// whether the element has texture coordinates and normals, and every other
// corner must have the same.
void ReadElement(Pass& pass, std::string_view rest, scene::FaceKind kind) {
    Batch& batch = pass.batch;
    const std::size_t before = batch.points.size();
    const FastIndex fast{Readable(pass)};
    const ObjScene& scene = pass.scene;
    int form = -1;  // bit 0: corners carry vt, bit 1: corners carry vn
    int texAhead = 0;
    int normalAhead = 0;
    int number = 0;
    const char* p = rest.data();
    const char* const end = p + rest.size();
    while (true) {
        while (p != end && IsBlank(*p)) ++p;
        if (p == end || *p == '#') break;
        ++number;
        const char* const token = p;
        Corner corner;
        if (ReadCorner(p, end, corner, fast) != CornerFault::kNone || InToken(p, end)) {
            corner = ReadCornerExactly(pass, token, end, number);
            while (InToken(p, end)) ++p;
        }
        const int cornerForm = (corner.vt != 0 ? 1 : 0) | (corner.vn != 0 ? 2 : 0);
        if (form == -1) {
            form = cornerForm;
            // Elements before this one without them get -1.
            if (corner.vt != 0) batch.uvs.resize(before, -1);
            if (corner.vn != 0) batch.normals.resize(before, -1);
        }
        if (cornerForm != form) FailForm(pass, number, token, p);
        batch.points.push_back(SectionVertex(pass, corner.v, number));
        if (corner.vt != 0)
            batch.uvs.push_back(
                PoolIndex(pass, corner.vt, scene.texcoordCount, number, "texture coordinate", texAhead));
        if (corner.vn != 0)
            batch.normals.push_back(PoolIndex(pass, corner.vn, scene.normalCount, number, "normal", normalAhead));
    }
    if (number == 0) Fail(pass, std::string("a ") + ElementNoun(kind) + " needs at least one corner");
    if (texAhead > 0) pass.ahead.texcoords.emplace_back(pass.line, texAhead);
    if (normalAhead > 0) pass.ahead.normals.emplace_back(pass.line, normalAhead);
    if ((form & 1) == 0 && !batch.uvs.empty()) batch.uvs.resize(batch.points.size(), -1);
    if ((form & 2) == 0 && !batch.normals.empty()) batch.normals.resize(batch.points.size(), -1);
    batch.starts.push_back(static_cast<int>(batch.points.size()));
    batch.faces.push_back({pass.material, pass.tag, kind, (form & 1) != 0, (form & 2) != 0});
    if (pass.naming != Naming::kO) batch.lines.push_back(pass.line);
}

// The batch into its object, which was made for this section and holds
// nothing yet: storage of exactly its size.
void FlushInto(scene::Object& object, Batch& batch) {
    scene::Object::Capacity capacity;
    capacity.vertices = object.VertexCount() + static_cast<int>(batch.positions.size());
    capacity.faces = object.FaceCount() + static_cast<int>(batch.faces.size());
    capacity.corners = static_cast<int>(batch.points.size());
    capacity.uvs = !batch.uvs.empty();
    capacity.normals = !batch.normals.empty();
    capacity.vertexTags = !batch.tags.empty();
    object.Reserve(capacity);
    object.AddVertices(batch.positions, batch.tags);
    if (!batch.faces.empty()) {
        batch.uvs.resize(batch.uvs.empty() ? 0 : batch.points.size(), -1);
        batch.normals.resize(batch.normals.empty() ? 0 : batch.points.size(), -1);
        object.AddFaces(batch.starts, batch.points, batch.uvs, batch.normals, batch.faces);
    }
}

// A section's object as a batch again: once one element reaches back, every
// object's ownership is settled from what was read.
Batch BatchOf(const scene::Object* object) {
    Batch batch;
    if (object == nullptr) return batch;
    const auto positions = object->Positions();
    batch.positions.assign(positions.begin(), positions.end());
    for (int v = 0; v < object->VertexCount(); ++v) {
        if (object->VertexTag(v) == 0) continue;
        batch.tags.resize(static_cast<std::size_t>(object->VertexCount()), 0);
        batch.tags[static_cast<std::size_t>(v)] = object->VertexTag(v);
    }
    for (int f = 0; f < object->FaceCount(); ++f) {
        const std::size_t before = batch.points.size();
        const auto points = object->FacePoints(f);
        batch.points.insert(batch.points.end(), points.begin(), points.end());
        const auto uvs = object->FaceUVs(f);
        const auto normals = object->FaceNormals(f);
        AppendPerCorner(batch.uvs, uvs, before, batch.points.size());
        AppendPerCorner(batch.normals, normals, before, batch.points.size());
        batch.starts.push_back(static_cast<int>(batch.points.size()));
        batch.faces.push_back(
            {object->FaceMaterial(f), object->FaceTag(f), object->KindOfFace(f), !uvs.empty(), !normals.empty()});
    }
    return batch;
}

int AddObject(Pass& pass, std::string_view name) {
    ObjScene& scene = pass.scene;
    scene.document->AddObject(std::string(name));
    scene.objects.emplace_back();
    const int object = scene.document->ObjectCount() - 1;
    scene.sections.back().object = object;
    scene.objects.back().firstSection = static_cast<int>(scene.sections.size()) - 1;
    pass.object = object;
    pass.keepObject = pass.keep.Keeps(name);
    return object;
}

// Where o lines name objects: the section's geometry goes to its object, or,
// where an element reached back, is kept for settling.
void DeliverBatch(Pass& pass) {
    ObjScene& scene = pass.scene;
    Batch& batch = pass.batch;
    // Geometry before the first o line belongs to an object with an empty name.
    if (scene.sections.back().object < 0 && scene.sections.back().vertexCount > 0) AddObject(pass, "");
    const Section& section = scene.sections.back();
    if (section.object < 0) return;
    ObjectLayout& layout = scene.objects[static_cast<std::size_t>(section.object)];
    if (section.vertexCount > 0) layout.vertices.push_back({section.firstVertex, section.vertexCount});
    layout.hasElements = layout.hasElements || !batch.faces.empty();
    if (pass.deferred || batch.reachesBack) {
        if (pass.chunk) {
            pass.stopped = true;
            return;
        }
        if (!pass.deferred) {
            for (std::size_t s = 0; s + 1 < scene.sections.size(); ++s) {
                const int object = scene.sections[s].object;
                pass.recorded.push_back(BatchOf(object >= 0 ? scene.document->GetObject(object) : nullptr));
            }
            pass.deferred = true;
        }
        pass.recorded.push_back(std::move(batch));
        batch = Batch{};
        return;
    }
    // Read and checked; where only clones and sources are kept, the command
    // will only ever read its name.
    if (pass.keepObject) FlushInto(*scene.document->GetObject(section.object), batch);
}

void NewSection(Pass& pass, const Line& line) {
    CloseSection(pass, line.start);
    Section next;
    next.begin = line.start;
    next.firstLine = pass.line;
    next.firstVertex = pass.vertices;
    next.startMaterial = pass.material;
    next.startTag = pass.tag;
    next.lineEnd = line.ended ? line.end : pass.lastLineEnd;
    pass.scene.sections.push_back(next);
}

void ReadObjectLine(Pass& pass, std::string_view rest, const Line& line) {
    if (pass.naming == Naming::kG) return;  // kept as text where it is
    if (pass.naming == Naming::kUndecided) {
        // o lines name the objects after all: the g lines so far were groups
        // of what comes before the first object.
        pass.naming = Naming::kO;
        pass.marks = {};
        pass.batch.lines = {};
    }
    const std::string_view name = TrimBlanks(rest);
    if (name.find('\0') != std::string_view::npos) Fail(pass, "the object name contains a NUL byte");
    NewSection(pass, line);
    AddObject(pass, name);
}

void ReadGroupLine(Pass& pass, std::string_view rest, const Line& line) {
    const std::string_view name = TrimBlanks(rest);
    if (pass.naming != Naming::kO) {
        if (pass.naming == Naming::kG && name.find('\0') != std::string_view::npos)
            Fail(pass, "the group name contains a NUL byte");
        GroupMark mark;
        mark.name = name;
        mark.begin = line.start;
        mark.line = pass.line;
        mark.lineEnd = line.ended ? line.end : pass.lastLineEnd;
        mark.vertices = pass.vertices;
        mark.elements = static_cast<int>(pass.batch.faces.size());
        mark.material = pass.material;
        mark.tag = pass.tag;
        pass.marks.push_back(mark);
        // Where g lines name objects, the group is always "".
        if (pass.naming == Naming::kG) return;
    }
    pass.group = name;
    pass.tag = pass.states.Tag(pass.group, pass.smoothing);
}

void ReadUseMaterial(Pass& pass, std::string_view rest) {
    const std::string_view name = TrimBlanks(rest);
    if (name.find('\0') != std::string_view::npos) Fail(pass, "the material name contains a NUL byte");
    pass.material = pass.states.Material(name);
}

void ReadSmoothing(Pass& pass, std::string_view rest) {
    pass.smoothing = SmoothingKey(TrimBlanks(rest));
    pass.tag = pass.states.Tag(pass.group, pass.smoothing);
}

bool ContinuedAtEnd(std::string_view s) {
    std::size_t last = s.size();
    while (last > 0 && IsBlank(s[last - 1])) --last;
    return last > 0 && s[last - 1] == '\\';
}

void ReadLine(Pass& pass, const Line& line) {
    const std::string_view s = line.content;
    // The first bytes decide the bulk of a large file's lines.
    if (s.size() >= 3 && (s[0] == 'v' || s[0] == 'f') && !ContinuedAtEnd(s)) {
        if (s[0] == 'v' && ReadPlainPoint(pass, s)) return;
        if (s[0] == 'f' && IsBlank(s[1])) {
            pass.statement = s.substr(0, 1);
            return ReadElement(pass, s.substr(2), scene::FaceKind::kPolygon);
        }
    }
    const std::string_view keyword = Keyword(s);
    if (keyword.empty()) return;
    pass.statement = keyword;
    const std::string_view rest = RestAfter(s, keyword);
    if (TrimBlanks(rest).ends_with('\\') || keyword.ends_with('\\'))
        Fail(pass, "a line ending in '\\' (continued on the next line) is not supported");
    switch (StatementOf(keyword)) {
        case Statement::kVertex: return ReadVertex(pass, rest);
        case Statement::kTexcoord: return ReadTexcoord(pass, rest);
        case Statement::kNormal: return ReadNormal(pass, rest);
        case Statement::kFace: return ReadElement(pass, rest, scene::FaceKind::kPolygon);
        case Statement::kLine: return ReadElement(pass, rest, scene::FaceKind::kLine);
        case Statement::kPoint: return ReadElement(pass, rest, scene::FaceKind::kPoint);
        case Statement::kObject: return ReadObjectLine(pass, rest, line);
        case Statement::kGroup: return ReadGroupLine(pass, rest, line);
        case Statement::kSmoothing: return ReadSmoothing(pass, rest);
        case Statement::kUseMaterial: return ReadUseMaterial(pass, rest);
        case Statement::kMaterialLibrary: return;  // kept as text where it is
        case Statement::kNone:
        case Statement::kOther: break;
    }
    if (const char* what = UnsupportedWhat(keyword))
        Fail(pass, std::string("unsupported statement (") + what + "); it cannot be carried through an update");
    Fail(pass, "unknown statement");
}

// Read pages leave memory this often: on 8 threads reading chunks at once,
// 8 MB stay resident at most.
constexpr std::size_t kProgressStep = 1 << 20;

}  // namespace

void Batch::Clear() {
    positions.clear();
    tags.clear();
    starts.resize(1);
    points.clear();
    uvs.clear();
    normals.clear();
    faces.clear();
    lines.clear();
    reachesBack = false;
}

bool KeepRule::Keeps(std::string_view name) {
    if (clones == nullptr || sources == nullptr) return true;
    std::string_view source;
    if (clones->IsClone(name, source)) return true;
    const std::string_view key = clones->SourceKey(name);
    // Sources mostly come in the order their clones name them: the next one is
    // tried before any hashing, which on a scene of many clones spares a cache
    // miss per object.
    if (next < sources->Size() && sources->Name(next) == key) {
        ++next;
        return true;
    }
    const int found = sources->Find(key);
    if (found < 0) return false;
    next = static_cast<std::size_t>(found) + 1;
    return true;
}

void Fail(const Pass& pass, const std::string& problem) {
    throw ObjError(pass.scene.path, pass.line, Escaped(pass.statement) + ": " + problem);
}

void CloseSection(Pass& pass, std::size_t end) {
    Section& section = pass.scene.sections.back();
    section.end = end;
    section.endMaterial = pass.material;
    section.endTag = pass.tag;
    // Until it is known which lines name objects, the batch holds the file.
    if (pass.naming != Naming::kO) return;
    DeliverBatch(pass);
    pass.batch.Clear();
}

void RunPass(Pass& pass, const PassStart& start) {
    ObjScene& scene = pass.scene;
    const std::size_t end = std::min(start.end, scene.text.size());
    const std::string_view text = scene.text.substr(0, end);
    pass.line = start.lines;
    pass.vertices = start.vertices;
    scene.texcoordCount = start.texcoords;
    scene.normalCount = start.normals;
    pass.material = start.material;
    pass.tag = start.tag;
    pass.group = start.group;
    pass.smoothing = start.smoothing;
    pass.lastLineEnd = start.lineEnd;

    std::size_t at = start.begin;
    if (at == 0 && text.starts_with(kByteOrderMark)) at = kByteOrderMark.size();
    Section leading;
    leading.begin = start.begin;
    leading.firstLine = start.lines + 1;
    leading.firstVertex = start.vertices;
    leading.startMaterial = start.material;
    leading.startTag = start.tag;
    leading.lineEnd = start.lineEnd;
    if (at < end) {
        const Line first = LineAt(text, at);
        if (first.ended) leading.lineEnd = first.end;
    }
    scene.sections.push_back(leading);

    std::size_t reported = start.begin;
    while (at < end) {
        const Line line = LineAt(text, at);
        ++pass.line;
        ReadLine(pass, line);
        if (pass.stopped) return;
        if (line.ended) pass.lastLineEnd = line.end;
        at = line.next;
        if (at - reported >= kProgressStep) {
            if (pass.bytesRead != nullptr) pass.bytesRead->fetch_add(at - reported, std::memory_order_relaxed);
            // Read lines may leave memory: what is kept of them is the
            // document, and the writer maps them in again as it copies.
            if (pass.input != nullptr) pass.input->Release(reported, at - reported);
            reported = at;
        }
    }
    if (pass.bytesRead != nullptr) pass.bytesRead->fetch_add(end - reported, std::memory_order_relaxed);
    if (pass.input != nullptr) pass.input->Release(reported, end - reported);
    CloseSection(pass, end);
}

void CheckAhead(const ObjScene& scene, const Ahead& ahead) {
    for (const auto& [line, index] : ahead.texcoords) {
        if (index > scene.texcoordCount)
            throw ObjError(scene.path, line,
                           "a line refers to texture coordinate " + std::to_string(index) + ", but the file has only " +
                               std::to_string(scene.texcoordCount));
    }
    for (const auto& [line, index] : ahead.normals) {
        if (index > scene.normalCount)
            throw ObjError(scene.path, line,
                           "a line refers to normal " + std::to_string(index) + ", but the file has only " +
                               std::to_string(scene.normalCount));
    }
}

}  // namespace vintrax::obj::reading

namespace vintrax::obj {

Bounds ListedBounds(const ObjScene& scene, int object) {
    Bounds box;
    if (scene.naming != PartNaming::kO || object < 0 || static_cast<std::size_t>(object) >= scene.objects.size())
        return box;
    const int first = scene.objects[static_cast<std::size_t>(object)].firstSection;
    if (first < 0) return box;
    const Section& section = scene.sections[static_cast<std::size_t>(first)];
    if (section.vertexCount == 0) return box;
    const char* p = scene.text.data() + section.begin;
    const char* const end = scene.text.data() + section.end;
    const char* const readable = scene.text.data() + scene.text.size();
    // The text was read without error: every `v` line has three numbers.
    while (p < end) {
        const char* lineEnd = FindLineBreak(p, end);
        const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
        p = lineEnd + (lineEnd == end ? 0 : 1);
        // Only a line that starts with `v` or a blank can be a `v` line.
        if (line.empty() || (line[0] != 'v' && !IsBlank(line[0]))) continue;
        // `v x y z` with plain numbers, as most are, without splitting it
        // into tokens first; anything else as below.
        if (line.size() >= 3 && line[0] == 'v' && IsBlank(line[1])) {
            const char* at = line.data() + 2;
            float xyz[3] = {};
            int count = 0;
            for (; count < 3; ++count) {
                while (at != lineEnd && IsBlank(*at)) ++at;
                if (!ReadPlainFloat(at, lineEnd, xyz[count], readable)) break;
            }
            if (count == 3) {
                box.Add({xyz[0], xyz[1], xyz[2]});
                continue;
            }
        }
        const std::string_view keyword = Keyword(line);
        if (keyword != "v") continue;
        std::string_view rest = reading::RestAfter(line, keyword);
        float xyz[3] = {};
        for (float& value : xyz) {
            const std::string_view token = reading::NextToken(rest);
            // The reader's fast way where it applies, as the reader does.
            const char* at = token.data();
            if (!ReadPlainFloat(at, token.data() + token.size(), value, readable)) reading::ReadNumber(token, value);
        }
        box.Add({xyz[0], xyz[1], xyz[2]});
    }
    return box;
}

}  // namespace vintrax::obj
