#pragma once
// A direct thread that reads as the note-to-self thread to the degree asked.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <string>

namespace lumora::test {

// `pairs` echo pairs 1 s apart, then `singles` lone messages, all within the day before `now`.
inline brevane::ContactThread echoThread(const std::string &handle, brevane::Date now, int pairs,
                                         int singles) {
    brevane::ContactThread t{handle, std::nullopt, std::nullopt, {}};
    for (int i = 0; i < pairs; ++i) {
        const auto at = now.adding(-50'000 + i * 100.0);
        t.messages.push_back({at, true, "note " + std::to_string(i), true});
        t.messages.push_back({at.adding(1), false, "note " + std::to_string(i), true});
    }
    for (int i = 0; i < singles; ++i)
        t.messages.push_back(
            {now.adding(-10'000 + i * 100.0), i % 2 == 0, "single " + std::to_string(i), true});
    return t;
}

} // namespace lumora::test
