#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "obj/escape.h"
#include "obj/float_text.h"
#include "obj/obj.h"
#include "obj/text.h"
#include "obj/write_output.h"

namespace vintrax::obj {

using platform::ByteSink;
using platform::TaskPool;
using writing::Chars;
using writing::Output;
using writing::PutDecimal;
using writing::PutFloat;
namespace {

constexpr std::size_t kObjectsAhead = scene::Document::kObjectsAhead;

// Lines of a section, each with its line break (if any), split as the reader
// splits them.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool Next(std::string_view& whole, std::string_view& content) {
        if (pos_ >= text_.size()) return false;
        const Line line = LineAt(text_, pos_);
        whole = text_.substr(pos_, line.next - pos_);
        content = line.content;
        pos_ = line.next;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool IsElement(std::string_view keyword) { return keyword == "f" || keyword == "l" || keyword == "p"; }

const char* ElementKeyword(scene::FaceKind kind) {
    switch (kind) {
        case scene::FaceKind::kLine: return "l";
        case scene::FaceKind::kPoint: return "p";
        case scene::FaceKind::kPolygon: break;
    }
    return "f";
}

// Where each kept `v` line of the input lands in the output: old index plus a
// shift that changes only where changed objects' lines were dropped or added.
// Filled in file order as the lines are written, so every index an element
// line can name (one listed before it) is known by then.
class VertexNumbering {
public:
    void Kept(int oldIndex, long long newIndex) {
        const long long shift = newIndex - oldIndex;
        if (breaks_.empty() ? shift != 0 : shift != breaks_.back().shift) breaks_.push_back({oldIndex, shift});
    }
    long long NewIndex(long long oldIndex) const {
        if (breaks_.empty() || oldIndex < breaks_.front().oldStart) return oldIndex;
        if (oldIndex >= breaks_.back().oldStart) return oldIndex + breaks_.back().shift;
        const auto after = std::upper_bound(breaks_.begin(), breaks_.end(), oldIndex,
                                            [](long long o, const Break& b) { return o < b.oldStart; });
        return oldIndex + std::prev(after)->shift;
    }
    // True while every kept line so far has its old index.
    bool Identity() const { return breaks_.empty(); }

private:
    struct Break {
        long long oldStart;
        long long shift;
    };
    std::vector<Break> breaks_;
};

class Writer {
public:
    Writer(const ObjScene& scene, const std::vector<bool>& changed, ByteSink& sink, const WriteOptions& options)
        : scene_(scene),
          doc_(*scene.document),
          changed_(changed),
          renamed_(options.renamed),
          split_(std::max(options.splitItems, 1)),
          out_(sink, options.pool, [this] { FreeFinished(); }) {}

    void Run() {
        const int objects = doc_.ObjectCount();
        // Only changed objects have a state: most of a scene's objects keep their text.
        stateSlot_.assign(static_cast<std::size_t>(objects), -1);
        std::vector<int> rebuilt;
        for (int object = 0; object < objects; ++object) {
            if (!Changed(object)) continue;
            stateSlot_[static_cast<std::size_t>(object)] = static_cast<int>(rebuilt.size());
            rebuilt.push_back(object);
        }
        states_.resize(rebuilt.size());
        for (std::size_t i = 0; i < rebuilt.size(); ++i) {
            if (i + kObjectsAhead < rebuilt.size()) doc_.PrefetchObject(rebuilt[i + kObjectsAhead]);
            const int object = rebuilt[i];
            CheckWritable(object);
            const ObjectLayout& layout = scene_.objects[static_cast<std::size_t>(object)];
            for (const VertexRun& run : layout.vertices) DropRun(run, object);
        }
        std::sort(dropped_.begin(), dropped_.end(),
                  [](const Dropped& a, const Dropped& b) { return a.first < b.first; });
        CheckLeadingObjectKept();

        std::size_t released = 0;
        for (std::size_t s = 0; s < scene_.sections.size(); ++s) {
            WriteSection(static_cast<int>(s));
            // Input pages written out may leave memory, as the reader let them
            // go: the file need not be resident as a whole. (Copied runs still
            // waiting for a batch of jobs are read back in when written.)
            const std::size_t end = scene_.sections[s].end;
            if (scene_.input != nullptr && end - released >= kReleaseStep) {
                scene_.input->Release(released, end - released);
                released = end;
            }
        }
        out_.Flush();
    }

private:
    struct Dropped {
        int first;
        int count;
        int object;
    };
    struct ObjectState {
        bool dropsLines = false;  // it has input `v` lines to replace
        bool verticesDone = false;
        bool elementsDone = false;
        long long base = 0;         // output index of its first written vertex
        std::vector<int> newIndex;  // its vertex -> rank among written vertices, or -1
    };

