/*
 * Checks how KivMessagesSender calls osascript and turns its failures into the text the user sees.
 * A fake osascript is placed on a search path handed to the sender; the tests then call send and
 * compare either the arguments the fake recorded or the details of the thrown SendFailure.
 */
#include "LumoraKivApp/platform/KivMessagesSender.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace lumora {
namespace {

// A stand-in `osascript` on its own PATH folder: records its arguments (NUL-separated), writes
// the chosen error text and exits with the chosen code.
struct FakeOsascript {
    explicit FakeOsascript(const std::string &errorText = "", int exitCode = 0) {
        std::filesystem::create_directories(bin);
        test::writeText(dir / "stderr", errorText);
        const auto script = bin / "osascript";
        // printf repeats its format for each argument, so spaces and newlines inside one survive.
        // The error text goes through a file of its own, which keeps its quotes out of the shell
        // script.
        test::writeText(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + (dir / "argv").string() +
                                    "'\ncat '" + (dir / "stderr").string() + "' >&2\nexit " +
                                    std::to_string(exitCode) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    std::vector<std::string> argv() const {
        // The explicit length is needed: a view made from the bare literal would stop at the NUL
        // and be empty.
        auto parts = brevane::text::split(test::readText(dir / "argv"), std::string_view("\0", 1));
        // Each argument ends with a NUL, so the split leaves an empty last part, which is not an
        // argument.
        if (!parts.empty() && parts.back().empty()) parts.pop_back();
        return parts;
    }
    // The first folder does not exist, so the search has to go on to the second.
    KivMessagesSender sender() const { return KivMessagesSender("/nonexistent:" + bin.string()); }
    test::TempDir dir;
    // Declared after dir because its initial value is built from it.
    std::filesystem::path bin = dir / "bin";
};

TEST(KivMessagesSender, PassesTheTextAndHandleAsArgumentsUnchanged) {
    FakeOsascript osascript;
    // Quotes, a backslash, a newline and "-e" would each do damage if the text were pasted into
    // the script or taken for an option.
    const std::string text = "She said \"hi\" \\ then\nleft -e 'x'";
    const std::string handle = "+1 (415) \"555\"";
    osascript.sender().send(text, handle);
    const auto argv = osascript.argv();
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[0], "-e");
    EXPECT_EQ(argv[1], KivMessagesSender::script());
    EXPECT_EQ(argv[2], "--");
    EXPECT_EQ(argv[3], text);
    EXPECT_EQ(argv[4], handle);
    EXPECT_EQ(std::string(KivMessagesSender::script()).find(text), std::string::npos);
}

TEST(KivMessagesSender, FailsWithTheTextTheUserSees) {
    struct Case {
        const char *name;
        std::string errorText;
        int exitCode;
        std::string failure;
    };
    // Only the message itself is shown: the "0:180: execution error: " prefix and the " (-1728)"
    // suffix are cut off. Code -1743 gives the blocked text whatever message comes with it.
    const std::vector<Case> cases = {
        {"automation refused, even with a message",
         "0:200: execution error: Not authorized to send Apple events to Messages. (-1743)\n", 1,
         KivMessagesSender::kBlocked},
        {"another error with a message",
         "0:180: execution error: Messages got an error: Can\u2019t get participant \"x\". (-1728)\n", 1,
         "Messages got an error: Can\u2019t get participant \"x\"."},
        {"another error without a message", "0:180: execution error: (-1708)\n", 1,
         KivMessagesSender::kNotAccepted},
        {"nothing written", "", 1, KivMessagesSender::kNotAccepted},
    };
    for (const auto &c : cases) {
        FakeOsascript osascript(c.errorText, c.exitCode);
        try {
            osascript.sender().send("hi", "+14155550100");
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const KivMessagesSender::SendFailure &failure) {
            EXPECT_EQ(failure.details(), c.failure) << c.name;
        }
    }
}

TEST(KivMessagesSender, WithoutOsascriptMessagesIsUnavailable) {
    test::TempDir empty;
    try {
        // The two colons add empty entries after the empty folder; these must not yield a program
        // either.
        KivMessagesSender(empty.path().string() + "::").send("hi", "+14155550100");
        ADD_FAILURE() << "no failure";
    } catch (const KivMessagesSender::SendFailure &failure) {
        EXPECT_EQ(failure.details(), "Messages isn't available on this computer.");
    }
}

} // namespace
} // namespace lumora
