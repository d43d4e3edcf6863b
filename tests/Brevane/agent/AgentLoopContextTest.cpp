/*
 * Pins the pure helpers behind the lean agent loop: the system text, the byte measures, the choice
 * of prior history, the condensing of long conversations, the budget and the built-in stop tool.
 * The byte measures feed the history tests, which compute their limits from blockBytes instead of
 * fixed numbers. Texts are compared byte for byte, so a change of wording in the library has to be
 * repeated here.
 */
#include "Brevane/agent/AgentLoopInternal.hpp"

#include "Brevane/agent/AgentWire.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using Agent::Block;
using Agent::ChatMessage;

namespace {

const std::string kAuthorizedPrefix = "Authorized this run: ";

ChatMessage user(const std::string &s) { return ChatMessage::user(s); }
ChatMessage assistant(const std::string &s) { return ChatMessage::assistant(s); }

} // namespace

TEST(AgentLoopContext, SystemText) {
    // With no domain prompt, no capabilities and no scope, the result is the fixed text plus a
    // known tail. Cutting off that tail yields the fixed part, which the later checks reuse.
    const std::string empty = AgentLoopInternal::system("", AgentAuthority{{}, ""});
    const std::string tail = "nothing.\nScope: the user's stated goal.";
    // Guards the unsigned subtractions below, which would wrap around if the text were shorter
    // than the tail.
    ASSERT_TRUE(empty.size() > tail.size());
    EXPECT_EQ(empty.substr(empty.size() - tail.size()), tail);
    // The fixed operating text: two line feeds, four paragraphs, ending in "Authorized this run: ".
    const std::string fixed = empty.substr(0, empty.size() - tail.size());
    // The size stands in for the text itself: an edit to the operating text must update this
    // count.
    EXPECT_EQ(fixed.size(), 1113u);
    EXPECT_EQ(fixed.substr(0, 2), "\n\n");
    EXPECT_EQ(fixed.substr(fixed.size() - kAuthorizedPrefix.size()), kAuthorizedPrefix);

    const std::string domain = "You are the coach.";
    const auto twoCaps = AgentLoopInternal::system(
        domain, AgentAuthority{{AgentCapability::readCorpus, AgentCapability::manageTasks}, ""});
    // Capabilities are listed by name, manageTasks before readCorpus, although they are given here
    // the other way round.
    EXPECT_EQ(twoCaps, domain + fixed + "manageTasks, readCorpus.\nScope: the user's stated goal.");

    std::set<AgentCapability> all(allAgentCapabilities().begin(), allAgentCapabilities().end());
    // A given scope replaces the default sentence and is used as it stands, with no full stop
    // added.
    const auto everything = AgentLoopInternal::system("", AgentAuthority{all, "the Q3 plan"});
    EXPECT_EQ(everything.substr(fixed.size()),
              "manageDocuments, manageLists, manageTasks, notifyUser, readCorpus, researchWeb, scheduleWork, "
              "sendMessages, writeMemory.\nScope: the Q3 plan");
}

TEST(AgentLoopContext, ByteMeasures) {
    // The tool input "nope" is not JSON, yet the block must still encode and be counted.
    const std::vector<Block> blocks{Block::text("hé"), Block::toolUse("i", "n", "nope")};
    std::int64_t expected = 0;
    for (const auto &b : blocks)
        expected += static_cast<std::int64_t>(Agent::compactJSON(Agent::encode(b)).size());
    // The measure is the sum over single blocks, without the brackets and commas an enclosing
    // array would add.
    EXPECT_EQ(AgentLoopInternal::blockBytes(blocks), expected);
    // Bytes are counted, not characters: é takes two bytes in UTF-8, so this block measures 28
    // bytes for 27 characters.
    EXPECT_EQ(AgentLoopInternal::blockBytes({Block::text("hé")}),
              static_cast<std::int64_t>(std::string(R"({"text":"hé","type":"text"})").size()));

    const std::vector<ChatMessage> messages{user("q")};
    const std::vector<Agent::ToolDef> tools{AgentLoopInternal::stopTool().definition};
    // The context measure equals the size of one object with these three keys, so keys and
    // punctuation count as well.
    nlohmann::json context{
        {"system", "S"}, {"messages", Agent::encode(messages)}, {"tools", Agent::encode(tools)}};
    EXPECT_EQ(brevane::contextBytes("S", messages, tools), static_cast<std::int64_t>(context.dump().size()));
}

