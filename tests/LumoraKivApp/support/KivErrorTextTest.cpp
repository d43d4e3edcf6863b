/*
 * Checks the sentence a user is shown for each kind of failure. Every row of one table pairs an
 * exception, held as a std::exception_ptr, with the exact text that describe() must return for it.
 * Errors that already carry a user-facing text keep it, known technical errors map to a fixed
 * sentence by type and, where needed, by kind, message or error code, and the rest share one
 * general sentence. Many inputs hold paths, SQL or library wording on purpose, so a full
 * comparison also shows that none of it reaches the user.
 */
#include "LumoraKivApp/support/KivErrorText.hpp"

#include "LumoraKivApp/relay/KivAIError.hpp"

#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/RelayAgentModelClient.hpp"
#include "Brevane/corpus/CorpusError.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/intelligence/KivDocumentStore.hpp"
#include "Brevane/net/HttpClient.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

using brevane::SQLiteError;
using lumora::KivAIError;

// To cover a new error type, add a row with a realistic technical message, such as a path or an
// engine's own words. The comparison is on the whole text, so a sentence with that message
// appended would fail as surely as a wrong one.
TEST(ErrorText, EachFailureReadsAsAPlainSentence) {
    struct Case {
        const char *name;
        // An exception_ptr can hold unrelated classes and even a plain int, which lets one table
        // cover them all. make_exception_ptr stores a copy by the static type of its argument, so
        // a row has to be built from the concrete class; passing a reference to a base would slice
        // it and test another case.
        std::exception_ptr error;
        const char *text;
    };
    // Expected for a failed prepare and for a failed step whose message names no condition the
    // user can act on, such as "disk I/O error".
    const char *readFailed = "Ostrel couldn't read a database. Your messages were not changed.";
    // Expected both for the project's own FileError and for the standard library's
    // filesystem_error when the cause is not a full disk.
    const char *filesFailed = "Ostrel couldn't read or write its files. Check that its folder is writable.";
    // The fallback, which also has to serve a thrown value that is no std::exception and so has no
    // what() to read, as the row with 42 shows.
    const char *general = "Something went wrong. Try again.";
    // Four rows share the kind stepFailed yet expect four different sentences, so the kind alone
    // cannot choose: the message has to tell a full disk, a lock and a read-only folder from the
    // rest. File errors split by code instead, ENOSPC or no_space_on_device giving the disk-full
    // text. Order matters for standard types too: filesystem_error derives from
    // std::runtime_error, so matching the base class first would turn its rows into the general
    // sentence.
    const Case cases[] = {
        // Errors that carry their own user-facing text keep it.
        {"relay at capacity", std::make_exception_ptr(KivAIError::atCapacity()),
         "Relationship intelligence is temporarily at capacity."},
        {"relay failed", std::make_exception_ptr(KivAIError::relayFailed(503)),
         "Ostrel couldn't complete that analysis. Try again."},
        {"agent relay unreachable", std::make_exception_ptr(brevane::RelayAgentModelError::network()),
         "The agent model relay could not be reached."},
        {"stream cut off",
         std::make_exception_ptr(
             brevane::Agent::StreamError("The AI connection ended before the response was complete.")),
         "The AI connection ended before the response was complete."},
        // The engine's words stay inside, except the conditions a user can act on.
        {"database does not open",
         std::make_exception_ptr(SQLiteError(SQLiteError::Kind::openFailed, "unable to open database file")),
         "Ostrel couldn't open a database."},
        {"statement fails",
         std::make_exception_ptr(SQLiteError(SQLiteError::Kind::prepareFailed, "no such table: chat")),
         readFailed},
        {"step fails", std::make_exception_ptr(SQLiteError(SQLiteError::Kind::stepFailed, "disk I/O error")),
         readFailed},
        {"disk full",
         std::make_exception_ptr(SQLiteError(SQLiteError::Kind::stepFailed, "database or disk is full")),
         "The disk is full. Free some space and try again."},
        {"database locked",
         std::make_exception_ptr(SQLiteError(SQLiteError::Kind::stepFailed, "database is locked")),
         "A database was busy. Try again in a moment."},
        {"read-only folder",
         std::make_exception_ptr(
             SQLiteError(SQLiteError::Kind::stepFailed, "attempt to write a readonly database")),
         "Ostrel couldn't write to its folder. Check that it is writable."},
        {"source switched off",
         std::make_exception_ptr(brevane::CorpusError::sourceDisabled(brevane::SourceID::whatsapp)),
         "Reading from WhatsApp is turned off."},
        {"torn copy",
         std::make_exception_ptr(brevane::DatabaseCopyError(
             "the copy of /home/ana/Library/Messages/chat.db is inconsistent: row 4 missing")),
         "A message database kept changing while Ostrel copied it. Try again in a moment."},
        {"no connection",
         std::make_exception_ptr(brevane::net::HttpError(brevane::net::HttpErrorKind::connection,
                                                         "Could not resolve host: relay")),
         "Ostrel couldn't connect. Check your internet connection and try again."},
        {"timed out",
         std::make_exception_ptr(brevane::net::HttpError(brevane::net::HttpErrorKind::timeout,
                                                         "Operation timed out after 30000 ms")),
         "The connection timed out. Try again."},
        {"reply past its cap",
         std::make_exception_ptr(brevane::net::HttpError(brevane::net::HttpErrorKind::tooLarge,
                                                         "the response body is longer than 16777216 bytes")),
         "The server sent more than Ostrel accepts. Try again later."},
        {"file not written",
         std::make_exception_ptr(
             brevane::FileError("cannot rename /home/ana/.local/share/x.json: Permission denied")),
         filesFailed},
        {"file cut by a full disk",
         std::make_exception_ptr(
             brevane::FileError("cannot write /home/ana/.cache/lumora-kiv/tmp/chat.db", ENOSPC)),
         "The disk is full. Free some space and try again."},
        {"document refused",
         std::make_exception_ptr(brevane::KivDocumentWriteError(
             "The document could not be saved: cannot write /home/ana/agent-workspace/x.md")),
         "Ostrel couldn't save the document. Check that its documents folder is writable."},
        {"file system",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot copy", "/home/ana/secret", std::make_error_code(std::errc::permission_denied))),
         filesFailed},
        {"a copy cut by a full disk",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "cannot copy", "/home/ana/chat.db", std::make_error_code(std::errc::no_space_on_device))),
         "The disk is full. Free some space and try again."},
        {"bad payload", std::make_exception_ptr(brevane::json::DecodeError("missing key \"items\"")),
         "Ostrel received data it couldn't read. Try again."},
        {"cancelled", std::make_exception_ptr(brevane::Cancelled()), "Stopped."},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), "Ostrel ran out of memory."},
        // Anything else says nothing of the program's inside.
        {"internal error", std::make_exception_ptr(std::runtime_error("basic_string::_M_create")), general},
        {"logic error", std::make_exception_ptr(std::out_of_range("map::at")), general},
        {"not an exception", std::make_exception_ptr(42), general},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // says which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(lumora::KivErrorText::describe(c.error).toStdString(), c.text) << c.name;
}
