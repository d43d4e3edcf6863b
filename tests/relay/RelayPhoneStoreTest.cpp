// The phone store's registrations, driven in the orders the relay's threads can interleave them:
// a code lands only on the registration it was read from, and no two registrations of a number
// share a tag.
#include "tests/relay/PhoneHarness.hpp"

#include "relay/PhoneStore.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace lumora::test;
using lumora::relay::PhoneBinding;
using lumora::relay::PhoneStore;
using lumora::relay::PutPending;

namespace {

const std::string kNumber = "+14155550100";
const std::string kOtherNumber = "+14155550177";

PhoneBinding keys(const std::string &device, const std::string &number) {
    return {device, number, std::string(32, 's'), std::string(32, 'e')};
}

} // namespace

TEST(RelayPhoneStore, ACodeLandsOnlyOnTheRegistrationItWasReadFrom) {
    PhoneDir files;
    PhoneStore store(files.state());
    ASSERT_EQ(store.putPending(keys("mac", kNumber), "192.0.2.1", 100, 10, 4).refused,
              PutPending::Refused::no);
    const auto read = store.waiting(kNumber, "", 2);
    ASSERT_EQ(read.size(), 1u);

    // Between reading who waits for the number and issuing its code, the device registers again.
    struct Case {
        const char *name;
        std::string number;
        double at;
    } cases[] = {
        {"for another number", kOtherNumber, 100},
        {"for the same number, later", kNumber, 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(store.putPending(keys("mac", c.number), "192.0.2.1", c.at, 10, 4).refused,
                  PutPending::Refused::no);
        EXPECT_FALSE(store.setCode(read[0], "code-for-" + kNumber, 1000));
        const auto now = store.pending("mac");
        ASSERT_TRUE(now);
        EXPECT_EQ(now->keys.number, c.number);
        EXPECT_EQ(now->codeHash, "") << "the code texted to one registration is not another's";
    }

    const auto current = store.waiting(kNumber, "", 2);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_TRUE(store.setCode(current[0], "code", 1000));
    EXPECT_EQ(store.pending("mac")->codeHash, "code");
}

TEST(RelayPhoneStore, NoTwoRegistrationsOfANumberShareATag) {
    PhoneDir files;
    PhoneStore store(files.state());
    std::set<std::string> tags;
    for (int i = 0; i < 10'000; ++i) {
        const auto put = store.putPending(keys("device-" + std::to_string(i), kNumber),
                                          "2001:db8::" + std::to_string(i), 100, 10, 4);
        ASSERT_EQ(put.refused, PutPending::Refused::no) << i;
        ASSERT_EQ(put.tag.size(), 4u);
        ASSERT_TRUE(tags.insert(put.tag).second) << "tag " << put.tag << " given twice, at " << i;
    }
    // Every four-digit tag is held: only then is a registration refused, and it changes nothing.
    EXPECT_EQ(store.putPending(keys("one-more", kNumber), "2001:db8::ffff", 100, 10, 4).refused,
              PutPending::Refused::tagsTaken);
    EXPECT_FALSE(store.pending("one-more"));
    EXPECT_EQ(store.putPending(keys("one-more", kNumber), "2001:db8::ffff", 100, 10, 5).refused,
              PutPending::Refused::no)
        << "a wider tag is free";
    EXPECT_EQ(store.putPending(keys("one-more", kOtherNumber), "2001:db8::ffff", 100, 10, 4).refused,
              PutPending::Refused::no)
        << "another number's tags are its own";
    // A device registering again gives its own tag back first.
    EXPECT_EQ(store.putPending(keys("device-7", kNumber), "2001:db8::7", 100, 10, 4).refused,
              PutPending::Refused::no);
}
