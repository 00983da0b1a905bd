// A hand-written reader rather than a general OBJ library: the tool has to write
// the file back with only the rebuilt clones changed, so it must keep comments,
// mtllib/g/s lines, statement order and the exact text of every untouched line,
// and it must refuse (not drop) statements it cannot carry. General loaders
// throw exactly that away. Numbers are parsed in place with std::from_chars, with
// no allocation per line.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clones/clone_name.h"
#include "obj/escape.h"
#include "obj/numbers.h"
#include "obj/obj.h"
#include "obj/text.h"

namespace vintrax::obj {

using platform::InputText;
using platform::TaskPool;
using platform::TextFromString;

ObjError::ObjError(const std::string& path, int line, const std::string& problem)
    : std::runtime_error(line > 0 ? path + ":" + std::to_string(line) + ": " + problem : path + ": " + problem),
      line_(line) {}

namespace {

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

// A name as the library sees it: its first bytes only.
std::string_view SeenName(std::string_view name) { return name.substr(0, kObjectNameBytesSeen); }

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

// The f, l and p statements and what each needs. To the library all three are
// faces of their corners.
struct ElementKind {
    std::string_view keyword;
    hostsim::FaceKind kind;
    const char* noun;
};
constexpr ElementKind kElements[] = {
    {"f", hostsim::FaceKind::kPolygon, "face"},
    {"l", hostsim::FaceKind::kLine, "line"},
    {"p", hostsim::FaceKind::kPoint, "point element"},
};

const ElementKind* ElementOf(std::string_view keyword) {
    for (const ElementKind& element : kElements) {
        if (element.keyword == keyword) return &element;
    }
    return nullptr;
}

// Walks the lines of a text: the content without its line end, where it starts,
// and its number. A UTF-8 byte order mark stays in the text (and so in the
// output) but is not part of the first line's content.
class Lines {
public:
    explicit Lines(std::string_view text) : Lines(text, 0, text.size(), 0) {}
    // The lines of text[begin, end), begin a line start, numbered from
    // linesBefore + 1.
    Lines(std::string_view text, std::size_t begin, std::size_t end, int linesBefore)
        : text_(text.substr(0, end)), pos_(begin), number_(linesBefore) {
        if (begin == 0 && text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    }
    bool Next() {
        if (pos_ >= text_.size()) return false;
        start_ = pos_;
        const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
        std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) : text_.size();
        pos_ = nl ? end + 1 : text_.size();
        crlf_ = end > start_ && text_[end - 1] == '\r';
        if (crlf_) --end;
        ended_ = nl != nullptr;
        content_ = text_.substr(start_, end - start_);
        ++number_;
        return true;
    }
    std::string_view content() const { return content_; }
    std::size_t start() const { return start_; }
    int number() const { return number_; }
    bool crlf() const { return crlf_; }
    bool ended() const { return ended_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
    std::string_view content_;
    int number_ = 0;
    bool crlf_ = false;
    bool ended_ = false;
};

std::string_view RestAfter(std::string_view line, std::string_view keyword) {
    return line.substr(static_cast<std::size_t>(keyword.data() - line.data()) + keyword.size());
}

// Which object each vertex belongs to, when that is not simply the object it is
// listed under: where g lines name objects, and where an element uses a vertex
// listed under another object (some exporters list one pool of vertices for
// several objects). Then a vertex belongs to the first object whose elements
// use it; one no element uses stays with the object it is listed under (o
// lines) or with none (g lines). One cheap pass over the element lines' vertex
// numbers; numbers it cannot read are left for the parser to report.
struct Ownership {
    PartNaming naming = PartNaming::kO;
    bool byUse = false;                // else each vertex belongs to the object it is listed under
    std::vector<std::string> objects;  // byUse: the document's objects, in order
    std::vector<int> owner;            // byUse: per file-global vertex, its object, or -1 for none
    std::vector<int> shared;           // byUse: vertices more than one object uses, ascending
    // byUse: for shared[i], the objects other than its owner that use it:
    // sharedUsers[sharedUserStart[i] .. sharedUserStart[i+1]).
    std::vector<int> sharedUserStart;
    std::vector<int> sharedUsers;
};

// Thrown where an element uses a vertex listed under another object and
// ownership was not worked out first: the reader starts again with it.
struct NeedsOwnership {};

class OwnershipScan {
public:
    OwnershipScan(const std::string& path, PartNaming requested) : path_(path), requested_(requested) {}

    // Decides which lines name objects (for kAuto) and, where g lines do, whose
    // each vertex is. With `oLinesByUse`, works that out for o lines too.
    Ownership Run(std::string_view text, bool oLinesByUse, std::vector<std::string>& notes) {
        // o lines name the objects and each vertex is its listing object's:
        // nothing to find out.
        if (requested_ == PartNaming::kO && !oLinesByUse) return Ownership{};
        byG_ = requested_ != PartNaming::kO;
        Lines lines(text);
        while (lines.Next()) {
            const std::string_view keyword = Keyword(lines.content());
            if (keyword.empty()) continue;
            if (keyword == "o" && requested_ == PartNaming::kAuto) {
                // o lines name the objects after all.
                if (!oLinesByUse) return Ownership{};
                return OwnershipScan(path_, PartNaming::kO).Run(text, true, notes);
            }
            if (keyword == "o" && !byG_) {
                current_ = AddObject(TrimBlanks(RestAfter(lines.content(), keyword)));
                continue;
            }
            if (keyword == "g" && byG_) {
                const std::string_view name = TrimBlanks(RestAfter(lines.content(), keyword));
                anyGroupLine_ = true;
                current_ = ObjectNamed(name);
                if (HasClonePrefix(name)) cloneLike_.emplace_back(name);
                continue;
            }
            if (!conflict_.empty()) continue;
            if (keyword == "v") {
                if (!byG_ && current_ < 0) current_ = AddObject("");
                owner_.push_back(-1);
                listedUnder_.push_back(byG_ ? -1 : current_);
                continue;
            }
            if (ElementOf(keyword) != nullptr) Element(keyword, lines);
        }
        if (byG_ && !conflict_.empty()) {
            for (const std::string& name : cloneLike_) {
                notes.push_back("g lines were read as groups within one object, not as objects, because " + conflict_ +
                                "; the group " + Quoted(name) +
                                " looks like a clone but is not one (name parts with o lines, or use --objects=g if "
                                "each vertex belongs to one group)");
            }
        }
        if (byG_ && (!conflict_.empty() || (!anyGroupLine_ && requested_ == PartNaming::kAuto))) {
            if (!oLinesByUse) return Ownership{};
            return OwnershipScan(path_, PartNaming::kO).Run(text, true, notes);
        }
        Ownership result;
        result.naming = byG_ ? PartNaming::kG : PartNaming::kO;
        result.byUse = byG_ || oLinesByUse;
        if (!result.byUse) return result;
        for (std::size_t v = 0; v < owner_.size(); ++v) {
            if (owner_[v] < 0) owner_[v] = listedUnder_[v];
            if (shared_.size() > v && shared_[v]) result.shared.push_back(static_cast<int>(v));
        }
        std::sort(otherUsers_.begin(), otherUsers_.end());
        otherUsers_.erase(std::unique(otherUsers_.begin(), otherUsers_.end()), otherUsers_.end());
        result.sharedUserStart.reserve(result.shared.size() + 1);
        result.sharedUsers.reserve(otherUsers_.size());
        std::size_t next = 0;
        for (const int vertex : result.shared) {
            result.sharedUserStart.push_back(static_cast<int>(result.sharedUsers.size()));
            for (; next < otherUsers_.size() && otherUsers_[next].first == vertex; ++next)
                result.sharedUsers.push_back(otherUsers_[next].second);
        }
        result.sharedUserStart.push_back(static_cast<int>(result.sharedUsers.size()));
        result.objects = std::move(objects_);
        result.owner = std::move(owner_);
        return result;
    }

private:
    int AddObject(std::string_view name) {
        objects_.emplace_back(name);
        return static_cast<int>(objects_.size()) - 1;
    }

