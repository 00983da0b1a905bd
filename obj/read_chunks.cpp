// Where o lines name the objects, a large file is read in chunks that begin
// at o lines, on the pool. A first look over the chunks finds what each
// depends on (how many lines and v, vt and vn lines come before it, its
// usemtl, g and s lines); the material and group/smoothing tables are then
// made once, in file order, and each chunk's pass takes the entries of its
// state lines from them in turn: no chunk holds a copy of a table. The chunks'
// objects join the document in order.
#include "obj/read_chunks.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "obj/read_pass.h"
#include "platform/free_memory.h"

namespace vintrax::obj::reading {
namespace {

bool IsLineStart(std::string_view text, std::size_t at) {
    return at == 0 || text[at - 1] == '\n' || (text[at - 1] == '\r' && text[at] != '\n');
}

// The first o line that starts at or after `from`, or npos.
std::size_t ObjectLineFrom(std::string_view text, std::size_t from) {
    std::size_t at = from;
    if (at < text.size() && !IsLineStart(text, at)) at = LineAt(text, at).next;
    while (at < text.size()) {
        const char after = at + 1 < text.size() ? text[at + 1] : '\n';
        if (text[at] == 'o' && (IsBlank(after) || after == '\r' || after == '\n')) return at;
        at = LineAt(text, at).next;
    }
    return std::string_view::npos;
}

std::vector<std::size_t> ChunkBounds(std::string_view text, std::size_t wanted) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < wanted; ++k) {
        const std::size_t at = ObjectLineFrom(text, std::max(text.size() / wanted * k, bounds.back() + 1));
        if (at == std::string_view::npos) break;
        bounds.push_back(at);
    }
    bounds.push_back(text.size());
    return bounds;
}

// A usemtl, g or s line of a chunk: its kind and its name (the text after
// the keyword, blanks trimmed).
struct StateLine {
    std::size_t name = 0;  // offset in the text, or for a long name its index in ChunkScan::longNames
    std::uint32_t length = 0;
    char kind = 'u';  // 'u'semtl, 'g' or 's'
    bool isLong = false;
};

// A long name, hashed and copied on the chunk's thread: the tables then keep
// the copy, and the one thread that makes them neither reads nor hashes it.
struct LongName {
    std::string copy;
    std::string_view text;  // the copy's bytes, wherever the copy goes
    std::uint64_t hash = 0;
};

// What a chunk holds that the chunks after it depend on.
struct ChunkScan {
    int lines = 0;
    int vertices = 0;
    int texcoords = 0;
    int normals = 0;
    std::vector<StateLine> stateLines;
    std::vector<LongName> longNames;  // each once per chunk
    EntryIndex longIndex;
    // The sources its clones name, copied one after another: looked up once
    // every chunk is scanned, when the pages they lie in have gone.
    std::string sourceNames;
    struct Source {
        std::size_t offset;  // in sourceNames
        std::size_t length;
        std::uint64_t hash;  // NameHash, worked out on the chunk's thread
    };
    std::vector<Source> sources;
};

// Names this long are copied by the chunk's thread.
constexpr std::size_t kLongName = 256;

void NoteStateLine(std::string_view text, std::string_view keyword, std::string_view content, ChunkScan& scan) {
    const std::string_view name =
        TrimBlanks(content.substr(static_cast<std::size_t>(keyword.data() - content.data()) + keyword.size()));
    StateLine line;
    line.kind = keyword[0];
    line.length = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), UINT32_MAX));
    line.name = static_cast<std::size_t>(name.data() - text.data());
    if (name.size() >= kLongName && line.kind != 's') {
        const std::uint64_t hash = NameHash(name);
        int found =
            scan.longIndex.Find(hash, [&](int i) { return scan.longNames[static_cast<std::size_t>(i)].text == name; });
        if (found < 0) {
            found = static_cast<int>(scan.longNames.size());
            scan.longNames.push_back({std::string(name), {}, hash});
            scan.longNames.back().text = scan.longNames.back().copy;
            scan.longIndex.Insert(hash, found);
        }
        line.name = static_cast<std::size_t>(found);
        line.isLong = true;
    }
    scan.stateLines.push_back(line);
}

