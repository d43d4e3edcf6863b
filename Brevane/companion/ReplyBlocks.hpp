#pragma once
// Splits a coach answer into prose and the sendable messages it fenced with "```reply" ... "```".
// Pure; thread-safe.
#include <string>
#include <string_view>
#include <vector>

namespace brevane::ReplyBlocks {

struct Segment {
    enum class Kind { text, reply };
    Kind kind = Kind::text;
    std::string value;

    bool operator==(const Segment &) const = default;
};

// Segments in text order; blank parts give none. An unterminated fence reads as prose.
std::vector<Segment> parse(std::string_view answer);

} // namespace brevane::ReplyBlocks
