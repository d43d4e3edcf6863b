/*
 * Carries one read from producer to consumer in three ways: gathered into a batch, served from a
 * finished batch, or passed between two threads through a bounded queue. The pipe's two sides wait
 * on one condition variable for different conditions, so each state change wakes all waiters and
 * each waiter tests its own predicate again. An empty span means the end to the consumer, which is
 * why empty parts never enter the queue.
 */
#include "Brevane/sources/SourceBatchStream.hpp"

#include "Brevane/foundation/Cancellation.hpp"

#include <utility>

namespace brevane {

// ---- SourceBatchCollector ----

void SourceBatchCollector::onConversations(std::vector<SourceConversation> conversations) {
    m_batch.conversations = std::move(conversations);
}

void SourceBatchCollector::onMessages(std::vector<SourceMessage> part) { m_parts.push_back(std::move(part)); }

void SourceBatchCollector::onEnd(std::optional<Watermark> watermark) {
    m_batch.watermark = std::move(watermark);
}

SourceBatch SourceBatchCollector::take() {
    // A lone part is moved over as a whole vector. Otherwise the total is reserved first: parts of
    // 500, 500 and 20 cause one allocation for 1020 messages. With no parts, the result is an
    // empty list.
    if (m_parts.size() == 1) {
        m_batch.messages = std::move(m_parts.front());
    } else {
        std::size_t total = 0;
        for (const auto &part : m_parts)
            total += part.size();
        m_batch.messages.reserve(total);
        for (auto &part : m_parts)
            for (auto &message : part)
                m_batch.messages.push_back(std::move(message));
    }
    m_parts.clear();
    // m_batch is a member, so a plain return would copy it. The move leaves the collector used up.
    return std::move(m_batch);
}

// ---- WholeBatchStream ----

std::span<const SourceMessage> WholeBatchStream::nextMessages() {
    if (m_handedOut) return {};
    m_handedOut = true;
    return m_batch.messages;
}

// ---- SourceBatchPipe ----

SourceBatchPipe::SourceBatchPipe(std::stop_token consumerStop, std::size_t maxParts)
    : m_consumerStop(std::move(consumerStop)), m_maxParts(maxParts == 0 ? 1 : maxParts) {}

void SourceBatchPipe::onConversations(std::vector<SourceConversation> conversations) {
    std::lock_guard lock(m_mutex);
    if (m_closed) throw Cancelled();
    m_conversations = std::move(conversations);
    m_haveConversations = true;
    m_changed.notify_all();
}

void SourceBatchPipe::onMessages(std::vector<SourceMessage> part) {
    if (part.empty()) return; // an empty part would read as the end
    std::unique_lock lock(m_mutex);
    // m_maxParts is at least 1, so an empty queue admits a part. This wait does not watch the
    // consumer's stop token: a consumer that leaves early must call close(), or a producer facing
    // a full queue sleeps on.
    m_changed.wait(lock, [&] { return m_closed || m_parts.size() < m_maxParts; });
    if (m_closed) throw Cancelled();
    // Counts what has ever arrived, not what is queued, so hasAtLeast() stays right after parts
    // are taken out.
    m_receivedMessages += part.size();
    m_parts.push_back(std::move(part));
    m_changed.notify_all();
}

void SourceBatchPipe::onEnd(std::optional<Watermark> watermark) {
    std::lock_guard lock(m_mutex);
    if (m_closed) throw Cancelled();
    m_watermark = std::move(watermark);
    m_haveConversations = true; // a source that sends no conversations has none
    m_ended = true;
    m_changed.notify_all();
}

void SourceBatchPipe::fail(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    // The first error wins; later ones are dropped.
    if (!m_error) m_error = std::move(error);
    m_changed.notify_all();
}

void SourceBatchPipe::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_parts.clear();
    m_changed.notify_all();
}

template <class Ready> void SourceBatchPipe::await(std::unique_lock<std::mutex> &lock, Ready ready) {
    // A failure is reported ahead of parts still queued. A stop request only matters when the
    // awaited state is missing: if ready() already holds, the call goes on normally.
    m_changed.wait(lock, m_consumerStop, [&] { return m_error || ready(); });
    if (m_error) std::rethrow_exception(m_error);
    if (!ready()) throw Cancelled(); // the wait ended on the stop request
}

const std::vector<SourceConversation> &SourceBatchPipe::conversations() {
    std::unique_lock lock(m_mutex);
    await(lock, [&] { return m_haveConversations; });
    // The reference is used after the lock is released, so the producer must not send
    // conversations a second time.
    return m_conversations;
}

bool SourceBatchPipe::hasAtLeast(std::size_t n) {
    std::unique_lock lock(m_mutex);
    // For n = 50, parts of 30 and 25 answer true at once, without the end; a read that ends at 30
    // answers false.
    await(lock, [&] { return m_ended || m_receivedMessages >= n; });
    return m_receivedMessages >= n;
}

std::span<const SourceMessage> SourceBatchPipe::nextMessages() {
    std::vector<SourceMessage> done = std::move(m_current); // freed after the lock is let go
    m_current.clear();
    std::unique_lock lock(m_mutex);
    await(lock, [&] { return m_ended || !m_parts.empty(); });
    // Queued parts are drained before the end is reported, since this is reached with an empty
    // queue only once m_ended is set.
    if (m_parts.empty()) return {};
    m_current = std::move(m_parts.front());
    m_parts.pop_front();
    m_changed.notify_all(); // room for the producer
    return m_current;
}

const std::optional<Watermark> &SourceBatchPipe::watermark() {
    std::unique_lock lock(m_mutex);
    await(lock, [&] { return m_ended; });
    return m_watermark;
}

} // namespace brevane