// The second argument limits the messages and the third their bytes. History is taken from the end
// in groups, a question together with its answer, and returned in its original order.
TEST(AgentLoopContext, RecentHistory) {
    const std::vector<ChatMessage> qa{user("q1"), assistant("a1"), user("q2"), assistant("a2")};
    EXPECT_TRUE(AgentLoopInternal::recentHistory(qa, 1, 100000).empty())
        << "a question and its answer are never split";
    EXPECT_EQ(AgentLoopInternal::recentHistory(qa, 2, 100000),
              (std::vector<ChatMessage>{user("q2"), assistant("a2")}));
    // After the newest pair one place is left, too few for the older pair, so the result is the
    // same as for a limit of 2.
    EXPECT_EQ(AgentLoopInternal::recentHistory(qa, 3, 100000),
              (std::vector<ChatMessage>{user("q2"), assistant("a2")}));
    EXPECT_EQ(AgentLoopInternal::recentHistory(qa, 8, 100000), qa);
    // A limit of zero gives nothing, even though a positive byte limit lets the newest group
    // through at any size.
    EXPECT_TRUE(AgentLoopInternal::recentHistory(qa, 0, 100000).empty());
    EXPECT_TRUE(AgentLoopInternal::recentHistory(qa, 8, 0).empty());

    // The newest group is taken whatever its size; the walk stops at the first that does not fit.
    const std::vector<ChatMessage> big{user("q1"), assistant("a1"), user(std::string(500, 'x')),
                                       assistant("a2")};
    // The newest pair holds over 500 bytes against a limit of 10 and is still returned.
    EXPECT_EQ(AgentLoopInternal::recentHistory(big, 8, 10), (std::vector<ChatMessage>{big[2], big[3]}));
    const auto pairBytes =
        AgentLoopInternal::blockBytes(big[2].content) + AgentLoopInternal::blockBytes(big[3].content);
    const auto firstBytes =
        AgentLoopInternal::blockBytes(big[0].content) + AgentLoopInternal::blockBytes(big[1].content);
    // One byte short of both pairs keeps only the newest; the exact sum keeps all four, so the
    // byte limit is inclusive.
    EXPECT_EQ(AgentLoopInternal::recentHistory(big, 8, pairBytes + firstBytes - 1).size(), 2u);
    EXPECT_EQ(AgentLoopInternal::recentHistory(big, 8, pairBytes + firstBytes).size(), 4u);

    // Two assistant messages at the end: the newest stands alone, the one before pairs up.
    const std::vector<ChatMessage> twoAnswers{user("q"), assistant("a"), assistant("b")};
    EXPECT_EQ(AgentLoopInternal::recentHistory(twoAnswers, 1, 100000),
              (std::vector<ChatMessage>{assistant("b")}));
    // One place goes to the lone "b" and two to the pair before it, which uses up the limit of 3
    // exactly.
    EXPECT_EQ(AgentLoopInternal::recentHistory(twoAnswers, 3, 100000), twoAnswers);
}

// Condensing puts a summary message in front and keeps the last six messages, or seven when the
// sixth from the end holds tool results, so that the results stay behind the message they follow.
TEST(AgentLoopContext, Compact) {
    std::vector<ChatMessage> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(i % 2 ? assistant("a" + std::to_string(i)) : user("q" + std::to_string(i)));
    // Six messages come back untouched and without a summary.
    EXPECT_EQ(AgentLoopInternal::compact(six, {}, {}, 1000, ""), six);

    const std::string none = "EARLIER WORK, CONDENSED — this replaces the turns above it.\nEvidence gathered "
                             "(ids remain citable):\n- none"
                             "\nActions completed:\n- none";
    // Seven messages whose second holds tool results: nothing dropped, summary first.
    auto seven = six;
    // The last six would start at index 1, which is the tool result. The cut moves back to index
    // 0, so all seven remain and the summary makes eight.
    seven.insert(seven.begin() + 1, ChatMessage{ChatMessage::Role::user, {Block::toolResult("t", "r")}});
    auto compacted = AgentLoopInternal::compact(seven, {}, {}, 1000, "");
    ASSERT_EQ(compacted.size(), 8u);
    EXPECT_EQ(compacted[0], user(none));
    EXPECT_EQ(std::vector<ChatMessage>(compacted.begin() + 1, compacted.end()), seven);

    std::vector<ChatMessage> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(user("m" + std::to_string(i)));
    // The summary plus the last six messages.
    EXPECT_EQ(AgentLoopInternal::compact(twenty, {}, {}, 1000, "").size(), 7u);
    // Index 14 is the first of the last six out of twenty. With an error result there, the cut
    // moves back to 13, giving the summary plus seven messages.
    twenty[14] = ChatMessage{ChatMessage::Role::user, {Block::toolError("t", "x")}};
    compacted = AgentLoopInternal::compact(twenty, {}, {}, 1000, "");
    ASSERT_EQ(compacted.size(), 8u);
    EXPECT_EQ(compacted[1], twenty[13]);

    // The maps order their keys as strings, so "e10" comes before "e9" in the summary.
    const std::map<std::string, AgentEvidence> evidence{{"e9", {"e9", "Messages", "nine", std::nullopt}},
                                                        {"e10", {"e10", "Contacts", "ten", std::nullopt}}};
    const std::map<std::string, AgentActionReceipt> receipts{
        {"r1", {"r1", AgentCapability::manageTasks, "task added", std::nullopt}}};
    compacted = AgentLoopInternal::compact(twenty, evidence, receipts, 1000, "");
    EXPECT_EQ(compacted[0], user("EARLIER WORK, CONDENSED — this replaces the turns above it.\n"
                                 "Evidence gathered (ids remain citable):\n"
                                 "- [e10] Contacts: ten\n- [e9] Messages: nine\n"
                                 "Actions completed:\n- [r1] task added"));
    // A short evidence limit cuts inside a line, with no marker.
    compacted = AgentLoopInternal::compact(twenty, evidence, receipts, 8, "");
    // The kept piece "- [e10] " is exactly 8 bytes long. The list of actions does not fall under
    // this limit.
    EXPECT_EQ(compacted[0], user("EARLIER WORK, CONDENSED — this replaces the turns above it.\n"
                                 "Evidence gathered (ids remain citable):\n"
                                 "- [e10] \nActions completed:\n- [r1] task added"));
}

