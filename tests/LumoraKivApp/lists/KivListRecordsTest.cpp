/*
 * Pins the stored JSON form of relationship groups and saved smart lists, along with the words
 * used for accents and namers. The tests decode a text into a record, compare the record, then
 * encode it again and compare the exact string, so field order and left-out fields are checked
 * too. Texts that break a rule must raise DecodeError instead of giving a half-filled record. The
 * remaining checks cover the groups suggested for a category and how a name's origin marks a
 * composed line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"
#include "LumoraKivApp/lists/records/KivRelationshipGroup.hpp"
#include "LumoraKivApp/lists/records/KivSavedSmartList.hpp"

using namespace lumora;
namespace json = brevane::json;
using GroupCategory = KivRelationshipGroup::Category;

namespace {

// A full UUID in upper case, the form in which ids are kept, so it comes back from a round trip
// unchanged.
constexpr const char *kID = "6F9619FF-8B86-4D11-B42D-00C04FC964FF";

// ordered_json keeps fields in the order they were added, where the plain json type would sort
// them by key. The string comparisons below depend on this.
template <class T> std::string encode(const T &record) { return json::write(nlohmann::ordered_json(record)); }
// A text that parses but does not fit the record fails in get, so the refusal tests cover the
// record's own reading rules and not just JSON syntax.
template <class T> T decode(const std::string &text) { return json::parse(text).get<T>(); }

} // namespace

TEST(KivGroupAccent, CasesInPickerOrderAndExactWords) {
    const std::vector<std::string> words = {"forest", "ocean", "amber", "plum", "coral", "slate"};
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(kAllGroupAccents.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(rawValue(kAllGroupAccents[i]), words[i]);
        EXPECT_EQ(groupAccentFromRaw(words[i]), kAllGroupAccents[i]);
    }
    // Matching is exact: a capital letter, an unknown colour and an empty word all give no accent,
    // not a default.
    for (const char *word : {"Forest", "purple", ""})
        EXPECT_EQ(groupAccentFromRaw(word), std::nullopt) << word;
}

TEST(KivRelationshipGroupJson, FieldOrderOptionalCategoryAndRoundTrip) {
    // Has neither a category nor a namer, so it shows what reading fills in for both.
    const std::string plain =
        std::string(R"({"id":")") + kID +
        R"(","name":"Clients","symbol":"star.fill","accent":"plum","createdAt":762825600})";
    const KivRelationshipGroup group = decode<KivRelationshipGroup>(plain);
    EXPECT_EQ(group, (KivRelationshipGroup{kID, "Clients", "star.fill", KivGroupAccent::plum, std::nullopt,
                                           brevane::Date{762825600}, KivNamedBy::outside}));
    // A group stored before its namer was kept, with no category: the user's types and types
    // drafted from messages were stored alike then, so it counts as outside; written, it says so.
    EXPECT_EQ(encode(group), plain.substr(0, plain.size() - 1) + R"(,"namedBy":"outside"})");
    // One made for a category is ours.
    EXPECT_EQ(
        decode<KivRelationshipGroup>(plain.substr(0, plain.size() - 1) + R"(,"category":"media"})").namedBy,
        KivNamedBy::ours);

    KivRelationshipGroup withCategory = group;
    withCategory.namedBy = KivNamedBy::user;
    withCategory.category = GroupCategory::media;
    // A fraction of a second must survive writing and reading to all six places, or the round trip
    // below would not compare equal.
    withCategory.createdAt = brevane::Date{762825600.123456};
    // The category is written between accent and createdAt, and the namer comes last. With no
    // category the key is left out altogether, as in the first encode above.
    EXPECT_EQ(encode(withCategory),
              std::string(R"({"id":")") + kID +
                  R"(","name":"Clients","symbol":"star.fill","accent":"plum",)"
                  R"("category":"media","createdAt":762825600.123456,"namedBy":"user"})");
    EXPECT_EQ(decode<KivRelationshipGroup>(encode(withCategory)), withCategory);

    // Lower-case ids are read and kept upper-case; a null category is no category.
    const auto lower = decode<KivRelationshipGroup>(
        R"({"id":"6f9619ff-8b86-4d11-b42d-00c04fc964ff","name":"Clients","symbol":"star.fill",)"
        R"("accent":"plum","category":null,"createdAt":762825600})");
    EXPECT_EQ(lower, group);
}

TEST(KivRelationshipGroupJson, RefusesWhatTheFileMayNotHold) {
    const std::string id = std::string(R"("id":")") + kID + R"(",)";
    // Each text departs from a valid group in one place: an unknown word, a missing field, a value
    // of the wrong type or a shortened id. An empty category is refused, though null is accepted,
    // and "Talent" fails because of its capital.
    const std::vector<std::string> bad = {
        "{" + id + R"("name":"C","symbol":"s","accent":"purple","createdAt":1})",
        "{" + id + R"("name":"C","symbol":"s","accent":"plum","category":"Talent","createdAt":1})",
        "{" + id + R"("name":"C","symbol":"s","accent":"plum","category":"","createdAt":1})",
        "{" + id + R"("name":"C","symbol":"s","accent":"plum"})",
        "{" + id + R"("name":"C","accent":"plum","createdAt":1})",
        "{" + id + R"("symbol":"s","accent":"plum","createdAt":1})",
        "{" + id + R"("name":"C","symbol":"s","createdAt":1})",
        "{" + id + R"("name":3,"symbol":"s","accent":"plum","createdAt":1})",
        "{" + id + R"("name":"C","symbol":"s","accent":"plum","createdAt":"1"})",
        R"({"name":"C","symbol":"s","accent":"plum","createdAt":1})",
        R"({"id":"6F9619FF-8B86-4D11-B42D","name":"C","symbol":"s","accent":"plum","createdAt":1})",
    };
    for (const std::string &text : bad)
        EXPECT_THROW(decode<KivRelationshipGroup>(text), json::DecodeError) << text;
}

TEST(KivRelationshipGroup, SuggestedForEachCategory) {
    struct Row {
        GroupCategory category;
        const char *name, *symbol;
        KivGroupAccent accent;
    };
    // The full look of a suggested group for each category. A change to a name, symbol or accent
    // in the code has to be made here too.
    const Row rows[] = {
        {GroupCategory::talent, "Talent & Clients", "star.fill", KivGroupAccent::plum},
        {GroupCategory::sports, "Sports & Performance", "figure.run", KivGroupAccent::forest},
        {GroupCategory::brands, "Brands & Partners", "sparkles", KivGroupAccent::coral},
        {GroupCategory::media, "Media & Publicity", "mic.fill", KivGroupAccent::ocean},
        {GroupCategory::business, "Business & Legal", "briefcase.fill", KivGroupAccent::amber},
    };
    const brevane::Date now{762825600};
    for (const Row &row : rows) {
        const KivRelationshipGroup group = KivRelationshipGroup::suggested(row.category, now);
        // The id is generated, so its form is checked here and not its value.
        EXPECT_TRUE(brevane::isUUID(group.id));
        EXPECT_EQ(group.name, row.name);
        EXPECT_EQ(group.symbol, row.symbol);
        EXPECT_EQ(group.accent, row.accent);
        EXPECT_EQ(group.category, row.category);
        EXPECT_EQ(group.createdAt, now);
        EXPECT_EQ(group.namedBy, KivNamedBy::ours);
    }
    // Same category and same date, yet different ids: the id is not derived from the inputs, so
    // two groups made in the same moment stay apart.
    EXPECT_NE(KivRelationshipGroup::suggested(GroupCategory::sports, now).id,
              KivRelationshipGroup::suggested(GroupCategory::sports, now).id);
}

TEST(KivSavedSmartListJson, LiveAndFixedLists) {
    // Ends with a comma, so whatever is appended must begin with a field and close the object.
    const std::string head =
        std::string(R"({"id":")") + kID + R"(","name":"Quiet","query":"Quiet for 30+ days",)";
    struct Case {
        const char *what;
        std::string text;
        // No value means a live list, while an empty vector means a fixed list with no one in it.
        // The two must not be merged, either when reading or when writing.
        std::optional<std::vector<std::string>> members;
        std::string written;
    };
    // The text and its written form differ in the null case: null is read as live, and a live list
    // is written without the key. An empty array is written back as an empty array, which keeps
    // the list fixed.
    const Case cases[] = {
        {"no key: live", head + R"("createdAt":5})", std::nullopt, head + R"("createdAt":5})"},
        {"null: live", head + R"("memberHandleIDs":null,"createdAt":5})", std::nullopt,
         head + R"("createdAt":5})"},
        {"empty: fixed, no one", head + R"("memberHandleIDs":[],"createdAt":5})", std::vector<std::string>{},
         head + R"("memberHandleIDs":[],"createdAt":5})"},
        {"fixed members keep order and repeats",
         head + R"("memberHandleIDs":["b@x.com","a@x.com","b@x.com"],"createdAt":5})",
         std::vector<std::string>{"b@x.com", "a@x.com", "b@x.com"},
         head + R"("memberHandleIDs":["b@x.com","a@x.com","b@x.com"],"createdAt":5})"},
    };
    for (const Case &c : cases) {
        const auto list = decode<KivSavedSmartList>(c.text);
        EXPECT_EQ(list.memberHandleIDs, c.members) << c.what;
        // Stored before its namer was kept: the model named the lists then, so they count as outside.
        EXPECT_EQ(list.namedBy, KivNamedBy::outside) << c.what;
        // The expected text loses its closing brace so that the namer, which the input lacked, can
        // be added as the last field.
        EXPECT_EQ(encode(list), c.written.substr(0, c.written.size() - 1) + R"(,"namedBy":"outside"})")
            << c.what;
    }

    // In order: no date, members that are not an array, a member that is not a string, no query,
    // an id that is not a UUID, and an unknown namer. An unknown namer is refused, whereas a
    // missing one is read as outside.
    const std::vector<std::string> bad = {
        head + R"("memberHandleIDs":[]})",
        head + R"("memberHandleIDs":"a@x.com","createdAt":5})",
        head + R"("memberHandleIDs":[1],"createdAt":5})",
        std::string(R"({"id":")") + kID + R"(","name":"Quiet","createdAt":5})",
        R"({"id":"quiet","name":"Quiet","query":"q","createdAt":5})",
        head + R"("createdAt":5,"namedBy":"someone"})",
    };
    for (const std::string &text : bad)
        EXPECT_THROW(decode<KivSavedSmartList>(text), json::DecodeError) << text;
}

TEST(KivNamedByJson, EachNamerIsKeptAndAGroupWithoutOneIsTheUsersOrOurs) {
    for (const auto namedBy : {KivNamedBy::user, KivNamedBy::ours, KivNamedBy::model, KivNamedBy::outside}) {
        SCOPED_TRACE(std::string(rawValue(namedBy)));
        EXPECT_EQ(namedByFromRaw(rawValue(namedBy)), namedBy);
        KivSavedSmartList list{kID, "Crew", "crew", std::nullopt, brevane::Date{5}, namedBy};
        EXPECT_EQ(decode<KivSavedSmartList>(encode(list)), list);
        // The group has no category, so without a stored namer it would be read as outside.
        // Getting all four namers back shows that the stored word wins over that fallback.
        KivRelationshipGroup group{kID,          "Crew",           "s",    KivGroupAccent::plum,
                                   std::nullopt, brevane::Date{5}, namedBy};
        EXPECT_EQ(decode<KivRelationshipGroup>(encode(group)), group);
    }
    const std::string id = std::string(R"("id":")") + kID + R"(",)";
    // With no namer stored, the category decides: a group made for one counts as ours.
    EXPECT_EQ(decode<KivRelationshipGroup>("{" + id +
                                           R"("name":"C","symbol":"s","accent":"plum","category":"media",)"
                                           R"("createdAt":1})")
                  .namedBy,
              KivNamedBy::ours);
    // Only a name someone else may have written marks a line.
    EXPECT_TRUE(brevane::text::Line::compose("“{}”", {nameValue("Crew", KivNamedBy::outside)}).outside());
    // The same word "Crew" leaves the line unmarked for the other three, so the mark depends on
    // the namer and not on the text.
    for (const auto namedBy : {KivNamedBy::user, KivNamedBy::ours, KivNamedBy::model})
        EXPECT_FALSE(brevane::text::Line::compose("“{}”", {nameValue("Crew", namedBy)}).outside());
}
