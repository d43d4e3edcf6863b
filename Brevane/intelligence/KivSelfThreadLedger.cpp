/*
 * Holds sent texts with their times, tells whether a given message looks like one of them, and
 * carries the list to and from JSON. recordSend() is where the size limit is applied; matches()
 * only reads, so one record can answer for several copies of the same send.
 */
#include "Brevane/intelligence/KivSelfThreadLedger.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <cmath>

namespace brevane {

void KivSelfThreadLedger::recordSend(const std::string &text, Date at) {
    records.push_back(Record{text, at});
    // Drops by position, not by date, and removes the whole excess at once, so a longer list from
    // decode() also shrinks to capacity.
    if (records.size() > capacity)
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(capacity));
}

bool KivSelfThreadLedger::matches(std::string_view text, Date at) const {
    const std::string wanted = text::nfc(text::trim(text));
    // The time test comes first, so a record's text is normalised only inside the window: a send
    // at 1000 s covers messages from 400 s to 1600 s.
    for (const auto &r : records)
        if (std::abs(r.sentAt.since(at)) <= matchWindow && text::nfc(text::trim(r.text)) == wanted)
            return true;
    return false;
}

std::string KivSelfThreadLedger::encode() const {
    json::OrderedJson array = json::OrderedJson::array();
    for (const auto &r : records) {
        json::OrderedJson object;
        object["text"] = r.text;
        object["sentAt"] = dates::iso8601(r.sentAt);
        array.push_back(std::move(object));
    }
    return json::write(array);
}

KivSelfThreadLedger KivSelfThreadLedger::decode(std::string_view bytes) {
    const auto value = json::parseBounded(bytes);
    if (!value.is_array()) throw json::DecodeError("the ledger must be an array");
    // Filled locally, so a throw on a bad record hands the caller no partial list.
    KivSelfThreadLedger ledger;
    for (const auto &element : value) {
        const auto &object = json::requireObject(element, "a ledger record");
        const auto sentAt = dates::parseIso8601(json::getString(object, "sentAt"));
        if (!sentAt) throw json::DecodeError("sentAt must be an ISO-8601 date");
        ledger.records.push_back(Record{json::getString(object, "text"), *sentAt});
    }
    return ledger;
}

} // namespace brevane
