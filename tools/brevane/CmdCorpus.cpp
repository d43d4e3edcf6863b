// Corpus commands: sync the Messages database into a corpus file, and search a corpus.
#include "tools/brevane/Commands.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <ostream>

namespace {

int sync(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    std::string messages = brevane::tool::option(args, "--messages");
    std::string corpusPath = brevane::tool::option(args, "--corpus");
    if (messages.empty() || corpusPath.empty()) {
        err << "usage: brevane sync --messages DB --corpus PATH [--lookback SECONDS]\n";
        return 2;
    }
    double lookback = 0;
    if (auto text = brevane::tool::option(args, "--lookback"); !text.empty()) lookback = std::stod(text);
    brevane::MessageCorpus corpus(corpusPath);
    brevane::IMessageSource source(messages, lookback, brevane::Date::now());
    auto details = corpus.syncDetailed(source);
    out << details.result.insertedMessages << " inserted, " << details.result.seenMessages << " seen, "
        << details.affectedConversationIDs.size() << " conversations affected, " << corpus.messageCount()
        << " messages in the corpus\n";
    return 0;
}

int search(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    std::string corpusPath = brevane::tool::option(args, "--corpus");
    auto words = brevane::tool::positionals(args, {"--corpus", "--limit"});
    if (corpusPath.empty() || words.empty()) {
        err << "usage: brevane search --corpus PATH [--limit N] TEXT...\n";
        return 2;
    }
    std::string text;
    for (const auto &w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    std::int64_t limit = 20;
    if (auto l = brevane::tool::option(args, "--limit"); !l.empty()) limit = std::stoll(l);
    brevane::MessageCorpus corpus(corpusPath);
    auto hits = corpus.searchMessages(text, limit);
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
