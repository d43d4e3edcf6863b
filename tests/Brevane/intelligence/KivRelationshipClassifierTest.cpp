/*
 * Checks how message threads are turned into category suggestions by counting cue words. Small
 * builders make messages with an age in days relative to a fixed present, and each table row then
 * runs one thread through suggestions(). A row either expects no result or one suggestion with its
 * category, evidence, score and id. Further tests cover the order among several threads and the
 * identifier made from handle and category.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Brevane/intelligence/KivRelationshipClassifier.hpp"

using namespace brevane::KivRelationshipClassifier;

TEST(KivRelationshipClassifierCategory, WordsLabelsAndGroupLook) {
    struct Row {
        Category category;
        const char *raw, *displayName, *symbol, *accent;
    };
    const Row table[] = {
        {Category::talent, "talent", "Talent & Clients", "star.fill", "plum"},
        {Category::sports, "sports", "Sports & Performance", "figure.run", "forest"},
        {Category::brands, "brands", "Brands & Partners", "sparkles", "coral"},
        {Category::media, "media", "Media & Publicity", "mic.fill", "ocean"},
        {Category::business, "business", "Business & Legal", "briefcase.fill", "amber"},
    };
    // Stops the test on a size mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(kAllCategories.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Row &row = table[i];
        EXPECT_EQ(kAllCategories[i], row.category) << "all cases in table order";
        EXPECT_EQ(rawValue(row.category), row.raw);
        EXPECT_EQ(categoryFromRaw(row.raw), row.category);
        EXPECT_EQ(displayName(row.category), row.displayName);
        EXPECT_EQ(suggestedSymbol(row.category), row.symbol);
        EXPECT_EQ(suggestedAccentWord(row.category), row.accent);
    }
    // Only the exact raw word is recognised: other capitals, outer spaces and the display label
    // all give nullopt.
    for (const char *word : {"Talent", "SPORTS", " media", "media ", "", "Talent & Clients", "other"})
        EXPECT_EQ(categoryFromRaw(word), std::nullopt) << '"' << word << '"';
}

namespace {

using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;

// A fixed present keeps message ages exact, which the rows at 365 and 366 days depend on.
const Date kClassifierNow = Date::fromUnixSeconds(1'780'000'000);
constexpr double kDay = 86'400;
constexpr const char *kHandle = "+15550100111";

// The flag is false for the other side and true for the user, whose messages decide whether a
// thread qualifies. The default age of one day lies well inside the year that counts.
RawMessage them(std::string text, double daysAgo = 1) {
    return {kClassifierNow.adding(-daysAgo * kDay), false, std::move(text)};
}
RawMessage me(std::string text, double daysAgo = 1) {
    return {kClassifierNow.adding(-daysAgo * kDay), true, std::move(text)};
}

// Enough of the user's own messages to qualify, followed by `rest`.
std::vector<RawMessage> qualifying(std::vector<RawMessage> rest) {
    // Three is the smallest number of own messages that qualifies, and none of these texts holds a
    // cue word. They stand at the front, so they don't shift the distance of later messages from
    // the end of the thread.
    std::vector<RawMessage> out{me("hey", 2), me("sure", 2), me("thanks", 2)};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<RawMessage> repeated(const RawMessage &message, std::size_t n) {
    return std::vector<RawMessage>(n, message);
}

// The left side is taken by value, so a chain of additions grows a copy and leaves the named
// vectors as they were.
std::vector<RawMessage> operator+(std::vector<RawMessage> a, const std::vector<RawMessage> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(KivRelationshipClassifier, SuggestsTheCategoryWithTheMostCueWords) {
    struct Row {
        const char *what;
        std::string handle;
        std::vector<RawMessage> messages;
        std::optional<Category> category; // nullopt: no suggestion
        std::vector<std::string> terms;
        // Two distinct cues are the least that give a suggestion, so the rows that expect one can
        // leave this out unless they hold more.
        std::int64_t score = 2;
    };
    // In the tie, casting and audition stand against game and season. Season comes from the user,
    // so own messages add cues too; without it talent would win by two to one. For the window,
    // "contract" followed by 239 fillers and "invoice" is the 241st message from the end and drops
    // out, while 238 fillers make it the 240th and keep it. Evidence follows cue order, not text
    // order: "Team's practice" gives practice, then team. It stops at three terms while the score
    // still counts all four.
    const Row table[] = {
        {"two business cues from the other side",
         kHandle,
         qualifying({them("Sending the contract now"), them("The invoice is attached.")}),
         Category::business,
         {"contract", "invoice"}},
        {"a tie gives nothing",
         kHandle,
         qualifying({them("casting called"), them("audition at 3, game after"), me("season is long")}),
         std::nullopt,
         {}},
        {"one cue word is not enough", kHandle, qualifying({them("about the contract")}), std::nullopt, {}},
        {"fewer than three own messages, counted over the whole thread",
         kHandle,
         std::vector<RawMessage>{me("contract", 400), me("invoice")} +
             repeated(them("contract invoice payment"), 300),
         std::nullopt,
         {}},
        {"a possessive counts",
         kHandle,
         qualifying({them("Team's practice moved")}),
         Category::sports,
         {"practice", "team"}},
        {"a curly possessive counts",
         kHandle,
         qualifying({them("Team\u2019s practice moved")}),
         Category::sports,
         {"practice", "team"}},
        {"a longer word does not",
         kHandle,
         qualifying({them("my teammate skipped practice")}),
         std::nullopt,
         {}},
        {"a phrase counts inside longer text",
         kHandle,
         qualifying({them("casting wants your self taped read")}),
         Category::talent,
         {"casting", "self tape"}},
        {"a phrase without its space does not",
         kHandle,
         qualifying({them("casting wants a selftape")}),
         std::nullopt,
         {}},
        {"a word between boundaries",
         kHandle,
         qualifying({them("Congrats on the new role!"), them("casting")}),
         Category::talent,
         {"casting", "role"}},
        {"not inside another word",
         kHandle,
         qualifying({them("they patroled"), them("casting")}),
         std::nullopt,
         {}},
        {"a cue 366 days old is ignored",
         kHandle,
         qualifying({them("contract", 366), them("invoice")}),
         std::nullopt,
         {}},
        {"a cue exactly 365 days old counts",
         kHandle,
         qualifying({them("contract", 365), them("invoice")}),
         Category::business,
         {"contract", "invoice"}},
        {"a cue before the last 240 messages is ignored",
         kHandle,
         qualifying({them("contract")}) + repeated(me("ok"), 239) + std::vector<RawMessage>{them("invoice")},
         std::nullopt,
         {}},
        {"a cue that is the 240th from the end counts",
         kHandle,
         qualifying({them("contract")}) + repeated(me("ok"), 238) + std::vector<RawMessage>{them("invoice")},
         Category::business,
         {"contract", "invoice"}},
        {"a spam-like handle gives nothing",
         "no-reply@shop.example",
         qualifying({them("contract invoice payment legal lawyer")}),
         std::nullopt,
         {}},
        {"four cues: the first three in cue order",
         kHandle,
         qualifying({them("your manager"), them("booking the callback"), them("Audition!")}),
         Category::talent,
         {"audition", "callback", "booking"},
         4},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        const auto result =
            suggestions({ContactThread{row.handle, "Dana Row", std::nullopt, row.messages}}, kClassifierNow);
        // Rows without a category end here, since the checks below read the first result.
        if (!row.category) {
            EXPECT_TRUE(result.empty());
            continue;
        }
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].category, *row.category);
        EXPECT_EQ(result[0].handleID, row.handle);
        EXPECT_EQ(result[0].displayName, "Dana Row");
        EXPECT_EQ(result[0].evidenceTerms, row.terms);
        EXPECT_EQ(result[0].score, row.score);
        // The id depends on the handle and the category alone, so it can be worked out again from
        // the row.
        EXPECT_EQ(result[0].id, stableID(row.handle, *row.category));
    }
}

TEST(KivRelationshipClassifier, StrongestFirstThenByNameOrHandle) {
    // Two cues here and three in the next list, so the thread called Amy leads by score and the
    // other five tie.
    const auto business = qualifying({them("contract"), them("invoice")});
    const auto strong = qualifying({them("contract"), them("invoice"), them("payment")});
    const std::vector<ContactThread> threads = {
        {"+15550100001", "zoe", std::nullopt, business},
        {"+15550100002", "Zed", std::nullopt, business},
        {"+15550100003", std::nullopt, std::nullopt, business}, // sorts by its handle
        {"+15550100004", "Amy", std::nullopt, strong},
        {"+15550100005", "\u00c9mile", std::nullopt, business}, // after every ASCII name
        {"+15550100006", "E\u0301mile", std::nullopt,
         business}, // the same name, decomposed: keeps input order
    };
    std::vector<std::string> order;
    for (const auto &s : suggestions(threads, kClassifierNow))
        order.push_back(s.handleID);
    // Among the ties the handle comes first because "+" sorts before letters, then Zed, zoe and
    // the accented names. The decomposed name would land before Zed if its plain E were compared
    // by itself; instead it equals the composed one, and the sort leaves equal names in input
    // order.
    EXPECT_EQ(order, (std::vector<std::string>{"+15550100004", "+15550100003", "+15550100002", "+15550100001",
                                               "+15550100005", "+15550100006"}));
}

TEST(KivRelationshipClassifier, StableIdentifierOfHandleAndCategory) {
    // The literal fixes how the id is derived: any change to that would give the same relationship
    // a new id.
    EXPECT_EQ(stableID("+15550100111", Category::talent), "relationship-37e984e435985a14");
    EXPECT_NE(stableID("+15550100111", Category::sports), stableID("+15550100111", Category::talent));
}
