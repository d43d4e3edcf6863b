#pragma once
// The Messages database ("Library/Messages/chat.db") as a MessageSource. Every read copies the
// live database into a private folder, reads the copy read-only and deletes it again. The
// object holds only its construction values; separate objects may read at the same time.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/MessageSource.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace brevane {

// The copy is no Messages database a reader can use: the engine found it is not a database or a
// damaged one, or the Messages tables are missing from it.
struct NotAMessagesDatabase : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class IMessageSource : public MessageSource {
  public:
    // lookback: seconds before `now` whose messages are read again even below the watermark.
    // temporaryDirectory: where the private copy goes.
    IMessageSource(std::string chatDBPath, double lookback, Date now,
                   std::filesystem::path temporaryDirectory = {});

    SourceID id() const override { return SourceID::imessage; }
    std::string displayName() const override { return "iMessage"; }
    // Throws the copier's error, NotAMessagesDatabase or an SQLiteError; the copy is removed first
    // either way. The new
    // watermark is the highest row id the read returned (never one above it), or the old one
    // when no newer row came back.
    SourceBatch read(const std::optional<Watermark> &since) override;
    // Conversations, then messages in parts of kMessagesPerPart, then the watermark; the copy is
    // removed once the read ends or fails.
    void readInParts(const std::optional<Watermark> &since, SourceBatchSink &sink) override;
    static constexpr std::size_t kMessagesPerPart = 4096;

    const std::string &chatDBPath() const { return m_chatDBPath; }
    double lookback() const { return m_lookback; }
    Date now() const { return m_now; }

    // The row-id floor a watermark gives: a whole decimal signed 64-bit value, else none.
    static std::optional<std::int64_t> rowIDFloor(const std::optional<Watermark> &watermark);
    // The message read, oldest first: every message, or (sinceWatermark) those above the row-id
    // floor ?1 and those dated from the cutoff ?2 on.
    static std::string messagesSQL(bool sinceWatermark);
    // The reaction target of an associated_message_guid ("p:0/GUID", "bp:GUID" or "GUID").
    static std::string reactionTarget(const std::string &associatedGuid);

  private:
    void readCopy(const std::filesystem::path &copy, const std::optional<Watermark> &since,
                  SourceBatchSink &sink) const;

    std::string m_chatDBPath;
    double m_lookback;
    Date m_now;
    std::filesystem::path m_temporaryDirectory; // empty: the default private temporary base
};

} // namespace brevane
