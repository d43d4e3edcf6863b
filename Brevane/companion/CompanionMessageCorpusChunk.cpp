/*
 * Turns the corpus reference, its chunks and the relay access into JSON and back, and judges
 * whether a reference or a chunk keeps within the limits. Decoding does not call isValid, so a
 * receiver has to ask for it before it relies on counts or indexes. A chunk is tied to its
 * reference by corpusRevision, but neither isValid compares the two; matching them is left to the
 * caller.
 */
#include "Brevane/companion/CompanionMessageCorpusChunk.hpp"

namespace brevane {

namespace {
using Chunk = CompanionMessageCorpusChunk;

// Both ends count as inside the range.
bool inRange(std::int64_t value, std::int64_t low, std::int64_t high) {
    return low <= value && value <= high;
}
} // namespace

// A reference to an empty corpus is not valid: it needs at least one chunk, one message and both
// dates. Equal dates pass, as for a corpus of a single message. The dates are tested for presence
// before they are dereferenced, so that order in the chain must stay.
bool CompanionCorpusReference::isValid() const {
    return schemaVersion == Chunk::currentSchemaVersion && inRange(chunkCount, 1, Chunk::maximumChunks) &&
           inRange(messageCount, 1, Chunk::maximumMessages) && earliestMessageAt && latestMessageAt &&
           *earliestMessageAt <= *latestMessageAt;
}

// Revisions compare as exact text here, so the same UUID in another letter case counts as
// different content.
bool CompanionCorpusReference::hasSameContent(const CompanionCorpusReference &other) const {
    return schemaVersion == other.schemaVersion && revision == other.revision &&
           chunkCount == other.chunkCount && messageCount == other.messageCount;
}

json::Json CompanionCorpusReference::toJson(const DateCodec &dates) const {
    json::Json out = {{"schemaVersion", schemaVersion},
                      {"revision", JsonFields::writeUUID(revision)},
                      {"generatedAt", dates.encode(generatedAt)},
                      {"chunkCount", chunkCount},
                      {"messageCount", messageCount},
                      {"isTruncated", isTruncated}};
    // A missing date leaves its key out instead of writing null.
    if (earliestMessageAt) out["earliestMessageAt"] = dates.encode(*earliestMessageAt);
    if (latestMessageAt) out["latestMessageAt"] = dates.encode(*latestMessageAt);
    return out;
}

CompanionCorpusReference CompanionCorpusReference::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = json::requireObject(value, "corpus reference");
    // The values fill the members in declaration order. The two counts have the same type, so
    // swapping them would still compile.
    return {json::getInt(object, "schemaVersion"),
            JsonFields::getUUID(object, "revision"),
            JsonFields::getDate(object, "generatedAt", dates),
            json::getInt(object, "chunkCount"),
            json::getInt(object, "messageCount"),
            JsonFields::optDate(object, "earliestMessageAt", dates),
            JsonFields::optDate(object, "latestMessageAt", dates),
            json::getBool(object, "isTruncated")};
}

bool CompanionMessageCorpusChunk::isValid() const {
    if (schemaVersion != currentSchemaVersion) return false;
    if (!inRange(chunkCount, 1, maximumChunks)) return false;
    // The count has to be checked first, because the highest index comes from it: with a
    // chunkCount of 3 the index may be 0, 1 or 2.
    if (!inRange(chunkIndex, 0, chunkCount - 1)) return false;
    // An empty chunk is refused. The corpus-wide limit is not applied here: 128 full chunks of
    // 4000 would hold 512000 messages, far above maximumMessages, which only the reference tests.
    if (!inRange(static_cast<std::int64_t>(messages.size()), 1, maximumMessagesPerChunk)) return false;
    for (const CompanionCorpusMessage &message : messages)
        if (!message.isValid()) return false;
    return true;
}

json::Json CompanionMessageCorpusChunk::toJson(const DateCodec &dates) const {
    json::Json list = json::Json::array();
    for (const CompanionCorpusMessage &message : messages)
        list.push_back(message.toJson(dates));
    return {{"schemaVersion", schemaVersion},
            {"corpusRevision", JsonFields::writeUUID(corpusRevision)},
            {"chunkIndex", chunkIndex},
            {"chunkCount", chunkCount},
            {"messages", std::move(list)}};
}

CompanionMessageCorpusChunk CompanionMessageCorpusChunk::fromJson(const json::Json &value,
                                                                  const DateCodec &dates) {
    const json::Json &object = json::requireObject(value, "corpus chunk");
    std::vector<CompanionCorpusMessage> messages;
    // Messages keep their order in the array, and none is skipped: an exception from one of them
    // abandons the whole chunk.
    for (const json::Json &message : json::getArray(object, "messages"))
        messages.push_back(CompanionCorpusMessage::fromJson(message, dates));
    return {json::getInt(object, "schemaVersion"), JsonFields::getUUID(object, "corpusRevision"),
            json::getInt(object, "chunkIndex"), json::getInt(object, "chunkCount"), std::move(messages)};
}

json::Json CompanionRelayAccess::toJson(const DateCodec &dates) const {
    return {{"baseURL", baseURL}, {"accessToken", accessToken}, {"issuedAt", dates.encode(issuedAt)}};
}

CompanionRelayAccess CompanionRelayAccess::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = json::requireObject(value, "relay access");
    return {json::getString(object, "baseURL"), json::getString(object, "accessToken"),
            JsonFields::getDate(object, "issuedAt", dates)};
}

} // namespace brevane