    // Where g lines name objects, a name seen again continues its object.
    int ObjectNamed(std::string_view name) {
        auto found = groupIds_.find(name);
        if (found == groupIds_.end()) found = groupIds_.emplace(std::string(name), AddObject(name)).first;
        return found->second;
    }

    void Element(std::string_view keyword, const Lines& lines) {
        std::string_view rest = RestAfter(lines.content(), keyword);
        for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
            long long index = 0;
            const auto [next, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            if (ec != std::errc() || index == 0) continue;
            const long long count = static_cast<long long>(owner_.size());
            const long long global = index > 0 ? index - 1 : count + index;
            if (global < 0 || global >= count) continue;
            if (current_ < 0) current_ = byG_ ? ObjectNamed("") : AddObject("");
            int& owner = owner_[static_cast<std::size_t>(global)];
            if (owner < 0) {
                owner = current_;
            } else if (owner != current_) {
                if (!byG_) {
                    // Several objects use it: each gets its own copy.
                    if (shared_.size() <= static_cast<std::size_t>(global)) shared_.resize(owner_.size());
                    shared_[static_cast<std::size_t>(global)] = true;
                    otherUsers_.emplace_back(static_cast<int>(global), current_);
                    continue;
                }
                conflict_ = "groups " + Quoted(objects_[owner]) + " and " + Quoted(objects_[current_]) +
                            " share vertex " + std::to_string(global + 1) + " (line " + std::to_string(lines.number()) +
                            ")";
                if (requested_ == PartNaming::kG)
                    throw ObjError(path_, lines.number(),
                                   std::string(keyword) + ": " + conflict_ +
                                       "; where g lines name objects, a vertex belongs to one object only");
                return;
            }
        }
    }

    const std::string& path_;
    PartNaming requested_;
    bool byG_ = false;
    bool anyGroupLine_ = false;
    int current_ = -1;  // before the first naming line: the unnamed object, made when needed
    std::vector<std::string> objects_;
    std::map<std::string, int, std::less<>> groupIds_;
    std::vector<int> owner_;
    std::vector<int> listedUnder_;
    std::vector<bool> shared_;
    std::vector<std::pair<int, int>> otherUsers_;  // (shared vertex, an object other than its owner using it)
    std::string conflict_;
    std::vector<std::string> cloneLike_;
};

// Thrown where reading a file in chunks cannot give what one pass gives; the
// file is then read in one pass.
struct NotInChunks {};

// Where one chunk of a file read in chunks starts: its byte range, the counts
// before it, and the usemtl/g/s state in force there.
struct ChunkStart {
    std::size_t begin = 0;
    std::size_t end = 0;
    int linesBefore = 0;
    int verticesBefore = 0;
    int texcoordsBefore = 0;
    int normalsBefore = 0;
    int material = -1;
    int tag = 0;
    std::string group;
    std::string smoothing = "off";
};

class Parser {
public:
    Parser(ObjScene& scene, Ownership ownership, std::atomic<std::uint64_t>* bytesRead)
        : scene_(scene),
          doc_(*scene.document),
          ownership_(std::move(ownership)),
          bytesRead_(bytesRead),
          input_(scene.input.get()) {}

    // Reads one chunk of a file whose o lines name its objects into this
    // parser's own scene, starting from `start`, with the material and
    // group/smoothing tables `tables` made for the whole file.
    // With `sourceNames`, only clones and objects of those names keep their
    // geometry.
    void ReadChunk(const ChunkStart& start, const Parser& tables, const InputText* input,
                   const std::unordered_set<std::string>* sourceNames) {
        chunk_ = true;
        sourceNames_ = sourceNames;
        begin_ = start.begin;
        end_ = start.end;
        line_ = start.linesBefore;
        vertexCount_ = start.verticesBefore;
        scene_.texcoordCount = start.texcoordsBefore;
        scene_.normalCount = start.normalsBefore;
        material_ = start.material;
        tag_ = start.tag;
        group_ = start.group;
        smoothing_ = start.smoothing;
        materials_ = tables.materials_;
        states_ = tables.states_;
        scene_.faceStates = tables.scene_.faceStates;
        input_ = input;
        Run();
    }

    // A usemtl, g or s line, handled on its own: how the tables a file's
    // chunks share are made, in file order, before the chunks are read.
    void ReadStateLine(std::string_view content, std::size_t start, int line) {
        line_ = line;
        HandleLine(content, start);
    }
    ChunkStart StateNow() const {
        ChunkStart state;
        state.material = material_;
        state.tag = tag_;
        state.group = group_;
        state.smoothing = smoothing_;
        return state;
    }

    // Whether every vt / vn index that pointed ahead exists in the whole file.
    bool AheadWithin(int texcoords, int normals) const {
        for (const auto& [line, index] : texcoordsAhead_) {
            if (index > texcoords) return false;
        }
        for (const auto& [line, index] : normalsAhead_) {
            if (index > normals) return false;
        }
        return true;
    }

