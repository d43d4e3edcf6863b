#pragma once
// The eight made-up people of the demo's sample workspace, in contact order. Every demo text
// that names one of them reads the name here, so the workspace, the reminders, the demo draft
// and the suggested questions always agree.
#include <array>
#include <string_view>

namespace lumora::KivSampleNames {

struct Contact {
    std::string_view firstName;
    std::string_view lastName;
    std::string_view handle; // E.164, one fictional exchange; the last four digits 0111 ... 0888
};

inline constexpr std::array<Contact, 8> contacts{{
    {"Jordan", "Reyes", "+15550100111"},
    {"Priya", "Nair", "+15550100222"},
    {"Maya", "Okafor", "+15550100333"},
    {"Daniel", "Brooks", "+15550100444"},
    {"Elena", "Vasquez", "+15550100555"},
    {"Marcus", "Lin", "+15550100666"},
    {"Sofia", "Bennett", "+15550100777"},
    {"Theo", "Hart", "+15550100888"},
}};

// Contact n of the workspace, counted from 1.
constexpr const Contact &contact(std::size_t n) { return contacts.at(n - 1); }

} // namespace lumora::KivSampleNames
