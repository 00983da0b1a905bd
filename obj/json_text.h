// JSON string text, shared by the tool's JSON report and the glTF writer so a
// name reads the same in both. Header-only: the glTF writer does not link the
// OBJ library.
#pragma once

#include <string>
#include <string_view>

#include "obj/utf8.h"

namespace vintrax::obj {

// JSON strings must be Unicode: bytes that are not UTF-8 (names in another code
// page) become U+FFFD. Written piece by piece, so a caller can stream it.
template <typename Append>
void AppendJsonText(std::string_view s, Append&& append) {
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {
            if (s[i] == '"' || s[i] == '\\') {
                const char escaped[] = {'\\', s[i]};
                append(std::string_view(escaped, 2));
            } else if (byte < 0x20 || byte == 0x7F) {
                static const char kHex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
                append(std::string_view(escaped, sizeof escaped));
            } else {
                append(s.substr(i, 1));
            }
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(s, i);
        if (length == 0) {
            append("\\ufffd");
            ++i;
        } else {
            append(s.substr(i, length));
            i += length;
        }
    }
}

// `s` as a JSON string, quotes included.
inline std::string JsonString(std::string_view s) {
    std::string out = "\"";
    AppendJsonText(s, [&](std::string_view piece) { out.append(piece); });
    out += '"';
    return out;
}

}  // namespace vintrax::obj
