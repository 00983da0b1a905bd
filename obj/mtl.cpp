/*
 * Reads material library text into a list of materials plus notes on statements it could not read.
 * The text is split into lines at LF, CRLF or a lone CR, and the first word of each line picks the
 * statement. Every statement after a `newmtl` updates the most recently opened material. NextWord
 * and Trimmed split on blanks, ReadNumber and ReadNumbers turn words into finite floats, and
 * MapFile strips the option words from map statements. Bad input never throws; it leaves a note
 * naming the path and the line.
 */
#include "obj/mtl.h"

#include <charconv>
#include <cmath>

#include "obj/escape.h"

namespace vintrax::obj {
namespace {

// Only space and tab separate words; CR and LF never reach here because lines are cut before them.
bool Blank(char c) { return c == ' ' || c == '\t'; }

// Advances `rest` past the word but not past the blanks after it; an empty result means the line
// has no more words.
std::string_view NextWord(std::string_view& rest) {
    while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && !Blank(rest[n])) ++n;
    const std::string_view word = rest.substr(0, n);
    rest.remove_prefix(n);
    return word;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// `from_chars` refuses a leading '+', so it is dropped first. The whole word must be used, so
// "1.5x" fails, and `isfinite` turns away "inf" and "nan".
bool ReadNumber(std::string_view word, float& out) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto result = std::from_chars(word.data(), word.data() + word.size(), out);
    return result.ec == std::errc() && result.ptr == word.data() + word.size() && std::isfinite(out);
}

// All the numbers of the rest of a line; false when any word is not one.
bool ReadNumbers(std::string_view rest, std::vector<float>& out) {
    out.clear();
    for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
        float value = 0;
        if (!ReadNumber(word, value)) return false;
        out.push_back(value);
    }
    return true;
}

// How many arguments each map option takes; names not listed are not options.
int OptionArguments(std::string_view option) {
    // A result of -1 makes MapFile stop and keep the rest of the line as the file name.
    if (option == "-o" || option == "-s" || option == "-t") return 3;
    if (option == "-mm") return 2;
    if (option == "-blendu" || option == "-blendv" || option == "-cc" || option == "-clamp" || option == "-bm" ||
        option == "-boost" || option == "-texres" || option == "-imfchan" || option == "-type")
        return 1;
    return -1;
}

// The file name after any options; skipped options are listed in `skipped`.
// -o, -s and -t take one to three numbers.
std::string_view MapFile(std::string_view rest, std::string& skipped) {
    rest = Trimmed(rest);
    // A name starting with '-' that is not a known option ends the loop and is kept as the file
    // name.
    while (!rest.empty() && rest.front() == '-') {
        std::string_view after = rest;
        const std::string_view option = NextWord(after);
        const int arguments = OptionArguments(option);
        if (arguments < 0) break;
        std::string taken(option);
        for (int k = 0; k < arguments; ++k) {
            std::string_view probe = after;
            const std::string_view word = NextWord(probe);
            float value = 0;
            const bool number = ReadNumber(word, value);
            // -o, -s, -t: the second and third numbers are optional.
            if (word.empty() || (k > 0 && !number)) break;
            taken += ' ';
            taken += word;
            after = probe;
        }
        if (!skipped.empty()) skipped += ' ';
        skipped += taken;
        rest = Trimmed(after);
    }
    return rest;
}

}  // namespace

MtlLibrary ReadMtl(std::string_view text, std::string_view path) {
    MtlLibrary library;
    std::vector<float> numbers;
    int lineNumber = 0;
    auto note = [&](const std::string& what) {
        library.notes.push_back(std::string(path) + ":" + std::to_string(lineNumber) + ": " + what);
    };
    std::size_t at = 0;
    // A UTF-8 byte order mark is skipped so it does not join the first keyword.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        std::string_view rest = text.substr(at, end - at);
        at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++lineNumber;

        const std::string_view keyword = NextWord(rest);
        if (keyword.empty() || keyword.front() == '#') continue;
        if (keyword == "newmtl") {
            library.materials.emplace_back();
            library.materials.back().name = Trimmed(rest);
            continue;
        }
        // Statements before the first `newmtl` have no material to go to and are dropped without a
        // note.
        if (library.materials.empty()) continue;
        MtlMaterial& m = library.materials.back();
        const bool colour = keyword == "Kd" || keyword == "Ke";
        const bool scalar = keyword == "d" || keyword == "Tr" || keyword == "Ns";
        if (colour || scalar) {
            const bool read = ReadNumbers(rest, numbers);
            // A colour may be one grey; `Kd spectral …` and `Kd xyz …` are not read.
            if (!read || numbers.empty() || (scalar && numbers.size() != 1) ||
                (colour && numbers.size() != 1 && numbers.size() != 3)) {
                note(std::string(keyword) + " of material " + Quoted(m.name) + " not read: " + Quoted(Trimmed(rest)));
                continue;
            }
            const std::array<float, 3> rgb = numbers.size() == 3 ? std::array{numbers[0], numbers[1], numbers[2]}
                                                                 : std::array{numbers[0], numbers[0], numbers[0]};
            // A repeated statement in one material replaces the earlier value.
            if (keyword == "Kd")
                m.kd = rgb;
            else if (keyword == "Ke")
                m.ke = rgb;
            else if (keyword == "d")
                m.d = numbers[0];
            else if (keyword == "Tr")
                m.tr = numbers[0];
            else
                m.ns = numbers[0];
        } else if (keyword == "map_Kd") {
            std::string skipped;
            // The file name is the trimmed rest, so a name containing spaces is kept whole.
            m.mapKd = MapFile(rest, skipped);
            if (!skipped.empty()) note("map_Kd options of material " + Quoted(m.name) + " ignored: " + Quoted(skipped));
        }
    }
    return library;
}

}  // namespace vintrax::obj
