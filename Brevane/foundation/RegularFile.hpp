#pragma once
// Opening a file the user's folders hold without blocking on what is not a regular file.
#include <sys/stat.h>

#include <filesystem>

namespace brevane::files {

// Opens a regular file (or a link to one) for reading without blocking on anything else: the
// path is checked before the open (opening a named pipe waits for a writer) and what was opened
// is checked again. On success `fd` is open and `info` describes it; otherwise `fd` is -1 and
// either `error` holds errno or `notRegular` is set. Never throws.
struct OpenedForReading {
    int fd = -1;
    int error = 0;
    bool notRegular = false;
    struct stat info {};
};
OpenedForReading openRegularForReading(const std::filesystem::path &path);

} // namespace brevane::files