    void Run() {
        scene_.naming = ownership_.naming;
        byG_ = scene_.naming == PartNaming::kG;
        byUse_ = ownership_.byUse;
        scene_.sharedVertices = std::move(ownership_.shared);
        scene_.sharedUserStart = std::move(ownership_.sharedUserStart);
        scene_.sharedUsers = std::move(ownership_.sharedUsers);
        if (byUse_) {
            // Every object is made up front, so vertices listed before their
            // object's naming line already have a home.
            for (const std::string& name : ownership_.objects) {
                doc_.AddObject(name);
                scene_.objects.emplace_back();
            }
            localIndex_.assign(ownership_.owner.size(), -1);
        }

        scene_.sections.push_back(Section{});
        // Elements before the first naming line belong to the unnamed object.
        if (byG_) {
            const auto unnamed = std::find(ownership_.objects.begin(), ownership_.objects.end(), "");
            if (unnamed != ownership_.objects.end())
                EnterObject(static_cast<int>(unnamed - ownership_.objects.begin()));
        }
        bool newlineKnown = false;
        const std::size_t end = std::min(end_, scene_.text.size());
        reported_ = begin_;
        Lines lines(scene_.text, begin_, end, line_);
        while (lines.Next()) {
            if (lines.ended() && !newlineKnown) {
                scene_.newline = lines.crlf() ? "\r\n" : "\n";
                newlineKnown = true;
            }
            line_ = lines.number();
            HandleLine(lines.content(), lines.start());
            if (lines.start() - reported_ >= kProgressStep) {
                if (bytesRead_ != nullptr) bytesRead_->fetch_add(lines.start() - reported_, std::memory_order_relaxed);
                // Read lines may leave memory: what is kept of them is the
                // document, and the writer maps them in again as it copies.
                if (input_ != nullptr) input_->Release(reported_, lines.start() - reported_);
                reported_ = lines.start();
            }
        }
        if (bytesRead_ != nullptr) bytesRead_->fetch_add(end - reported_, std::memory_order_relaxed);
        CloseSection(end);
        // A chunk's vt / vn indexes may point into later chunks: checked once
        // they are all read.
        if (!chunk_) CheckForwardReferences();
        scene_.vertexCount = vertexCount_;
        // Objects built a vertex and a face at a time give back what growing
        // them left spare.
        if (byUse_) {
            for (int i = 0; i < doc_.ObjectCount(); ++i) doc_.GetObject(i)->ShrinkToFit();
        }
        scene_.sections.shrink_to_fit();
        scene_.objects.shrink_to_fit();
    }

private:
    [[noreturn]] void Fail(const std::string& problem) const {
        throw ObjError(scene_.path, line_, Escaped(statement_) + ": " + problem);
    }

    void HandleLine(std::string_view s, std::size_t lineStart) {
        if (FastLine(s)) return;
        const std::string_view keyword = Keyword(s);
        if (keyword.empty()) return;
        statement_ = keyword;
        const std::string_view rest = RestAfter(s, keyword);
        if (TrimBlanks(rest).ends_with('\\') || keyword.ends_with('\\'))
            Fail("a line ending in '\\' (continued on the next line) is not supported");

        if (keyword == "v") return Vertex(rest);
        if (const ElementKind* element = ElementOf(keyword)) return Element(*element, rest);
        if (keyword == "vt") return Texcoord(rest);
        if (keyword == "vn") return Normal(rest);
        if (keyword == "o") return byG_ ? void() : StartObject(rest, lineStart);
        if (keyword == "g") return byG_ ? StartGroup(rest, lineStart) : SetState(TrimBlanks(rest), smoothing_);
        if (keyword == "usemtl") return UseMaterial(rest);
        if (keyword == "s") return SetState(group_, SmoothingKey(rest));
        if (keyword == "mtllib") return;  // kept as text where it is
        if (const char* what = UnsupportedWhat(keyword))
            Fail(std::string("unsupported statement (") + what + "); it cannot be carried through an update");
        Fail("unknown statement");
    }

    // The statements of bulk (v x y z, vt, vn, f) with plain numbers, read
    // without the general machinery. Anything else, or anything wrong, is
    // left (returning false, having changed nothing) to the general reading,
    // which gives the same result or the precise error.
    bool FastLine(std::string_view s) {
        const char* p = s.data();
        const char* end = p + s.size();
        if (s.size() < 3 || (p[0] != 'v' && p[0] != 'f')) return false;
        if (!IsBlank(p[1] == 't' || p[1] == 'n' ? p[2] : p[1])) return false;
        const char* last = end;  // stops at p[0]
        while (IsBlank(last[-1])) --last;
        if (last[-1] == '\\') return false;
        if (p[0] == 'f' && IsBlank(p[1])) return FastFace(p + 2, end);
        if (p[0] != 'v') return false;
        float values[3];
        if (IsBlank(p[1])) {
            if (FastNumbers(p + 2, end, values) != 3 || vertexCount_ == INT_MAX) return false;
            StoreVertex(Point3{values[0], values[1], values[2]}, 0);
            return true;
        }
        if (p[1] == 't') {
            if (FastNumbers(p + 3, end, values) < 1 || scene_.texcoordCount == INT_MAX) return false;
            ++scene_.texcoordCount;
            return true;
        }
        if (p[1] == 'n') {
            if (FastNumbers(p + 3, end, values) != 3 || scene_.normalCount == INT_MAX) return false;
            ++scene_.normalCount;
            return true;
        }
        return false;
    }

    // Up to three plain numbers and nothing after them but a comment; returns
    // how many, or 0 when the line is not that.
    int FastNumbers(const char* p, const char* end, float* out) const {
        const char* readable = scene_.text.data() + scene_.text.size();
        int count = 0;
        while (true) {
            while (p != end && IsBlank(*p)) ++p;
            if (p == end || *p == '#') return count;
            if (count == 3 || !ReadPlainFloat(p, end, out[count], readable)) return 0;
            ++count;
        }
    }

    // One corner of a plain element: v, v/vt, v//vn or v/vt/vn with plain
    // positive or negative indexes, ending at a blank or the line's end.
    // False where it is not that (having read nothing the caller keeps).
    static bool FastCorner(const char*& at, const char* end, const char* readable, int& v, int& vt, int& vn) {
        const char* p = at;
        vt = 0;
        vn = 0;
        if (!ReadPlainIndex(p, end, v, readable)) return false;
        if (p != end && *p == '/') {
            ++p;
            if (p != end && *p != '/' && !ReadPlainIndex(p, end, vt, readable)) return false;
            if (p == end || *p != '/') {
                if (vt == 0) return false;  // "v/": the general reading
            } else {
                ++p;
                if (!ReadPlainIndex(p, end, vn, readable)) return false;
            }
        }
        if (p != end && !IsBlank(*p)) return false;
        at = p;
        return true;
    }