    // Every line written for a changed object ends as its naming line does.
    std::string_view NewlineOf(int object) const {
        const int section = scene_.objects[static_cast<std::size_t>(object)].firstSection;
        if (section < 0) return "\n";
        return LineEndText(scene_.sections[static_cast<std::size_t>(section)].lineEnd);
    }

    bool Changed(int object) const {
        return object >= 0 && static_cast<std::size_t>(object) < changed_.size() && changed_[object];
    }
    bool Renamed(int object) const {
        return renamed_ != nullptr && object >= 0 && static_cast<std::size_t>(object) < renamed_->size() &&
               (*renamed_)[static_cast<std::size_t>(object)];
    }

    const scene::Object& ObjectAt(int object) const { return *doc_.GetObject(object); }

    ObjectState& StateOf(int object) {
        return states_[static_cast<std::size_t>(stateSlot_[static_cast<std::size_t>(object)])];
    }

    int LineOf(int object) const {
        const int section = scene_.objects[static_cast<std::size_t>(object)].firstSection;
        return section >= 0 ? scene_.sections[static_cast<std::size_t>(section)].firstLine : 0;
    }

    void CheckWritable(int index) const {
        const scene::Object* found = doc_.GetObject(index);
        if (found == nullptr || static_cast<std::size_t>(index) >= scene_.objects.size())
            throw ObjError(scene_.path, 0, "object " + std::to_string(index) + " is gone from the document");
        const scene::Object& object = *found;
        const auto fail = [&](const std::string& problem) {
            throw ObjError(scene_.path, LineOf(index), "cannot write object " + Quoted(object.name) + ": " + problem);
        };
        const scene::Object::Arrays a = object.View();
        for (const int tag : a.vertexTags) {
            if (tag < 0 || static_cast<std::size_t>(tag) > scene_.vertexExtras.size())
                fail("a vertex has extra data " + std::to_string(tag) + ", which the file never had");
        }
        int namedMaterial = -1;  // the last one found to have a name
        const int* const refCounts = a.refCounts.data();
        const std::size_t vertexSlots = a.refCounts.size();
        const auto texcoords = static_cast<unsigned>(std::max(scene_.texcoordCount, 0));
        const auto normals = static_cast<unsigned>(std::max(scene_.normalCount, 0));
        for (int face = 0; face < static_cast<int>(a.faces.size()); ++face) {
            if (!a.FaceLive(face)) continue;
            const int material = a.Material(face);
            if (material != -1 && material != namedMaterial) {
                if (doc_.MaterialName(material) == nullptr)
                    fail("a face uses material " + std::to_string(material) + ", which has no name");
                namedMaterial = material;
            }
            // A live vertex that a live face uses has a reference count. The
            // corners are looked at by index, unsigned: one comparison each
            // catches a negative one too.
            const auto first = static_cast<std::size_t>(a.faceStarts[static_cast<std::size_t>(face)]);
            const auto last = static_cast<std::size_t>(a.faceStarts[static_cast<std::size_t>(face) + 1]);
            for (std::size_t c = first; c < last; ++c) {
                const auto point = static_cast<unsigned>(a.corners[c]);
                if (point >= vertexSlots || refCounts[point] <= 0) fail("a face uses a deleted vertex");
            }
            if (a.FaceHasUVs(face)) {
                for (std::size_t c = first; c < last; ++c) {
                    if (static_cast<unsigned>(a.cornerUVs[c]) >= texcoords)
                        fail("a face uses texture coordinate " + std::to_string(a.cornerUVs[c]) +
                             ", which the file does not have");
                }
            }
            if (a.FaceHasNormals(face)) {
                for (std::size_t c = first; c < last; ++c) {
                    if (static_cast<unsigned>(a.cornerNormals[c]) >= normals)
                        fail("a face uses normal " + std::to_string(a.cornerNormals[c]) +
                             ", which the file does not have");
                }
            }
            const int tag = a.Tag(face);
            if (tag < 0 || static_cast<std::size_t>(tag) >= scene_.faceStates.size())
                fail("a face has group/smoothing state " + std::to_string(tag) + ", which the file never had");
        }
    }