void NoteSource(std::string_view rest, const CloneNames* clones, ChunkScan& scan) {
    if (clones == nullptr) return;
    std::string_view source;
    if (!clones->IsClone(TrimBlanks(rest), source) || source.empty()) return;
    scan.sources.push_back({scan.sourceNames.size(), source.size(), NameHash(source)});
    scan.sourceNames += source;
}

// Pages looked at leave memory again this often, as the passes let them go.
constexpr std::size_t kReleaseStep = 1 << 20;

ChunkScan ScanChunk(std::string_view text, std::size_t begin, const CloneNames* clones,
                    const platform::InputText* input) {
    ChunkScan scan;
    std::size_t at = begin == 0 && text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : begin;
    std::size_t released = begin;
    while (at < text.size()) {
        const Line line = LineAt(text, at);
        at = line.next;
        if (at - released >= kReleaseStep) {
            input->Release(released, at - released);
            released = at;
        }
        ++scan.lines;
        const std::string_view content = line.content;
        // The first byte decides most lines without finding the keyword.
        if (content.size() > 1 && IsBlank(content[1])) {
            if (content[0] == 'v') {
                ++scan.vertices;
                continue;
            }
            if (content[0] == 'f') continue;
        }
        const std::string_view keyword = Keyword(content);
        if (keyword == "v") {
            ++scan.vertices;
        } else if (keyword == "vt") {
            ++scan.texcoords;
        } else if (keyword == "vn") {
            ++scan.normals;
        } else if (keyword == "usemtl" || keyword == "g" || keyword == "s") {
            NoteStateLine(text, keyword, content, scan);
        } else if (keyword == "o") {
            NoteSource(content.substr(static_cast<std::size_t>(keyword.data() - content.data()) + 1), clones, scan);
        }
    }
    input->Release(released, text.size() - released);
    return scan;
}

// A chunk's usemtl, g and s lines, their entries looked up before it is read.
class LookedUp final : public StateSource {
public:
    std::vector<int> entries;
    int Material(std::string_view /*name*/) override { return Next(); }
    int Tag(std::string_view /*group*/, std::string_view /*smoothing*/) override { return Next(); }

private:
    // A chunk's pass meets the lines the scan found, in the same order.
    int Next() { return entries.at(next_++); }
    std::size_t next_ = 0;
};

// The line end of the line before `at` (a line start after the first).
LineEnd EndBefore(std::string_view text, std::size_t at) {
    if (text[at - 1] == '\r') return LineEnd::kCR;
    return at >= 2 && text[at - 2] == '\r' ? LineEnd::kCRLF : LineEnd::kLF;
}

// The tables, in file order, and where each chunk starts in them. False when
// the line count would overflow.
bool PlanChunks(ObjScene& scene, const std::vector<std::size_t>& bounds, std::vector<ChunkScan>& scans,
                std::vector<PassStart>& starts, std::vector<LookedUp>& states) {
    StateTables tables(scene);
    PassStart next;
    std::uint64_t groupHash = NameHash(next.group);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        next.begin = bounds[i];
        next.end = bounds[i + 1];
        if (i > 0) next.lineEnd = EndBefore(scene.text, bounds[i]);
        starts[i] = next;
        std::size_t released = bounds[i];
        for (const StateLine& line : scans[i].stateLines) {
            LongName* const long_ = line.isLong ? &scans[i].longNames[line.name] : nullptr;
            const std::string_view name = long_ ? long_->text : scene.text.substr(line.name, line.length);
            const std::uint64_t hash = long_ ? long_->hash : NameHash(name);
            std::string* const copy = long_ ? &long_->copy : nullptr;
            // Short names are copied here; the text read for them, and the
            // pages mapped around it, may go until the chunk's pass reads them.
            if (!long_ && line.name - released >= kReleaseStep) {
                scene.input->Release(released, line.name - released);
                released = line.name;
            }
            if (line.kind == 'u') {
                next.material = tables.Material(name, hash, copy);
                states[i].entries.push_back(next.material);
                continue;
            }
            if (line.kind == 'g') {
                next.group = name;
                groupHash = hash;
            } else {
                next.smoothing = SmoothingKey(name);
            }
            next.tag = tables.Tag(next.group, groupHash, line.kind == 'g' ? copy : nullptr, next.smoothing);
            states[i].entries.push_back(next.tag);
        }
        scene.input->Release(released, bounds[i + 1] - released);
        scans[i].stateLines = {};
        scans[i].longIndex = {};
        if (scans[i].lines > INT_MAX - next.lines) return false;
        next.lines += scans[i].lines;
        next.vertices += scans[i].vertices;
        next.texcoords += scans[i].texcoords;
        next.normals += scans[i].normals;
    }
    return true;
}

