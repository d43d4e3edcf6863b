#pragma once
// A source's read cursor: opaque to everyone but the source that made it.
#include <string>

namespace brevane {

struct Watermark {
    std::string value;
    bool operator==(const Watermark &) const = default;
};

} // namespace brevane
