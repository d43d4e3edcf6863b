#pragma once
// How the Agent page shows agent text and its history: heading lines become bold lines, then the
// shared inline renderer (every run escaped, no image, only http, https and mailto links); text
// the renderer refuses shows as typed. Pure; any thread (ICU's default locale is read per call).
#include "Brevane/foundation/Date.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::KivAgentRichText {

// Markdown in, Qt rich text out; nullopt when the text cannot be parsed.
using Renderer = std::function<std::optional<std::string>(std::string_view markdown)>;

// The inline renderer; refuses text that is not UTF-8.
std::optional<std::string> render(std::string_view markdown);
// Each line apart: a line that starts with "#" (after spaces) loses every leading "#" and space
// and turns bold, or empty when nothing is left; other lines stay as typed.
std::string rewriteHeadings(std::string_view text);
// The rewrite rendered, whitespace kept; a refused parse gives the original text, escaped.
std::string richText(std::string_view text, const Renderer &renderer = render);
// "Mar 4, 2026": the locale's medium date, no time (ICU's default locale when empty).
std::string historyDay(brevane::Date date, const std::string &locale = {});
// "title · Mar 4, 2026": the title, then historyDay.
std::string historyLabel(std::string_view title, brevane::Date date, const std::string &locale = {});

} // namespace lumora::KivAgentRichText
