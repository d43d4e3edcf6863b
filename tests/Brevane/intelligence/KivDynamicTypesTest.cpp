/*
 * Checks how relationship groups suggested by a model are requested and then filtered.
 * systemPrompt() states the rules and the permitted symbols, and validate() takes the raw answer,
 * the set of known contact keys and the names of existing groups, and returns only the proposals
 * that hold up. Helpers build an answer and the proposals expected from it out of the same names
 * and keys, so a row in the table shows just what differs. Entries are judged in order, and
 * earlier ones limit later ones through used names and keys.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Brevane/intelligence/KivDynamicTypes.hpp"

using namespace brevane;
using nlohmann::json;

namespace {

// The default symbol and rationale match those of proposal(), so an entry that passes unchanged
// equals the proposal built from the same name and keys.
json entry(const std::string &name, const std::vector<std::string> &handles,
           const char *symbol = "star.fill") {
    return {{"name", name}, {"symbol", symbol}, {"rationale", "Seen together."}, {"handles", handles}};
}

// The library reads a list of pairs that start with a string as an object, so this gives {"types":
// [...]}.
std::string answer(const std::vector<json> &entries) { return json{{"types", entries}}.dump(); }

KivTypeProposal proposal(const std::string &name, std::vector<std::string> handles,
                         const char *symbol = "star.fill", const std::string &rationale = "Seen together.") {
    // Goes through make(), so the expected id is derived from the name and need not be spelled
    // out.
    return KivTypeProposal::make(name, symbol, std::move(handles), rationale);
}

// The only keys validate() may accept in these tests. Twenty keys give ten entries two each, with
// no overlap.
const std::set<std::string> kKnown = {"c0",  "c1",  "c2",  "c3",  "c4",  "c5",  "c6",  "c7",  "c8",  "c9",
                                      "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17", "c18", "c19"};

// Ten entries, each with its own pair of keys; `broken` ones have a single member.
std::string tenEntries(const std::set<int> &broken) {
    std::vector<json> entries;
    for (int i = 0; i < 10; ++i) {
        // Entry i owns keys 2i and 2i + 1, so entry 3 has c6 and c7. A broken entry keeps only the
        // first, and a group of one is dropped.
        std::vector<std::string> handles = {"c" + std::to_string(2 * i)};
        if (!broken.count(i)) handles.push_back("c" + std::to_string(2 * i + 1));
        entries.push_back(entry("Type " + std::to_string(i), handles));
    }
    return answer(entries);
}

// Builds the proposals expected from tenEntries(); the names and key numbers must follow the same
// formula as there.
std::vector<KivTypeProposal> types(const std::vector<int> &indices) {
    std::vector<KivTypeProposal> out;
    for (int i : indices)
        out.push_back(proposal("Type " + std::to_string(i),
                               {"c" + std::to_string(2 * i), "c" + std::to_string(2 * i + 1)}));
    return out;
}

} // namespace

// The id must fold letters beyond ASCII too, here É to é, while the name keeps its capitals for
// display.
TEST(KivDynamicTypes, ProposalIdIsTheLowerCasedName) {
    const auto p = KivTypeProposal::make("Golf \u00C9quipe", "star.fill", {"a", "b"}, "why");
    EXPECT_EQ(p.id, "golf \u00E9quipe");
    EXPECT_EQ(p.name, "Golf \u00C9quipe");
    EXPECT_EQ(p.handleIDs, (std::vector<std::string>{"a", "b"}));
}

TEST(KivDynamicTypes, PromptEndsWithTheTimeAndListsEverySymbol) {
    const std::string prompt = KivDynamicTypes::systemPrompt("Monday, 14 December 2026 at 18:02");
    EXPECT_TRUE(
        prompt.starts_with("You organize a professional's Messages contacts into relationship types for "
                           "Lumora Kiv."));
    // The time is passed in as finished text and has to close the prompt unchanged.
    EXPECT_TRUE(prompt.ends_with("The current local date and time are Monday, 14 December 2026 at 18:02."));
    // The symbol list is matched whole and in order, so adding or moving a symbol means changing
    // this text as well.
    EXPECT_NE(prompt.find(
                  "symbol: exactly one of person.2.fill, briefcase.fill, star.fill, heart.fill, figure.run, "
                  "camera.fill, banknote.fill, graduationcap.fill, house.fill, hammer.fill, airplane, "
                  "leaf.fill, music.note, cross.case.fill, book.fill, gamecontroller.fill.\nrationale: "),
              std::string::npos);
    EXPECT_NE(prompt.find("actual world \u2014 the categories"), std::string::npos);
    EXPECT_NE(prompt.find("Names are 1\u20133 plain words"), std::string::npos);
}

TEST(KivDynamicTypes, ValidatesTheAnswer) {
    const std::string bare = answer({entry("  Founders\n", {"c0", "c1"})});
    const std::string longRationale(300, 'r');
    // The e and its combining accent are two code points but one character: 10 characters before
    // the filler plus 14 make 24. The name passes only if length is measured in characters, since
    // the limit is 24 and a name of 25 is refused.
    const std::string name24 = "Cafe\u0301 crew " + std::string(14, 'x'); // 24 characters, 25 code points
    struct Row {
        const char *what;
        std::string text;
        std::vector<std::string> existing;
        std::vector<KivTypeProposal> expected;
    };
    // Two limits act together. With ten good entries the first six are returned; with entries 0 to
    // 2 broken the result is 3 to 7, because 8 and 9 lie beyond the first eight and are not read.
    // An answer that cannot be parsed gives an empty list. A failed entry still uses up its name,
    // but not its keys: "Friends" fails with only c2 left, and "Golf" may then take c2. The
    // rationale is trimmed before the cut to 160; the other order would leave 159 letters.
    const Row table[] = {
        {"a bare object", bare, {}, {proposal("Founders", {"c0", "c1"})}},
        {"prose and a fence around the object",
         "Here you go:\n```json\n" + bare + "\n```\nHope that helps!",
         {},
         {proposal("Founders", {"c0", "c1"})}},
        {"no closing brace", "{\"types\":[", {}, {}},
        {"a closing brace before the first opening one", "} and {", {}, {}},
        {"not JSON", "{types}", {}, {}},
        {"types is an object", R"({"types":{"name":"Founders"}})", {}, {}},
        {"no types", R"({"kinds":[]})", {}, {}},
        {"at most six", tenEntries({}), {}, types({0, 1, 2, 3, 4, 5})},
        {"only the first eight entries", tenEntries({0, 1, 2}), {}, types({3, 4, 5, 6, 7})},
        {"name lengths",
         answer({entry("A", {"c0", "c1"}), entry("Ab", {"c2", "c3"}),
                 entry(std::string(25, 'n'), {"c4", "c5"}), entry(name24, {"c6", "c7"})}),
         {},
         {proposal("Ab", {"c2", "c3"}), proposal(name24, {"c6", "c7"})}},
        {"an existing group's name in other case",
         answer({entry("CLIENTS", {"c0", "c1"}), entry("Crew", {"c2", "c3"})}),
         {"Clients"},
         {proposal("Crew", {"c2", "c3"})}},
        {"a repeated name stays spent after its first entry failed",
         answer({entry("Golf crew", {"c0", "c99"}), entry("golf CREW", {"c2", "c3"}),
                 entry("Band", {"c4", "c5"})}),
         {},
         {proposal("Band", {"c4", "c5"})}},
        {"a shared key stays with the first",
         answer({entry("Family", {"c0", "c1"}), entry("Friends", {"c1", "c2"}),
                 entry("Golf", {"c1", "c2", "c3"})}),
         {},
         {proposal("Family", {"c0", "c1"}), proposal("Golf", {"c2", "c3"})}},
        {"a key twice counts once",
         answer({entry("Family", {"c0", "c0"}), entry("Golf", {"c2", "c2", "c3"})}),
         {},
         {proposal("Golf", {"c2", "c3"})}},
        {"unknown keys and other values are skipped",
         R"({"types":[7,{"name":"Family","symbol":"heart.fill","handles":["c0",3,null,"+15550100111","c1"]}]})",
         {},
         {proposal("Family", {"c0", "c1"}, "heart.fill", "")}},
        {"symbols outside the list fall back",
         R"({"types":[{"name":"Aa","symbol":"Star.fill","handles":["c0","c1"]},)"
         R"({"name":"Bb","handles":["c2","c3"]},{"name":"Cc","symbol":5,"handles":["c4","c5"]}]})",
         {},
         {proposal("Aa", {"c0", "c1"}, "person.2.fill", ""),
          proposal("Bb", {"c2", "c3"}, "person.2.fill", ""),
          proposal("Cc", {"c4", "c5"}, "person.2.fill", "")}},
        {"a long rationale is cut",
         json{{"types",
               {{{"name", "Crew"}, {"handles", {"c0", "c1"}}, {"rationale", " " + longRationale + "\n"}}}}}
             .dump(),
         {},
         {proposal("Crew", {"c0", "c1"}, "person.2.fill", std::string(160, 'r'))}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        // Compares the full list, so the order of the proposals counts as well as their content.
        EXPECT_EQ(KivDynamicTypes::validate(row.text, kKnown, row.existing), row.expected);
    }
}
