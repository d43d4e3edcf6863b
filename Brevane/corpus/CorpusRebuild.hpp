#pragma once
// A corpus the engine calls damaged, or a file in its place that is not a corpus of ours, is
// moved aside and a new corpus is made where it was; the sources fill it again on the next sync.
// What only the corpus held of the user's own - the sources switched on or off and the merges the
// user accepted - is carried over from the moved file as far as it can be read. Plain functions
// on files; any thread, with no other connection writing the corpus meanwhile.
#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace brevane::CorpusRebuild {

struct Outcome {
    std::filesystem::path keptAt;    // the moved file, its log beside it under the same name
    bool sourceSwitchesRead = false; // every switch the file held went over
    bool mergesRead = false;         // every accepted merge the file held went over
    std::int64_t carriedMerges = 0;
    bool operator==(const Outcome &) const = default;
};

// Whether `error` says the corpus at `path` is damaged or not ours: a file refused as not a
// corpus of this program, or an engine error of a damaged file naming the corpus. One that names
// no database counts only when a check of the corpus finds it damaged too.
bool isDamaged(const std::exception_ptr &error, const std::string &path);

// Moves the corpus (with its "-wal" and "-shm") aside as "NAME.unreadable-<UTC stamp>", makes a
// new one at `path` and carries over the switches and accepted merges that can be read from the
// moved file. Throws FileError when the file cannot be moved, and the new corpus's errors.
Outcome setAsideAndRebuild(const std::string &path, Date now);

} // namespace brevane::CorpusRebuild
