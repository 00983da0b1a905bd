#include "tools/vintrax-update/obj_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "tools/vintrax-update/obj_text.h"

namespace vintrax::objtool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Gathers small pieces into large writes. Generated lines are formatted
// straight into the buffer: a rebuilt clone is millions of short pieces.
class Output {
public:
    explicit Output(ByteSink& sink) : sink_(sink), buffer_(new char[kChunk + kSlack]), end_(buffer_.get()) {}

    void Put(std::string_view bytes) {
        if (bytes.empty()) return;
        endsLine_ = bytes.back() == '\n';
        if (bytes.size() >= kSlack) {
            Flush();
            sink_.Write(bytes);
            return;
        }
        Room(bytes.size());
        std::memcpy(end_, bytes.data(), bytes.size());
        end_ += bytes.size();
    }
    void Put(char c) {
        Room(1);
        *end_++ = c;
        endsLine_ = c == '\n';
    }
    void PutInt(long long value) {
        Room(24);
        end_ = std::to_chars(end_, end_ + 24, value).ptr;
        endsLine_ = false;
    }
    void PutFloat(float value) {
        Room(32);
        end_ = std::to_chars(end_, end_ + 32, value).ptr;
        endsLine_ = false;
    }
    // The byte order mark opens the first line instead of ending one, so a line
    // generated right after it must not be pushed onto a line of its own.
    void PutByteOrderMark(std::string_view mark) {
        Put(mark);
        endsLine_ = true;
    }
    // Generated lines may follow the input's last line, which may lack a newline.
    void StartLine(std::string_view newline) {
        if (!endsLine_) Put(newline);
    }
    void Flush() {
        if (end_ == buffer_.get()) return;
        sink_.Write(std::string_view(buffer_.get(), static_cast<std::size_t>(end_ - buffer_.get())));
        end_ = buffer_.get();
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    static constexpr std::size_t kSlack = 1 << 12;  // room past kChunk for one piece

    void Room(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - buffer_.get()) + bytes > kChunk) Flush();
    }

    ByteSink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* end_;
    bool endsLine_ = true;
};