    // An object's `v` lines go, except those another object that stays as it
    // is uses too: its element lines still need them where they are. (Where
    // every object using a line is written anew, the line would be left to
    // nobody: a vertex no element uses.)
    void DropRun(const VertexRun& run, int object) {
        const auto drop = [&](int from, int to) {
            if (from >= to) return;
            dropped_.push_back({from, to - from, object});
            StateOf(object).dropsLines = true;
        };
        const std::vector<int>& shared = scene_.sharedVertices;
        int first = run.first;
        const int end = run.first + run.count;
        for (auto it = std::lower_bound(shared.begin(), shared.end(), first); it != shared.end() && *it < end; ++it) {
            if (!NeededAsText(static_cast<std::size_t>(it - shared.begin()))) continue;
            drop(first, *it);
            first = *it + 1;
        }
        drop(first, end);
    }

    // Whether an object that keeps its lines uses shared vertex i.
    bool NeededAsText(std::size_t i) const {
        // A scene made without the table (by hand) keeps every shared line.
        if (i + 1 >= scene_.sharedUserStart.size()) return true;
        for (int k = scene_.sharedUserStart[i]; k < scene_.sharedUserStart[i + 1]; ++k) {
            if (!Changed(scene_.sharedUsers[static_cast<std::size_t>(k)])) return true;
        }
        return false;
    }

    // The unnamed object before the first o line is there on reading only for
    // its lines. When it has no element, every one of its `v` lines belongs to
    // changed objects, and none of them has a used vertex to write in their
    // place, nothing would be left of it: the objects after it would be read
    // back one place early. Refused before anything is written.
    void CheckLeadingObjectKept() const {
        if (scene_.sections.empty()) return;
        const Section& lead = scene_.sections.front();
        if (lead.object < 0 || Changed(lead.object) || lead.vertexCount == 0) return;
        if (scene_.objects[static_cast<std::size_t>(lead.object)].hasElements) return;
        const int end = lead.firstVertex + lead.vertexCount;
        int gone = 0;
        for (const Dropped& run : dropped_) {
            if (run.first >= end) break;
            const int from = std::max(run.first, lead.firstVertex);
            const int to = std::min(run.first + run.count, end);
            if (from >= to) continue;
            gone += to - from;
            const auto refCounts = ObjectAt(run.object).View().refCounts;
            if (std::any_of(refCounts.begin(), refCounts.end(), [](int count) { return count > 0; })) return;
        }
        if (gone < lead.vertexCount) return;
        throw ObjError(scene_.path, lead.firstLine,
                       "cannot write the unnamed object before the first o line: its `v` lines belong to rebuilt "
                       "objects that no longer use them, and without them it would be gone");
    }

    // The changed object owning input `v` line `oldIndex`, or -1.
    int DroppedOwner(int oldIndex) {
        while (nextDropped_ < dropped_.size() &&
               dropped_[nextDropped_].first + dropped_[nextDropped_].count <= oldIndex)
            ++nextDropped_;
        if (nextDropped_ < dropped_.size() && dropped_[nextDropped_].first <= oldIndex)
            return dropped_[nextDropped_].object;
        return -1;
    }

    bool DropsVerticesIn(const Section& section) const {
        const int end = section.firstVertex + section.vertexCount;
        for (std::size_t i = nextDropped_; i < dropped_.size() && dropped_[i].first < end; ++i) {
            if (dropped_[i].first + dropped_[i].count > section.firstVertex) return true;
        }
        return false;
    }

