#pragma once
// Read-only functions of the text-protocol corpus tools over analysed one-to-one threads held in
// memory: day parsing, term needles, search, sampling, monthly counts and the conversation
// window. Pure over their arguments; safe from any thread. Calendar work uses the local
// Gregorian calendar of the process's default time zone.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::CorpusTools {

struct Hit {
    Date date;
    std::string handleID; // the one-to-one thread's handle
    bool isFromMe = false;
    std::string text; // as stored

    bool operator==(const Hit &) const = default;
};

struct MonthCount {
    Date month; // first instant of a local calendar month
    std::int64_t count = 0;

    bool operator==(const MonthCount &) const = default;
};

// "YYYY-MM-DD" (dash-separated pieces; pieces that are not integers are dropped; exactly three
// must remain) to the start of that local day, lenient (the 31st of a 30-day month rolls over).
std::optional<Date> parseDay(const std::optional<std::string> &text);

// Lower-cased terms trimmed of white space (not line breaks); empty ones dropped, order and
// repeats kept.
std::vector<std::string> needles(const std::vector<std::string> &terms);

// Sender filter: "me" keeps the user's messages, "them" the others', any other word all.
// start/end are inclusive days; end covers its whole day. Newest first, scan order among equal
// dates; at most `limit` (negative counts as 0).
std::vector<Hit> search(const std::vector<ContactThread> &threads, const std::vector<std::string> &terms,
                        std::string_view from, std::int64_t limit, std::optional<Date> start,
                        std::optional<Date> end);
std::vector<Hit> sample(const std::vector<ContactThread> &threads, std::string_view from, std::int64_t limit);
// Matches per local calendar month, ascending; months without matches are left out.
std::vector<MonthCount> countByMonth(const std::vector<ContactThread> &threads,
                                     const std::vector<std::string> &terms, std::string_view from,
                                     std::optional<Date> start, std::optional<Date> end);
// The `limit` messages nearest to `around`, returned oldest first.
std::vector<Hit> window(const ContactThread &thread, Date around, std::int64_t limit);

} // namespace brevane::CorpusTools
