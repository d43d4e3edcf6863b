/*
 * Exercises the hand-over of a source read from a producer to a consumer, through a bounded pipe
 * and through a collector that gathers the parts. The pipe tests put the producer or a stopper on
 * its own thread where one side must wait for the other, and run in a single thread where the
 * queued parts fit. Both receivers take conversations, then messages, then an end with an optional
 * watermark. A failure, a close or a stop request ends the exchange by exception.
 */
#include "Brevane/sources/SourceBatchStream.hpp"

#include "Brevane/foundation/Cancellation.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace brevane;

namespace {

// IDs run from "m<from>" upward, so part(3, 3) gives m3, m4, m5 and consecutive parts show any
// loss or reordering.
std::vector<SourceMessage> part(int from, int count) {
    std::vector<SourceMessage> messages(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        messages[static_cast<std::size_t>(i)].sourceMessageID = "m" + std::to_string(from + i);
    return messages;
}

// Takes the first empty result as the end, so it relies on the pipe to swallow empty parts sent
// midway.
std::vector<std::string> drain(SourceBatchStream &stream) {
    std::vector<std::string> ids;
    for (auto messages = stream.nextMessages(); !messages.empty(); messages = stream.nextMessages())
        for (const auto &message : messages)
            ids.push_back(message.sourceMessageID);
    return ids;
}

struct ReadFailed : std::runtime_error {
    ReadFailed() : std::runtime_error("disk gone") {}
};

} // namespace

TEST(SourceBatchPipe, HandsOverEveryPartInOrderWhileTheProducerWaitsForRoom) {
    SourceBatchPipe pipe({}, 2);
    std::atomic<int> handedOver = 0;
    std::jthread producer([&] {
        pipe.onConversations({SourceConversation{"c", ConversationKind::direct, std::nullopt, {}}});
        for (int i = 0; i < 10; ++i) {
            pipe.onMessages(part(i * 3, 3));
            ++handedOver;
        }
        pipe.onMessages({}); // an empty part is not the end
        pipe.onEnd(Watermark{"30"});
    });
    ASSERT_EQ(pipe.conversations().size(), 1u);
    // Five messages need two parts of three, so this returns only once the pipe has filled to its
    // limit.
    EXPECT_TRUE(pipe.hasAtLeast(5));
    // Nothing taken yet: the producer is held at the two-part limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The counter rises after onMessages returns, so a part still waiting for room is not counted;
    // the bound leaves one part of slack.
    EXPECT_LE(handedOver.load(), 3);
    auto ids = drain(pipe);
    ASSERT_EQ(ids.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(ids[static_cast<std::size_t>(i)], "m" + std::to_string(i));
    EXPECT_EQ(pipe.watermark(), Watermark{"30"});
    EXPECT_FALSE(pipe.hasAtLeast(31));
}

TEST(SourceBatchPipe, ASmallReadIsKnownWholeBeforeItIsTaken) {
    SourceBatchPipe pipe({});
    pipe.onMessages(part(0, 2));
    pipe.onEnd(std::nullopt);
    // onMessages came without onConversations before it, so the call must give an empty list
    // instead of waiting.
    EXPECT_TRUE(pipe.conversations().empty()); // a source that sent none has none
    EXPECT_FALSE(pipe.hasAtLeast(3));
    EXPECT_EQ(drain(pipe), (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(pipe.watermark(), std::nullopt);
}

TEST(SourceBatchPipe, AReadFailureReachesTheConsumerUnchanged) {
    SourceBatchPipe pipe({});
    pipe.onConversations({});
    pipe.onMessages(part(0, 4));
    try {
        throw ReadFailed();
    } catch (...) {
        pipe.fail(std::current_exception());
    }
    // Four messages are still queued, yet the failure comes first: they are not handed over before
    // it.
    EXPECT_THROW(pipe.nextMessages(), ReadFailed);
    EXPECT_THROW(pipe.watermark(), ReadFailed);
    EXPECT_THROW(pipe.hasAtLeast(1), ReadFailed);
}

TEST(SourceBatchPipe, ClosingStopsAProducerThatWaitsForRoom) {
    SourceBatchPipe pipe({}, 1);
    std::atomic<bool> stopped = false;
    std::jthread producer([&] {
        try {
            // The loop has no end of its own; only Cancelled thrown out of onMessages lets the
            // thread finish and join return.
            for (int i = 0;; ++i)
                pipe.onMessages(part(i, 1));
        } catch (const Cancelled &) {
            stopped = true;
        }
    });
    ASSERT_TRUE(pipe.hasAtLeast(1));
    pipe.close();
    // The flag is set after close() has released the producer, so it may be read only once the
    // thread is joined.
    producer.join();
    EXPECT_TRUE(stopped);
    EXPECT_THROW(pipe.onEnd(std::nullopt), Cancelled);
}

TEST(SourceBatchPipe, AStopRequestEndsTheConsumersWait) {
    std::stop_source stop;
    SourceBatchPipe pipe(stop.get_token());
    // Declared last, so it is joined before the pipe and the stop source it refers to are
    // destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    EXPECT_THROW(pipe.conversations(), Cancelled);
}

TEST(SourceBatchCollector, JoinsThePartsIntoOneBatch) {
    SourceBatchCollector collector;
    collector.onConversations({SourceConversation{"c", ConversationKind::group, "T", {"a"}}});
    collector.onMessages(part(0, 2));
    collector.onMessages(part(2, 3));
    collector.onEnd(Watermark{"5"});
    SourceBatch batch = collector.take();
    ASSERT_EQ(batch.messages.size(), 5u);
    // Index 4 lies in the second part, which shows that parts are appended in arrival order.
    EXPECT_EQ(batch.messages[4].sourceMessageID, "m4");
    EXPECT_EQ(batch.conversations.size(), 1u);
    EXPECT_EQ(batch.watermark, Watermark{"5"});
}
