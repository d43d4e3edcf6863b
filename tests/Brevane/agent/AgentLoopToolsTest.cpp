/*
 * Exercises how tool calls are checked against an authority, run, retried and turned into result
 * blocks, and how citations are found in and removed from text. The tests hand the loop's internal
 * functions a small tool map, a request and a lambda as executor, so no real tool is involved.
 * What the lambda records, such as call counts, idempotency keys and start times, shows what
 * happened before the outcome came back. runOne covers a single call, while execute takes a list
 * and returns pairs of call and outcome. The thread-starvation case runs in a child process
 * because it lowers a process-wide limit.
 */
#include "Brevane/agent/AgentLoopInternal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using namespace brevane;
using Agent::Block;
using Clock = std::chrono::steady_clock;

namespace {

// The retry count is assigned straight to the budget field, which bypasses the bounds that the
// AgentRunBudget constructor applies. That is how a value of -1 can reach runOne in the retry
// test.
AgentLoop::Request toolsRequest(AgentAuthority authority, std::int64_t toolRetries = 2) {
    AgentLoop::Request r;
    r.sessionID = "s";
    r.userRequest = "u";
    r.authority = std::move(authority);
    r.budget.maxToolRetries = toolRetries;
    return r;
}

// The map key and the tool definition get the same name. emplace keeps the first entry if a name
// is repeated, so give tools in one map distinct names.
std::map<std::string, AgentRuntimeTool>
toolMap(const std::vector<std::pair<std::string, AgentToolEffect>> &tools) {
    std::map<std::string, AgentRuntimeTool> map;
    for (const auto &[name, effect] : tools)
        map.emplace(name, AgentRuntimeTool{Agent::ToolDef(name, "", "{}"), effect});
    return map;
}

} // namespace

TEST(AgentLoopTools, ReadsRunTogetherBeforeWritesAndResultsKeepOrder) {
    const auto tools = toolMap({{"write", AgentToolEffect::localReversible(AgentCapability::manageTasks)},
                                {"read", AgentToolEffect::read(AgentCapability::readCorpus)},
                                {"look", AgentToolEffect::readOnlyEffect()}});
    // The write is listed first on purpose: it has to run last yet still come back at index 0.
    // With the reads listed first, run order and result order would agree and the test could not
    // tell them apart.
    const std::vector<Agent::ToolUse> uses{{"A", "write", "{}"}, {"B", "read", "{}"}, {"C", "look", "{}"}};

    std::mutex mutex;
    std::condition_variable cv;
    int readsStarted = 0;
    bool overlapped = false;
    // Both stamps start at the clock's epoch. A write that ran before the reads would leave
    // writeStart earlier than readsDone, and so would a write that did not run, so the comparison
    // below fails in either case.
    Clock::time_point readsDone{}, writeStart{};
    const auto executor = [&](const Agent::ToolUse &use, const AgentToolExecutionContext &) {
        std::unique_lock lock(mutex);
        if (use.id == "A") {
            writeStart = Clock::now();
            return AgentToolOutcome::success("wrote");
        }
        // Each read waits for the other to start: they only both return when they overlap.
        ++readsStarted;
        cv.notify_all();
        overlapped = cv.wait_for(lock, std::chrono::seconds(5), [&] { return readsStarted == 2; });
        // Keeps the later of the two finishing times, since the write has to wait for the slower
        // read and not just for the first one done.
        readsDone = std::max(readsDone, Clock::now());
        return AgentToolOutcome::success("read " + use.id);
    };
    const auto pairs = AgentLoopInternal::execute(
        uses, tools, toolsRequest({{AgentCapability::readCorpus, AgentCapability::manageTasks}, ""}), "run-7",
        executor);
    EXPECT_TRUE(overlapped);
    EXPECT_LE(readsDone, writeStart);
    // This has to be an ASSERT: the lines below index up to 2 and would read past the end of a
    // shorter result.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first.id, "A");
    EXPECT_EQ(pairs[0].second.summary, "wrote");
    EXPECT_EQ(pairs[1].second.summary, "read B");
    EXPECT_EQ(pairs[2].second.summary, "read C");
}