    // The common element line, straight into the batch: v, v/vt, v//vn or
    // v/vt/vn corners of positive indexes of up to seven digits, all in the
    // section's object, with its line end and eight bytes readable past it. Anything else
    // goes to FastCorners, which reads the rest and leaves the unusual to the
    // general reading.
    bool FastFace(const char* p, const char* end) {
        const char* readable = scene_.text.data() + scene_.text.size();
        if (std::endian::native != std::endian::little || byUse_ || readable - end < 8 ||
            (*end != '\n' && *end != '\r'))
            return FastCorners(p, end);
        const char* const from = p;
        constexpr int kMaxCorners = 32;
        int points[kMaxCorners];
        int uvs[kMaxCorners];
        int normals[kMaxCorners];
        int count = 0;
        int form = -1;
        int maxUv = 0;
        int maxNormal = 0;
        const int firstVertex = scene_.sections.back().firstVertex;
        while (true) {
            // A line end follows: every scan stops there.
            while (IsBlank(*p)) ++p;
            if (p == end || *p == '#') break;
            if (count == kMaxCorners) return FastCorners(from, end);
            int v = 0;
            int vt = 0;
            int vn = 0;
            if (!ReadShortIndex(p, v)) return FastCorners(from, end);
            if (*p == '/') {
                ++p;
                if (*p != '/' && !ReadShortIndex(p, vt)) return FastCorners(from, end);
                if (*p == '/') {
                    ++p;
                    if (!ReadShortIndex(p, vn)) return FastCorners(from, end);
                } else if (vt == 0) {
                    return FastCorners(from, end);
                }
            }
            if (p != end && !IsBlank(*p)) return FastCorners(from, end);
            const int cornerForm = (vt != 0 ? 1 : 0) | (vn != 0 ? 2 : 0);
            if (form != cornerForm && form != -1) return FastCorners(from, end);
            form = cornerForm;
            // A vertex past the count or before the section: the general
            // reading's error, or reading by use.
            if (v > vertexCount_ || v - 1 < firstVertex) return FastCorners(from, end);
            points[count] = v - 1 - firstVertex;
            uvs[count] = vt - 1;
            normals[count] = vn - 1;
            maxUv = std::max(maxUv, vt);
            maxNormal = std::max(maxNormal, vn);
            ++count;
        }
        if (count == 0) return FastCorners(from, end);
        const auto extras = [&](std::vector<int>& array, bool has, const int* corners) {
            if (has) {
                array.resize(batch_.points.size(), -1);
                array.insert(array.end(), corners, corners + count);
            } else if (!array.empty()) {
                array.resize(batch_.points.size() + static_cast<std::size_t>(count), -1);
            }
        };
        extras(batch_.uvs, (form & 1) != 0, uvs);
        extras(batch_.normals, (form & 2) != 0, normals);
        batch_.points.insert(batch_.points.end(), points, points + count);
        if (maxUv > scene_.texcoordCount) texcoordsAhead_.emplace_back(line_, maxUv);
        if (maxNormal > scene_.normalCount) normalsAhead_.emplace_back(line_, maxNormal);
        scene_.objects[static_cast<std::size_t>(currentObject_)].hasElements = true;
        batch_.starts.push_back(static_cast<int>(batch_.points.size()));
        batch_.faces.push_back({material_, tag_, hostsim::FaceKind::kPolygon, (form & 1) != 0, (form & 2) != 0});
        return true;
    }

    bool FastCorners(const char* p, const char* end) {
        const char* readable = scene_.text.data() + scene_.text.size();
        points_.clear();
        uvs_.clear();
        normals_.clear();
        int form = -1;
        while (true) {
            while (p != end && IsBlank(*p)) ++p;
            if (p == end || *p == '#') break;
            int v = 0;
            int vt = 0;
            int vn = 0;
            if (!FastCorner(p, end, readable, v, vt, vn)) return false;
            // Relative pool indexes and mixed forms: the general reading.
            if (vt < 0 || vn < 0) return false;
            const int cornerForm = (vt != 0 ? 1 : 0) | (vn != 0 ? 2 : 0);
            if (form == -1) form = cornerForm;
            if (cornerForm != form) return false;
            points_.push_back(v);
            if (vt != 0) uvs_.push_back(vt);
            if (vn != 0) normals_.push_back(vn);
        }
        if (points_.empty()) return false;
        // The corners are well formed: from here on this is the general
        // reading's own checking, in its order.
        statement_ = "f";
        int texAhead = 0;
        int normalAhead = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const int corner = static_cast<int>(i) + 1;
            points_[i] = LocalVertex(points_[i], corner);
            if (!uvs_.empty())
                uvs_[i] = PoolIndex(uvs_[i], scene_.texcoordCount, corner, "texture coordinate", texAhead);
            if (!normals_.empty())
                normals_[i] = PoolIndex(normals_[i], scene_.normalCount, corner, "normal", normalAhead);
        }
        if (texAhead > 0) texcoordsAhead_.emplace_back(line_, texAhead);
        if (normalAhead > 0) normalsAhead_.emplace_back(line_, normalAhead);
        StoreFace(hostsim::FaceKind::kPolygon);
        return true;
    }

    // Numbers: the nearest float to the decimal text, finite only.
    float ParseNumber(std::string_view token, const char* what) const {
        std::string_view digits = token;
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
        const char* first = digits.data();
        const char* last = first + digits.size();
        float value = 0.0f;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range && end == last) {
            // Too small for a float: the nearest one is a zero of the same sign.
            // Too large has no nearest float. The text's decimal order tells the
            // two apart even where a double would be out of range as well.
            if (DecimalOrder(digits) >= 0) Fail(std::string(what) + " " + Quoted(token) + " is out of float range");
            return digits.front() == '-' ? -0.0f : 0.0f;
        }
        if (ec != std::errc() || end != last) Fail(std::string(what) + " " + Quoted(token) + " is not a number");
        if (!std::isfinite(value)) Fail(std::string(what) + " " + Quoted(token) + " is not a finite number");
        return value;
    }

    // Parses up to `max` numbers; returns how many there were (more than `max`
    // counts as max + 1). *end is where the last number read ends.
    int ParseNumbers(std::string_view rest, float* out, int max, const char* what, const char** end = nullptr) const {
        int count = 0;
        for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
            if (count == max) return max + 1;
            out[count++] = ParseNumber(token, what);
            if (end != nullptr) *end = token.data() + token.size();
        }
        return count;
    }

    void Vertex(std::string_view rest) {
        // x y z, then at most four more: a w component, colours, or both. Those
        // are kept as written and travel with the vertex.
        constexpr int kMaxComponents = 7;
        float values[kMaxComponents];
        const char* numbersEnd = nullptr;
        const int count = ParseNumbers(rest, values, kMaxComponents, "coordinate", &numbersEnd);
        if (count < 3) Fail("a vertex needs 3 coordinates (x y z), found " + std::to_string(count));
        if (count > kMaxComponents)
            Fail("a vertex has at most " + std::to_string(kMaxComponents) + " numbers (x y z, then w and/or colours)");
        if (vertexCount_ == INT_MAX) Fail("too many vertices");
        int tag = 0;
        if (count > 3) {
            // The text after z, up to the end of the last number.
            std::string_view after = rest;
            for (int skip = 0; skip < 3; ++skip) NextToken(after);
            after = TrimBlanks(std::string_view(after.data(), static_cast<std::size_t>(numbersEnd - after.data())));
            if (scene_.vertexExtras.size() >= static_cast<std::size_t>(INT_MAX)) Fail("too many vertices");
            scene_.vertexExtras.push_back({static_cast<std::size_t>(after.data() - scene_.text.data()), after.size()});
            tag = static_cast<int>(scene_.vertexExtras.size());
        }
        StoreVertex(Point3{values[0], values[1], values[2]}, tag);
    }

