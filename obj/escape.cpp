/*
 * Renders arbitrary input bytes as one printable line for messages. Printable ASCII and decodable
 * UTF-8 pass through, and quotes and backslashes get a backslash. Bytes that could control a
 * terminal or reorder text become \xHH escapes, one per byte.
 */
#include "obj/escape.h"

#include <algorithm>
#include <cstdint>

#include "obj/utf8.h"

namespace vintrax::obj {
namespace {

// Two uppercase hex digits, high nibble first: byte 0x1B gives \x1B.
void AppendHex(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// Characters that would act on a terminal or reorder the text around them.
bool Shown(std::uint32_t code) {
    return !(code >= 0x80 && code <= 0x9F) && !(code >= 0x202A && code <= 0x202E) &&
           !(code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string Escaped(std::string_view text, std::size_t shown) {
    std::string out;
    out.reserve(std::min(text.size(), shown) + 8);
    std::size_t at = 0;
    while (at < text.size()) {
        // Checked only between characters, so a multibyte sequence is never cut; the shown input
        // can run a few bytes past shown before the ellipsis.
        if (at >= shown) {
            out += "\xE2\x80\xA6";  // …
            break;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                AppendHex(out, byte);
            } else {
                if (byte == '"' || byte == '\\') out += '\\';
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, at);
        // Zero means the bytes at at do not start a valid sequence. Only that one byte is escaped,
        // and decoding resumes at the next byte.
        if (length == 0) {
            AppendHex(out, byte);
            ++at;
            continue;
        }
        const std::string_view sequence = text.substr(at, length);
        if (Shown(Utf8CodePoint(sequence))) {
            out += sequence;
        } else {
            for (const char c : sequence) AppendHex(out, static_cast<unsigned char>(c));
        }
        at += length;
    }
    return out;
}

std::string Quoted(std::string_view text, std::size_t shown) {
    std::string out(1, '"');
    out += Escaped(text, shown);
    out += '"';
    return out;
}

}  // namespace vintrax::obj