TEST(AgentLoopTools, RefusalsNeverReachTheExecutor) {
    const auto tools = toolMap({{"send", AgentToolEffect::external(AgentCapability::sendMessages)},
                                {"read", AgentToolEffect::read(AgentCapability::readCorpus)},
                                {"ctl", AgentToolEffect::internalState()}});
    // Atomic because the executor may be called from a thread other than the test's own.
    std::atomic<int> calls{0};
    const auto executor = [&](const Agent::ToolUse &, const AgentToolExecutionContext &) {
        ++calls;
        return AgentToolOutcome::success("ran");
    };
    // No capability is granted, so send and read are blocked and the refusal names the missing
    // one. The ctl tool still runs because an internal-state effect needs no capability. An
    // unknown tool is reported as failed, not blocked.
    const auto req = toolsRequest({{}, ""});
    struct Case {
        const char *tool;
        AgentToolStatus status;
        std::string summary;
        int calls;
    };
    const Case cases[] = {
        {"x", AgentToolStatus::failed, "Unknown tool 'x'. Inspect the available tool definitions.", 0},
        {"send", AgentToolStatus::blocked, "Not authorized: this run was not granted sendMessages.", 0},
        {"read", AgentToolStatus::blocked, "Not authorized: this run was not granted readCorpus.", 0},
        {"ctl", AgentToolStatus::success, "ran", 1},
    };
    for (const auto &c : cases) {
        // The counter is shared by all cases, so without this reset an earlier run would be
        // counted against a later case.
        calls = 0;
        const auto outcome = AgentLoopInternal::runOne({"id", c.tool, "{}"}, tools, req, "run", executor);
        EXPECT_EQ(outcome.status, c.status) << c.tool;
        EXPECT_EQ(outcome.summary, c.summary);
        EXPECT_FALSE(outcome.retryable);
        EXPECT_EQ(calls, c.calls) << c.tool;
    }
    // An empty tool map: every call is unknown, a read between two of them too.
    const auto pairs =
        AgentLoopInternal::execute({{"1", "a", "{}"}, {"2", "read", "{}"}}, {}, req, "run", executor);
    // The tool is called read in the request too, but the name means nothing without an entry in
    // the map, so it gets the unknown-tool text and not the authorization one.
    EXPECT_EQ(pairs[1].second.summary, "Unknown tool 'read'. Inspect the available tool definitions.");
}

