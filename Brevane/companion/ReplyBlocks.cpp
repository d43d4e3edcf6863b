/*
 * Walks the answer from fence to fence: what stands before an opening marker becomes prose, what
 * follows up to the next closing marker becomes a reply, and the search goes on behind it. Prose
 * A, a fenced B and prose C give the segments A, B and C, with only B of kind reply.
 */
#include "Brevane/companion/ReplyBlocks.hpp"

#include "Brevane/foundation/Text.hpp"

namespace brevane::ReplyBlocks {

namespace {

constexpr std::string_view kOpen = "```reply";
constexpr std::string_view kClose = "```";

void append(std::vector<Segment> &out, Segment::Kind kind, std::string_view part) {
    std::string trimmed = text::trim(part);
    if (!trimmed.empty()) out.push_back({kind, std::move(trimmed)});
}

} // namespace

std::vector<Segment> parse(std::string_view answer) {
    std::vector<Segment> out;
    std::string_view rest = answer;
    for (;;) {
        const std::size_t open = rest.find(kOpen);
        if (open == std::string_view::npos) {
            append(out, Segment::Kind::text, rest);
            return out;
        }
        append(out, Segment::Kind::text, rest.substr(0, open));
        const std::string_view after = rest.substr(open + kOpen.size());
        const std::size_t close = after.find(kClose);
        if (close == std::string_view::npos) {
            // after begins behind the opening marker, so an unterminated fence leaves its text in
            // the prose but not the marker.
            append(out, Segment::Kind::text, after);
            return out;
        }
        append(out, Segment::Kind::reply, after.substr(0, close));
        rest = after.substr(close + kClose.size());
    }
}

} // namespace brevane::ReplyBlocks