// Lines of a section, each with its line break (if any).
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool Next(std::string_view& whole, std::string_view& content) {
        if (pos_ >= text_.size()) return false;
        const std::size_t nl = text_.find('\n', pos_);
        const std::size_t end = nl == std::string_view::npos ? text_.size() : nl + 1;
        whole = text_.substr(pos_, end - pos_);
        content = whole;
        if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        pos_ = end;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool IsElement(std::string_view keyword) { return keyword == "f" || keyword == "l" || keyword == "p"; }

const char* ElementKeyword(hostsim::FaceKind kind) {
    switch (kind) {
        case hostsim::FaceKind::kLine: return "l";
        case hostsim::FaceKind::kPoint: return "p";
        case hostsim::FaceKind::kPolygon: break;
    }
    return "f";
}

// Where each kept `v` line of the input lands in the output: old index plus a
// shift that changes only where rebuilt objects' lines were dropped or added.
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
    Writer(const ObjScene& scene, const std::vector<bool>& fromDocument, ByteSink& sink)
        : scene_(scene), doc_(*scene.document), fromDocument_(fromDocument), out_(sink) {}

    void Run() {
        const int objects = doc_.ObjectCount();
        state_.assign(static_cast<std::size_t>(objects), ObjectState{});
        for (int object = 0; object < objects; ++object) {
            if (!Regenerated(object)) continue;
            CheckWritable(object);
            const ObjectLayout& layout = scene_.objects[static_cast<std::size_t>(object)];
            for (const VertexRun& run : layout.vertices) DropRun(run, object);
        }
        std::sort(dropped_.begin(), dropped_.end(),
                  [](const Dropped& a, const Dropped& b) { return a.first < b.first; });

        for (std::size_t s = 0; s < scene_.sections.size(); ++s) WriteSection(static_cast<int>(s));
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

    bool Regenerated(int object) const {
        return object >= 0 && static_cast<std::size_t>(object) < fromDocument_.size() && fromDocument_[object];
    }

    const hostsim::Object& ObjectAt(int object) const { return *doc_.GetObject(object); }

    int LineOf(int object) const {
        const int section = scene_.objects[static_cast<std::size_t>(object)].firstSection;
        return section >= 0 ? scene_.sections[static_cast<std::size_t>(section)].firstLine : 0;
    }

    void CheckWritable(int index) const {
        const hostsim::Object* found = doc_.GetObject(index);
        if (found == nullptr || static_cast<std::size_t>(index) >= scene_.objects.size())
            throw ObjError(scene_.path, 0, "object " + std::to_string(index) + " is gone from the document");
        const hostsim::Object& object = *found;
        const auto fail = [&](const std::string& problem) {
            throw ObjError(scene_.path, LineOf(index), "cannot write object " + object.name + ": " + problem);
        };
        for (int vertex = 0; vertex < object.VertexCount(); ++vertex) {
            const int tag = object.VertexTag(vertex);
            if (tag < 0 || static_cast<std::size_t>(tag) > scene_.vertexExtras.size())
                fail("a vertex has extra data " + std::to_string(tag) + ", which the file never had");
        }
        for (int face = 0; face < object.FaceCount(); ++face) {
            if (object.FaceDeleted(face)) continue;
            const int material = object.FaceMaterial(face);
            if (material != -1 && doc_.MaterialName(material) == nullptr)
                fail("a face uses material " + std::to_string(material) + ", which has no name");
            for (const int point : object.FacePoints(face)) {
                if (point < 0 || point >= object.VertexCount() || object.VertexDeleted(point))
                    fail("a face uses a deleted vertex");
            }
            for (const int uv : object.FaceUVs(face)) {
                if (uv < 0 || uv >= scene_.texcoordCount)
                    fail("a face uses texture coordinate " + std::to_string(uv) + ", which the file does not have");
            }
            for (const int normal : object.FaceNormals(face)) {
                if (normal < 0 || normal >= scene_.normalCount)
                    fail("a face uses normal " + std::to_string(normal) + ", which the file does not have");
            }
            const int tag = object.FaceTag(face);
            if (tag < 0 || static_cast<std::size_t>(tag) >= scene_.faceStates.size())
                fail("a face has group/smoothing state " + std::to_string(tag) + ", which the file never had");
        }
    }

    // An object's `v` lines go, except those another object uses too: that one
    // still needs them where they are.
    void DropRun(const VertexRun& run, int object) {
        const auto drop = [&](int from, int to) {
            if (from >= to) return;
            dropped_.push_back({from, to - from, object});
            state_[static_cast<std::size_t>(object)].dropsLines = true;
        };
        const std::vector<int>& shared = scene_.sharedVertices;
        int first = run.first;
        const int end = run.first + run.count;
        for (auto it = std::lower_bound(shared.begin(), shared.end(), first); it != shared.end() && *it < end; ++it) {
            drop(first, *it);
            first = *it + 1;
        }
        drop(first, end);
    }

    // The rebuilt object owning input `v` line `oldIndex`, or -1.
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
        const bool regenerated = Regenerated(section.object);
        if (!regenerated && numbering_.Identity() && written_ == read_ && !DropsVerticesIn(section)) {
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
        if (regenerated) {
            material_ = section.startMaterial;
            tag_ = section.startTag;
        }
        const bool byName = scene_.naming == PartNaming::kG;
        LineCursor lines(text);
        std::string_view whole, content;
        while (lines.Next(whole, content)) {
            const std::string_view keyword = Keyword(content);
            if (keyword == "v") {
                const int oldIndex = read_++;
                const int owner = DroppedOwner(oldIndex);
                if (owner < 0) {
                    out_.Put(whole);
                    numbering_.Kept(oldIndex, written_++);
                } else if (!state_[static_cast<std::size_t>(owner)].verticesDone) {
                    WriteVertices(owner);
                }
                continue;
            }
            if (IsElement(keyword)) {
                if (!regenerated) {
                    CopyElementLine(content);
                    out_.Put(whole.substr(content.size()));
                } else if (!state_[static_cast<std::size_t>(section.object)].elementsDone) {
                    WriteElements(section.object);
                }
                continue;
            }
            // Regenerated elements bring the state lines they need; the rest go.
            if (regenerated && (keyword == "usemtl" || keyword == "s" || (keyword == "g" && !byName))) continue;
            out_.Put(whole);
        }
        if (regenerated) {
            // A placeholder gets its geometry at the end of its first section.
            const ObjectLayout& layout = scene_.objects[static_cast<std::size_t>(section.object)];
            if (layout.firstSection == index) {
                const ObjectState& state = state_[static_cast<std::size_t>(section.object)];
                if (!state.dropsLines && !state.verticesDone) WriteVertices(section.object);
                if (!layout.hasElements) WriteElements(section.object);
            }
            SwitchState(section.endMaterial, section.endTag);
        }
    }

    // An element line of an object that stays: only its vertex indexes can
    // need new numbers, where rebuilt objects before it changed how many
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
    // source's place, so it is left out.
    void WriteVertices(int index) {
        const hostsim::Object& object = ObjectAt(index);
        ObjectState& state = state_[static_cast<std::size_t>(index)];
        state.verticesDone = true;
        state.base = written_;
        const int count = object.VertexCount();
        state.newIndex.assign(static_cast<std::size_t>(count), -1);
        int rank = 0;
        for (int vertex = 0; vertex < count; ++vertex) {
            if (object.VertexDeleted(vertex) || object.VertexRefCount(vertex) <= 0) continue;
            state.newIndex[static_cast<std::size_t>(vertex)] = rank++;
            const Point3 p = object.Vertex(vertex);
            out_.StartLine(scene_.newline);
            out_.Put("v ");
            out_.PutFloat(p.x);
            out_.Put(' ');
            out_.PutFloat(p.y);
            out_.Put(' ');
            out_.PutFloat(p.z);
            if (const int tag = object.VertexTag(vertex); tag > 0) {
                const TextSpan& extras = scene_.vertexExtras[static_cast<std::size_t>(tag) - 1];
                out_.Put(' ');
                out_.Put(scene_.text.substr(extras.offset, extras.length));
            }
            out_.Put(scene_.newline);
        }
        written_ += rank;
    }

    void WriteElements(int index) {
        ObjectState& state = state_[static_cast<std::size_t>(index)];
        if (!state.verticesDone) WriteVertices(index);
        state.elementsDone = true;
        const hostsim::Object& object = ObjectAt(index);
        const int count = object.FaceCount();
        for (int face = 0; face < count; ++face) {
            if (object.FaceDeleted(face)) continue;
            SwitchState(object.FaceMaterial(face), object.FaceTag(face));
            const auto points = object.FacePoints(face);
            const auto uvs = object.FaceUVs(face);
            const auto normals = object.FaceNormals(face);
            out_.StartLine(scene_.newline);
            out_.Put(ElementKeyword(object.KindOfFace(face)));
            for (std::size_t corner = 0; corner < points.size(); ++corner) {
                out_.Put(' ');
                out_.PutInt(state.base + state.newIndex[static_cast<std::size_t>(points[corner])] + 1);
                if (!uvs.empty() || !normals.empty()) out_.Put('/');
                if (!uvs.empty() && uvs[corner] >= 0) out_.PutInt(static_cast<long long>(uvs[corner]) + 1);
                if (!normals.empty() && normals[corner] >= 0) {
                    out_.Put('/');
                    out_.PutInt(static_cast<long long>(normals[corner]) + 1);
                }
            }
            out_.Put(scene_.newline);
        }
        state.newIndex = {};
    }

    // Emits the usemtl, g and s lines that take the reader's state from the
    // current one to (material, tag).
    void SwitchState(int material, int tag) {
        if (material != material_) {
            out_.StartLine(scene_.newline);
            out_.Put("usemtl");
            if (material != -1) {
                out_.Put(' ');
                PutName(*doc_.MaterialName(material));
            }
            out_.Put(scene_.newline);
            material_ = material;
        }
        if (tag != tag_) {
            const FaceState& from = scene_.faceStates[tag_];
            const FaceState& to = scene_.faceStates[tag];
            if (to.group != from.group) {
                out_.StartLine(scene_.newline);
                out_.Put('g');
                if (!to.group.empty()) {
                    out_.Put(' ');
                    PutName(to.group);
                }
                out_.Put(scene_.newline);
            }
            if (to.smoothing != from.smoothing) {
                out_.StartLine(scene_.newline);
                out_.Put("s ");
                PutName(to.smoothing);
                out_.Put(scene_.newline);
            }
            tag_ = tag;
        }
    }

    // A name that ends in CR would lose it on reading, the CR taken for half of
    // a CRLF line end; a blank after it is trimmed on reading and keeps the CR.
    void PutName(std::string_view name) {
        out_.Put(name);
        if (name.ends_with('\r')) out_.Put(' ');
    }

    const ObjScene& scene_;
    const hostsim::Document& doc_;
    const std::vector<bool>& fromDocument_;
    Output out_;
    std::vector<ObjectState> state_;
    std::vector<Dropped> dropped_;  // input v lines of regenerated objects, by first index
    std::size_t nextDropped_ = 0;
    VertexNumbering numbering_;
    int read_ = 0;           // input v lines passed
    long long written_ = 0;  // v lines written
    int material_ = -1;
    int tag_ = 0;
};

}  // namespace

void WriteObj(const ObjScene& scene, const std::vector<bool>& fromDocument, ByteSink& sink) {
    Writer(scene, fromDocument, sink).Run();
}

}  // namespace vintrax::objtool
