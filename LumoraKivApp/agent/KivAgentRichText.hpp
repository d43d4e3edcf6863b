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

// richText of a text that grows at its end, as a streamed answer does. The lines before the
// last line end are rewritten and rendered once and kept; an update renders only what follows
// them. A text that does not extend the lines kept starts afresh. Not thread-safe; one owner.
class Streamed {
  public:
    explicit Streamed(Renderer renderer = render) : m_renderer(std::move(renderer)) {}
    std::string update(std::string_view text);

  private:
    Renderer m_renderer;
    std::string m_settled;     // the text through its last line end seen so far
    std::string m_settledHtml; // its rendering, with a "<br>" for that line end
    bool m_refused = false;    // the renderer refused part of m_settled
};
// "Mar 4, 2026": the locale's medium date, no time (ICU's default locale when empty).
std::string historyDay(brevane::Date date, const std::string &locale = {});
// "title · Mar 4, 2026": the title, then historyDay.
std::string historyLabel(std::string_view title, brevane::Date date, const std::string &locale = {});

} // namespace lumora::KivAgentRichText
