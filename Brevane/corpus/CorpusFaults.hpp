#pragma once
// The engine's causes a user can act on, told apart by the engine's own words for them.
#include "Brevane/sources/SQLiteDB.hpp"

#include <string_view>

namespace brevane::CorpusFaults {

// "database or disk is full"
inline bool diskIsFull(const SQLiteError &error) {
    return std::string_view(error.message()).find("disk is full") != std::string_view::npos;
}

// "database is locked", "database table is locked": another connection kept the lock.
inline bool isBusy(const SQLiteError &error) {
    return std::string_view(error.message()).find("is locked") != std::string_view::npos;
}

} // namespace brevane::CorpusFaults
