/*
 * Answers the agent's corpus queries one page at a time, for people or for messages. People are
 * loaded whole, filtered and sorted in memory, then cut to the page; messages are selected in SQL,
 * either by walking full-text matches or by one ordered query, and then turned into rows with
 * names. Handles are compared as canonical AliasKey values throughout, so different spellings of
 * one handle meet. A cursor is the decimal offset of the next row, which makes it valid only for
 * the same query.
 */
#include "Brevane/corpus/CorpusAgentQueries.hpp"

#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/sources/AliasKey.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <unordered_set>

namespace brevane {

namespace {

using KeySet = std::unordered_set<AliasKey>;

// The name the rest of the application shows: a person without one goes by their nameless name.
std::string personName(const ArchivePerson &person, const NamelessNames &nameless) {
    // A display name made only of characters that draw nothing counts as no name, so the user
    // never gets an empty label.
    if (person.displayName && !text::drawsNothing(*person.displayName)) return *person.displayName;
    return nameless.nameOf(person.preferredAlias);
}

// One handle in the set is enough, be it the preferred one or another alias. The raw spelling of
// an alias is not looked at, only its stored kind and value.
bool linkedTo(const ArchivePerson &person, const KeySet &keys) {
    if (keys.contains(AliasKey::canonical(person.preferredAlias))) return true;
    return std::any_of(person.aliases.begin(), person.aliases.end(), [&](const ArchiveAlias &alias) {
        return keys.contains(AliasKey{alias.kind, alias.value});
    });
}

// Every key a person's handles can appear under.
void addKeysOf(const ArchivePerson &person, KeySet &keys) {
    keys.insert(AliasKey::canonical(person.preferredAlias));
    for (const auto &alias : person.aliases) {
        // Both the stored key and the one worked out from the raw text go in, so a match is found
        // even where the two differ.
        keys.insert(AliasKey{alias.kind, alias.value});
        keys.insert(AliasKey::canonical(alias.raw));
    }
}

// A one-argument SQL function, registered on the connection for the length of one query, that
// tells whether a stored handle's canonical key is in a set. Canonical keys are worked out once
// per distinct handle text. Neither copied nor moved: SQLite holds its address.
class AliasKeyFunction {
  public:
    AliasKeyFunction(SQLiteDB &db, const char *name, KeySet keys)
        : m_keys(std::move(keys)), m_function(db, name, [this](std::string_view handle) {
              // The memo entry is made first and filled only when new, so a handle that repeats
              // across many rows is canonicalised once. The callback captures this, which is why
              // the object must stay where it was built.
              auto [entry, unseen] = m_memo.try_emplace(std::string(handle), false);
              if (unseen) entry->second = m_keys.contains(AliasKey::canonical(entry->first));
              return entry->second;
          }) {}
    AliasKeyFunction(const AliasKeyFunction &) = delete;
    AliasKeyFunction &operator=(const AliasKeyFunction &) = delete;

  private:
    KeySet m_keys;
    std::unordered_map<std::string, bool> m_memo;
    SQLTextPredicate m_function; // last: registered once the set is in place, removed first
};

// "Dinner" -> "\"dinner\""; inner double quotes doubled, so every term stays literal.
std::string phrase(const std::string &term) { return "\"" + text::replaceAll(term, "\"", "\"\"") + "\""; }

// Stable name order without regard to case, in the user's locale.
void sortByName(std::vector<const ArchivePerson *> &persons, const NamelessNames &nameless) {
    // ICU may fail to give a collator; the names are then compared in lower case by their bytes.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(persons.begin(), persons.end(), [&](const ArchivePerson *a, const ArchivePerson *b) {
            return text::lower(personName(*a, nameless)) < text::lower(personName(*b, nameless));
        });
        return;
    }
    // Secondary strength tells accents apart but not upper and lower case.
    collator->setStrength(icu::Collator::SECONDARY);
    // Names are worked out once per person, since the sort compares each of them many times.
    std::unordered_map<const ArchivePerson *, icu::UnicodeString> names;
    // Folded first: the POSIX locale (no LANG) collates upper case apart even at this strength.
    for (const ArchivePerson *person : persons)
        names.emplace(person, icu::UnicodeString::fromUTF8(text::lower(personName(*person, nameless))));
    std::stable_sort(persons.begin(), persons.end(), [&](const ArchivePerson *a, const ArchivePerson *b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(names.at(a), names.at(b), compareStatus) == UCOL_LESS;
    });
}

} // namespace

