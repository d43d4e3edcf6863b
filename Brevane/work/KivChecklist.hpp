#pragma once
// The watch list: things not actionable yet but worth watching, kept in
// "agent-checklist.jsonl" (or in memory only). Entries of one person whose reasons name the
// same obligation fold into one; at most 200 entries. A plain value without locks: its owner
// calls it from one thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/foundation/Date.hpp"

namespace brevane {

class KivChecklist {
  public:
    struct Entry {
        Date date; // when first noted
        std::string handleID;
        std::string reason;
        std::optional<Date> lastCheckedAt; // when the heartbeat last reviewed it
        bool operator==(const Entry &) const = default;
    };

    static constexpr std::size_t maxEntries = 200;

    // With a folder: file mode on "agent-checklist.jsonl" there (the folder is created 0700,
    // failures ignored). Without one: memory only, nothing is ever written.
    explicit KivChecklist(const std::optional<std::filesystem::path> &directory);

    std::vector<Entry> entries() const;
    void append(const std::vector<Entry> &added);
    void replace(const std::vector<Entry> &all);

    static std::vector<Entry> deduplicated(const std::vector<Entry> &list);

    const std::optional<std::filesystem::path> &fileURL() const { return m_fileURL; }

  private:
    std::vector<Entry> load() const;
    void save(std::vector<Entry> list);

    std::optional<std::filesystem::path> m_fileURL; // present iff file mode
    std::vector<Entry> m_memory;                    // the list in memory-only mode
};

} // namespace brevane
