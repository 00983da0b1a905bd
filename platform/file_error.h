#pragma once

#include <stdexcept>

namespace vintrax::platform {

// An I/O failure; what() names the file and the reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vintrax::platform