    void StoreVertex(const Point3& position, int tag) {
        const int global = vertexCount_++;
        ++scene_.sections.back().vertexCount;
        if (byUse_) {
            if (!byG_ && object_ == nullptr) EnterObject(0);  // the unnamed object the scan made for it
            const int owner = ownership_.owner[static_cast<std::size_t>(global)];
            if (owner < 0) return;  // no element uses it: kept in place as text, in no object
            localIndex_[static_cast<std::size_t>(global)] = doc_.GetObject(owner)->AddVertex(position, tag);
            AddToRun(scene_.objects[static_cast<std::size_t>(owner)], global);
            // The other objects that use it get their copies here too, so that
            // every object's vertices stand in file order, whichever object the
            // line belongs to: a rebuild (which writes a clone's copies as its
            // own lines) then reads back in the same order.
            const std::vector<int>& shared = scene_.sharedVertices;
            if (nextShared_ < shared.size() && shared[nextShared_] == global) {
                for (int k = scene_.sharedUserStart[nextShared_]; k < scene_.sharedUserStart[nextShared_ + 1]; ++k) {
                    const int user = scene_.sharedUsers[static_cast<std::size_t>(k)];
                    copies_.emplace(CopyKey(global, user), doc_.GetObject(user)->AddVertex(position, tag));
                }
                ++nextShared_;
            }
            return;
        }
        EnsureObject();
        batch_.positions.push_back(position);
        if (tag != 0 || !batch_.tags.empty()) {
            batch_.tags.resize(batch_.positions.size() - 1, 0);  // the untagged ones before it
            batch_.tags.push_back(tag);
        }
    }

    static void AddToRun(ObjectLayout& layout, int global) {
        if (!layout.vertices.empty()) {
            VertexRun& last = layout.vertices.back();
            if (last.first + last.count == global) {
                ++last.count;
                return;
            }
        }
        layout.vertices.push_back({global, 1});
    }

    void Texcoord(std::string_view rest) {
        float uvw[3];
        const int count = ParseNumbers(rest, uvw, 3, "texture coordinate");
        if (count < 1 || count > 3) Fail("a texture coordinate needs 1 to 3 numbers");
        if (scene_.texcoordCount == INT_MAX) Fail("too many texture coordinates");
        ++scene_.texcoordCount;
    }

    void Normal(std::string_view rest) {
        float xyz[3];
        if (ParseNumbers(rest, xyz, 3, "normal component") != 3) Fail("a normal needs 3 numbers");
        if (scene_.normalCount == INT_MAX) Fail("too many normals");
        ++scene_.normalCount;
    }

    std::string CornerName(int corner, std::string_view token) const {
        return "corner " + std::to_string(corner) + " " + Quoted(token);
    }

    // One index of a corner: returns the number and advances `at` past it.
    int ParseIndex(const char*& at, const char* end, int corner, std::string_view token, const char* what) const {
        int value = 0;
        const auto [next, ec] = std::from_chars(at, end, value);
        if (ec == std::errc::result_out_of_range && (next == end || *next == '/'))
            Fail(CornerName(corner, token) + ": the " + what + " index does not fit in 32 bits");
        if (ec != std::errc() || (next != end && *next != '/'))
            Fail(CornerName(corner, token) + ": the " + what + " index is not a whole number");
        if (value == 0) Fail(CornerName(corner, token) + ": index 0 is not valid (OBJ counts from 1)");
        at = next;
        return value;
    }

    // A vt or vn index as a 0-based pool index. Positive ones may point ahead (a
    // rebuilt clone's faces use its source's pool entries, wherever the source is).
    int PoolIndex(int value, int poolSoFar, int corner, const char* what, int& maxAhead) const {
        if (value > 0) {
            if (value > poolSoFar) maxAhead = std::max(maxAhead, value);
            return value - 1;
        }
        if (value < -poolSoFar)
            Fail("corner " + std::to_string(corner) + ": relative " + what + " index " + std::to_string(value) +
                 " reaches before the first one (only " + std::to_string(poolSoFar) + " so far)");
        return poolSoFar + value;
    }

