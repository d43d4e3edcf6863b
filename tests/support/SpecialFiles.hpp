#pragma once
// What a user may name by mistake where a file is to be written: the things that are not a
// regular file, each with the words the refusal uses and the type left at the path.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumora::test {

struct SpecialFile {
    std::string name;
    std::string kind;                // as the refusal says it: "a named pipe (FIFO)"
    std::filesystem::file_type type; // what symlink_status still finds afterwards
    // Makes it at the path; false when this machine does not allow it (a device without privilege).
    std::function<bool(const std::filesystem::path &)> make;
};

// A FIFO, a socket, a character device standing in for any device, a folder, and a link to a FIFO.
const std::vector<SpecialFile> &specialFiles();

} // namespace lumora::test
