/*
 * Compares two paths by the device and inode that stat reports, following links. When neither path
 * exists, it compares their last components as text and the identities of their folders instead.
 */
#include <sys/stat.h>

#include "platform/same_file.h"

namespace vintrax::platform {
namespace {

bool Identify(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder part ("." for none) and the last part of a path.
std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the slash is at 0, so the folder is "/" and not an empty string that stat would
    // reject.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Entry(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    const bool hasFirst = Identify(first, a);
    const bool hasSecond = Identify(second, b);
    // If only one path exists, they are never the same file.
    if (hasFirst || hasSecond) return hasFirst && hasSecond && SameIdentity(a, b);
    // For "out/a.txt" and "./out/a.txt", both missing, the entries are both "a.txt" and the
    // folders "out" and "./out" share an identity, so the result is true.
    return Entry(first) == Entry(second) && Identify(Folder(first), a) && Identify(Folder(second), b) &&
           SameIdentity(a, b);
}

}  // namespace vintrax::platform
