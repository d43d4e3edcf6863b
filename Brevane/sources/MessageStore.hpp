#pragma once
// Reads a Messages database file directly into analysis threads: one ContactThread per handle
// of the one-to-one chats, one GroupThread per group chat with laugh reactions counted per
// member. Bypasses the corpus: no watermark, no persons, handles exactly as stored; every call
// reads the whole history again. Opens the given file in place (read-only): callers that must
// not touch a live file pass a private copy. One connection, used by one thread at a time.
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/GroupThread.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace brevane {

class MessageStore {
  public:
    // Throws SQLiteError(openFailed).
    explicit MessageStore(const std::string &dbPath);

    // Most messages first; throws the SQLiteError of a failing statement (nothing partial).
    std::vector<ContactThread> oneToOneThreads();
    // Groups with at least minMessages text messages and two participants, most messages first.
    std::vector<GroupThread> groupThreads(std::int64_t minMessages);

  private:
    SQLiteDB m_db;
};

} // namespace brevane
