// A library a hostile user leaves in a shared folder under the name of one
// every program needs (the test copies it there as libm.so.6). Loaded, it
// says so and ends the program with a status of its own before main runs.
#include <unistd.h>

namespace {

[[gnu::constructor]] void Planted() {
    constexpr char kMessage[] = "the planted library was loaded\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(97);
}

}  // namespace
