#pragma once
// The texts the application itself sent into the note-to-self thread, so that their echoes are
// recognised as its own. A plain value; its owner keeps and stores it. Thread-safe to read.
#include "Brevane/foundation/Date.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

struct KivSelfThreadLedger {
    struct Record {
        std::string text; // exactly as sent
        Date sentAt;
        bool operator==(const Record &) const = default;
    };

    static constexpr std::size_t capacity = 100; // the newest records kept
    static constexpr double matchWindow = 600;   // seconds either way, inclusive

    std::vector<Record> records; // oldest first

    // Appends the send and drops the oldest records beyond capacity.
    void recordSend(const std::string &text, Date at);
    // True when a record's trimmed text equals the trimmed text and it was sent within
    // matchWindow of `at`.
    bool matches(std::string_view text, Date at) const;

    // The stored form: a JSON array of {"text", "sentAt" (ISO-8601)}, oldest first.
    std::string encode() const;
    // Throws json::DecodeError on anything but that array with both keys in every record.
    static KivSelfThreadLedger decode(std::string_view bytes);

    bool operator==(const KivSelfThreadLedger &) const = default;
};

} // namespace brevane
