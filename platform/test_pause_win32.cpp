#include "platform/test_pause.h"

namespace vintrax::platform {

// The races are shown by the POSIX build's tests.
void TestPause(const char*) {}

}  // namespace vintrax::platform
