// Named moments at which a test build of the tool stops until the test has
// done what it races against (replacing the input, truncating it): the test
// knows the tool is there, without guessing with sleeps. Nothing happens in
// the tool users run.
#pragma once

namespace vintrax::platform {

void TestPause(const char* point);

}  // namespace vintrax::platform
