#include "platform/test_pause.h"

// Defined only in a test build of the tool.
extern "C" void VintraxTestPause(const char* point) __attribute__((weak));

namespace vintrax::platform {

void TestPause(const char* point) {
    if (VintraxTestPause != nullptr) VintraxTestPause(point);
}

}  // namespace vintrax::platform
