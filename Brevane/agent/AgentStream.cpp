/*
 * Turns the data lines of a server-sent event stream into finished reply blocks and token usage.
 * Each line goes through feed, which opens a partial block, appends deltas to it by block index,
 * updates usage or notes an end marker; finish then converts the partials into blocks. The
 * reader's state builds up across lines, so feed them in arrival order and call finish after the
 * last one. The collect functions drive the reader from a pull source or a vector, while
 * streamReply drives it from HTTP callbacks.
 */
#include "Brevane/agent/AgentStream.hpp"

#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <nlohmann/json.hpp>

namespace brevane::Agent {
namespace {

using Json = nlohmann::json;

// The trailing space is part of the match. Blank separators and "event:" lines do not match, so
// the event type is read from the JSON instead.
constexpr std::string_view kDataPrefix = "data: ";
constexpr const char *kUnterminated = "The AI connection ended before the response was complete.";

std::string stringOrEmpty(const Json &object, const char *key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json *member(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing member, a string such as "3" and a float such as 3.0 all give nullopt, so callers can
// tell "not sent" from a real zero.
std::optional<std::int64_t> integerMember(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<std::int64_t>();
}

} // namespace

StreamReader::StreamReader(DeltaCallback onDelta) : m_onDelta(std::move(onDelta)) {}

// Starts from the usage merged so far, so a count the event leaves out keeps its earlier value.
// For example, input 25 and output 1 followed by an event with only output 40 gives input 25 and
// output 40.
void StreamReader::mergeUsage(const nlohmann::json &value) {
    if (!value.is_object()) return;
    AgentTokenUsage usage = m_usage.value_or(AgentTokenUsage{});
    // Counts replace, never add: message_delta's output_tokens overwrites message_start's.
    if (auto v = integerMember(value, "input_tokens")) usage.inputTokens = *v;
    if (auto v = integerMember(value, "output_tokens")) usage.outputTokens = *v;
    if (auto v = integerMember(value, "cache_read_input_tokens")) usage.cacheReadTokens = *v;
    if (auto v = integerMember(value, "cache_creation_input_tokens")) usage.cacheWriteTokens = *v;
    m_usage = usage;
}

void StreamReader::feed(std::string_view line) {
    if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
    const std::string_view payload = line.substr(kDataPrefix.size());
    // This marker is not valid JSON, so it has to be recognised before the parse below, which
    // would discard it.
    if (payload == "[DONE]") {
        m_ended = true;
        return;
    }
    // Depth is checked before parsing. Text nested too deeply becomes a null value and malformed
    // text a discarded one, since exceptions are turned off; the next line ignores both without
    // ending the stream.
    const Json event = json::nestsDeeperThan(payload) ? Json() : Json::parse(payload, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    const Json *typeValue = member(event, "type");
    if (!typeValue || !typeValue->is_string()) return;
    const std::string &type = typeValue->get_ref<const std::string &>();

    if (type == "content_block_start") {
        auto index = integerMember(event, "index");
        const Json *block = member(event, "content_block");
        if (!index || !block || !block->is_object()) return;
        const Json *blockType = member(*block, "type");
        if (!blockType || !blockType->is_string()) return;
        Partial partial;
        partial.type = blockType->get<std::string>();
        partial.id = stringOrEmpty(*block, "id");
        partial.name = stringOrEmpty(*block, "name");
        // Thinking blocks share the text field with visible text; the block type tells them apart
        // in finish.
        partial.text = stringOrEmpty(*block, partial.type == "thinking" ? "thinking" : "text");
        partial.signature = stringOrEmpty(*block, "signature");
        partial.provider = stringOrEmpty(*block, "provider");
        const Json *data = member(*block, "data");
        // Structured provider state is kept as compact JSON text. A tool result keeps its whole
        // block, not just a member, because finish rebuilds it from this string alone.
        if (partial.type == "provider_state" && data && (data->is_object() || data->is_array()))
            partial.data = compactJSON(*data);
        else if (text::endsWith(partial.type, "_tool_result"))
            partial.data = compactJSON(*block);
        else
            partial.data = stringOrEmpty(*block, "data");
        m_partials[*index] = std::move(partial);
        // Every index listed here also has an entry in m_partials, and entries are never erased,
        // so the at() lookup in finish cannot throw.
        m_order.push_back(*index);
    } else if (type == "content_block_delta") {
        auto index = integerMember(event, "index");
        const Json *delta = member(event, "delta");
        if (!index || !delta || !delta->is_object()) return;
        const Json *deltaType = member(*delta, "type");
        if (!deltaType || !deltaType->is_string()) return;
        const std::string &kind = deltaType->get_ref<const std::string &>();
        auto partial = m_partials.find(*index);
        // A delta for a block that was never started is dropped.
        if (partial == m_partials.end()) return;
        // Returns a pointer into the parsed event, valid only during this call, so each branch
        // appends the text at once.
        auto piece = [&delta](const char *key) -> const std::string * {
            const Json *value = member(*delta, key);
            return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
        };
        if (kind == "text_delta") {
            if (const std::string *text = piece("text")) {
                partial->second.text += *text;
                // Only text blocks reach the callback; a text delta inside another block type is
                // stored but not shown.
                if (partial->second.type == "text" && m_onDelta) m_onDelta(*text);
            }
        } else if (kind == "input_json_delta") {
            // Fragments need not be valid JSON on their own: {"a" and :1} only make sense once
            // joined, so nothing is parsed here.
            if (const std::string *json = piece("partial_json")) partial->second.inputJSON += *json;
        } else if (kind == "thinking_delta") {
            if (const std::string *thinking = piece("thinking")) partial->second.text += *thinking;
        } else if (kind == "signature_delta") {
            if (const std::string *signature = piece("signature")) partial->second.signature += *signature;
        }
    } else if (type == "message_start") {
        const Json *message = member(event, "message");
        if (message && message->is_object())
            if (const Json *usage = member(*message, "usage")) mergeUsage(*usage);
    } else if (type == "message_delta") {
        if (const Json *usage = member(event, "usage")) mergeUsage(*usage);
    } else if (type == "message_stop") {
        m_ended = true;
    } else if (type == "error") {
        const Json *error = member(event, "error");
        std::string message = "stream error";
        if (error && error->is_object()) {
            const Json *text = member(*error, "message");
            if (text && text->is_string()) message = text->get<std::string>();
        }
        throw StreamError(message);
    }
}

StreamResult StreamReader::finish() const {
    // Checked before any block is built, so a cut-off reply yields an error rather than partial
    // blocks.
    if (!m_ended) throw StreamError(kUnterminated);
    StreamResult result;
    result.usage = m_usage;
    for (std::int64_t index : m_order) {
        const Partial &p = m_partials.at(index);
        // A tool called without arguments may stream no input at all; "{}" keeps the input a valid
        // JSON object.
        const std::string input = p.inputJSON.empty() ? "{}" : p.inputJSON;
        // A block whose type matches none of these branches is left out of the result.
        if (p.type == "text")
            result.blocks.push_back(Block::text(p.text));
        else if (p.type == "tool_use")
            result.blocks.push_back(Block::toolUse(p.id, p.name, input));
        else if (p.type == "thinking")
            result.blocks.push_back(Block::thinking(p.text, p.signature));
        else if (p.type == "redacted_thinking")
            result.blocks.push_back(Block::redactedThinking(p.data));
        else if (p.type == "provider_state")
            result.blocks.push_back(Block::providerState(p.provider, p.data));
        else if (p.type == "server_tool_use")
            result.blocks.push_back(Block::serverToolUse(p.id, p.name, input));
        else if (text::endsWith(p.type, "_tool_result") && !p.data.empty())
            result.blocks.push_back(Block::serverToolResult(p.data));
    }
    return result;
}

StreamResult collectStream(const LineSource &lines, const DeltaCallback &onDelta) {
    StreamReader reader(onDelta);
    // Reads until the source is exhausted, not just to the end marker.
    while (auto line = lines())
        reader.feed(*line);
    return reader.finish();
}

StreamResult collectStream(const std::vector<std::string> &lines, const DeltaCallback &onDelta) {
    StreamReader reader(onDelta);
    for (const auto &line : lines)
        reader.feed(line);
    return reader.finish();
}

// Token usage is dropped, but a stream without an end marker still throws.
std::vector<Block> collectSSE(const LineSource &lines, const DeltaCallback &onDelta) {
    return collectStream(lines, onDelta).blocks;
}

StreamedReply streamReply(const net::HttpClient &http, const net::HttpRequest &request,
                          const DeltaCallback &onDelta, std::stop_token stop) {
    StreamReader reader([&onDelta](const std::string &piece) {
        if (onDelta) onDelta(piece);
    });
    StreamedReply reply;
    try {
        http.stream(
            request,
            [&reply](const net::HttpResponseHead &head) {
                // Stored before the body is accepted or declined, because the catch below uses it
                // to tell a failure before the head from one after it.
                reply.status = head.status;
                return head.status == 200;
            },
            [&reader](std::string_view line) { reader.feed(line); }, std::move(stop));
    } catch (const net::HttpError &) {
        // No head arrived, so the caller gets a reply without a status instead of an exception.
        if (!reply.status) return reply;
        throw; // the connection broke during the stream: the line sequence's own failure
    }
    // For any other status no lines were fed, so finish would throw for the missing end marker and
    // hide the status from the caller.
    if (reply.status == 200) reply.result = reader.finish();
    return reply;
}

} // namespace brevane::Agent
