/*
 * Checks how ContactIdentity::merge joins conversations that belong to one person and which handle
 * and name the result carries. Threads go into buckets by person ID if they have one, otherwise by
 * the single card that matches, otherwise by their own handle. Each bucket becomes one thread
 * under the handle of its lead, and a separate map gives the names by handle. The small builders
 * below keep the tests down to handles, times and names.
 */
#include "Brevane/sources/ContactIdentity.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brevane;

namespace {

// A received message at the given number of seconds; only the time matters to these tests.
RawMessage msg(double at, std::string text = "x") {
    return RawMessage{Date{at}, false, std::move(text), true};
}

// Takes the person before the name, whereas ContactThread stores the name first, so the two must
// be crossed over here. Both are optional strings, and the compiler would not notice a mix-up.
ContactThread thread(std::string handle, std::vector<RawMessage> messages,
                     std::optional<std::string> person = {}, std::optional<std::string> name = {}) {
    return ContactThread{std::move(handle), std::move(name), std::move(person), std::move(messages)};
}

// Returns a pointer into the result, valid as long as the result lives and its list is not
// changed, or null if no thread has the handle.
const ContactThread *findThread(const ContactIdentity::Result &r, const std::string &handle) {
    auto it = std::find_if(r.threads.begin(), r.threads.end(),
                           [&](const ContactThread &t) { return t.handleID == handle; });
    return it == r.threads.end() ? nullptr : &*it;
}

std::vector<double> messageDates(const ContactThread &t) {
    std::vector<double> out;
    for (const auto &m : t.messages)
        out.push_back(m.date.seconds);
    return out;
}

} // namespace

// The messages of both threads end up in one sequence ordered by time, 1, 3, 5, 7. The second
// thread leads because its last message, at 7, is later than 5.
TEST(ContactIdentity, SamePersonMergesUnderTheLeadHandle) {
    // The lead is the thread whose last message is later; on a tie the earlier one.
    auto r = ContactIdentity::merge({thread("+15551234567", {msg(1), msg(5)}, "P"),
                                     thread("ann@example.com", {msg(3), msg(7)}, "P", "Ann")},
                                    {});
    ASSERT_EQ(r.threads.size(), 1u);
    EXPECT_EQ(r.threads[0].handleID, "ann@example.com");
    EXPECT_EQ(r.threads[0].personID, "P");
    EXPECT_EQ(messageDates(r.threads[0]), (std::vector<double>{1, 3, 5, 7}));
    EXPECT_EQ(r.names.at("ann@example.com"), "Ann");

    auto tie = ContactIdentity::merge({thread("a", {msg(4)}, "P"), thread("b", {msg(4)}, "P")}, {});
    EXPECT_EQ(tie.threads[0].handleID, "a");

    // An empty thread leads only when no thread of its bucket has a message.
    auto empty = ContactIdentity::merge({thread("e", {}, "P"), thread("f", {msg(-1e9)}, "P")}, {});
    EXPECT_EQ(empty.threads[0].handleID, "f");
    auto allEmpty = ContactIdentity::merge({thread("e", {}, "P"), thread("f", {}, "P")}, {});
    EXPECT_EQ(allEmpty.threads[0].handleID, "e");
}

// Cleo's card holds both the phone and the e-mail, which is what links two threads without a
// person ID. The card's name replaces the thread's own name, and the map lists it under both
// handles, not just the lead's.
TEST(ContactIdentity, OneMatchingCardJoinsThreadsWithoutPerson) {
    const std::vector<ContactCard> cards{
        {"Zed", {"111 2222"}, {}},         {"Ann A", {"5559990000"}, {}},
        {"Bob", {"444 5555"}, {}},         {"Cleo Card", {"+1 555 123 4567"}, {"cleo@example.com"}},
        {"Ann B", {"(555) 999-0000"}, {}},
    };
    auto r = ContactIdentity::merge({thread("15551234567", {msg(1), msg(2)}, {}, "Own name"),
                                     thread("CLEO@example.com", {msg(3)}),
                                     thread("5559990000", {msg(4)}, {}, "Ambiguous")},
                                    cards);
    ASSERT_EQ(r.threads.size(), 2u);
    const ContactThread *cleo = findThread(r, "CLEO@example.com");
    ASSERT_NE(cleo, nullptr);
    EXPECT_EQ(cleo->displayName, "Cleo Card");
    EXPECT_EQ(cleo->messages.size(), 3u);
    // The order goes by number of messages, 3 against 1, although the other thread has the more
    // recent one.
    EXPECT_EQ(r.threads[0].handleID, "CLEO@example.com") << "most messages first";
    EXPECT_EQ(r.names.at("15551234567"), "Cleo Card");
    EXPECT_EQ(r.names.at("CLEO@example.com"), "Cleo Card");

    // Two matching cards count as none: own name kept, no card name for the handle.
    const ContactThread *ambiguous = findThread(r, "5559990000");
    ASSERT_NE(ambiguous, nullptr);
    EXPECT_EQ(ambiguous->displayName, "Ambiguous");
    EXPECT_EQ(r.names.at("5559990000"), "Ambiguous");
}

// Both handles match the same card, but only one thread has a person ID, and that puts them in
// different buckets. The card still names both, replacing the older name.
TEST(ContactIdentity, PersonThreadsNeverJoinCardThreads) {
    const std::vector<ContactCard> cards{{"Dee", {"5551112222"}, {}}};
    auto r = ContactIdentity::merge(
        {thread("5551112222", {msg(1)}, "P", "Dee old"), thread("+1 555 111 2222", {msg(2)})}, cards);
    ASSERT_EQ(r.threads.size(), 2u);
    for (const auto &t : r.threads)
        EXPECT_EQ(t.displayName, "Dee") << t.handleID;
}

// Five threads become four: the two spellings of the e-mail share a key, while the phone with a
// leading 1 and the one without stay apart, since no card links them. With neither cards nor own
// names, the map of names stays empty and holds no placeholders.
TEST(ContactIdentity, HandleKeysWithoutCards) {
    auto r = ContactIdentity::merge(
        {thread("Ann@Example.com", {msg(2)}), thread(" mailto:ann@example.com", {msg(1)}),
         thread("+15551234567", {msg(3)}), thread("5551234567", {msg(4)}), thread("nameless", {msg(5)})},
        {});
    EXPECT_EQ(r.threads.size(), 4u) << "e-mails merge by case; phones keep every digit";
    const ContactThread *ann = findThread(r, "Ann@Example.com");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(messageDates(*ann), (std::vector<double>{1, 2}));
    EXPECT_EQ(ann->displayName, std::nullopt);
    EXPECT_TRUE(r.names.empty());
}

// A card without a conversation produces neither a thread nor a name.
TEST(ContactIdentity, EmptyInput) {
    auto r = ContactIdentity::merge({}, {{"A", {"5551234567"}, {}}});
    EXPECT_TRUE(r.threads.empty());
    EXPECT_TRUE(r.names.empty());
}
