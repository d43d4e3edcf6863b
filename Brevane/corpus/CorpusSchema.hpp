#pragma once
// The corpus database's DDL and migration steps (schema versions 1 to 6; step 6, alias keys made
// NFC, is CorpusPersons::normaliseStoredKeys). (The bulk ingest,
// which lifts the index triggers for the length of one transaction, puts back the definitions
// the corpus itself stores, not these texts.)
#include <cstdint>
#include <string>

namespace brevane::corpus_schema {

inline constexpr int kCurrentVersion = 6;

// "PRAGMA application_id" of every corpus ("LKVC"): a file without it is not taken for one.
inline constexpr std::int64_t kApplicationID = 0x4C4B5643;

inline constexpr const char *kCreateInsertTrigger =
    "CREATE TRIGGER IF NOT EXISTS message_fts_insert AFTER INSERT ON message\n"
    "WHEN new.text IS NOT NULL BEGIN\n"
    "  INSERT INTO message_fts(rowid, text) VALUES (new.id, new.text);\n"
    "END;\n";

inline constexpr const char *kCreateUpdateDeleteTrigger =
    "CREATE TRIGGER IF NOT EXISTS message_fts_update_del AFTER UPDATE OF text ON message\n"
    "WHEN old.text IS NOT NULL AND new.text IS NOT old.text BEGIN\n"
    "  INSERT INTO message_fts(message_fts, rowid, text) VALUES ('delete', old.id, old.text);\n"
    "END;\n";

inline constexpr const char *kCreateUpdateInsertTrigger =
    "CREATE TRIGGER IF NOT EXISTS message_fts_update_ins AFTER UPDATE OF text ON message\n"
    "WHEN new.text IS NOT NULL AND new.text IS NOT old.text BEGIN\n"
    "  INSERT INTO message_fts(rowid, text) VALUES (new.id, new.text);\n"
    "END;\n";

// SQLite runs the triggers of one event newest first. The delete of the old entry must run
// before the insert of the new one (otherwise words shared by the old and the new text vanish
// from the index), so the insert trigger is created first.
inline std::string createUpdateTriggers() {
    return std::string(kCreateUpdateInsertTrigger) + kCreateUpdateDeleteTrigger;
}
inline std::string createIndexTriggers() { return kCreateInsertTrigger + createUpdateTriggers(); }

inline constexpr const char *kStep1Tables =
    "CREATE TABLE IF NOT EXISTS conversation (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  source TEXT NOT NULL,\n"
    "  source_conversation_id TEXT NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  title TEXT,\n"
    "  first_seen_at_us INTEGER NOT NULL,\n"
    "  last_seen_at_us INTEGER NOT NULL,\n"
    "  UNIQUE (source, source_conversation_id)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS participant (\n"
    "  conversation_id INTEGER NOT NULL REFERENCES conversation(id),\n"
    "  alias TEXT NOT NULL,\n"
    "  UNIQUE (conversation_id, alias)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS message (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  source TEXT NOT NULL,\n"
    "  source_message_id TEXT NOT NULL,\n"
    "  conversation_id INTEGER NOT NULL REFERENCES conversation(id),\n"
    "  sender_alias TEXT,\n"
    "  is_from_me INTEGER NOT NULL,\n"
    "  sent_at_us INTEGER NOT NULL,\n"
    "  kind TEXT NOT NULL,\n"
    "  text TEXT,\n"
    "  is_read INTEGER NOT NULL DEFAULT 1,\n"
    "  assoc_type INTEGER,\n"
    "  assoc_target TEXT,\n"
    "  first_seen_at_us INTEGER NOT NULL,\n"
    "  last_seen_at_us INTEGER NOT NULL,\n"
    "  redacted_at_us INTEGER,\n"
    "  UNIQUE (source, source_message_id)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_message_conversation ON message (conversation_id, sent_at_us);\n"
    "CREATE TABLE IF NOT EXISTS watermark (\n"
    "  source TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS message_fts USING fts5(text, content='message', "
    "content_rowid='id');\n";

inline constexpr const char *kStep2DropUpdateTriggers = "DROP TRIGGER IF EXISTS message_fts_update_del;\n"
                                                        "DROP TRIGGER IF EXISTS message_fts_update_ins;\n";

inline constexpr const char *kStep3Persons =
    "CREATE TABLE IF NOT EXISTS person (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  preferred_alias TEXT NOT NULL,\n"
    "  display_name TEXT,\n"
    "  user_confirmed INTEGER NOT NULL DEFAULT 0,\n"
    "  merged_from TEXT,\n"
    "  created_at_us INTEGER NOT NULL,\n"
    "  updated_at_us INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS person_alias (\n"
    "  person_id TEXT NOT NULL REFERENCES person(id),\n"
    "  kind TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  raw TEXT NOT NULL,\n"
    "  source TEXT NOT NULL,\n"
    "  UNIQUE (kind, value)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_person_alias_person ON person_alias (person_id);\n"
    "CREATE TABLE IF NOT EXISTS source_state (\n"
    "  source TEXT PRIMARY KEY,\n"
    "  enabled INTEGER NOT NULL\n"
    ");\n"
    "PRAGMA user_version = 3;\n";

inline constexpr const char *kStep4NameSourceColumn =
    "ALTER TABLE person ADD COLUMN display_name_source TEXT";

inline constexpr const char *kStep4Finish =
    "UPDATE person SET display_name_source = 'contacts'\n"
    "WHERE display_name IS NOT NULL AND display_name_source IS NULL;\n"
    "PRAGMA user_version = 4;\n";

// WhatsApp identifiers "A/B" become "<conversation's source id>/B"; a collision keeps the old one.
inline constexpr const char *kStep5WhatsAppIDs =
    "UPDATE OR IGNORE message\n"
    "SET source_message_id = (SELECT c.source_conversation_id FROM conversation c WHERE c.id = "
    "message.conversation_id)\n"
    "    || substr(source_message_id, instr(source_message_id, '/'))\n"
    "WHERE source = 'whatsapp' AND instr(source_message_id, '/') > 0;\n"
    "PRAGMA user_version = 5;\n";

// Not one of the numbered steps: an index that lets a search for very common words walk the
// newest messages first and stop early. Created on every open of a database this program
// migrated (versions up to 6); a newer database is left as it is.
inline constexpr const char *kSentAtIndex =
    "CREATE INDEX IF NOT EXISTS idx_message_sent_at ON message (sent_at_us)";

// Not a numbered step either, made on every open as the time index is: for each run of 256
// message ids (id >> 8), the latest send time in it and the latest in it or any run below. A
// search that walks matches from the highest id down stops once nothing below can reach its
// page, and steps over runs that cannot, however the ids and times of the corpus disagree.
inline constexpr int kTimeBlockShift = 8; // the 8 of every "id >> 8" below

inline constexpr const char *kTimeBlocksExistSQL =
    "SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = 'message_time_block'";

inline constexpr const char *kCreateTimeBlocks = "CREATE TABLE IF NOT EXISTS message_time_block (\n"
                                                 "  block INTEGER PRIMARY KEY,\n"
                                                 "  latest_us INTEGER NOT NULL,\n"
                                                 "  latest_through_us INTEGER NOT NULL\n"
                                                 ");\n";

// A time only ever raises the bounds; a stale, higher bound costs a longer walk, never a hit.
inline constexpr const char *kNoteNewTime =
    "  INSERT INTO message_time_block (block, latest_us, latest_through_us)\n"
    "  SELECT new.id >> 8, new.sent_at_us, max(new.sent_at_us, coalesce((SELECT latest_through_us\n"
    "    FROM message_time_block WHERE block < new.id >> 8 ORDER BY block DESC LIMIT 1), new.sent_at_us))\n"
    "  WHERE true ON CONFLICT (block) DO UPDATE SET latest_us = max(latest_us, excluded.latest_us);\n"
    "  UPDATE message_time_block SET latest_through_us = new.sent_at_us\n"
    "  WHERE block >= new.id >> 8 AND latest_through_us < new.sent_at_us;\n";
inline std::string createTimeBlockTriggers() {
    const std::string body = std::string("BEGIN\n") + kNoteNewTime + "END;\n";
    return "CREATE TRIGGER IF NOT EXISTS message_time_block_insert AFTER INSERT ON message\n" + body +
           "CREATE TRIGGER IF NOT EXISTS message_time_block_update AFTER UPDATE OF id, sent_at_us ON "
           "message\n" +
           body;
}

// The rows from an id up noted in two statements (a first fill, or a bulk ingest's new rows).
inline constexpr const char *kNoteTimeBlocksSQL =
    "INSERT INTO message_time_block (block, latest_us, latest_through_us)\n"
    "SELECT id >> 8, MAX(sent_at_us), MAX(sent_at_us) FROM message WHERE id >= ?1 GROUP BY id >> 8\n"
    "ON CONFLICT (block) DO UPDATE SET latest_us = max(latest_us, excluded.latest_us)";
inline constexpr const char *kNoteTimeBlocksThroughSQL =
    "UPDATE message_time_block SET latest_through_us = t.through\n"
    "FROM (SELECT block, MAX(latest_us) OVER (ORDER BY block) AS through FROM message_time_block) AS t\n"
    "WHERE t.block = message_time_block.block AND t.through > message_time_block.latest_through_us";

} // namespace brevane::corpus_schema
