// A hand-written reader rather than a general OBJ library: the tool has to write
// the file back with only the rebuilt clones changed, so it must keep comments,
// mtllib/g/s lines, statement order and the exact text of every untouched line,
// and it must refuse (not drop) statements it cannot carry. General loaders
// throw exactly that away. Numbers are parsed in place, with no allocation per
// line.
#include <utility>

#include "obj/obj.h"
#include "obj/read_chunks.h"
#include "obj/read_pass.h"

namespace vintrax::obj {

using platform::InputText;

ObjError::ObjError(const std::string& path, int line, const std::string& problem)
    : std::runtime_error(line > 0 ? path + ":" + std::to_string(line) + ": " + problem : path + ": " + problem),
      line_(line) {}

// A binary file would otherwise be read as one long unknown statement, its
// bytes escaped into the message.
void RefuseWhatIsNotText(std::string_view text, const std::string& path) {
    // Its NUL bytes would otherwise make the first line an unreadable "statement".
    if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE"))
        throw ObjError(path, 1, "the file is UTF-16 text; save it as UTF-8 or ASCII");
    static constexpr std::pair<std::string_view, const char*> kSignatures[] = {
        {"\x1F\x8B", "a gzip archive"},
        {"PK\x03\x04", "a zip archive"},
        {"PK\x05\x06", "a zip archive"},
        {"\x7F"
         "ELF",
         "an ELF program"},
        {"MZ", "a Windows program"},
        {"\x89PNG\r\n\x1A\n", "a PNG image"},
    };
    for (const auto& [signature, what] : kSignatures) {
        if (text.starts_with(signature))
            throw ObjError(path, 1, std::string("this is not a text file: it begins as ") + what + " does");
    }
    constexpr std::size_t kLooked = 4096;
    const std::size_t nul = text.substr(0, kLooked).find('\0');
    if (nul == std::string_view::npos) return;
    int line = 1;
    for (std::size_t at = 0; LineAt(text, at).next <= nul; at = LineAt(text, at).next) ++line;
    throw ObjError(path, line, "this is not a text file: it has a NUL byte in its first 4 KiB");
}

namespace {

void StartScene(ObjScene& scene) {
    scene.document = std::make_unique<scene::Document>();
    scene.faceStates.assign(1, FaceState{"", "off"});
    scene.sections.clear();
    scene.objects.clear();
    scene.vertexExtras.clear();
}

void ReadInOnePass(ObjScene& scene, const ReadOptions& options) {
    StateTables tables(scene);
    const reading::Naming naming = options.naming == PartNaming::kO   ? reading::Naming::kO
                                   : options.naming == PartNaming::kG ? reading::Naming::kG
                                                                      : reading::Naming::kUndecided;
    reading::Pass pass(scene, tables, naming);
    pass.keep.clones = options.clones;
    pass.bytesRead = options.bytesRead;
    pass.input = scene.input.get();
    if (options.cornerValues) pass.values = &scene.document->KeepValues();
    reading::RunPass(pass, reading::PassStart{});
    scene.naming = PartNaming::kO;
    if (pass.naming != reading::Naming::kO && !reading::SettleGroups(pass, naming == reading::Naming::kG)) {
        // The file is one object, with groups.
        pass.naming = reading::Naming::kO;
        pass.batch.lines = {};
        reading::CloseSection(pass, scene.text.size());
    }
    if (pass.deferred) reading::SettleByUse(pass);
    reading::CheckAhead(scene, pass.ahead);
    scene.vertexCount = pass.vertices;
}

}  // namespace

ObjScene ReadObj(std::unique_ptr<const InputText> input, std::string path, const ReadOptions& options) {
    ObjScene scene;
    scene.path = std::move(path);
    scene.input = std::move(input);
    scene.text = scene.input->View();
    RefuseWhatIsNotText(scene.text, scene.path);
    StartScene(scene);
    const bool inChunks = options.pool != nullptr && options.pool->Threads() > 1 &&
                          scene.text.size() / 4 >= options.chunkBytes && options.naming != PartNaming::kG;
    if (!inChunks || !reading::ReadInChunks(scene, options)) {
        StartScene(scene);
        ReadInOnePass(scene, options);
    }
    scene.sections.shrink_to_fit();
    scene.objects.shrink_to_fit();
    return scene;
}

ObjScene ReadObj(std::string text, std::string path, const ReadOptions& options) {
    return ReadObj(platform::TextFromString(std::move(text)), std::move(path), options);
}

}  // namespace vintrax::obj