    void Element(const ElementKind& element, std::string_view rest) {
        points_.clear();
        uvs_.clear();
        normals_.clear();
        int form = -1;  // bit 0: corners carry vt, bit 1: corners carry vn
        int texAhead = 0;
        int normalAhead = 0;
        for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
            const int corner = static_cast<int>(points_.size()) + 1;
            const char* at = token.data();
            const char* end = at + token.size();
            const int v = ParseIndex(at, end, corner, token, "vertex");
            int vt = 0;
            int vn = 0;
            if (at != end) {
                ++at;  // '/'
                // "v/" with nothing after the slash, as some exporters write, is just v.
                if (at != end && *at != '/') vt = ParseIndex(at, end, corner, token, "texture coordinate");
                if (at != end) {
                    ++at;  // '/'
                    if (at == end) Fail(CornerName(corner, token) + ": the normal index is missing");
                    vn = ParseIndex(at, end, corner, token, "normal");
                    if (at != end) Fail(CornerName(corner, token) + " has more than three parts");
                }
            }
            const int cornerForm = (vt != 0 ? 1 : 0) | (vn != 0 ? 2 : 0);
            if (form == -1) form = cornerForm;
            if (cornerForm != form)
                Fail(CornerName(corner, token) + " has other parts (v, v/vt, v//vn, v/vt/vn) than the first corner");
            points_.push_back(LocalVertex(v, corner));
            if (vt != 0) uvs_.push_back(PoolIndex(vt, scene_.texcoordCount, corner, "texture coordinate", texAhead));
            if (vn != 0) normals_.push_back(PoolIndex(vn, scene_.normalCount, corner, "normal", normalAhead));
        }
        if (points_.empty()) Fail(std::string("a ") + element.noun + " needs at least one corner");
        if (texAhead > 0) texcoordsAhead_.emplace_back(line_, texAhead);
        if (normalAhead > 0) normalsAhead_.emplace_back(line_, normalAhead);
        StoreFace(element.kind);
    }

    // The corners in points_, uvs_ and normals_.
    void StoreFace(hostsim::FaceKind kind) {
        scene_.objects[static_cast<std::size_t>(currentObject_)].hasElements = true;
        if (byUse_) {
            object_->AddFace(points_, material_, hostsim::FaceExtras{uvs_, normals_, tag_, kind});
            return;
        }
        batch_.points.insert(batch_.points.end(), points_.begin(), points_.end());
        const auto extras = [&](std::vector<int>& array, const std::vector<int>& corners) {
            if (corners.empty() && array.empty()) return;
            if (array.size() + points_.size() < batch_.points.size())
                array.resize(batch_.points.size() - points_.size(), -1);
            if (corners.empty()) {
                array.resize(batch_.points.size(), -1);
            } else {
                array.insert(array.end(), corners.begin(), corners.end());
            }
        };
        extras(batch_.uvs, uvs_);
        extras(batch_.normals, normals_);
        batch_.starts.push_back(static_cast<int>(batch_.points.size()));
        batch_.faces.push_back({material_, tag_, kind, !uvs_.empty(), !normals_.empty()});
    }

    // Where o lines name objects each object is one section: its vertices and
    // elements are gathered here and handed over when the section ends, so the
    // object gets storage of exactly its size.
    void FlushBatch() {
        if (object_ == nullptr || (batch_.positions.empty() && batch_.faces.empty())) return;
        if (scene_.boundsWanted && !batch_.positions.empty()) {
            if (scene_.bounds.size() <= static_cast<std::size_t>(currentObject_))
                scene_.bounds.resize(static_cast<std::size_t>(currentObject_) + 1);
            Bounds& box = scene_.bounds[static_cast<std::size_t>(currentObject_)];
            for (const Point3& p : batch_.positions) box.Add(p);
        }
        if (!keepGeometry_) {
            // Read and checked; the command will only ever read its name.
            batch_.Clear();
            return;
        }
        // The object was made for this section: it holds nothing yet.
        hostsim::Object::Capacity capacity;
        capacity.vertices = object_->VertexCount() + static_cast<int>(batch_.positions.size());
        capacity.faces = object_->FaceCount() + static_cast<int>(batch_.faces.size());
        capacity.corners = static_cast<int>(batch_.points.size());
        capacity.uvs = !batch_.uvs.empty();
        capacity.normals = !batch_.normals.empty();
        capacity.vertexTags = !batch_.tags.empty();
        object_->Reserve(capacity);
        object_->AddVertices(batch_.positions, batch_.tags);
        if (!batch_.faces.empty()) {
            batch_.uvs.resize(batch_.uvs.empty() ? 0 : batch_.points.size(), -1);
            batch_.normals.resize(batch_.normals.empty() ? 0 : batch_.points.size(), -1);
            object_->AddFaces(batch_.starts, batch_.points, batch_.uvs, batch_.normals, batch_.faces);
        }
        batch_.Clear();
    }

    // The object's own index of the vertex a corner names, which must be one of
    // its object's vertices listed before the line.
    int LocalVertex(int v, int corner) {
        const long long global = v > 0 ? static_cast<long long>(v) - 1 : static_cast<long long>(vertexCount_) + v;
        if (v > 0 && v > vertexCount_)
            Fail("corner " + std::to_string(corner) + " refers to vertex " + std::to_string(v) + ", but only " +
                 std::to_string(vertexCount_) + " vertices come before this line");
        if (global < 0)
            Fail("corner " + std::to_string(corner) + ": relative vertex index " + std::to_string(v) +
                 " reaches before the first vertex");
        if (byUse_) {
            if (!byG_ && object_ == nullptr) EnterObject(0);  // the unnamed object the scan made for it
            const auto g = static_cast<std::size_t>(global);
            const int owner = ownership_.owner[g];
            if (owner == currentObject_) return localIndex_[g];
            // Another object's vertex: this one's copy, made at the vertex's line.
            return copies_.at(CopyKey(global, currentObject_));
        }
        const Section& section = scene_.sections.back();
        if (global < section.firstVertex) throw NeedsOwnership{};
        return static_cast<int>(global - section.firstVertex);
    }
    void NewSection(std::size_t lineStart) {
        CloseSection(lineStart);
        Section next;
        next.begin = lineStart;
        next.firstLine = line_;
        next.firstVertex = vertexCount_;
        next.startMaterial = material_;
        next.startTag = tag_;
        scene_.sections.push_back(next);
    }

    void StartObject(std::string_view rest, std::size_t lineStart) {
        const std::string_view name = TrimBlanks(rest);
        if (name.find('\0') != std::string_view::npos) Fail("the object name contains a NUL byte");
        NewSection(lineStart);
        if (byUse_) {
            // The scan made the objects in this order: the unnamed one first if it is there.
            EnterObject(currentObject_ + 1);
            return;
        }
        doc_.AddObject(std::string(name));
        scene_.objects.emplace_back();
        EnterObject(doc_.ObjectCount() - 1);
        if (sourceNames_ != nullptr) {
            const std::string_view seen = SeenName(name);
            keepGeometry_ = HasClonePrefix(seen) || sourceNames_->contains(std::string(seen));
        }
    }

    void StartGroup(std::string_view rest, std::size_t lineStart) {
        const std::string_view name = TrimBlanks(rest);
        if (name.find('\0') != std::string_view::npos) Fail("the group name contains a NUL byte");
        NewSection(lineStart);
        // A name seen before continues its object: looked up, not searched
        // for, so a file of many parts costs n log n.
        if (groupObjects_.empty() && !ownership_.objects.empty()) {
            for (std::size_t i = ownership_.objects.size(); i-- > 0;)
                groupObjects_[ownership_.objects[i]] = static_cast<int>(i);
        }
        const auto found = groupObjects_.find(name);
        EnterObject(found != groupObjects_.end() ? found->second : static_cast<int>(ownership_.objects.size()));
    }

    void EnterObject(int object) {
        currentObject_ = object;
        object_ = doc_.GetObject(object);
        scene_.sections.back().object = object;
        ObjectLayout& layout = scene_.objects[static_cast<std::size_t>(object)];
        if (layout.firstSection < 0) layout.firstSection = static_cast<int>(scene_.sections.size()) - 1;
    }

    // Geometry before the first o line belongs to an object with an empty name.
    void EnsureObject() {
        if (object_ != nullptr) return;
        doc_.AddObject(std::string());
        scene_.objects.emplace_back();
        EnterObject(doc_.ObjectCount() - 1);
    }

    void CloseSection(std::size_t end) {
        FlushBatch();
        Section& section = scene_.sections.back();
        section.end = end;
        section.endMaterial = material_;
        section.endTag = tag_;
        if (!byUse_ && section.object >= 0 && section.vertexCount > 0)
            scene_.objects[static_cast<std::size_t>(section.object)].vertices.push_back(
                {section.firstVertex, section.vertexCount});
    }

    void UseMaterial(std::string_view rest) {
        const std::string_view name = TrimBlanks(rest);
        if (name.find('\0') != std::string_view::npos) Fail("the material name contains a NUL byte");
        // A bare `usemtl` goes back to no material: it is what the writer emits
        // when a rebuilt clone's faces have none but follow a usemtl line.
        if (name.empty()) {
            material_ = -1;
            return;
        }
        auto found = materials_.find(name);
        if (found == materials_.end()) {
            if (chunk_) throw NotInChunks{};  // the shared table lacks it: not made as the file reads
            found = materials_.emplace(std::string(name), doc_.AddMaterial(std::string(name))).first;
        }
        material_ = found->second;
    }

    static std::string_view SmoothingKey(std::string_view rest) {
        const std::string_view key = TrimBlanks(rest);
        return key.empty() || key == "0" ? std::string_view("off") : key;
    }

    void SetState(std::string_view group, std::string_view smoothing) {
        std::pair<std::string, std::string> key{std::string(group), std::string(smoothing)};
        auto found = states_.find(key);
        if (found == states_.end()) {
            if (chunk_) throw NotInChunks{};
            scene_.faceStates.push_back(FaceState{key.first, key.second});
            found = states_.emplace(std::move(key), static_cast<int>(scene_.faceStates.size()) - 1).first;
        }
        tag_ = found->second;
        group_ = scene_.faceStates[tag_].group;
        smoothing_ = scene_.faceStates[tag_].smoothing;
    }

    void CheckForwardReferences() const {
        for (const auto& [line, index] : texcoordsAhead_) {
            if (index > scene_.texcoordCount)
                throw ObjError(scene_.path, line,
                               "a line refers to texture coordinate " + std::to_string(index) +
                                   ", but the file has only " + std::to_string(scene_.texcoordCount));
        }
        for (const auto& [line, index] : normalsAhead_) {
            if (index > scene_.normalCount)
                throw ObjError(scene_.path, line,
                               "a line refers to normal " + std::to_string(index) + ", but the file has only " +
                                   std::to_string(scene_.normalCount));
        }
    }

    static constexpr std::size_t kProgressStep = 4 << 20;

    ObjScene& scene_;
    hostsim::Document& doc_;
    Ownership ownership_;
    std::atomic<std::uint64_t>* bytesRead_;
    const InputText* input_;  // whose pages may go once read
    bool chunk_ = false;      // reading one chunk of a file (ReadChunk)
    const std::unordered_set<std::string>* sourceNames_ = nullptr;
    bool keepGeometry_ = true;  // the current object's geometry goes into the document
    std::size_t begin_ = 0;     // the byte range read
    std::size_t end_ = std::string_view::npos;
    std::size_t reported_ = 0;
    bool byG_ = false;             // g lines name the objects
    bool byUse_ = false;           // vertices belong to the objects that use them
    std::vector<int> localIndex_;  // by use: each owned vertex's index in its object
    // By use: each object's copies of other objects' vertices, by (file-global
    // vertex, object), and the next of the shared vertices to meet.
    static std::uint64_t CopyKey(long long global, int object) {
        return static_cast<std::uint64_t>(global) << 32 | static_cast<std::uint32_t>(object);
    }
    std::unordered_map<std::uint64_t, int> copies_;
    std::size_t nextShared_ = 0;
    // Where g lines name objects: each name's object (the first of a name).
    std::map<std::string_view, int> groupObjects_;
    hostsim::Object* object_ = nullptr;
    int currentObject_ = -1;
    std::string_view statement_;
    int line_ = 0;
    int vertexCount_ = 0;
    int material_ = -1;
    int tag_ = 0;
    std::string group_;
    std::string smoothing_ = "off";
    std::map<std::string, int, std::less<>> materials_;
    std::map<std::pair<std::string, std::string>, int> states_{{{"", "off"}, 0}};
    std::vector<int> points_;
    std::vector<int> uvs_;
    std::vector<int> normals_;
    struct Batch {
        std::vector<Point3> positions;
        std::vector<int> tags;  // empty while every tag is 0
        std::vector<int> starts{0};
        std::vector<int> points;
        std::vector<int> uvs;      // empty until a face has them, then -1 where a face has none
        std::vector<int> normals;  // likewise
        std::vector<hostsim::Object::FaceAttributes> faces;
        void Clear() {
            positions.clear();
            tags.clear();
            starts.resize(1);
            points.clear();
            uvs.clear();
            normals.clear();
            faces.clear();
        }
    };
    Batch batch_;
    std::vector<std::pair<int, int>> texcoordsAhead_;
    std::vector<std::pair<int, int>> normalsAhead_;
};