// A page further down than this takes the engine's plan: the walk holds every row it reads.
constexpr std::int64_t kDeepestWalkedOffset = 1000;

// Limits of 0 or less become 1 and anything above 50 becomes 50, so a page has room for at least
// one row.
std::int64_t CorpusAgentQueries::pageLimit(std::int64_t limit) {
    return std::clamp<std::int64_t>(limit, 1, 50);
}

// Whatever is not a usable offset means the first page: no cursor, "abc", a lone sign, "-5" or a
// number beyond int64. "30" and "+30" both give 30.
std::int64_t CorpusAgentQueries::pageOffset(const std::optional<std::string> &cursor) {
    if (!cursor || cursor->empty()) return 0;
    std::string_view digits = *cursor;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // Read with the sign so that the int64 range is exactly the accepted one.
    std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size() || value < 0) return 0;
    return value;
}

// Splits at white space, commas, bars and NUL, then trims punctuation from both ends of each
// piece. "Dinner, (tonight)|Rome" gives dinner, tonight and rome; "o'clock" keeps its inner mark,
// and a piece of punctuation alone gives no term.
std::vector<std::string> CorpusAgentQueries::agentTerms(const std::optional<std::string> &input) {
    if (!input) return {};
    const std::u32string codePoints = text::toCodePoints(text::lower(*input));
    std::vector<std::string> terms;
    auto finish = [&](std::u32string_view piece) {
        while (!piece.empty() && u_ispunct(static_cast<UChar32>(piece.front())))
            piece.remove_prefix(1);
        while (!piece.empty() && u_ispunct(static_cast<UChar32>(piece.back())))
            piece.remove_suffix(1);
        if (!piece.empty()) terms.push_back(text::fromCodePoints(piece));
    };
    std::size_t start = 0;
    // The loop runs one step past the end, which acts as a last separator and closes the final
    // piece. The test for the end comes first, so no character is read there.
    for (std::size_t i = 0; i <= codePoints.size(); ++i) {
        // NUL separates too: inside a phrase it would end the full-text query's string early.
        if (i == codePoints.size() || text::isWhiteSpaceOrNewline(codePoints[i]) || codePoints[i] == U',' ||
            codePoints[i] == U'|' || codePoints[i] == U'\0') {
            if (i > start) finish(std::u32string_view(codePoints).substr(start, i - start));
            start = i + 1;
        }
    }
    return terms;
}

// A full instant is used as it stands, whatever endOfDay says; only a plain day is widened. As an
// upper bound such a day becomes 23:59:59 local time, as a lower bound its midnight. Text that is
// neither gives nothing, and the query then has no bound on that side.
std::optional<Date> CorpusAgentQueries::agentDate(const std::optional<std::string> &input, bool endOfDay) {
    if (!input || input->empty()) return std::nullopt;
    if (auto instant = dates::parseIso8601(*input)) return instant;
    auto midnight = dates::parseDay(*input);
    if (!midnight) return std::nullopt;
    if (!endOfDay) return midnight;
    // The whole last second of the day, also on days of 23 or 25 hours.
    return dates::addLocalDays(*midnight, 1).adding(-1);
}

AgentCorpusQueryPage CorpusAgentQueries::queryForAgent(const AgentCorpusQuery &query,
                                                       const std::set<std::string> &excludingAliases) {
    if (query.entity == AgentCorpusQuery::Entity::people) return queryPeopleForAgent(query, excludingAliases);
    return queryMessagesForAgent(query, excludingAliases);
}

