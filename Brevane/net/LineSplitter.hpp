#pragma once
// Splits a byte stream into lines on LF, CRLF or CR, as the event-stream format allows (a CR at
// a chunk's end waits for the next chunk to tell CRLF from CR). Emits lines without their
// terminators. A line longer than the cap ends the stream with HttpError (tooLarge), so a peer
// that never sends a terminator cannot grow it without bound. One splitter reads one stream.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brevane::net {

class LineSplitter {
  public:
    using LineSink = std::function<void(std::string &&)>;

    // Far above any event a model relay sends (a server tool's result is one line).
    static constexpr std::size_t kDefaultMaxLineBytes = 8u << 20;

    explicit LineSplitter(std::size_t maxLineBytes = kDefaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    void push(std::string_view bytes, const LineSink &emit);
    // The last line when the stream did not end with a terminator.
    void finish(const LineSink &emit);

  private:
    void append(std::string_view piece);

    std::size_t m_maxLineBytes;
    std::string m_pending;
    bool m_afterCR = false;
};

} // namespace brevane::net