// What a chunk holds that the chunks after it depend on: how many lines and
// v, vt and vn lines, and its usemtl, g and s lines (few, next to the rest).
struct ChunkScan {
    struct StateLine {
        std::string_view content;
        std::size_t start;
        int line;  // within the chunk, from 1
    };
    int lines = 0;
    int vertices = 0;
    int texcoords = 0;
    int normals = 0;
    std::vector<StateLine> stateLines;
    std::vector<std::string> sourceNames;  // of the chunk's clones
};

ChunkScan ScanChunk(std::string_view text, std::size_t begin, std::size_t end) {
    ChunkScan scan;
    Lines lines(text, begin, end, 0);
    while (lines.Next()) {
        const std::string_view content = lines.content();
        // The first byte decides most lines without finding the keyword.
        if (content.size() > 1 && IsBlank(content[1])) {
            if (content[0] == 'v') {
                ++scan.vertices;
                continue;
            }
            if (content[0] == 'f') continue;
            if (content[0] == 'o') {
                std::string source;
                if (ParseCloneName(SeenName(TrimBlanks(content.substr(2))), &source))
                    scan.sourceNames.push_back(std::move(source));
                continue;
            }
        }
        const std::string_view keyword = Keyword(content);
        if (keyword == "v") {
            ++scan.vertices;
        } else if (keyword == "vt") {
            ++scan.texcoords;
        } else if (keyword == "vn") {
            ++scan.normals;
        } else if (keyword == "usemtl" || keyword == "g" || keyword == "s") {
            scan.stateLines.push_back({content, lines.start(), lines.number()});
        } else if (keyword == "o") {
            std::string source;
            if (ParseCloneName(SeenName(TrimBlanks(RestAfter(content, keyword))), &source))
                scan.sourceNames.push_back(std::move(source));
        }
    }
    scan.lines = lines.number();
    return scan;
}

