#include "Brevane/foundation/Line.hpp"

#include "Brevane/foundation/Text.hpp"

#include <ostream>
#include <utility>

namespace brevane::text {

namespace {

std::string cut(std::string text, std::size_t limit) {
    return limit == std::string_view::npos ? std::move(text) : prefix(text, limit);
}

} // namespace

Line::Value::Value(Outside value) : m_text(cut(untrustedLine(value.text), value.limit)), m_outside(true) {}

Line::Value::Value(OutsideLines value) : m_text(breakUntrustedMarkers(value.text)), m_outside(true) {}

Line::Value::Value(ModelWords value) : m_text(cut(untrustedLine(value.text), value.limit)) {}

Line Line::compose(Pattern pattern, std::initializer_list<Value> values) {
    Line line;
    const std::string_view fixed = pattern.text();
    line.m_pattern = fixed;
    const auto *next = values.begin();
    std::size_t from = 0;
    for (std::size_t at = fixed.find("{}"); at != std::string_view::npos; at = fixed.find("{}", from)) {
        line.m_text.append(fixed, from, at - from);
        if (next != values.end()) {
            line.m_text += next->m_text;
            line.m_outside = line.m_outside || next->m_outside;
            ++next;
        }
        from = at + 2;
    }
    line.m_text.append(fixed, from);
    return line;
}

Line Line::join(const std::vector<Line> &lines, Pattern separator) {
    Line joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined.m_text += separator.text();
            joined.m_pattern += separator.text();
        }
        joined += lines[i];
    }
    return joined;
}

Line &Line::operator+=(const Line &other) {
    m_text += other.m_text;
    m_pattern += other.m_pattern;
    m_outside = m_outside || other.m_outside;
    return *this;
}

std::ostream &operator<<(std::ostream &out, const Line &line) { return out << line.text(); }

} // namespace brevane::text
