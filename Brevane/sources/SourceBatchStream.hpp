#pragma once
// One read of a source handed over in parts, so that the corpus can write the first messages
// while the rest are still being read. The producer side (SourceBatchSink) is what a source
// writes to; the consumer side (SourceBatchStream) is what an ingest reads from.
#include "Brevane/sources/SourceBatch.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace brevane {

// Receives one read in order: the conversations once, then the messages in read order in one
// or more parts, then the end with the watermark (absent: the corpus keeps the one it had).
// A sink may throw (brevane::Cancelled) to make the source stop reading.
class SourceBatchSink {
  public:
    virtual ~SourceBatchSink() = default;
    virtual void onConversations(std::vector<SourceConversation> conversations) = 0;
    virtual void onMessages(std::vector<SourceMessage> part) = 0;
    virtual void onEnd(std::optional<Watermark> watermark) = 0;
};

// Gathers the parts into one SourceBatch.
class SourceBatchCollector final : public SourceBatchSink {
  public:
    void onConversations(std::vector<SourceConversation> conversations) override;
    void onMessages(std::vector<SourceMessage> part) override;
    void onEnd(std::optional<Watermark> watermark) override;
    // The whole batch; call once, after onEnd.
    SourceBatch take();

  private:
    SourceBatch m_batch;
    std::vector<std::vector<SourceMessage>> m_parts;
};

// What an ingest reads: the conversations first, then the messages part by part, then the
// watermark. Any call may throw the read's own error.
class SourceBatchStream {
  public:
    virtual ~SourceBatchStream() = default;
    virtual const std::vector<SourceConversation> &conversations() = 0;
    // Whether the read holds at least n messages (waits until that is known).
    virtual bool hasAtLeast(std::size_t n) = 0;
    // The next messages in read order; empty at the end. Valid until the next call.
    virtual std::span<const SourceMessage> nextMessages() = 0;
    // Once nextMessages() has returned the end.
    virtual const std::optional<Watermark> &watermark() = 0;
};

// A batch that has been read whole, as one part.
class WholeBatchStream final : public SourceBatchStream {
  public:
    explicit WholeBatchStream(const SourceBatch &batch) : m_batch(batch) {}
    const std::vector<SourceConversation> &conversations() override { return m_batch.conversations; }
    bool hasAtLeast(std::size_t n) override { return m_batch.messages.size() >= n; }
    std::span<const SourceMessage> nextMessages() override;
    const std::optional<Watermark> &watermark() override { return m_batch.watermark; }

  private:
    const SourceBatch &m_batch;
    bool m_handedOut = false;
};

// The hand-over between a reading thread (the sink side) and an ingesting thread (the stream
// side). At most `maxParts` parts wait at a time, so a large read never sits whole in memory.
// A consumer wait ends early with brevane::Cancelled when `consumerStop` is requested; once the
// consumer has closed the pipe, the producer's next call throws brevane::Cancelled.
class SourceBatchPipe final : public SourceBatchSink, public SourceBatchStream {
  public:
    explicit SourceBatchPipe(std::stop_token consumerStop, std::size_t maxParts = 16);

    void onConversations(std::vector<SourceConversation> conversations) override;
    void onMessages(std::vector<SourceMessage> part) override;
    void onEnd(std::optional<Watermark> watermark) override;
    // The read failed: the consumer's next call throws this error.
    void fail(std::exception_ptr error);

    const std::vector<SourceConversation> &conversations() override;
    bool hasAtLeast(std::size_t n) override;
    std::span<const SourceMessage> nextMessages() override;
    const std::optional<Watermark> &watermark() override;
    // The consumer is done (finished or failed): the producer stops at its next call.
    void close();

  private:
    // Waits (consumer side) until ready() holds; rethrows a read failure.
    template <class Ready> void await(std::unique_lock<std::mutex> &lock, Ready ready);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::stop_token m_consumerStop;
    std::size_t m_maxParts;

    bool m_haveConversations = false, m_ended = false, m_closed = false;
    std::exception_ptr m_error;
    std::vector<SourceConversation> m_conversations;
    std::deque<std::vector<SourceMessage>> m_parts;
    std::size_t m_receivedMessages = 0;
    std::optional<Watermark> m_watermark;
    std::vector<SourceMessage> m_current; // the part last handed to the consumer
};

} // namespace brevane