// Where o lines name the objects, a large file is read in chunks that begin at
// o lines, on the pool: a first pass over the chunks finds the counts and
// usemtl/g/s lines each depends on, the state tables are made from those in
// file order, and then every chunk is read with exactly the context one pass
// would have had, into objects of its own that join the document in order.
// False, or an exception, where that cannot be sure to give what one pass
// gives (a file with errors, shared vertices, or extra vertex numbers after
// the first chunk): the caller then reads the file in one pass.
bool ReadInChunks(ObjScene& scene, TaskPool& pool, std::size_t chunkBytes, std::atomic<std::uint64_t>* bytesRead,
                  bool onlyClonesAndSources) {
    const std::string_view text = scene.text;
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(pool.Threads()) * 4,
                                                     text.size() / std::max<std::size_t>(chunkBytes, 1));
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < wanted; ++k) {
        std::size_t at = text.size() / wanted * k;
        while (at != std::string_view::npos && at > bounds.back()) {
            at = text.find("\no", at - 1);
            if (at == std::string_view::npos) break;
            ++at;  // the o
            const char after = at + 1 < text.size() ? text[at + 1] : '\n';
            if (IsBlank(after) || after == '\r' || after == '\n') {
                if (at > bounds.back()) bounds.push_back(at);
                break;
            }
        }
    }
    bounds.push_back(text.size());
    const std::size_t chunks = bounds.size() - 1;
    if (chunks < 2) return false;

    std::vector<ChunkScan> scans(chunks);
    std::vector<std::function<void()>> tasks;
    tasks.reserve(chunks);
    for (std::size_t i = 0; i < chunks; ++i) {
        tasks.emplace_back([&, i] { scans[i] = ScanChunk(text, bounds[i], bounds[i + 1]); });
    }
    pool.Run(std::move(tasks));

    // The names that may be sources, if only clones and sources are to hold
    // their geometry (see ReadOptions::onlyClonesAndSources).
    std::unordered_set<std::string> sourceNames;
    for (ChunkScan& scan : scans) {
        for (std::string& name : scan.sourceNames) sourceNames.insert(std::move(name));
    }

    // The state tables, in file order, on the scene's own document.
    Parser tables(scene, Ownership{}, nullptr);
    std::vector<ChunkStart> starts(chunks);
    int lines = 0;
    int vertices = 0;
    int texcoords = 0;
    int normals = 0;
    for (std::size_t i = 0; i < chunks; ++i) {
        starts[i] = tables.StateNow();
        starts[i].begin = bounds[i];
        starts[i].end = bounds[i + 1];
        starts[i].linesBefore = lines;
        starts[i].verticesBefore = vertices;
        starts[i].texcoordsBefore = texcoords;
        starts[i].normalsBefore = normals;
        for (const ChunkScan::StateLine& state : scans[i].stateLines)
            tables.ReadStateLine(state.content, state.start, lines + state.line);
        if (scans[i].lines > INT_MAX - lines) return false;
        lines += scans[i].lines;
        vertices += scans[i].vertices;
        texcoords += scans[i].texcoords;
        normals += scans[i].normals;
    }
    scans.clear();

    std::vector<ObjScene> parts(chunks);
    std::vector<std::unique_ptr<Parser>> parsers;
    tasks.clear();
    for (ObjScene& part : parts) {
        part.path = scene.path;
        part.text = text;
        part.document = std::make_unique<hostsim::Document>();
        part.boundsWanted = scene.boundsWanted;
        parsers.push_back(std::make_unique<Parser>(part, Ownership{}, bytesRead));
    }
    for (std::size_t i = 0; i < chunks; ++i) {
        tasks.emplace_back([&, i] {
            parsers[i]->ReadChunk(starts[i], tables, scene.input.get(), onlyClonesAndSources ? &sourceNames : nullptr);
        });
    }
    pool.Run(std::move(tasks));

    // The parts join the scene in order. A chunk after the first begins at an
    // o line, so its leading section is empty: dropped.
    for (std::size_t i = 0; i < chunks; ++i) {
        ObjScene& part = parts[i];
        const std::size_t skip = i == 0 ? 0 : 1;
        if (i > 0 && (part.sections.empty() || part.sections.front().object >= 0 || !part.vertexExtras.empty()))
            return false;
        const int objectBase = scene.document->ObjectCount();
        const int sectionBase = static_cast<int>(scene.sections.size()) - static_cast<int>(skip);
        for (std::size_t k = skip; k < part.sections.size(); ++k) {
            Section section = part.sections[k];
            if (section.object >= 0) section.object += objectBase;
            scene.sections.push_back(section);
        }
        if (scene.boundsWanted) {
            part.bounds.resize(part.objects.size());
            scene.bounds.resize(static_cast<std::size_t>(objectBase));
            scene.bounds.insert(scene.bounds.end(), part.bounds.begin(), part.bounds.end());
        }
        for (ObjectLayout& layout : part.objects) {
            layout.firstSection += sectionBase;
            scene.objects.push_back(std::move(layout));
        }
        for (int k = 0; k < part.document->ObjectCount(); ++k) scene.document->AddObject(part.document->TakeObject(k));
        if (i == 0) {
            scene.newline = part.newline;
            scene.vertexExtras = std::move(part.vertexExtras);
        }
    }
    scene.naming = PartNaming::kO;
    scene.vertexCount = parts.back().vertexCount;
    scene.texcoordCount = parts.back().texcoordCount;
    scene.normalCount = parts.back().normalCount;
    for (const auto& parser : parsers) {
        if (!parser->AheadWithin(scene.texcoordCount, scene.normalCount)) return false;
    }
    scene.sections.shrink_to_fit();
    scene.objects.shrink_to_fit();
    scene.chunksRead = static_cast<int>(chunks);
    return true;
}

}  // namespace

ObjScene ReadObj(std::unique_ptr<const InputText> input, std::string path, const ReadOptions& options) {
    const auto start = [&](ObjScene& scene) {
        scene.document = std::make_unique<hostsim::Document>();
        scene.faceStates.assign(1, FaceState{"", "off"});
        scene.boundsWanted = options.objectBounds;
        scene.bounds.clear();
    };
    ObjScene scene;
    scene.path = std::move(path);
    scene.input = std::move(input);
    scene.text = scene.input->View();
    // Its NUL bytes would otherwise make the first line an unreadable "statement".
    if (scene.text.starts_with("\xFE\xFF") || scene.text.starts_with("\xFF\xFE"))
        throw ObjError(scene.path, 1, "the file is UTF-16 text; save it as UTF-8 or ASCII");
    start(scene);
    OwnershipScan scan(scene.path, options.naming);
    Ownership ownership = scan.Run(scene.text, false, scene.notes);
    if (options.pool != nullptr && options.pool->Threads() > 1 && scene.text.size() / 4 >= options.chunkBytes &&
        ownership.naming == PartNaming::kO && !ownership.byUse) {
        try {
            if (ReadInChunks(scene, *options.pool, options.chunkBytes, options.bytesRead,
                             options.onlyClonesAndSources)) {
                if (scene.boundsWanted) scene.bounds.resize(scene.objects.size());
                return scene;
            }
        } catch (...) {
            // Read in one pass below: it gives the same document, or the error
            // a pass from the start meets first.
        }
        ObjScene again;
        again.path = std::move(scene.path);
        again.input = std::move(scene.input);
        again.text = scene.text;
        again.notes = std::move(scene.notes);
        start(again);
        scene = std::move(again);
    }
    try {
        Parser(scene, std::move(ownership), options.bytesRead).Run();
    } catch (const NeedsOwnership&) {
        // An element uses a vertex listed under another object: read again,
        // knowing whose each vertex is.
        ObjScene again;
        again.path = std::move(scene.path);
        again.input = std::move(scene.input);
        again.text = scene.text;
        start(again);
        Ownership byUse = OwnershipScan(again.path, options.naming).Run(again.text, true, again.notes);
        Parser(again, std::move(byUse), nullptr).Run();
        if (again.boundsWanted) again.bounds.resize(again.objects.size());
        return again;
    }
    if (scene.boundsWanted) scene.bounds.resize(scene.objects.size());
    return scene;
}

ObjScene ReadObj(std::string text, std::string path, const ReadOptions& options) {
    return ReadObj(TextFromString(std::move(text)), std::move(path), options);
}

}  // namespace vintrax::obj
