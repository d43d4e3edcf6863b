#pragma once
// Markdown that overran the inline renderer: runs of markers deep enough to exhaust the call
// stack (a frame per marker), a megabyte of nested emphasis, and brackets and link targets
// that each searched the rest of the line. Full size on purpose: the crash needs it.
#include <string>
#include <vector>

namespace lumora::test {

struct HostileMarkdown {
    const char *name;
    std::string text;
    std::string shown; // a piece of the rendered text
};

inline std::vector<HostileMarkdown> hostileMarkdown() {
    std::string nested;
    constexpr std::size_t kLevels = (std::size_t{1} << 20) / 10;
    nested.reserve(2 * 5 * kLevels + 4);
    for (std::size_t i = 0; i < kLevels; ++i)
        nested += "**_~~";
    nested += "deep";
    for (std::size_t i = 0; i < kLevels; ++i)
        nested += "~~_**";
    std::string openLinks;
    for (int i = 0; i < 25'000; ++i)
        openLinks += "[a](";
    // The runs pair from the outside in, down to one emphasised pair of markers.
    return {{"200,000 stars", std::string(200'000, '*'), "**"},
            {"200,000 underscores", std::string(200'000, '_'), "__"},
            {"a megabyte of nested **_~~", std::move(nested), "deep"},
            {"100,000 brackets", std::string(100'000, '['), std::string(1'000, '[')},
            {"25,000 links left open", openLinks, "[a]([a]([a]("}};
}

} // namespace lumora::test