// Uses the text, match, person ids, limit and cursor of the query. The dates, the direction and
// the sort order have no part here: the list is always by name.
AgentCorpusQueryPage CorpusAgentQueries::queryPeopleForAgent(const AgentCorpusQuery &query,
                                                             const std::set<std::string> &excludingAliases) {
    const std::int64_t limit = pageLimit(query.limit);
    const std::int64_t offset = pageOffset(query.cursor);
    CorpusPersons persons(m_store);
    // People without a handle among the participants of the enabled sources are left out further
    // down, so someone known only from a disabled source is not listed.
    KeySet participantKeys;
    for (const auto &[alias, source] : persons.allParticipantAliases(m_store.enabledSources()))
        participantKeys.insert(AliasKey::canonical(alias));
    const auto terms = agentTerms(query.text);
    const std::set<std::string> requested(query.personIDs.begin(), query.personIDs.end());
    KeySet excluded;
    for (const auto &handle : excludingAliases)
        excluded.insert(AliasKey::canonical(handle));
    const auto everyone = persons.allPersons();

    std::vector<const ArchivePerson *> listed;
    for (const auto &person : everyone) {
        // An id that belongs to nobody simply selects nobody, and the other requested people are
        // still listed.
        if (!requested.empty() && !requested.contains(person.id)) continue;
        if (linkedTo(person, excluded)) continue;
        if (!linkedTo(person, participantKeys)) continue;
        if (!terms.empty()) {
            std::string words = person.displayName.value_or("") + " " + person.preferredAlias;
            for (const auto &alias : person.aliases)
                words += " " + alias.raw;
            words = text::lower(words);
            auto holds = [&](const std::string &term) { return words.find(term) != std::string::npos; };
            const bool matches = query.match == AgentCorpusQuery::Match::any
                                     ? std::any_of(terms.begin(), terms.end(), holds)
                                     : std::all_of(terms.begin(), terms.end(), holds);
            if (!matches) continue;
        }
        // The list holds pointers into everyone, which therefore has to outlive it unchanged.
        listed.push_back(&person);
    }
    sortByName(listed, m_nameless);

    AgentCorpusQueryPage page;
    const auto total = static_cast<std::int64_t>(listed.size());
    // Comparing i - offset with the limit avoids adding the two, which could overflow for a very
    // large cursor.
    for (std::int64_t i = offset; i < total && i - offset < limit; ++i) {
        const ArchivePerson &person = *listed[static_cast<std::size_t>(i)];
        page.people.push_back(
            AgentCorpusPersonRow{person.id, personName(person, m_nameless), person.preferredAlias});
    }
    const std::int64_t shown = static_cast<std::int64_t>(page.people.size());
    // Of 70 people, offset 30 and limit 30 show rows 30 to 59 and give cursor "60"; the next page
    // shows 10 and gives none. An offset past the end is ruled out before the addition.
    if (offset < total && offset + shown < total) page.nextCursor = std::to_string(offset + shown);
    return page;
}