// The retry limit counts extra attempts after the first, so 2 retries give 3 calls and 0 gives 1.
// A negative limit still allows the first attempt. Another attempt needs both a failed status and
// the retryable flag: a failure without the flag stops after one call, and so does a blocked
// outcome that carries it.
TEST(AgentLoopTools, RetriesKeepOneIdempotencyKey) {
    const auto tools = toolMap({{"flaky", AgentToolEffect::readOnlyEffect()}});
    struct Case {
        std::int64_t retries;
        AgentToolOutcome outcome;
        std::size_t calls;
    };
    const Case cases[] = {
        {2, AgentToolOutcome::failed("try again", true), 3},
        {0, AgentToolOutcome::failed("try again", true), 1},
        {-1, AgentToolOutcome::failed("try again", true), 1},
        {2, AgentToolOutcome::failed("broken", false), 1},
        {2, AgentToolOutcome{AgentToolStatus::blocked, "held", {}, std::nullopt, true}, 1},
    };
    for (const auto &c : cases) {
        std::vector<std::string> keys;
        const auto outcome = AgentLoopInternal::runOne(
            {"use-2", "flaky", "{}"}, tools, toolsRequest({{}, ""}, c.retries), "run-7",
            [&](const Agent::ToolUse &, const AgentToolExecutionContext &context) {
                // Recorded per attempt, so the size of this list doubles as the call count.
                keys.push_back(context.idempotencyKey);
                return c.outcome;
            });
        EXPECT_EQ(keys.size(), c.calls) << c.outcome.summary << " retries " << c.retries;
        // The key is the run ID, a colon and the use ID, with no attempt number in it. A tool that
        // sees the same key again can therefore recognise a retry and avoid repeating its effect.
        for (const auto &key : keys)
            EXPECT_EQ(key, "run-7:use-2");
        // The last outcome is passed on unchanged, so retryable is still true after the retries
        // have run out.
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(AgentLoopTools, ThrowingExecutorMeansTheToolDidNotRun) {
    const auto tools =
        toolMap({{"read", AgentToolEffect::readOnlyEffect()}, {"write", AgentToolEffect::internalState()}});
    // One read and one write, so that both kinds of call meet the exception. It must become an
    // ordinary failed outcome for that call and not escape from execute. The lambda spells out its
    // return type because a body that just throws would be deduced as returning void.
    const auto pairs = AgentLoopInternal::execute(
        {{"1", "read", "{}"}, {"2", "write", "{}"}}, tools, toolsRequest({{}, ""}), "r",
        [](const Agent::ToolUse &, const AgentToolExecutionContext &) -> AgentToolOutcome {
            throw std::runtime_error("executor bug");
        });
    for (const auto &[use, outcome] : pairs)
        EXPECT_EQ(outcome, AgentToolOutcome::failed("The tool did not run.", false));
}

namespace {

// Runs two reads with no address space left for another thread's stack, then exits 0 when
// both came back in order.
// (Unused in sanitizer builds, which skip the test below.)
[[noreturn, maybe_unused]] void readsWithoutRoomForThreads() {
    // The first number in statm is the total program size in pages. Multiplied by the page size it
    // gives the address space in use now, and 2u << 20 adds 2 MiB. That leaves room for small
    // allocations but not for a thread stack of the usual 8 MiB.
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t size = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2u << 20);
    // Soft and hard limit are both lowered, and an unprivileged process cannot raise the hard one
    // again. Call this function just in a process that is about to exit.
    const rlimit limit{size, size};
    // Exit code 2 means that the limit could not be set, which keeps it apart from code 1 for
    // wrong results. _exit skips static destructors and exit handlers, which belong to the parent
    // test process.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const auto pairs = AgentLoopInternal::execute(
        {{"1", "read", "{}"}, {"2", "read", "{}"}}, toolMap({{"read", AgentToolEffect::readOnlyEffect()}}),
        toolsRequest({{}, ""}), "r", [](const Agent::ToolUse &use, const AgentToolExecutionContext &) {
            return AgentToolOutcome::success("read " + use.id);
        });
    const bool inOrder =
        pairs.size() == 2 && pairs[0].second.summary == "read 1" && pairs[1].second.summary == "read 2";
    ::_exit(inOrder ? 0 : 1);
}

} // namespace

TEST(AgentLoopToolsDeathTest, ReadsRunOnTheCallingThreadWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not mix with a sanitizer's shadow memory";
#else
    // The fast style forks and runs the statement directly in the child, so the lowered limit ends
    // with that child and later tests keep their address space.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(readsWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
#endif
}

