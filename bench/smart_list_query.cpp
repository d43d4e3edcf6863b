// smart_list_query: a list request in everyday words is parsed on the main thread (Ask's local
// answer, the list creator, every refresh of a live list saved with one), so a pasted request
// must cost what its length costs. Each case at 50,000 and at 200,000 characters: a run of digits
// after "people quiet since", digits between spaces, white space after a number, capital sigmas
// (the lower-casing's context rule), curly apostrophes, keyword fragments that almost match, and
// a paste of mixed prose.
// The floor, measured in the same run: the normalisation alone (lower-casing, apostrophes,
// trimming) of the same text. Target: 4x the text costs about 4x the time ("growth", beside the
// floor's own), and every case stays a small multiple of its floor.
#include "bench/BenchSupport.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivSmartListQuery.hpp"

#include <algorithm>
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

// The prefix, then the piece repeated to about `characters` characters.
std::string filled(const Case &c, std::size_t characters) {
    std::string out = c.prefix;
    const std::size_t times = std::max<std::size_t>(1, characters / text::characterCount(c.piece));
    for (std::size_t i = 0; i < times; ++i)
        out += c.piece;
    return out;
}

} // namespace

int main() {
    constexpr int kRuns = 25; // the best of several: the machine is shared
    constexpr std::size_t kSmall = 50'000;
    const std::vector<Case> cases = {
        {"quiet since + digits", "people quiet since ", "7"},
        {"digit, space", "quiet ", "1 "},
        {"number, white space", "quiet 5", " "},
        {"capital sigmas", "quiet ", "\u03A3"},
        {"curly apostrophes", "who I haven\u2019t spoken to ", "\u2019"},
        {"keyword fragments", "", "quie"},
        {"mixed paste", "", "Dinner on Friday? 19:30 at 8 \u00E9t\u00E9 \u2019n 42 weeksish. "},
    };
    std::printf("%-22s %7s %9s %9s %6s %9s %9s %7s %7s\n", "case", "chars", "floor", "parse", "ratio",
                "floor 4x", "parse 4x", "growth", "floor's");
    for (const Case &c : cases) {
        double floor[2] = {0, 0}, parse[2] = {0, 0};
        std::size_t characters = 0;
        for (int i = 0; i < 2; ++i) {
            const std::string request = filled(c, i == 0 ? kSmall : 4 * kSmall);
            if (i == 0) characters = text::characterCount(request);
            parse[i] = best(kRuns, [&] { sink = query::parse(request).has_value(); });
            floor[i] = best(kRuns, [&] {
                sink = text::trim(text::replaceAll(text::lower(request), "\u2019", "'")).size();
            });
        }
        std::printf("%-22s %7zu %7.2fms %7.2fms %5.1fx %7.2fms %7.2fms %6.1fx %6.1fx\n", c.name, characters,
                    floor[0] * 1e3, parse[0] * 1e3, parse[0] / floor[0], floor[1] * 1e3, parse[1] * 1e3,
                    parse[1] / parse[0], floor[1] / floor[0]);
    }
    return 0;
}
