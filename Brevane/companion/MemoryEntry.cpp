/*
 * Converts memory entries to and from JSON, with one constant table translating kinds to words and
 * back, so that encoding and decoding cannot disagree on a word.
 */
#include "Brevane/companion/MemoryEntry.hpp"

#include <array>

#include "Brevane/foundation/EnumWords.hpp"

namespace brevane {

namespace {
// A new Kind needs a pair here as well as a place in allKinds. Changing a word makes entries
// stored under the old one fail to decode.
constexpr EnumWords kKinds{std::array{
    std::pair{MemoryEntry::Kind::fact, std::string_view("fact")},
    std::pair{MemoryEntry::Kind::goal, std::string_view("goal")},
    std::pair{MemoryEntry::Kind::commitment, std::string_view("commitment")},
    std::pair{MemoryEntry::Kind::session, std::string_view("session")},
}};
} // namespace

std::string_view MemoryEntry::word(Kind kind) { return kKinds.word(kind); }

std::optional<MemoryEntry::Kind> MemoryEntry::kindFromWord(std::string_view word) {
    return kKinds.value(word);
}

json::Json MemoryEntry::toJson(const DateCodec &dates) const {
    return {{"id", JsonFields::writeUUID(id)},
            {"kind", std::string(word(kind))},
            {"text", text},
            {"date", dates.encode(date)},
            {"done", done}};
}

MemoryEntry MemoryEntry::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = json::requireObject(value, "memory entry");
    const std::string kindWord = json::getString(object, "kind");
    const auto kind = kindFromWord(kindWord);
    // An unknown word is refused rather than read as the default kind, fact.
    if (!kind) throw json::DecodeError("kind: unknown word \"" + kindWord + "\"");
    // Aggregate initialisation: the values must follow the declaration order of the members.
    return {JsonFields::getUUID(object, "id"), *kind, json::getString(object, "text"),
            JsonFields::getDate(object, "date", dates), json::getBool(object, "done")};
}

} // namespace brevane