// The chunks' objects and sections join the scene in order. A chunk after
// the first begins at an o line, so its leading section is empty: dropped.
void JoinParts(ObjScene& scene, std::vector<ObjScene>& parts) {
    // Sized once: grown part by part, each array would be copied again and
    // again into memory touched for the first time.
    std::size_t sections = scene.sections.size();
    std::size_t layouts = scene.objects.size();
    std::size_t objects = static_cast<std::size_t>(scene.document->ObjectCount());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        sections += parts[i].sections.size() - (i == 0 || parts[i].sections.empty() ? 0 : 1);
        layouts += parts[i].objects.size();
        objects += static_cast<std::size_t>(parts[i].document->ObjectCount());
    }
    scene.sections.reserve(sections);
    scene.objects.reserve(layouts);
    scene.document->ReserveObjects(static_cast<int>(std::min<std::size_t>(objects, INT_MAX)));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ObjScene& part = parts[i];
        const std::size_t skip = i == 0 ? 0 : 1;
        const int objectBase = scene.document->ObjectCount();
        const int sectionBase = static_cast<int>(scene.sections.size()) - static_cast<int>(skip);
        for (std::size_t k = skip; k < part.sections.size(); ++k) {
            Section section = part.sections[k];
            if (section.object >= 0) section.object += objectBase;
            scene.sections.push_back(section);
        }
        for (ObjectLayout& layout : part.objects) {
            layout.firstSection += sectionBase;
            scene.objects.push_back(std::move(layout));
        }
        for (int k = 0; k < part.document->ObjectCount(); ++k) scene.document->AddObject(part.document->TakeObject(k));
        if (const scene::CornerValues* values = part.document->Values()) {
            scene::CornerValues& all = scene.document->KeepValues();
            all.texcoords.insert(all.texcoords.end(), values->texcoords.begin(), values->texcoords.end());
            all.normals.insert(all.normals.end(), values->normals.begin(), values->normals.end());
        }
        if (i == 0) scene.vertexExtras = std::move(part.vertexExtras);
        part = ObjScene{};
    }
}

std::vector<ChunkScan> ScanChunks(const ObjScene& scene, const std::vector<std::size_t>& bounds,
                                  platform::TaskPool& pool, const CloneNames* clones) {
    std::vector<ChunkScan> scans(bounds.size() - 1);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        tasks.emplace_back([&, i] {
            scans[i] = ScanChunk(scene.text.substr(0, bounds[i + 1]), bounds[i], clones, scene.input.get());
        });
    }
    pool.Run(std::move(tasks));
    return scans;
}