    void WriteSection(int index) {
        const Section& section = scene_.sections[static_cast<std::size_t>(index)];
        std::string_view text(scene_.text.data() + section.begin, section.end - section.begin);
        const bool changed = Changed(section.object);
        const bool renamed = Renamed(section.object);
        if (!changed && !renamed && numbering_.Identity() && written_ == read_ && !DropsVerticesIn(section)) {
            out_.Put(text);
            read_ += section.vertexCount;
            written_ += section.vertexCount;
            return;
        }
        // The reader looks past a byte order mark for the first line's statement;
        // so must the writer, or that line would be copied as well as rewritten.
        if (section.begin == 0 && text.starts_with(kByteOrderMark)) {
            out_.PutByteOrderMark(kByteOrderMark);
            text.remove_prefix(kByteOrderMark.size());
        }
        if (changed) {
            material_ = section.startMaterial;
            tag_ = section.startTag;
        }
        const bool byName = scene_.naming == PartNaming::kG;
        LineCursor lines(text);
        std::string_view whole, content;
        for (bool first = true; lines.Next(whole, content); first = false) {
            const std::string_view keyword = Keyword(content);
            if (first && renamed && keyword == (byName ? "g" : "o")) {
                out_.Put(keyword);
                out_.Put(" ");
                out_.Put(ObjectAt(section.object).name);
                out_.Put(whole.substr(content.size()));
                continue;
            }
            if (keyword == "v") {
                const int oldIndex = read_++;
                const int owner = DroppedOwner(oldIndex);
                if (owner < 0) {
                    out_.Put(whole);
                    numbering_.Kept(oldIndex, written_++);
                } else if (!StateOf(owner).verticesDone) {
                    WriteVertices(owner);
                }
                continue;
            }
            if (IsElement(keyword)) {
                if (!changed) {
                    CopyElementLine(content);
                    out_.Put(whole.substr(content.size()));
                } else if (!StateOf(section.object).elementsDone) {
                    WriteElements(section.object);
                }
                continue;
            }
            // Changed objects' elements bring the state lines they need; the rest go.
            if (changed && (keyword == "usemtl" || keyword == "s" || (keyword == "g" && !byName))) continue;
            out_.Put(whole);
        }
        if (changed) {
            // A placeholder gets its geometry at the end of its first section.
            const ObjectLayout& layout = scene_.objects[static_cast<std::size_t>(section.object)];
            if (layout.firstSection == index) {
                const ObjectState& state = StateOf(section.object);
                if (!state.dropsLines && !state.verticesDone) WriteVertices(section.object);
                if (!layout.hasElements) WriteElements(section.object);
            }
            SwitchState(out_, material_, tag_, section.endMaterial, section.endTag, NewlineOf(section.object));
        }
    }

    // An element line of an object that stays: only its vertex indexes can
    // need new numbers, where changed objects before it changed how many
    // vertices they have. vt and vn pools keep their order.
    void CopyElementLine(std::string_view line) {
        if (numbering_.Identity() && written_ == read_) {
            out_.Put(line);
            return;
        }
        std::size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) ++i;
        ++i;  // the keyword
        out_.Put(line.substr(0, i));
        while (i < line.size()) {
            const std::size_t blanks = i;
            while (i < line.size() && IsBlank(line[i])) ++i;
            out_.Put(line.substr(blanks, i - blanks));
            if (i == line.size()) break;
            if (line[i] == '#') {
                out_.Put(line.substr(i));
                return;
            }
            long long index = 0;
            const auto [next, ec] = std::from_chars(line.data() + i, line.data() + line.size(), index);
            if (ec == std::errc() && index != 0) {
                // Relative indexes count back from this line, in old and new numbering alike.
                const long long oldIndex = index > 0 ? index - 1 : read_ + index;
                const long long newIndex = numbering_.NewIndex(oldIndex);
                out_.PutInt(index > 0 ? newIndex + 1 : newIndex - written_);
                i = static_cast<std::size_t>(next - line.data());
            }
            const std::size_t rest = i;
            while (i < line.size() && !IsBlank(line[i])) ++i;
            out_.Put(line.substr(rest, i - rest));
        }
    }

