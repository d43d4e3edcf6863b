#pragma once
// A reader of an outside message database. read() never changes the outside database (it
// reads a private copy) and may return more than was asked for: consumers treat every record
// as an insert-or-update.
#include "Brevane/sources/SourceBatch.hpp"
#include "Brevane/sources/SourceBatchStream.hpp"
#include "Brevane/sources/SourceID.hpp"
#include "Brevane/sources/Watermark.hpp"

#include <optional>
#include <string>
#include <utility>

namespace brevane {

class MessageSource {
  public:
    virtual ~MessageSource() = default;

    virtual SourceID id() const = 0;
    virtual std::string displayName() const = 0; // "iMessage", "WhatsApp"
    // No watermark: the whole history the source can see; with one, at least everything added
    // after it. Throws the reader's error.
    virtual SourceBatch read(const std::optional<Watermark> &since) = 0;
    // The same read handed to `sink` part by part as it goes (so that the corpus can write
    // while the rest is read); throws what read() throws, or what the sink throws. The default
    // hands over read()'s batch in one part.
    virtual void readInParts(const std::optional<Watermark> &since, SourceBatchSink &sink) {
        SourceBatch batch = read(since);
        sink.onConversations(std::move(batch.conversations));
        sink.onMessages(std::move(batch.messages));
        sink.onEnd(std::move(batch.watermark));
    }
};

} // namespace brevane
