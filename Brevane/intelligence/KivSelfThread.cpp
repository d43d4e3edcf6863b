#include "Brevane/intelligence/KivSelfThread.hpp"

#include "Brevane/foundation/Text.hpp"

#include <cmath>

namespace brevane::KivSelfThread {

std::size_t pairCount(const std::vector<RawMessage> &messages) {
    std::vector<std::string> trimmed;
    trimmed.reserve(messages.size());
    for (const auto &m : messages)
        trimmed.push_back(text::nfc(text::trim(m.text)));
    std::vector<bool> marked(messages.size(), false);
    std::size_t count = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (marked[i] || trimmed[i].empty()) continue;
        for (std::size_t j = i + 1; j < messages.size(); ++j) {
            if (marked[j] || messages[j].isFromMe == messages[i].isFromMe || trimmed[j] != trimmed[i] ||
                std::abs(messages[j].date.since(messages[i].date)) > echoDistance)
                continue;
            marked[i] = marked[j] = true;
            ++count;
            break;
        }
    }
    return count;
}

std::optional<std::string> detect(const std::vector<ContactThread> &threads) {
    std::optional<std::string> winner;
    std::size_t winnerPairs = 0;
    for (const auto &thread : threads) {
        const auto &all = thread.messages;
        const std::size_t examined = std::min(all.size(), examinedMessages);
        if (examined < fewestMessages) continue;
        const std::vector<RawMessage> last(all.end() - static_cast<std::ptrdiff_t>(examined), all.end());
        const std::size_t pairs = pairCount(last);
        const double share = 2.0 * static_cast<double>(pairs) / static_cast<double>(examined);
        if (pairs < fewestPairs || share < smallestPairedShare) continue;
        if (!winner || pairs > winnerPairs) {
            winner = thread.handleID;
            winnerPairs = pairs;
        }
    }
    return winner;
}

} // namespace brevane::KivSelfThread