    // The object's used vertices; one no element uses would stay behind at its
    // source's place, so it is left out. Formatted by jobs, a range of
    // vertices each, so that one large object keeps every thread busy.
    void WriteVertices(int index) {
        const scene::Object& object = ObjectAt(index);
        ObjectState& state = StateOf(index);
        state.verticesDone = true;
        state.base = written_;
        const scene::Object::Arrays a = object.View();
        const int count = static_cast<int>(a.positions.size());
        state.newIndex.assign(static_cast<std::size_t>(count), -1);
        int rank = 0;
        for (int vertex = 0; vertex < count; ++vertex) {
            if (a.refCounts[static_cast<std::size_t>(vertex)] <= 0) continue;  // unused, or deleted
            state.newIndex[static_cast<std::size_t>(vertex)] = rank++;
        }
        written_ += rank;
        if (rank == 0) return;
        const std::string_view newline = NewlineOf(index);
        out_.StartLine(newline);
        for (int from = 0; from < count; from += split_) {
            const int to = std::min(count, from + split_);
            const auto ranks = std::span<const int>(state.newIndex)
                                   .subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            const bool empty = std::all_of(ranks.begin(), ranks.end(), [](int r) { return r < 0; });
            out_.PutJob(
                [this, &object, from, to, newline](Chars& text) { FormatVertices(object, from, to, newline, text); },
                static_cast<std::size_t>(to - from) * 40, empty, newline);
        }
    }

    void FormatVertices(const scene::Object& object, int from, int to, std::string_view newline, Chars& text) const {
        const scene::Object::Arrays a = object.View();
        text.Reserve(static_cast<std::size_t>(to - from) * 48);
        for (int vertex = from; vertex < to; ++vertex) {
            if (a.refCounts[static_cast<std::size_t>(vertex)] <= 0) continue;  // unused, or deleted
            const Point3 p = a.positions[static_cast<std::size_t>(vertex)];
            char* at = text.Claim(3 * 32 + 8);
            *at++ = 'v';
            *at++ = ' ';
            at = PutFloat(at, p.x);
            *at++ = ' ';
            at = PutFloat(at, p.y);
            *at++ = ' ';
            at = PutFloat(at, p.z);
            text.Commit(at);
            if (const int tag = a.VertexTag(vertex); tag > 0) {
                const TextSpan& extras = scene_.vertexExtras[static_cast<std::size_t>(tag) - 1];
                text.Put(' ');
                text.Put(scene_.text.substr(extras.offset, extras.length));
            }
            text.Put(newline);
        }
    }

    // Formatted by jobs too, a range of faces each; a range starts in the
    // usemtl/g/s state the faces before it leave.
    void WriteElements(int index) {
        ObjectState& state = StateOf(index);
        if (!state.verticesDone) WriteVertices(index);
        state.elementsDone = true;
        const scene::Object& object = ObjectAt(index);
        const scene::Object::Arrays a = object.View();
        const int count = static_cast<int>(a.faces.size());
        int live = 0;
        while (live < count && !a.FaceLive(live)) ++live;
        if (live == count) {
            state.newIndex = {};
            return;
        }
        const std::string_view newline = NewlineOf(index);
        out_.StartLine(newline);
        bool allMade = true;
        for (int from = 0; from < count; from += split_) {
            const int to = std::min(count, from + split_);
            const int material = material_;
            const int tag = tag_;
            bool empty = true;
            for (int face = to - 1; face >= from; --face) {
                if (!a.FaceLive(face)) continue;
                material_ = a.Material(face);
                tag_ = a.Tag(face);
                empty = false;
                break;
            }
            const auto corners = static_cast<std::size_t>(a.faceStarts[static_cast<std::size_t>(to)] -
                                                          a.faceStarts[static_cast<std::size_t>(from)]);
            allMade =
                out_.PutJob([this, &object, &state, from, to, material, tag, newline](
                                Chars& text) { FormatElements(object, state, from, to, material, tag, newline, text); },
                            static_cast<std::size_t>(to - from) * 16 + corners * 12, empty, newline) &&
                allMade;
        }
        // The ranks go once the jobs that read them have run.
        if (allMade) {
            state.newIndex = {};
        } else {
            finished_.push_back(index);
        }
    }

