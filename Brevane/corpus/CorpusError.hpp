#pragma once
// The corpus refuses to sync a source the user has switched off.
#include "Brevane/sources/SourceID.hpp"

#include <stdexcept>
#include <string>

namespace brevane {

class CorpusError : public std::runtime_error {
  public:
    enum class Kind { sourceDisabled };
    static CorpusError sourceDisabled(SourceID source) { return CorpusError(Kind::sourceDisabled, source); }
    Kind kind() const { return m_kind; }
    SourceID source() const { return m_source; }
    bool operator==(const CorpusError &other) const {
        return m_kind == other.m_kind && m_source == other.m_source;
    }

  private:
    CorpusError(Kind kind, SourceID source)
        : std::runtime_error("sourceDisabled(" + std::string(toString(source)) + ")"), m_kind(kind),
          m_source(source) {}
    Kind m_kind;
    SourceID m_source;
};

} // namespace brevane
