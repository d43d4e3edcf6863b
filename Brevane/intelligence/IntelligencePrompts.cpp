/*
 * Builds the system texts that teach a model to call tools by replying with a fenced JSON block.
 * Each text is a list of pieces joined with line breaks, one piece to a line. One covers the whole
 * corpus, the other a single selected person's thread with a smaller set of tools.
 */
#include "Brevane/intelligence/IntelligencePrompts.hpp"

#include "Brevane/foundation/Text.hpp"

#include <vector>

namespace brevane::IntelligencePrompts {
namespace {

std::string joinLines(const std::vector<std::string> &lines) { return text::join(lines, "\n"); }

} // namespace

std::string corpusToolInstructions() {
    // Commas decide the line breaks: neighbouring literals without one merge, so the three that
    // open this list form a single line. Dropping a comma between two tool entries would run them
    // together. The raw literals let JSON quotes stand unescaped, but a closing parenthesis
    // directly followed by a quote would end one early.
    return joinLines({
        "TOOLS — you can query my full local message corpus before answering. To call a tool, reply with "
        "ONLY a "
        "fenced block, nothing else:",
        "```tool",
        R"({"tool":"search","terms":"dinner|drinks|plans","from":"me","person":null,"limit":40})",
        "```",
        "Tools available:",
        R"(- "search": messages containing any |-separated term. Optional "person" or "group", "from" ("me"/"them"/"any"), "start"/"end" (YYYY-MM-DD), "limit".)",
        R"(- "count": matches per month for |-separated terms — use for how-often questions. Same optional person/from/start/end fields.)",
        R"(- "sample": recent messages as raw style examples. person or group, from, limit.)",
        R"(- "timeline": month-by-month volume and balance with one "person".)",
        R"(- "window": the conversation around a date ("around": YYYY-MM-DD), for a "person" or a "group".)",
        R"(- "person_stats": relationship stats; requires "person".)",
        R"(- "compare": stats for "person" vs "person2" side by side.)",
        R"(- "overview": my overall stats and top people.)",
        R"(- "unanswered": people waiting on a reply from me.)",
        R"(- "groups": my group chats and how alive each one is.)",
        R"(- "group_stats": one group in depth (talkers, laughs, my role); requires "group".)",
        "Use tools freely (several rounds is fine), then answer. Count and cite what you found — evidence "
        "over "
        "guessing. Quote at most short fragments back to me.",
    });
}

std::string personToolInstructions() {
    // The sample call has no person field, since the scope already fixes whose thread is read.
    // This wording only informs the model and refuses nothing itself; that decision belongs to
    // code such as AgentTools::isPermitted, so the tools named here need to stay in step with the
    // ones permitted there.
    return joinLines({
        "TOOLS — you can query only the currently selected person's local message thread. To call a tool, "
        "reply "
        "with ONLY a fenced block, nothing else:",
        "```tool",
        R"({"tool":"search","terms":"dinner|drinks|plans","from":"me","limit":40})",
        "```",
        R"(Tools available in this consent scope: "search", "count", "sample", "timeline", "window", and "person_stats". Any person name in a tool call is ignored; the selected relationship remains the hard boundary. Group, comparison, overview, and inbox access are unavailable. Use several rounds if needed, then answer from evidence rather than guessing.)",
    });
}

} // namespace brevane::IntelligencePrompts