TEST(AgentLoopContext, CompactKeepsTheUserRequestWithinItsBound) {
    // One message more than the six that pass through unchanged, so a summary is written.
    std::vector<ChatMessage> seven(7, user("m"));
    const std::string head = "EARLIER WORK, CONDENSED — this replaces the turns above it.\nUser request: ";
    const std::string tail = "\nEvidence gathered (ids remain citable):\n- none\nActions completed:\n- none";
    EXPECT_EQ(AgentLoopInternal::compact(seven, {}, {}, 1000, "Who owes me money?")[0],
              user(head + "Who owes me money?" + tail));
    // A long request is cut at whole characters within 4,000 bytes and marked.
    std::string longRequest;
    for (int i = 0; i < 1500; ++i)
        longRequest += "\u00e9"; // 2 bytes each, 3,000 bytes
    // Doubling gives 6,000 bytes, past the bound. The cut at 4,000 falls after 2,000 whole
    // characters, and the ellipsis is added on top of those bytes.
    longRequest += longRequest;
    EXPECT_EQ(AgentLoopInternal::compact(seven, {}, {}, 1000, longRequest)[0],
              user(head + longRequest.substr(0, 4000) + "\u2026" + tail));
}

TEST(AgentLoopBudget, StandardAndFloors) {
    const auto s = AgentLoop::Budget::standard();
    EXPECT_EQ(s.maxRounds, 8);
    EXPECT_EQ(s.maxSeconds, 120.0);
    EXPECT_EQ(s.maxOutputTokensPerCall, 24576);
    EXPECT_EQ(s.maxModelRetries, 1);
    EXPECT_EQ(s.maxToolRetries, 2);
    EXPECT_EQ(s.maxPriorMessages, 8);
    EXPECT_EQ(s.maxPriorBytes, 12000);
    EXPECT_EQ(s.compactAtBytes, 300000);
    EXPECT_EQ(s.maxToolResultBytes, 32000);

    // Each argument lies below its floor and is raised to it: 0 rounds become 1, 100 output tokens
    // 256, 1,000 compaction bytes 16,000. NaN compares false with every number, so a clamp written
    // with its operands the wrong way round would let it through.
    const AgentLoop::Budget low(0, std::nan(""), 100, -3, -1, -1, -1, 1000, 10);
    EXPECT_EQ(low, AgentLoop::Budget(1, 1.0, 256, 0, 0, 0, 0, 16000, 1000));
    // A large round count is kept, while half a second is raised to a full one.
    EXPECT_EQ(AgentLoop::Budget(1000, 0.5, 256, 0, 0, 0, 0, 16000, 1000).maxRounds, 1000);
    EXPECT_EQ(AgentLoop::Budget(1000, 0.5, 256, 0, 0, 0, 0, 16000, 1000).maxSeconds, 1.0);

    // The floors belong to the constructor; a field set afterwards keeps its value. The run tests
    // depend on this to get zero rounds or a zero compaction threshold.
    auto changed = s;
    changed.maxRounds = 0;
    changed.compactAtBytes = 0;
    EXPECT_EQ(changed.maxRounds, 0);
    EXPECT_EQ(changed.compactAtBytes, 0);
}

TEST(AgentLoopStopTool, Definition) {
    const auto stop = AgentLoopInternal::stopTool();
    EXPECT_EQ(stop.definition.name, "stop");
    EXPECT_EQ(stop.definition.description.size(), 239u);
    // The schema offers only the two unfinished endings. A completed run ends with a plain text
    // reply, not with this tool.
    EXPECT_EQ(
        stop.definition.inputSchemaJSON,
        R"({"type":"object","properties":{"status":{"type":"string","enum":["needs_input","blocked"]},"reason":{"type":"string"}},"required":["status","reason"],"additionalProperties":false})");
    EXPECT_EQ(stop.effect, AgentToolEffect::internalState());
    EXPECT_FALSE(stop.definition.rawJSON);
}
