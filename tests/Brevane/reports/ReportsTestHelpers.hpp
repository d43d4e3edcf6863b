/*
 * Builds dates, messages and whole threads from a few arguments, so that a test states only the
 * times, senders and texts it depends on.
 */
#pragma once
// Small conversation builders for the statistics tests.
#include <string>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace reports_test {

// Text that does not parse gives the default Date instead of failing, so a mistyped timestamp
// shows up only as a wrong figure in the test that uses it.
inline brevane::Date utc(const char *iso) {
    return brevane::dates::parseIso8601(iso).value_or(brevane::Date{});
}

inline brevane::RawMessage msg(double seconds, bool fromMe, std::string text = "hi") {
    return brevane::RawMessage{brevane::Date{seconds}, fromMe, std::move(text), true};
}

inline brevane::RawMessage msgAt(const char *iso, bool fromMe, std::string text = "hi") {
    return brevane::RawMessage{utc(iso), fromMe, std::move(text), true};
}

// `count` messages a minute apart, alternating sender, the user first.
inline std::vector<brevane::RawMessage> alternating(int count, double start = 0) {
    std::vector<brevane::RawMessage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(msg(start + 60.0 * i, i % 2 == 0));
    return out;
}

// Only the handle and the messages are set; other fields keep their defaults.
inline brevane::ContactThread thread(std::string handle, std::vector<brevane::RawMessage> messages) {
    brevane::ContactThread t;
    t.handleID = std::move(handle);
    t.messages = std::move(messages);
    return t;
}

} // namespace reports_test