// Gathers SQL conditions and their parameters first, then fetches rows by one of two routes, then
// turns them into message rows. Both routes share the conditions and deliver up to one row more
// than the limit; that extra row is never shown and only tells that another page exists.
AgentCorpusQueryPage
CorpusAgentQueries::queryMessagesForAgent(const AgentCorpusQuery &query,
                                          const std::set<std::string> &excludingAliases) {
    const std::int64_t limit = pageLimit(query.limit);
    const std::int64_t offset = pageOffset(query.cursor);
    // The people, the sources and the page from one state of the corpus.
    const ReadSnapshot snapshot(m_store.db());
    const std::string sources = m_store.enabledSourceSQLList();
    CorpusPersons personStore(m_store);
    const auto everyone = personStore.allPersons();
    std::unordered_map<std::string, const ArchivePerson *> personByID;
    for (const auto &person : everyone)
        personByID.emplace(person.id, &person);
    const auto personByKey = personStore.personIDByCanonicalAlias();

    std::vector<SQLParam> params;
    // Returns the numbered placeholder of the value just stored, "?1" for the first. The number is
    // the value's position in params, so nothing may be inserted or removed there later.
    auto bind = [&](SQLParam param) {
        params.push_back(std::move(param));
        return "?" + std::to_string(params.size());
    };

    std::vector<std::string> conditions{"c.source IN (" + sources + ")", "m.kind = 'text'",
                                        "m.text IS NOT NULL", "m.text != ''", "m.redacted_at_us IS NULL"};
    std::optional<std::string> match; // the full-text expression, when the query has words
    std::string matchParam;
    if (const auto terms = agentTerms(query.text); !terms.empty()) {
        std::vector<std::string> phrases;
        phrases.reserve(terms.size());
        for (const auto &term : terms)
            phrases.push_back(phrase(term));
        // In the full-text syntax phrases side by side must all occur, so a space is the "all"
        // case. Two terms give "dinner" "rome" or "dinner" OR "rome", with the quotes included.
        match = text::join(phrases, query.match == AgentCorpusQuery::Match::any ? " OR " : " ");
        matchParam = bind(*match);
    }
    // Times are stored in microseconds, so seconds are multiplied by a million and clamped, which
    // keeps a far-off date within int64. Both bounds are inclusive.
    if (auto after = agentDate(query.after, false))
        conditions.push_back("m.sent_at_us >= " +
                             bind(dates::clampToInt64(after->unixSeconds() * 1'000'000.0)));
    if (auto before = agentDate(query.before, true))
        conditions.push_back("m.sent_at_us <= " +
                             bind(dates::clampToInt64(before->unixSeconds() * 1'000'000.0)));
    if (query.direction == AgentCorpusQuery::Direction::incoming) conditions.emplace_back("m.is_from_me = 0");
    if (query.direction == AgentCorpusQuery::Direction::outgoing) conditions.emplace_back("m.is_from_me = 1");

    // Declared outside the block so that the function stays registered until both query routes are
    // done. emplace builds it in place, as it can be neither copied nor moved.
    std::optional<AliasKeyFunction> requestedFunction;
    if (!query.personIDs.empty()) {
        KeySet requestedKeys;
        for (const auto &id : std::set<std::string>(query.personIDs.begin(), query.personIDs.end())) {
            auto found = personByID.find(id);
            // Unlike the people query, one unknown id empties the whole page.
            if (found == personByID.end()) return {};
            addKeysOf(*found->second, requestedKeys);
        }
        requestedFunction.emplace(m_store.db(), "lumora_requested_alias", std::move(requestedKeys));
        // The keys of all requested people are pooled, so a conversation with any one of them
        // qualifies. The query's match setting governs words only.
        conditions.emplace_back("EXISTS (SELECT 1 FROM participant px WHERE px.conversation_id = c.id AND "
                                "lumora_requested_alias(px.alias))");
    }
    std::optional<AliasKeyFunction> blockedFunction;
    if (!excludingAliases.empty()) {
        KeySet blocked;
        for (const auto &handle : excludingAliases)
            blocked.insert(AliasKey::canonical(handle));
        // People are tested against this fixed copy while blocked grows. Testing against the
        // growing set would let one person's handles pull in others who share them, depending on
        // the order of the list.
        const KeySet excluded = blocked;
        for (const auto &person : everyone)
            if (linkedTo(person, excluded)) addKeysOf(person, blocked);
        blockedFunction.emplace(m_store.db(), "lumora_blocked_alias", std::move(blocked));
        // One blocked participant hides the whole conversation, not just that person's messages.
        conditions.emplace_back(
            "NOT EXISTS (SELECT 1 FROM participant blocked WHERE blocked.conversation_id = c.id "
            "AND lumora_blocked_alias(blocked.alias))");
        // The sender is checked as well, since a message may carry a sender who is not among the
        // participants. Messages without a sender are kept.
        conditions.emplace_back("(m.sender_alias IS NULL OR NOT lumora_blocked_alias(m.sender_alias))");
    }

    // A page's rows with their conversations' participants: `from` picks the messages.
    const auto pageSQL = [](const std::string &from) {
        // The inner query fixes the page and the outer one adds the participants for its rows.
        // With DISTINCT, SQLite's GROUP_CONCAT takes no separator argument, so the aliases arrive
        // joined by commas.
        return "SELECT page.*,\n"
               "       (SELECT GROUP_CONCAT(DISTINCT p.alias) FROM participant p\n"
               "        WHERE p.conversation_id = page.conversation_id) AS participant_aliases\n"
               "FROM (SELECT m.id AS message_id, m.source AS source,\n"
               "       m.source_message_id AS source_message_id,\n"
               "       m.conversation_id AS conversation_id,\n"
               "       c.kind AS conversation_kind, c.title AS conversation_title,\n"
               "       m.sender_alias AS sender_alias, m.is_from_me AS is_from_me,\n"
               "       m.sent_at_us AS sent_at_us, m.text AS text\n"
               "FROM message m\n" +
               from + ") AS page";
    };
    std::optional<std::vector<SQLRow>> rows;
    // Newest first with words: the matches walked from the highest id down, each row read as it
    // comes and held against the other conditions, so a page costs what it returns at any
    // history size.
    if (match && query.sort == AgentCorpusQuery::Sort::newest && offset <= kDeepestWalkedOffset) {
        // A copy, so that params is unchanged if the walk gives nothing and the ordered query has
        // to run. The message id goes last and takes the highest number; only that slot changes
        // from row to row.
        std::vector<SQLParam> rowParams = params;
        rowParams.emplace_back(std::int64_t{0});
        const std::string rowSQL =
            pageSQL("JOIN conversation c ON c.id = m.conversation_id\nWHERE m.id = ?" +
                    std::to_string(rowParams.size()) + " AND " + text::join(conditions, " AND "));
        std::unordered_map<std::int64_t, SQLRow> read;
        // Asks for every match up to the end of the page plus one: offset 30 and limit 30 ask for
        // 61. The callback gives a match's time to accept it, or nothing when the row fails a
        // condition or has no time.
        const auto ranked = m_store.newestMatches(*match, offset + limit + 1,
                                                  [&](std::int64_t id) -> std::optional<std::int64_t> {
                                                      rowParams.back() = id;
                                                      auto found = m_store.db().query(rowSQL, rowParams);
                                                      if (found.empty()) return std::nullopt;
                                                      const auto sentAt = found.front().integer("sent_at_us");
                                                      // Accepted rows are kept, so those on the page need
                                                      // not be read a second time.
                                                      if (sentAt)
                                                          read.insert_or_assign(id, std::move(found.front()));
                                                      return sentAt;
                                                  });
        // Without a result rows stays unset, and the ordered query below takes over. With fewer
        // matches than the offset the page is empty but valid.
        if (ranked) {
            rows.emplace();
            for (std::size_t i = static_cast<std::size_t>(offset); i < ranked->size(); ++i)
                rows->push_back(std::move(read.at((*ranked)[i])));
        }
    }
    if (!rows) {
        // "+m.id": the match set is checked while the message table is scanned, not looked up
        // row by row, which a common word makes hundreds of thousands of random reads.
        if (match)
            conditions.push_back("+m.id IN (SELECT rowid FROM message_fts WHERE message_fts MATCH " +
                                 matchParam + ")");
        // The page is chosen first and the participants are gathered for its rows only. Grouping
        // every matching message by id before the sort (a join with the participants, then GROUP
        // BY) selects the same rows but costs seconds on a large corpus. Without a person filter
        // the message table is read in one sequential pass (CROSS JOIN keeps it outside); with
        // one, the engine starts from the few qualifying conversations.
        const char *order = query.sort == AgentCorpusQuery::Sort::oldest ? "ASC" : "DESC";
        // The id breaks ties between equal times in the same direction. Without it, rows sent at
        // the same moment could change places between pages and be repeated or lost.
        const std::string orderBy = std::string(" ") + order + ", ";
        std::string from = query.personIDs.empty() ? "CROSS JOIN" : "JOIN";
        from += " conversation c ON c.id = m.conversation_id\nWHERE " + text::join(conditions, " AND ");
        from += "\nORDER BY m.sent_at_us" + orderBy + "m.id " + order;
        from += "\nLIMIT " + bind(limit + 1);
        from += "\nOFFSET " + bind(offset);
        // The order is stated again outside, because SQL does not promise that the order of a
        // subquery survives.
        rows = m_store.db().query(
            pageSQL(from) + "\nORDER BY page.sent_at_us" + orderBy + "page.message_id " + order, params);
    }

    // Remembers the answer for each alias, misses included, since the same participants recur from
    // row to row. The returned reference stays valid as the map grows.
    std::unordered_map<std::string, std::optional<std::string>> personOfAlias;
    auto personIDOf = [&](const std::string &alias) -> const std::optional<std::string> & {
        auto [entry, unseen] = personOfAlias.try_emplace(alias);
        if (unseen)
            if (auto found = personByKey.find(AliasKey::canonical(alias)); found != personByKey.end())
                entry->second = found->second;
        return entry->second;
    };
    auto nameOf = [&](const std::string &id) -> std::optional<std::string> {
        auto found = personByID.find(id);
        if (found == personByID.end()) return std::nullopt;
        return personName(*found->second, m_nameless);
    };

    AgentCorpusQueryPage page;
    // Stops at the limit, which leaves the extra row out.
    for (std::size_t i = 0; i < rows->size() && static_cast<std::int64_t>(i) < limit; ++i) {
        const SQLRow &row = (*rows)[i];
        const std::string *source = row.stringRef("source");
        const std::string *sourceMessageID = row.stringRef("source_message_id");
        const std::string *kind = row.stringRef("conversation_kind");
        const std::string *messageText = row.stringRef("text");
        auto conversationID = row.integer("conversation_id");
        auto sentAt = row.integer("sent_at_us");
        // A row without one of the required values is passed over, so a page can hold fewer
        // messages than its limit.
        if (!source || !sourceMessageID || !kind || !messageText || !conversationID || !sentAt) continue;

        AgentCorpusMessageRow out;
        out.evidenceID = "message:" + *source + ":" + *sourceMessageID;
        out.conversationID = *conversationID;
        out.conversationKind = *kind;
        out.conversationTitle = row.string("conversation_title");
        // The set joins several handles of one person into one id and fixes the order. Names are
        // added in the same loop, so both lists line up; an id without a known person shows as
        // itself.
        std::set<std::string> ids;
        if (const std::string *aliases = row.stringRef("participant_aliases"))
            for (const auto &piece : text::split(*aliases, ","))
                if (!piece.empty())
                    if (const auto &id = personIDOf(piece)) ids.insert(*id);
        for (const auto &id : ids) {
            out.personIDs.push_back(id);
            out.personNames.push_back(nameOf(id).value_or(id));
        }
        const bool fromMe = row.integer("is_from_me") == std::optional<std::int64_t>(1);
        const std::string *senderAlias = row.stringRef("sender_alias");
        // The sender is taken from the best source there is: the user, the name of the person
        // behind the alias, the bare alias, the first participant's name, and last a fixed word.
        if (fromMe) {
            out.sender = text::Line::speaker(true, "").text();
        } else if (senderAlias && personIDOf(*senderAlias) && nameOf(*personIDOf(*senderAlias))) {
            out.sender = *nameOf(*personIDOf(*senderAlias));
        } else if (senderAlias) {
            out.sender = *senderAlias;
        } else if (!out.personNames.empty()) {
            out.sender = out.personNames.front();
        } else {
            out.sender = "Unknown";
        }
        out.direction = fromMe ? "outgoing" : "incoming";
        out.sentAt = dates::fromCorpusMicros(*sentAt);
        out.text = *messageText;
        page.messages.push_back(std::move(out));
    }
    // Counts the rows fetched, not the messages built, so skipped rows do not shift the next page.
    if (static_cast<std::int64_t>(rows->size()) > limit) page.nextCursor = std::to_string(offset + limit);
    return page;
}

} // namespace brevane
