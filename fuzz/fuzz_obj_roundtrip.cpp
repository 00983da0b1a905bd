// Arbitrary bytes as an OBJ file: the tool's main door for untrusted input.
// Besides the sanitizers' checks, a rejection must name a line of the file, and
// an accepted file must survive both ways the writer has of putting an object
// back: copied untouched (byte for byte) and written from the document (reads
// back as the same document); and read in chunks, it must give the same.
// Any other exception escapes and counts as a crash.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_obj_document.h"
#include "obj/obj.h"
#include "platform/task_pool.h"

namespace {

using vintrax::obj::ObjError;
using vintrax::obj::ObjScene;
using vintrax::obj::ReadObj;
using vintrax::obj::WriteObj;
using vintrax::obj::fuzzing::SameDocument;
using vintrax::platform::StringSink;

// LF, CRLF and a lone CR each end a line.
int LineCount(const std::string& text) {
    long long lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
    }
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
    return lines > INT32_MAX ? INT32_MAX : static_cast<int>(lines);
}

void CheckRejection(const ObjError& error, const std::string& text) {
    if (error.line() < 1 || error.line() > LineCount(text)) std::abort();
    const std::string prefix = "in.obj:" + std::to_string(error.line()) + ": ";
    const std::string message = error.what();
    // A message must say what is wrong, not only where.
    if (message.rfind(prefix, 0) != 0 || message.size() == prefix.size()) std::abort();
}

// Read in chunks (every o line may begin one), the file gives what one pass
// gives: the same document and lines, or the same error.
void CheckChunks(const std::string& text, const ObjScene* scene, const std::string& error) {
    // Chunks begin at o lines, after the first: without two, there is one.
    std::size_t oLines = text.starts_with('o') ? 1 : 0;
    for (std::size_t at = text.find_first_of("\r\n"); at != std::string::npos && oLines < 2;
         at = text.find_first_of("\r\n", at + 1))
        oLines += at + 1 < text.size() && text[at + 1] == 'o';
    if (oLines < 2) return;
    static vintrax::platform::TaskPool pool(2);
    vintrax::obj::ReadOptions chunks;
    chunks.pool = &pool;
    chunks.chunkBytes = 1;
    try {
        const ObjScene inChunks = ReadObj(text, "in.obj", chunks);
        if (scene == nullptr || !SameDocument(*scene, inChunks) || inChunks.sections.size() != scene->sections.size())
            std::abort();
        std::vector<bool> all(static_cast<std::size_t>(scene->document->ObjectCount()), true);
        if (scene->sections.front().object >= 0) all[static_cast<std::size_t>(scene->sections.front().object)] = false;
        StringSink once;
        StringSink again;
        WriteObj(*scene, all, once);
        WriteObj(inChunks, all, again);
        if (once.text != again.text) std::abort();
    } catch (const ObjError& chunkError) {
        if (scene != nullptr || error != chunkError.what()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ObjScene scene;
    try {
        scene = ReadObj(text, "in.obj");
    } catch (const ObjError& error) {
        CheckRejection(error, text);
        CheckChunks(text, nullptr, error.what());
        return 0;
    }
    CheckChunks(text, &scene, "");

    // Nothing changed: every byte comes back, whatever the document holds.
    StringSink copied;
    WriteObj(scene, std::vector<bool>(static_cast<std::size_t>(scene.document->ObjectCount()), false), copied);
    if (copied.text != text) std::abort();

    // Every object as a rebuilt clone is written: the output must be a file the
    // reader accepts and that means what the input meant. Not the unnamed one
    // before the first naming line: it can never be a clone, and it exists only
    // while it has geometry, which unused vertices written anew would not give it.
    std::vector<bool> all(static_cast<std::size_t>(scene.document->ObjectCount()), true);
    if (scene.sections.front().object >= 0) all[static_cast<std::size_t>(scene.sections.front().object)] = false;
    StringSink rewritten;
    WriteObj(scene, all, rewritten);
    ObjScene again;
    try {
        again = ReadObj(rewritten.text, "out.obj");
    } catch (const ObjError&) {
        std::abort();
    }
    if (!SameDocument(scene, again)) std::abort();

    // What was written from the document, written from it once more, is
    // stable: generated lines end as their object's naming line, which stays.
    std::vector<bool> allAgain(static_cast<std::size_t>(again.document->ObjectCount()), true);
    if (again.sections.front().object >= 0) allAgain[static_cast<std::size_t>(again.sections.front().object)] = false;
    StringSink twice;
    WriteObj(again, allAgain, twice);
    if (twice.text != rewritten.text) std::abort();
    return 0;
}
