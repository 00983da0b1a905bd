// Preloaded into the tool to play a file system without O_TMPFILE (as some
// network and older file systems are), so that the named temporary files the
// tool then falls back on can be tested anywhere.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenProc = int (*)(const char*, int, ...);
using OpenAtProc = int (*)(int, const char*, int, ...);

// The mode argument is read only when the flags say one was passed: with O_CREAT, or with every
// bit of O_TMPFILE, which includes O_DIRECTORY, so a plain directory open does not count.
// Otherwise the result is 0 and va_arg is never called.
mode_t Mode(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int Open(const char* name, const char* path, int flags, va_list arguments) {
    const mode_t mode = Mode(flags, arguments);
    // An O_TMPFILE open fails with EOPNOTSUPP before the real function is reached, as it would on
    // a file system without O_TMPFILE.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // RTLD_NEXT finds the next definition of the same name after this library. The mode is passed
    // even when 0, where the real call ignores it.
    const auto real = reinterpret_cast<OpenProc>(dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

int OpenAt(const char* name, int folder, const char* path, int flags, va_list arguments) {
    const mode_t mode = Mode(flags, arguments);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Passing `name` lets each 64-bit entry reach its own real counterpart.
    const auto real = reinterpret_cast<OpenAtProc>(dlsym(RTLD_NEXT, name));
    return real(folder, path, flags, mode);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    // Open reads the optional mode from this va_list, so va_end must come only after it returns.
    const int fd = Open("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = Open("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenAt("openat", folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenAt("openat64", folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}
