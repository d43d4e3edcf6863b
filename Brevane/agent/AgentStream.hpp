#pragma once
// Reader of the relay's streamed reply (server-sent events in the Anthropic Messages streaming
// format): assembles the reply's blocks, passes visible text to a callback as it arrives,
// merges token usage and insists that the stream ended with "[DONE]" or "message_stop".
// No state survives a call; one StreamReader reads one reply on one thread.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/net/HttpClient.hpp"
#include "Brevane/net/LineSplitter.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::Agent {

using DeltaCallback = std::function<void(const std::string &)>;
// Pull source of lines (without terminators); nullopt at the end of the stream. A failure of the
// source (a broken connection, cancellation) is an exception that passes through unchanged.
using LineSource = std::function<std::optional<std::string>()>;

// Push form of the reader, for transports that deliver lines from a callback.
class StreamReader {
  public:
    explicit StreamReader(DeltaCallback onDelta);

    // Reads one line. Throws StreamError on an "error" event; the reply is then lost.
    void feed(std::string_view line);
    // The end of the line sequence: the blocks in start order, or StreamError when no end
    // marker was seen ("The AI connection ended before the response was complete.").
    StreamResult finish() const;

  private:
    struct Partial {
        std::string type, id, name, text, inputJSON, signature, data, provider;
    };
    void mergeUsage(const nlohmann::json &value);

    DeltaCallback m_onDelta;
    std::map<std::int64_t, Partial> m_partials; // by block index
    std::vector<std::int64_t> m_order;          // one entry per block start, in arrival order
    std::optional<AgentTokenUsage> m_usage;
    bool m_ended = false;
};

StreamResult collectStream(const LineSource &lines, const DeltaCallback &onDelta);
StreamResult collectStream(const std::vector<std::string> &lines, const DeltaCallback &onDelta);
// The same reading, returning only the blocks.
std::vector<Block> collectSSE(const LineSource &lines, const DeltaCallback &onDelta);

// A streamed relay call as both relay clients make it: the status of the answer's head (absent
// when no head arrived: no connection, time-out before the head, a refused URL) and, for status
// 200, the reply read from its event stream. The body of any other status is not read.
struct StreamedReply {
    std::optional<long> status;
    StreamResult result;
};
// Sends the request and reads a 200 answer's lines with the stream reader, passing reply text
// to onDelta on this thread as it arrives. A transport failure after the head passes through as
// net::HttpError (a line past its cap among them), as do the reader's StreamError and
// brevane::Cancelled when `stop` is requested.
StreamedReply streamReply(const net::HttpClient &http, const net::HttpRequest &request,
                          const DeltaCallback &onDelta, std::stop_token stop);

// The event-stream line splitter (LF, CRLF or CR; a line longer than its cap is an error).
using LineSplitter = net::LineSplitter;

} // namespace brevane::Agent
