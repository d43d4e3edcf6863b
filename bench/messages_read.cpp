// messages_read [N] [--work DIR] [--keep]: makes a Messages database of N synthetic messages
// (default 1,000,000) with make-chatdb, then times the Messages source's read since a watermark
// 600 rows below the newest, with a two-day look-back window, and the same conditions written as
// one OR (the read before it sought each range). The floor, measured in the same run: the same
// statement over the look-back window alone (here it holds every row past the watermark too). --keep reuses
// the database of an earlier run.
#include "bench/BenchSupport.hpp"

#include "Brevane/sources/IMessageSource.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::medianMS;

namespace {

// The read with `condition` in place of its own range conditions.
std::string withCondition(const std::string &condition) {
    std::string sql = brevane::IMessageSource::messagesSQL(false);
    sql.insert(sql.find("ORDER BY"), condition);
    return sql;
}

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    options.work = fs::temp_directory_path() / "lumora-bench-messages-read";
    if (const auto exit = bench::parseOptions(argc, argv, "bench_messages_read", "--keep", options))
        return *exit;
    const fs::path chat = options.work / "chat.db";
    if (!options.flag || !fs::exists(chat)) {
        const auto tool = bench::makeChatDB(argv[0]);
        if (!tool) return 1;
        fs::create_directories(options.work);
        fs::remove(chat);
        if (!bench::runMakeChatDB(*tool, std::to_string(options.messages) + " '" + chat.string() + "'"))
            return 1;
    }

    brevane::SQLiteDB db(chat.string(), true);
    db.execute("PRAGMA mmap_size = 1073741824"); // as the source reads its copy
    const auto last = db.query("SELECT MAX(ROWID) AS id, MAX(date) AS date FROM message").front();
    const std::int64_t floorID = last.integer("id").value_or(0) - 600;
    const std::int64_t cutoff = last.integer("date").value_or(0) - std::int64_t{172'800} * 1'000'000'000;
    auto timed = [&](const std::string &sql, std::vector<brevane::SQLParam> params, std::size_t &rows) {
        return medianMS(5, [&] {
            rows = 0;
            db.forEachCursor(sql, params, [&](const brevane::SQLCursor &) { ++rows; });
        });
    };
    std::size_t readRows = 0, orRows = 0, floorRows = 0;
    const double read = timed(brevane::IMessageSource::messagesSQL(true), {floorID, cutoff}, readRows);
    const double asOr =
        timed(withCondition("AND (?1 IS NULL OR m.ROWID > ?1 OR m.date >= ?2)\n"), {floorID, cutoff}, orRows);
    const double floor = timed(withCondition("AND m.date >= ?1\n"), {cutoff}, floorRows);
    std::printf("%lld messages; read since a watermark 600 rows back, two-day window: %zu rows in %.2f ms\n",
                static_cast<long long>(options.messages), readRows, read);
    std::printf("as one OR: %zu rows in %.2f ms; floor (the window alone): %zu rows in %.2f ms; "
                "read / floor %.2fx\n",
                orRows, asOr, floorRows, floor, read / floor);
    return 0;
}