// Each chunk's pass, into its part, on the pool. The first error in file
// order is the file's, unless a chunk before it stopped short of lines that
// may hold an earlier one: then, as for any chunk that stopped, false.
bool PassChunks(const ObjScene& scene, const ReadOptions& options, const std::vector<PassStart>& starts,
                std::vector<LookedUp>& states, const NameSet& sources, std::vector<ObjScene>& parts,
                std::vector<std::unique_ptr<Pass>>& passes) {
    std::vector<std::exception_ptr> errors(parts.size());
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ObjScene& part = parts[i];
        part.path = scene.path;
        part.text = scene.text;
        part.document = std::make_unique<scene::Document>();
        auto pass = std::make_unique<Pass>(part, states[i], Naming::kO);
        pass->chunk = true;
        pass->firstChunk = i == 0;
        if (options.onlyClonesAndSources && options.clones != nullptr) pass->keep = {options.clones, &sources};
        // A chunk's vt and vn lines come after the earlier chunks' in the
        // file's pools: its values are appended to theirs when the parts join.
        if (options.cornerValues) pass->values = &part.document->KeepValues();
        pass->bytesRead = options.bytesRead;
        pass->input = scene.input.get();
        passes.push_back(std::move(pass));
        tasks.emplace_back([&, i] {
            try {
                RunPass(*passes[i], starts[i]);
            } catch (const ObjError&) {
                errors[i] = std::current_exception();
            }
        });
    }
    options.pool->Run(std::move(tasks));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (passes[i]->stopped) return false;
        if (errors[i]) std::rethrow_exception(errors[i]);
    }
    return true;
}

}  // namespace

bool ReadInChunks(ObjScene& scene, const ReadOptions& options) {
    platform::TaskPool& pool = *options.pool;
    const std::string_view text = scene.text;
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(pool.Threads()) * 4,
                                                     text.size() / std::max<std::size_t>(options.chunkBytes, 1));
    const std::vector<std::size_t> bounds = ChunkBounds(text, wanted);
    const std::size_t chunks = bounds.size() - 1;
    if (chunks < 2) return false;

    std::vector<ChunkScan> scans = ScanChunks(scene, bounds, pool, options.clones);
    // The names that may be sources, if only clones and sources are to hold
    // their geometry (the scans keep the names until the passes are done).
    // One thread builds it: with the hashes made and the table sized
    // beforehand, what is left is a cache miss per name, asked for ahead.
    NameSet sources;
    std::size_t sourceCount = 0;
    for (const ChunkScan& scan : scans) sourceCount += scan.sources.size();
    sources.Reserve(sourceCount);
    for (ChunkScan& scan : scans) {
        constexpr std::size_t kAhead = 8;
        for (std::size_t k = 0; k < scan.sources.size(); ++k) {
            if (k + kAhead < scan.sources.size()) sources.Prefetch(scan.sources[k + kAhead].hash);
            const ChunkScan::Source& source = scan.sources[k];
            sources.Insert(std::string_view(scan.sourceNames).substr(source.offset, source.length), source.hash);
        }
        scan.sources = {};
    }
    std::vector<PassStart> starts(chunks);
    std::vector<LookedUp> states(chunks);
    // The chunks' long names stay until the passes are done: the starts may
    // point into those the tables did not keep.
    if (!PlanChunks(scene, bounds, scans, starts, states)) return false;

    std::vector<ObjScene> parts(chunks);
    std::vector<std::unique_ptr<Pass>> passes;
    if (!PassChunks(scene, options, starts, states, sources, parts, passes)) return false;

    scene.texcoordCount = parts.back().texcoordCount;
    scene.normalCount = parts.back().normalCount;
    scene.vertexCount = passes.back()->vertices;
    Ahead ahead;
    for (const auto& pass : passes) {
        ahead.texcoords.insert(ahead.texcoords.end(), pass->ahead.texcoords.begin(), pass->ahead.texcoords.end());
        ahead.normals.insert(ahead.normals.end(), pass->ahead.normals.begin(), pass->ahead.normals.end());
    }
    CheckAhead(scene, ahead);
    passes.clear();
    JoinParts(scene, parts);
    // The parts' tables, made on every thread and copied into the scene's,
    // are free now: without this, a scene of a million objects would keep
    // tens of megabytes of them to the end of the run.
    platform::ReturnFreeMemory();
    scene.naming = PartNaming::kO;
    scene.chunksRead = static_cast<int>(chunks);
    return true;
}

}  // namespace vintrax::obj::reading
