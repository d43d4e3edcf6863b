#pragma once
// How the Agent page shows agent text and its history: heading lines become bold lines, then the
// shared inline renderer (every run escaped, no image, only http, https and mailto links); text
// the renderer refuses shows as typed. Pure; any thread (ICU's default locale is read per call).
#include "Brevane/foundation/Date.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::KivAgentRichText {

// Markdown in, Qt rich text out; nullopt when the text cannot be parsed.
using Renderer = std::function<std::optional<std::string>(std::string_view markdown)>;

// The inline renderer; refuses text that is not UTF-8.
std::optional<std::string> render(std::string_view markdown);
// Each line apart: a line that starts with "#" (after spaces) loses every leading "#" and space
// and turns bold, or empty when nothing is left; other lines stay as typed. Linear in the text.
std::string rewriteHeadings(std::string_view text);
// The rewrite rendered, whitespace kept; a refused parse gives the original text, escaped.
std::string richText(std::string_view text, const Renderer &renderer = render);
// richText of a finished answer in pieces shown one under the other, cut at the first line end
// after every kPieceBytes (the line end becomes the gap between two pieces), so a view of a long
// answer makes only the pieces in sight. A shorter text is one piece, richText itself; so is a
// text the renderer refuses anywhere.
inline constexpr std::size_t kPieceBytes = 8'000;
std::vector<std::string> pieces(std::string_view text, const Renderer &renderer = render);

// richText of a text that grows at its end, as a streamed answer does. The lines before the
// last line end are rewritten and rendered once and kept; an update renders only what follows
// them. Kept lines close into blocks of about kBlockBytes whose rich text never changes again,
// so a view that shows each block in an item of its own redoes only the open part per update.
// Past kExactBytes, the line still open (or the whole text, when the renderer refuses it and it
// shows as typed) is rendered again only once it has grown by a quarter, so no update costs
// more than the text's growth allows. A text that does not extend the last one starts afresh.
// Not thread-safe; one owner.
class Streamed {
  public:
    static constexpr std::size_t kBlockBytes = 2'000;
    static constexpr std::size_t kExactBytes = 8'000;

    explicit Streamed(Renderer renderer = render) : m_renderer(std::move(renderer)) {}
    // Takes the text so far.
    void update(std::string_view text);
    bool empty() const { return m_seen.empty(); }
    // richText of the text so far (of a little less, while a long open line waits to be rendered).
    std::string whole() const;
    // The same in pieces shown one under the other: the closed blocks (lines, without a line
    // break after the last), then the open part. Blocks are only ever added while the text grows.
    // Text the renderer refuses shows whole, as typed, in the open part; empty when nothing is open.
    std::size_t blockCount() const { return m_typed ? 0 : m_blocks.size(); }
    std::string block(std::size_t i) const;
    std::string open() const;
    // Goes up whenever what whole(), block() or open() give changes.
    std::size_t revision() const { return m_revision; }
    // Goes up whenever the text starts afresh (the blocks shown before are gone).
    std::size_t generation() const { return m_generation; }

  private:
    Streamed(Renderer renderer, std::size_t generation, std::size_t revision)
        : m_renderer(std::move(renderer)), m_revision(revision), m_generation(generation) {}
    void showTyped(std::string_view text);

    Renderer m_renderer;
    std::string m_seen;                 // the text so far
    std::size_t m_settled = 0;          // its bytes through its last line end
    std::vector<std::string> m_blocks;  // each closed block's rendering
    std::string m_openHtml;             // the rest of the settled lines', a "<br>" for each line end
    std::size_t m_openBytes = 0;        // the settled bytes after the last block
    std::string m_restHtml;             // the rendering of what follows the settled lines
    std::size_t m_restBytes = 0;        // the bytes m_restHtml renders
    bool m_refused = false;             // the renderer refused some settled line
    std::optional<std::string> m_typed; // the text as typed, when the renderer refused part of it
    std::size_t m_typedBytes = 0;       // the bytes m_typed shows
    std::size_t m_revision = 0;
    std::size_t m_generation = 0;
};

// "Mar 4, 2026": the locale's medium date, no time (ICU's default locale when empty).
std::string historyDay(brevane::Date date, const std::string &locale = {});
// "title · Mar 4, 2026": the title, then historyDay.
std::string historyLabel(std::string_view title, brevane::Date date, const std::string &locale = {});

} // namespace lumora::KivAgentRichText
