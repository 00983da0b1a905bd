#include "platform/interrupt.h"

#include "platform/atomic_file.h"

namespace vintrax::platform {

void InterruptWatch::Mark(std::size_t file, FileFate fate) noexcept {
    if (file < count_) fates_[file].store(fate);
}

void InterruptWatch::Speak() noexcept {
    StopReplacements();
    for (std::size_t i = 0; i < count_; ++i) found_[i] = fates_[i].load();
    try {
        lastWords_(found_);
    } catch (...) {
        // Words that cannot be made are not worth staying alive for.
    }
}

}  // namespace vintrax::platform