    void FormatElements(const scene::Object& object, const ObjectState& state, int from, int to, int material, int tag,
                        std::string_view newline, Chars& text) const {
        const scene::Object::Arrays a = object.View();
        text.Reserve(static_cast<std::size_t>(a.faceStarts[static_cast<std::size_t>(to)] -
                                              a.faceStarts[static_cast<std::size_t>(from)]) *
                     24);
        const int* const rank = state.newIndex.data();
        for (int face = from; face < to; ++face) {
            if (!a.FaceLive(face)) continue;
            SwitchState(text, material, tag, a.Material(face), a.Tag(face), newline);
            const auto points = a.Of(a.corners, face);
            const auto uvs = a.FaceHasUVs(face) ? a.Of(a.cornerUVs, face) : std::span<const int>{};
            const auto normals = a.FaceHasNormals(face) ? a.Of(a.cornerNormals, face) : std::span<const int>{};
            // A face's line written through a pointer: the per-piece room
            // checks and size stores were most of the cost of its corners.
            char* at = text.Claim(8 + points.size() * 64 + newline.size());
            *at++ = ElementKeyword(a.Kind(face))[0];
            for (std::size_t corner = 0; corner < points.size(); ++corner) {
                *at++ = ' ';
                at = PutDecimal(at, static_cast<unsigned long long>(state.base + rank[points[corner]] + 1));
                if (!uvs.empty() || !normals.empty()) *at++ = '/';
                if (!uvs.empty() && uvs[corner] >= 0) at = PutDecimal(at, static_cast<unsigned>(uvs[corner]) + 1ull);
                if (!normals.empty() && normals[corner] >= 0) {
                    *at++ = '/';
                    at = PutDecimal(at, static_cast<unsigned>(normals[corner]) + 1ull);
                }
            }
            at = std::copy(newline.begin(), newline.end(), at);
            text.Commit(at);
        }
    }

    // The ranks of objects whose element jobs have run are no longer needed.
    void FreeFinished() {
        for (const int index : finished_) StateOf(index).newIndex = {};
        finished_.clear();
    }

    // Emits the usemtl, g and s lines that take the reader's state from
    // (material, tag) to (toMaterial, toTag), and updates the former.
    template <typename Out>
    void SwitchState(Out& out, int& material, int& tag, int toMaterial, int toTag, std::string_view newline) const {
        if (toMaterial != material) {
            out.StartLine(newline);
            out.Put("usemtl");
            if (toMaterial != -1) {
                out.Put(' ');
                out.Put(*doc_.MaterialName(toMaterial));
            }
            out.Put(newline);
            material = toMaterial;
        }
        if (toTag != tag) {
            const FaceState& from = scene_.faceStates[tag];
            const FaceState& to = scene_.faceStates[toTag];
            if (to.group != from.group) {
                out.StartLine(newline);
                out.Put('g');
                if (!to.group.empty()) {
                    out.Put(' ');
                    out.Put(to.group);
                }
                out.Put(newline);
            }
            if (to.smoothing != from.smoothing) {
                out.StartLine(newline);
                out.Put("s ");
                out.Put(to.smoothing);
                out.Put(newline);
            }
            tag = toTag;
        }
    }

    static constexpr std::size_t kReleaseStep = 4 << 20;

    const ObjScene& scene_;
    const scene::Document& doc_;
    const std::vector<bool>& changed_;
    const std::vector<bool>* renamed_;
    const int split_;  // vertices or faces per formatting job
    Output out_;
    std::vector<int> finished_;   // objects whose element jobs are placed
    std::vector<int> stateSlot_;  // per object: its entry in states_, or -1
    std::vector<ObjectState> states_;
    std::vector<Dropped> dropped_;  // input v lines of changed objects, by first index
    std::size_t nextDropped_ = 0;
    VertexNumbering numbering_;
    int read_ = 0;           // input v lines passed
    long long written_ = 0;  // v lines written
    int material_ = -1;
    int tag_ = 0;
};

}  // namespace

void WriteObj(const ObjScene& scene, const std::vector<bool>& changed, ByteSink& sink, const WriteOptions& options) {
    Writer(scene, changed, sink, options).Run();
}

}  // namespace vintrax::obj
