// Corpus commands: sync the Messages database into a corpus file, and search a corpus.
#include "tools/brevane/Commands.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// A corpus this run made and could not fill is not left behind.
void removeMadeCorpus(const std::string &path) {
    // Errors are dropped because this runs while another exception is being handled, and that one
    // is what the caller should see.
    std::error_code ignored;
    // The empty suffix stands for the database itself; SQLite keeps its write-ahead log and shared
    // memory beside it under the other two. A file that does not exist is no error for remove.
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::remove(path + suffix, ignored);
}

int sync(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    brevane::tool::Arguments a(args, {"--messages", "--corpus", "--lookback"});
    const std::string messages = a.value("--messages");
    const std::string corpusPath = a.path("--corpus");
    if (messages.empty() || corpusPath.empty() || !a.positionals().empty())
        throw brevane::tool::UsageError("--messages DB and --corpus PATH are needed");
    const double lookback = a.seconds("--lookback").value_or(0);
    brevane::tool::refuseCorpusOnSource(corpusPath, {messages});
    std::error_code ec;
    if (!fs::is_regular_file(messages, ec)) {
        err << "brevane sync: no Messages database at " << messages << "\n";
        return 1;
    }
    // Must be asked before MessageCorpus is constructed, because that can create the file. The
    // catch block deletes only if nothing was there before, so a failed sync leaves an older
    // corpus in place.
    const bool existed = fs::exists(corpusPath, ec);
    try {
        // Declared inside the try block so that unwinding destroys the corpus object before the
        // handler removes its files.
        brevane::MessageCorpus corpus(corpusPath);
        brevane::IMessageSource source(messages, lookback, brevane::Date::now());
        auto details = corpus.syncDetailed(source);
        out << details.result.insertedMessages << " inserted, " << details.result.seenMessages << " seen, "
            << details.affectedConversationIDs.size() << " conversations affected, ";
        if (details.undatedMessages > 0) out << details.undatedMessages << " skipped (dated out of range), ";
        out << corpus.messageCount() << " messages in the corpus\n";
    } catch (...) {
        if (!existed) removeMadeCorpus(corpusPath);
        // Passes the same exception on, so cleaning up does not turn a failure into a normal exit.
        throw;
    }
    return 0;
}

int search(const std::vector<std::string> &args, std::ostream &out, std::ostream &) {
    brevane::tool::Arguments a(args, {"--corpus", "--limit"});
    const std::string corpusPath = a.path("--corpus");
    const auto &words = a.positionals();
    if (corpusPath.empty() || words.empty())
        throw brevane::tool::UsageError("--corpus PATH and TEXT are needed");
    const std::int64_t limit = a.count("--limit", 1).value_or(20);
    // Joins the words with single spaces, so a phrase needs no quotes: the three arguments see,
    // you and soon give the same text as the one argument "see you soon".
    std::string text;
    for (const auto &w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    // Asks for an existing corpus, unlike sync, which may start a new one.
    brevane::MessageCorpus corpus(corpusPath, brevane::CorpusStore::OpenMode::existing);
    auto hits = corpus.searchMessages(text, limit);
    // The user's own messages are shown as "me", and one without a sender alias as "?".
    for (const auto &hit : hits)
        out << brevane::dates::iso8601(hit.sentAt) << "  #" << hit.conversationID << "  "
            << (hit.isFromMe ? std::string("me") : hit.senderAlias.value_or("?")) << ": " << hit.text << "\n";
    out << hits.size() << " hits\n";
    return 0;
}

brevane::tool::CommandRegistration syncReg{
    {"sync", "sync --messages DB --corpus PATH [--lookback SECONDS]   ingest the Messages database", sync}};
brevane::tool::CommandRegistration searchReg{
    {"search", "search --corpus PATH [--limit N] TEXT...   full-text search, newest first", search}};

} // namespace
