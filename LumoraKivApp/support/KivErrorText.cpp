/*
 * Turns a caught exception into one sentence by rethrowing it and letting an ordered list of catch
 * clauses recognise its type. Relay and agent errors supply their own words; the SQLite, corpus
 * and HTTP errors go to overloads that choose further by message, source or kind. The rest get a
 * fixed sentence, and whatever no clause or switch recognises ends in general(). Nothing is kept
 * between calls.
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

#include <cerrno>
#include <filesystem>
#include <new>
#include <string_view>

namespace lumora::KivErrorText {

namespace {

QString text(const char *sentence) { return QString::fromUtf8(sentence); }

constexpr const char *kDiskFull = "The disk is full. Free some space and try again.";

// The message texts are tested before the kind, so the more precise cause wins: an openFailed
// error whose message says "database is locked" gives the busy sentence, not the one about
// opening. The matching is case-sensitive.
QString describe(const brevane::SQLiteError &error) {
    // The engine's own words stay inside; the few conditions a user can act on are named.
    const std::string_view engine = error.message();
    // SQLite words a full disk as "database or disk is full", so only a part of the message is
    // looked for.
    if (engine.find("disk is full") != std::string_view::npos) return text(kDiskFull);
    if (engine.find("locked") != std::string_view::npos || engine.find("busy") != std::string_view::npos)
        return text("A database was busy. Try again in a moment.");
    if (engine.find("readonly") != std::string_view::npos)
        return text("Ostrel couldn't write to its folder. Check that it is writable.");
    if (error.kind() == brevane::SQLiteError::Kind::openFailed)
        return text("Ostrel couldn't open a database.");
    return text("Ostrel couldn't read a database. Your messages were not changed.");
}

QString describe(const brevane::CorpusError &error) {
    switch (error.source()) {
    case brevane::SourceID::imessage:
        return text("Reading from Messages is turned off.");
    case brevane::SourceID::whatsapp:
        return text("Reading from WhatsApp is turned off.");
    case brevane::SourceID::transcript:
        return text("Reading from transcripts is turned off.");
    }
    // The switch has no default, so the compiler can warn when a source is added without a
    // sentence; a value outside the enumerators still lands here.
    return general();
}

QString describe(const brevane::net::HttpError &error) {
    switch (error.kind()) {
    case brevane::net::HttpErrorKind::connection:
        return text("Ostrel couldn't connect. Check your internet connection and try again.");
    case brevane::net::HttpErrorKind::timeout:
        return text("The connection timed out. Try again.");
    case brevane::net::HttpErrorKind::transfer:
        return text("The connection was interrupted. Try again.");
    case brevane::net::HttpErrorKind::invalidRequest:
        return text("Ostrel couldn't send that request.");
    case brevane::net::HttpErrorKind::tooLarge:
        return text("The server sent more than Ostrel accepts. Try again later.");
    }
    return general();
}

} // namespace

QString general() { return text("Something went wrong. Try again."); }

// The first matching clause wins, so a type derived from another one listed must stand above it,
// and catch (...) must stay last.
QString describe(const std::exception_ptr &error) {
    // A null error is a caller's mistake; the user still gets a sentence.
    Q_ASSERT(error);
    // Where assertions are compiled out this check still matters: rethrowing a null exception_ptr
    // is undefined.
    if (!error) return general();
    try {
        std::rethrow_exception(error);
    } catch (const KivAIError &e) {
        return QString::fromStdString(e.errorDescription());
    } catch (const brevane::RelayAgentModelError &e) {
        return QString::fromStdString(e.errorDescription());
    } catch (const brevane::Agent::StreamError &e) {
        return QString::fromStdString(e.message());
    } catch (const brevane::SQLiteError &e) {
        return describe(e);
    } catch (const brevane::CorpusError &e) {
        return describe(e);
    } catch (const brevane::DatabaseCopyError &) {
        return text("A message database kept changing while Ostrel copied it. Try again in a moment.");
    } catch (const brevane::net::HttpError &e) {
        return describe(e);
    } catch (const brevane::KivDocumentWriteError &) {
        return text("Ostrel couldn't save the document. Check that its documents folder is writable.");
    } catch (const brevane::FileError &e) {
        // A used-up quota has the same remedy as a full disk, so both codes share its sentence.
        if (e.error() == ENOSPC || e.error() == EDQUOT) return text(kDiskFull);
        return text("Ostrel couldn't read or write its files. Check that its folder is writable.");
    } catch (const std::filesystem::filesystem_error &e) {
        // std::errc has no name for a used-up quota, so that one is compared by its raw errno
        // value.
        if (e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT) return text(kDiskFull);
        return text("Ostrel couldn't read or write its files. Check that its folder is writable.");
    } catch (const brevane::json::DecodeError &) {
        return text("Ostrel received data it couldn't read. Try again.");
    } catch (const brevane::Cancelled &) {
        return text("Stopped.");
    } catch (const std::bad_alloc &) {
        return text("Ostrel ran out of memory.");
    } catch (...) {
        // Also takes thrown values that do not derive from std::exception.
        return general();
    }
}

} // namespace lumora::KivErrorText
