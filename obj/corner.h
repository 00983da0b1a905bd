// The grammar of an element's corner, written once: v, v/vt, v//vn, v/vt/vn,
// and v/ (which some exporters write for v). How an index is read is the
// caller's: a fast reading of plain numbers, or the exact one that names
// what is wrong.
#pragma once

#include "obj/text.h"

namespace vintrax::obj {

// The indexes as written; 0 where a part is absent.
struct Corner {
    int v = 0;
    int vt = 0;
    int vn = 0;
};

enum class IndexPart : unsigned char { kVertex, kTexcoord, kNormal };

enum class CornerFault : unsigned char {
    kNone,
    kIndex,         // the index reading refused
    kNoNormal,      // "v/vt/" or "v//"
    kTooManyParts,  // a slash after the normal
};

// True while p is inside the corner's token.
inline bool InToken(const char* p, const char* end) { return p != end && !IsBlank(*p); }

// Reads the corner at p, which ends at a blank or `end`. `index(p, end,
// value, part)` reads one index at p and leaves p after it, or returns false.
// On success p is after the corner; a fast index reading may stop before the
// token's end, which the caller sees.
template <typename ReadIndex>
CornerFault ReadCorner(const char*& p, const char* end, Corner& corner, ReadIndex&& index) {
    corner = {};
    if (!index(p, end, corner.v, IndexPart::kVertex)) return CornerFault::kIndex;
    if (!InToken(p, end) || *p != '/') return CornerFault::kNone;
    ++p;
    if (InToken(p, end) && *p != '/' && !index(p, end, corner.vt, IndexPart::kTexcoord)) return CornerFault::kIndex;
    if (!InToken(p, end) || *p != '/') return CornerFault::kNone;
    ++p;
    if (!InToken(p, end)) return CornerFault::kNoNormal;
    if (!index(p, end, corner.vn, IndexPart::kNormal)) return CornerFault::kIndex;
    return InToken(p, end) && *p == '/' ? CornerFault::kTooManyParts : CornerFault::kNone;
}

}  // namespace vintrax::obj
