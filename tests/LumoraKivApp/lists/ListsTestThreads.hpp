#pragma once
// Small conversation fixtures for the lists intelligence tests.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test::lists {

inline const brevane::Date kNow = brevane::Date::fromUnixSeconds(1'780'000'000);

inline brevane::RawMessage me(std::string text, double minutesAgo = 10) {
    return {kNow.adding(-minutesAgo * 60), true, std::move(text)};
}
inline brevane::RawMessage them(std::string text, double minutesAgo = 20) {
    return {kNow.adding(-minutesAgo * 60), false, std::move(text)};
}

// A two-way thread of `count` messages (at least two), its newest `minutesAgo` old.
inline brevane::ContactThread twoWay(std::string handle, std::size_t count, double minutesAgo = 10,
                                     std::optional<std::string> displayName = std::nullopt) {
    brevane::ContactThread thread{std::move(handle), std::move(displayName), std::nullopt, {}};
    for (std::size_t i = 0; i < count; ++i)
        thread.messages.push_back({kNow.adding(-(minutesAgo + static_cast<double>(count - 1 - i)) * 60),
                                   i % 2 == 0, "msg " + std::to_string(i)});
    return thread;
}

// Contacts with numbers and addresses for handles and, for one, a number for a name.
inline std::vector<brevane::ContactThread> privateContacts() {
    return {
        {"+15550100111",
         "Dana Row",
         std::nullopt,
         {them("Can we talk about the contract?"), me("Yes, call me")}},
        {"lee@studio.example", std::nullopt, std::nullopt, {them("Casting is Tuesday"), me("Great")}},
        {"+15550100222",
         "+1 (555) 010-0222",
         std::nullopt,
         {them("Coach moved practice to six"), me("see you there")}},
    };
}

// The threads as the state shares them with a worker.
inline std::shared_ptr<const std::vector<brevane::ContactThread>>
shared(std::vector<brevane::ContactThread> threads) {
    return std::make_shared<const std::vector<brevane::ContactThread>>(std::move(threads));
}

} // namespace lumora::test::lists
