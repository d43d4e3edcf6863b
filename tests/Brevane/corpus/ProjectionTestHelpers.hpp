/*
 * Builds a throwaway SQLite corpus in a temporary folder and fills it one row at a time. A
 * conversation has to be made first, because message and text take the row id it returns; text
 * fills a RowMessage and hands it to message, which does the insert. Persons are created through
 * CorpusPersons on the same store, and nothing here links them to a conversation, so a test
 * repeats the same handle in both.
 */
#pragma once
// A corpus whose conversations, messages and persons are written straight into its tables, for
// the projection, query and facade tests.
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "tests/support/TestSupport.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

// The values for one message row; the defaults give an incoming, unread text at time zero. sender
// and fromMe are stored independently by message(), while text() derives one from the other.
struct RowMessage {
    std::optional<std::string> sender;
    std::int64_t sentAtUS = 0;
    std::optional<std::string> text;
    bool fromMe = false;
    std::string kind = "text";
    std::int64_t isRead = 0;
    std::optional<std::int64_t> assocType;
    std::optional<std::string> assocTarget;
    std::optional<std::string> id; // source message id; generated when absent
    std::optional<std::int64_t> redactedAtUS;
};

class ThreadCorpus {
  public:
    ThreadCorpus() : store((dir / "corpus.sqlite").string()), persons(store) {}

    std::int64_t conversation(const std::string &source, const std::string &sourceID, const std::string &kind,
                              const std::vector<std::string> &aliases,
                              std::optional<std::string> title = std::nullopt) {
        store.db().run(
            "INSERT INTO conversation (source, source_conversation_id, kind, title, first_seen_at_us,"
            " last_seen_at_us) VALUES (?1, ?2, ?3, ?4, 0, 0)",
            {source, sourceID, kind, title});
        // Read before the participant inserts, which would replace the last row id with their own.
        const auto id = store.db().lastInsertRowID();
        for (const auto &alias : aliases)
            store.db().run("INSERT INTO participant (conversation_id, alias) VALUES (?1, ?2)", {id, alias});
        return id;
    }

    std::int64_t message(std::int64_t conversationID, const RowMessage &m) {
        // The source is copied from the conversation's row, so the two cannot disagree. The
        // conversation must already exist, since the first result row is taken without a check.
        const std::string source =
            *store.db().query("SELECT source FROM conversation WHERE id = ?1", {conversationID})[0].string(
                "source");
        // The argument of value_or is evaluated even when an id is given, so the counter moves on
        // every call: one explicit id followed by a generated one yields "m2".
        const std::string id = m.id.value_or("m" + std::to_string(++m_messages));
        store.db().run(
            "INSERT INTO message (source, source_message_id, conversation_id, sender_alias, is_from_me,"
            " sent_at_us, kind, text, is_read, assoc_type, assoc_target, first_seen_at_us,"
            " last_seen_at_us, redacted_at_us) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 0, "
            "?12)",
            {source, id, conversationID, m.sender, m.fromMe ? 1 : 0, m.sentAtUS, m.kind, m.text, m.isRead,
             m.assocType, m.assocTarget, m.redactedAtUS});
        return store.db().lastInsertRowID();
    }

    // A text message at a whole second (microseconds since 1970 = seconds * 1e6).
    std::int64_t text(std::int64_t conversationID, std::optional<std::string> sender, std::int64_t second,
                      const std::string &body, std::optional<std::string> id = std::nullopt) {
        RowMessage m;
        m.sender = std::move(sender);
        // Tests m.sender, not the parameter: a moved-from optional still reports that it holds a
        // value. No sender means the user wrote the message.
        m.fromMe = !m.sender;
        m.sentAtUS = second * 1'000'000;
        m.text = body;
        m.id = std::move(id);
        return message(conversationID, m);
    }

    // A person holding the handles (canonical keys), the first being the preferred alias.
    std::string person(const std::vector<std::string> &handles,
                       std::optional<std::string> name = std::nullopt) {
        // handles must not be empty, because front() is taken below. A given name is passed along
        // with "contacts"; without a name both stay absent.
        std::vector<brevane::ArchiveAlias> aliases;
        for (const auto &handle : handles) {
            auto key = brevane::AliasKey::canonical(handle);
            aliases.push_back({key.kind, key.value, handle, "imessage"});
        }
        // Creation times one apart keep the persons' order fixed.
        return persons.createPerson(handles.front(), name,
                                    name ? std::optional<std::string>("contacts") : std::nullopt, aliases,
                                    brevane::Date{static_cast<double>(++m_persons)});
    }

    // The order of these three matters: members are built top down, so the folder exists before
    // the store opens its file there, and the store before persons receives it. Destruction runs
    // the other way.
    TempDir dir;
    brevane::CorpusStore store;
    brevane::CorpusPersons persons;

  private:
    int m_messages = 0;
    int m_persons = 0;
};

} // namespace lumora::test