// A success block holds the summary, then one line per evidence item with its ID in brackets, then
// the receipt. The evidence source and date are left out of the text. Blocked and failed outcomes
// both become error blocks.
TEST(AgentLoopTools, ResultBlock) {
    const AgentToolOutcome outcome{
        AgentToolStatus::success,
        "S",
        {AgentEvidence{"e1", "src", "A", Date{1}}, AgentEvidence{"e2", "src", "B", std::nullopt}},
        AgentActionReceipt{"r1", AgentCapability::manageTasks, "R", std::nullopt},
        false};
    EXPECT_EQ(AgentLoopInternal::resultBlock("t", outcome, 1000),
              Block::toolResult("t", "S\n[e1] A\n[e2] B\nreceipt [r1] R"));
    EXPECT_EQ(AgentLoopInternal::resultBlock("t", AgentToolOutcome::failed("F", false), 1000),
              Block::toolError("t", "F"));
    EXPECT_EQ(AgentLoopInternal::resultBlock(
                  "t", AgentToolOutcome{AgentToolStatus::blocked, "B", {}, std::nullopt, false}, 1000),
              Block::toolError("t", "B"));

    // The marker is added after the cut and does not count towards the limit: 11 characters with a
    // limit of 10 become 10 plus the marker, while exactly 10 stay as they are.
    const std::string marker = "\n… truncated; narrow the query to see more.";
    EXPECT_EQ(AgentLoopInternal::resultBlock("t", AgentToolOutcome::success(std::string(11, 'x')), 10),
              Block::toolResult("t", std::string(10, 'x') + marker));
    EXPECT_EQ(AgentLoopInternal::resultBlock("t", AgentToolOutcome::success(std::string(10, 'x')), 10),
              Block::toolResult("t", std::string(10, 'x')));
    // Ten emoji (one with a skin-tone modifier) are ten characters, whatever their bytes.
    std::string emoji;
    for (int i = 0; i < 9; ++i)
        emoji += "😀";
    // The thumb and its skin tone are two code points but one visible character. The string
    // therefore has 10 characters, 11 code points and 44 bytes, and a limit counted in either of
    // the last two units would cut it.
    emoji += "👍🏽";
    EXPECT_EQ(AgentLoopInternal::resultBlock("t", AgentToolOutcome::success(emoji), 10),
              Block::toolResult("t", emoji));
    EXPECT_EQ(AgentLoopInternal::resultBlock("t", AgentToolOutcome::success(emoji + "!"), 10),
              Block::toolResult("t", emoji + marker));
}

// An ID counts when it stands alone between brackets, so a list such as [e1, e2] or padding inside
// the brackets cites nothing. A repeated citation is returned once. The result does not follow the
// text: e2 is cited before e1 but comes back after it.
TEST(AgentLoopTools, CitedIDs) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
        std::vector<std::string> cited;
    };
    const Case cases[] = {
        {"[e1][e1]", {"e1", "e2"}, {"e1"}},
        {"[e1, e2]", {"e1", "e2"}, {}},
        {"[ e1 ]", {"e1"}, {}},
        {"[x[e1]", {"e1"}, {"e1"}},
        {"first [e2] then [e1]", {"e1", "e2"}, {"e1", "e2"}},
        {"[e1]", {}, {}},
        {"e1] [e3", {"e1", "e3"}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentLoopInternal::citedIDs(c.text, c.ids), c.cited) << c.text;
}

// Removing a citation leaves a gap that is then tidied: "deck [e1]." becomes "deck ." and then
// "deck.". The tidying also touches text without citations, where one pass turns three spaces into
// two. With no known IDs the text comes back untouched, outer spaces included. Unlike citedIDs,
// this function does not recognise e1 in "[x[e1]".
TEST(AgentLoopTools, StripCitations) {
    struct Case {
        std::string text;
        std::set<std::string> known;
        std::string stripped;
    };
    const Case cases[] = {
        {"He asked for the deck [e1].", {"e1"}, "He asked for the deck."},
        {"She said yes [e1] and left", {"e1"}, "She said yes and left"},
        // The tidy replacements run once each, in order: " ;" comes before the double space.
        {"See [see above] too [e1] ;", {"e1"}, "See [see above] too ;"},
        {"[x[e1]", {"e1"}, "[x[e1]"},
        {"Unclosed [e1", {"e1"}, "Unclosed [e1"},
        {"  keep  me [e1]  ", {}, "  keep  me [e1]  "},
        {"two   spaces", {"e1"}, "two  spaces"},
        {"a [e1], b [r1].", {"e1", "r1"}, "a, b."},
        {"stray ] bracket [e1]", {"e1"}, "stray ] bracket"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentLoopInternal::stripCitations(c.text, c.known), c.stripped) << c.text;
}
