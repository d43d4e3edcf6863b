/*
 * Builds an exclusion record from a raw anchor handle and ready identifiers, and converts it to
 * and from JSON. The constructor borrows the policy's normalize for the anchor, then merges,
 * orders and trims its input. Decoding bypasses all of that and assigns the fields directly.
 */
#include "Brevane/companion/ConversationExclusion.hpp"

#include <algorithm>

#include "Brevane/companion/ConversationExclusionPolicy.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace CJ = JsonFields;

ConversationExclusion::ConversationExclusion(std::string exclusionID, std::string anchor,
                                             const std::vector<std::string> &handles,
                                             const std::optional<std::string> &label, Date created)
    : id(std::move(exclusionID)), anchorHandle(std::move(anchor)), createdAt(created) {
    // Canonically equal texts are one identifier; order is by code point of the NFC form.
    std::vector<std::pair<std::string, std::string>> keyed;
    // Keeps the first spelling of each NFC key and ignores later equal ones; the key only serves
    // for comparing and sorting.
    auto add = [&](const std::string &handle) {
        std::string key = text::nfc(handle);
        if (std::none_of(keyed.begin(), keyed.end(), [&](const auto &entry) { return entry.first == key; }))
            keyed.emplace_back(std::move(key), handle);
    };
    // Reads the member because the parameter has been moved from. Going first, the anchor's
    // spelling wins over an equal handle: "010-0111" enters as "phone:0100111".
    add(ConversationExclusionPolicy::normalize(anchorHandle));
    for (const std::string &handle : handles)
        add(handle);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &entry : keyed)
        normalizedHandles.push_back(std::move(entry.second));
    // A label of nothing but whitespace leaves displayLabel absent instead of empty. Trimming
    // comes before the cut, so leading blanks do not use up the 120 characters.
    if (label) {
        const std::string trimmed = text::trim(*label);
        if (!trimmed.empty()) displayLabel = text::prefix(trimmed, maximumLabelCharacters);
    }
}

json::Json ConversationExclusion::toJson(const DateCodec &dates) const {
    json::Json out = {{"id", CJ::writeUUID(id)},
                      {"anchorHandle", anchorHandle},
                      {"normalizedHandles", normalizedHandles},
                      {"createdAt", dates.encode(createdAt)}};
    // Handled apart from the initialiser list because the label may be absent.
    CJ::putOptional(out, "displayLabel", displayLabel);
    return out;
}

ConversationExclusion ConversationExclusion::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    ConversationExclusion out;
    out.id = CJ::getUUID(o, "id");
    out.anchorHandle = CJ::getString(o, "anchorHandle");
    out.normalizedHandles = CJ::getStringList(o, "normalizedHandles");
    out.displayLabel = CJ::optString(o, "displayLabel");
    out.createdAt = CJ::getDate(o, "createdAt", dates);
    return out;
}

} // namespace brevane
