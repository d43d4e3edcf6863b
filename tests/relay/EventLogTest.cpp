// The usage-event log where the disk fills up part-way through a line.
#include "relay/EventLog.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

namespace {

using lumora::test::FullDisk;

// The event cut by a full disk (a real small disk, or a file-size limit) is taken back: the log
// ends on whole lines, and the next event, once there is room, is a line of its own.
TEST(RelayEventLog, AFullDiskLeavesNoHalfLine) {
    // 301 bytes a line: the limit of 8,192 falls 65 bytes into the 28th.
    const std::string event = R"({"event":"kiv_agent_query","user":")" + std::string(263, 'a') + "\"}";
    ASSERT_EQ(event.size() + 1, 301u);
    for (const auto kind : {FullDisk::smallDisk, FullDisk::fileSizeLimit}) {
        if (kind == FullDisk::smallDisk && !lumora::test::canMountSmallDisk()) {
            std::cerr << "skipped a full disk: this machine lets no test mount a tmpfs\n";
            continue;
        }
        SCOPED_TRACE(describe(kind));
        lumora::test::TempDir tmp;
        const std::filesystem::path disk = tmp / "disk";
        std::filesystem::create_directory(disk);
        const int code = lumora::test::runWithFullDisk(kind, disk, 8192, [&](const auto &space) {
            lumora::relay::EventLog log(disk / "events.jsonl");
            space.fill();
            std::string lines;
            while (log.append(event)) {
                lines += event + "\n";
                if (lines.size() > 8192) return 1;
            }
            if (lumora::test::readText(log.path()) != lines) return 2;
            space.makeRoom();
            if (!log.append(R"({"event":"after"})")) return 3;
            return lumora::test::readText(log.path()) == lines + "{\"event\":\"after\"}\n" ? 0 : 4;
        });
        EXPECT_EQ(code, 0);
    }
}

} // namespace
