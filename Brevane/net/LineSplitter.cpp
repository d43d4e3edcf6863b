/*
 * Cuts a byte stream into lines across chunk boundaries. push() holds an unfinished line in
 * m_pending until its terminator arrives, and m_afterCR carries a CR seen at a chunk's end into
 * the next call. finish() comes after the last push() and hands over an unterminated tail.
 */
#include "Brevane/net/LineSplitter.hpp"

#include "Brevane/net/HttpClient.hpp"

namespace brevane::net {

void LineSplitter::append(std::string_view piece) {
    // m_pending never exceeds the cap, so the subtraction cannot wrap; checking before the append
    // keeps that true.
    if (piece.size() > m_maxLineBytes - m_pending.size())
        throw HttpError(HttpErrorKind::tooLarge,
                        "a line of the response is longer than " + std::to_string(m_maxLineBytes) + " bytes");
    m_pending.append(piece);
}

void LineSplitter::push(std::string_view bytes, const LineSink &emit) {
    std::size_t start = 0;
    if (m_afterCR && !bytes.empty()) {
        // A CR that ended the previous chunk already closed its line; a following LF belongs to it.
        if (bytes.front() == '\n') start = 1;
        m_afterCR = false;
    }
    while (start < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            append(bytes.substr(start));
            return;
        }
        append(bytes.substr(start, end - start));
        std::string line;
        // Emptied before emit, so a throwing sink leaves no old line behind.
        line.swap(m_pending);
        emit(std::move(line));
        start = end + 1;
        if (bytes[end] == '\r') {
            if (start < bytes.size()) {
                if (bytes[start] == '\n') ++start;
            } else {
                // For "a\r" then "\nb", the first call emits "a" and the second skips the LF.
                m_afterCR = true;
            }
        }
    }
}

void LineSplitter::finish(const LineSink &emit) {
    m_afterCR = false;
    if (m_pending.empty()) return;
    std::string line;
    line.swap(m_pending);
    emit(std::move(line));
}

} // namespace brevane::net
