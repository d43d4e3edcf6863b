#pragma once
// What the corpus refuses: to sync a source the user has switched off, to open a corpus that is
// not there (when asked only to open one), to open or migrate a file that is not a corpus of
// this program, and to read an older corpus without migrating it. The last three name the file.
#include "Brevane/sources/SourceID.hpp"

#include <stdexcept>
#include <string>

namespace brevane {

class CorpusError : public std::runtime_error {
  public:
    enum class Kind { sourceDisabled, noCorpus, notACorpus, outdated };
    static CorpusError sourceDisabled(SourceID source) {
        return CorpusError(Kind::sourceDisabled, source, {},
                           "sourceDisabled(" + std::string(toString(source)) + ")");
    }
    // "no corpus at PATH"
    static CorpusError noCorpus(const std::string &path) {
        return CorpusError(Kind::noCorpus, SourceID::imessage, path, "no corpus at " + path);
    }
    // "PATH is not a corpus of this program (REASON)"
    static CorpusError notACorpus(const std::string &path, const std::string &reason) {
        return CorpusError(Kind::notACorpus, SourceID::imessage, path,
                           path + " is not a corpus of this program (" + reason + ")");
    }
    // "the corpus at PATH is older than this program; the next analysis run updates it"
    static CorpusError outdated(const std::string &path) {
        return CorpusError(Kind::outdated, SourceID::imessage, path,
                           "the corpus at " + path +
                               " is older than this program; the next analysis run updates it");
    }
    Kind kind() const { return m_kind; }
    // The refused source (sourceDisabled only).
    SourceID source() const { return m_source; }
    // The file (noCorpus, notACorpus, outdated).
    const std::string &path() const { return m_path; }
    bool operator==(const CorpusError &other) const {
        return m_kind == other.m_kind && m_source == other.m_source && m_path == other.m_path;
    }

  private:
    CorpusError(Kind kind, SourceID source, std::string path, const std::string &text)
        : std::runtime_error(text), m_kind(kind), m_source(source), m_path(std::move(path)) {}
    Kind m_kind;
    SourceID m_source;
    std::string m_path;
};

} // namespace brevane
