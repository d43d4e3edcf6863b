/*
 * Checks digests, UUID text, cancellation and the turn-taking gate through GoogleTest cases that
 * stand alone. The hash cases compare results with fixed digests or with each other, while the
 * gate cases run real threads that share the test's local variables by reference. Those threads
 * are joined before the final results are read, so the last expectations see finished work.
 */
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/FifoGate.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

using namespace brevane;

TEST(Hash, Fnv1a64KnownValues) {
    struct Case {
        const char *input;
        const char *hex;
        const char *hex16;
    };
    // None of these digests starts with a zero nibble, so both hex forms agree here; the padding
    // difference is tested separately below.
    const Case cases[] = {
        {"", "cbf29ce484222325", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8", "85944171f73967e8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(fnv1a64Hex(c.input), c.hex);
        EXPECT_EQ(fnv1a64Hex16(c.input), c.hex16);
    }
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    // Bytes above 0x7F must hash as unsigned.
    EXPECT_EQ(fnv1a64Hex("\xff"), "af64724c8602eb6e");
}

TEST(Hash, Sha256KnownValues) {
    // FIPS 180-2 examples.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The raw digest is in the same byte order as the hex text: its first byte is the leading "ba"
    // above.
    EXPECT_EQ(sha256("abc")[0], 0xba);
}

TEST(Hash, HexDropsLeadingZerosButHex16PadsThem) {
    // Search a short input whose digest starts with a zero nibble.
    for (int i = 0; i < 100000; ++i) {
        std::string input = std::to_string(i);
        // Shifting by 60 leaves the top four bits, which are the first of 16 hex digits; non-zero
        // means there is nothing to pad.
        if ((fnv1a64(input) >> 60) != 0) continue;
        EXPECT_LT(fnv1a64Hex(input).size(), 16u);
        EXPECT_EQ(fnv1a64Hex16(input).size(), 16u);
        // Skips just the padding: a 15-digit short form is compared from index 1 of the padded
        // one.
        EXPECT_EQ(fnv1a64Hex16(input).substr(16 - fnv1a64Hex(input).size()), fnv1a64Hex(input));
        EXPECT_EQ(fnv1a64Hex16(input)[0], '0');
        return;
    }
    FAIL() << "no input with a leading zero nibble";
}

TEST(Hash, UuidsAreVersion4UpperCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string uuid = makeUUID();
        // Must be an ASSERT, because the fixed indexes below need a string of full length.
        ASSERT_TRUE(isUUID(uuid)) << uuid;
        EXPECT_EQ(uuid[14], '4');
        // Index 19 opens the fourth group (8+1+4+1+4+1); its top bits are binary 10, which leaves
        // 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
        for (char c : uuid)
            EXPECT_FALSE(c >= 'a' && c <= 'z') << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Hash, IsUuid) {
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isUUID(c.text), c.valid) << c.text;
}

TEST(Cancellation, ThrowsOnlyAfterStopRequested) {
    std::stop_source source;
    EXPECT_NO_THROW(checkCancelled(source.get_token()));
    source.request_stop();
    EXPECT_THROW(checkCancelled(source.get_token()), Cancelled);
    // A default token has no stop state, so it can never report a stop.
    EXPECT_NO_THROW(checkCancelled(std::stop_token{}));
}

TEST(FifoGate, ServesWaitersInArrivalOrder) {
    FifoGate gate;
    std::vector<int> served;
    // Declared last so it is destroyed first: if an ASSERT returns early, the jthreads join while
    // the gate and vector still exist.
    std::vector<std::jthread> threads;
    {
        FifoGate::Turn holder(gate);
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&gate, &served, i] {
                FifoGate::Turn turn(gate);
                served.push_back(i); // guarded by the gate itself
            });
            // Wait until thread i is queued so arrival order is fixed.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The length counts the holder too, so once thread 0 is waiting it is 2. The deadline
            // turns a lost waiter into a failure instead of a hang.
            while (gate.queueLength() < static_cast<std::size_t>(i + 2) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_EQ(gate.queueLength(), static_cast<std::size_t>(i + 2));
        }
        EXPECT_TRUE(served.empty());
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gate.queueLength(), 0u);
}

TEST(FifoGate, ExcludesConcurrentHolders) {
    FifoGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                FifoGate::Turn turn(gate);
                int now = ++inside;
                int seen = maxInside.load();
                // Raises the maximum without a lock; a failed exchange reloads seen, so the loop
                // ends once the stored value is at least now.
                while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                }
                // Runs before turn is destroyed, so the count drops before the next thread is let
                // in.
                --inside;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(maxInside.load(), 1);
}
