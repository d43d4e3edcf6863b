// smart_list_query: a list request in everyday words is parsed on the main thread (Ask's local
// answer, the list creator, every refresh of a live list saved with one), so a pasted request
// must cost what its length costs. Each case at 12,500 and at 50,000 characters: a run of digits
// after "people quiet since", digits between spaces, white space after a number, capital sigmas
// (the lower-casing's context rule), curly apostrophes, keyword fragments that almost match, and
// a 50,000-character paste of mixed prose.
// The floor, measured in the same run: the normalisation alone (lower-casing, apostrophes,
// trimming) of the same text. Target: 4x the text costs at most about 4x the time, and every
// case stays a small multiple of its floor.
#include "bench/BenchSupport.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivSmartListQuery.hpp"

#include <cstdio>
#include <string>
#include <vector>

using bench::best;
namespace text = brevane::text;
namespace query = brevane::KivSmartListQuery;

namespace {

volatile std::size_t sink = 0;

struct Case {
    const char *name;
    std::string prefix;
    std::string piece; // repeated to the length asked for
};

std::string filled(const Case &c, std::size_t characters) {
    std::string out = c.prefix;
    for (std::size_t i = 0; i < characters; ++i)
        out += c.piece;
    return out;
}

} // namespace

int main() {
    constexpr int kRuns = 3;
    constexpr std::size_t kSmall = 12'500;
    const std::vector<Case> cases = {
        {"quiet since + digits", "people quiet since ", "7"},
        {"digit, space", "quiet ", "1 "},
        {"number, white space", "quiet 5", " "},
        {"capital sigmas", "quiet ", "\u03A3"},
        {"curly apostrophes", "who I haven\u2019t spoken to ", "\u2019"},
        {"keyword fragments", "", "quie"},
        {"mixed paste", "", "Dinner on Friday? 19:30 at 8 \u00E9t\u00E9 \u2019n 42 weeksish. "},
    };
    std::printf("%-22s %9s %10s %10s %7s %10s %7s\n", "case", "chars", "floor", "parse", "ratio", "parse 4x",
                "growth");
    for (const Case &c : cases) {
        double perSize[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::size_t size = i == 0 ? kSmall : 4 * kSmall;
            // The mixed paste repeats a sentence: the same number of characters in all.
            const std::string request = filled(c, c.piece.size() > 4 ? size / 60 : size);
            const double floor = best(kRuns, [&] {
                sink = text::trim(text::replaceAll(text::lower(request), "\u2019", "'")).size();
            });
            perSize[i] = best(kRuns, [&] { sink = query::parse(request).has_value(); });
            if (i == 0) {
                std::printf("%-22s %9zu %8.2fms %8.2fms %6.1fx", c.name, text::characterCount(request),
                            floor * 1e3, perSize[i] * 1e3, perSize[i] / floor);
            } else {
                std::printf(" %8.2fms %6.1fx\n", perSize[i] * 1e3, perSize[1] / perSize[0]);
            }
        }
    }
    return 0;
}
