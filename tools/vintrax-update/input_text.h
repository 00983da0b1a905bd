// The bytes of an input file, held for as long as a scene read from them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/vintrax-update/file_error.h"

namespace vintrax::objtool {

class InputText {
public:
    virtual ~InputText() = default;
    // Valid, at the same address, for the object's whole life.
    virtual std::string_view View() const = 0;
};

// Bytes already in memory (standard input, tests).
std::unique_ptr<InputText> TextFromString(std::string text);

// The whole file at `path` (UTF-8), or all of standard input for "-". Throws
// FileError naming the file.
std::unique_ptr<InputText> ReadInput(const std::string& path);

// True when `path` (UTF-8) names a file this process can read.
bool InputExists(const std::string& path);

}  // namespace vintrax::objtool
