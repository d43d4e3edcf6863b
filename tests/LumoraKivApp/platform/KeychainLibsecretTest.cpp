/*
 * Checks KeychainLibsecret against a real keyring daemon while leaving the user's own keyring
 * alone. The single test runs in two processes: the outer one makes a private home and starts this
 * same executable again under dbus-run-session, and an environment variable tells the inner one to
 * do the actual checks. The inner exit code and captured output carry the result back.
 */
#include "LumoraKivApp/platform/KeychainLibsecret.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumora {
namespace {

constexpr const char *kInsideSession = "LUMORA_TEST_KEYRING_SESSION";

bool onPath(const char *program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The loop also runs when start equals the size, so a last empty entry is still looked at;
    // start then passes the size and the loop ends.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (::access((std::filesystem::path(dirs.substr(start, end - start)) / program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A single quote can't be escaped inside single quotes, so it closes them, adds an escaped quote
// and reopens them: a'b becomes 'a'\''b'.
std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs in a private session bus with a fresh keyring daemon (the test below starts it).
void checkInsideSession() {
    KeychainLibsecret keychain;
    const std::string service = "app.lumora.kiv.test", account = "device-identity";
    EXPECT_EQ(keychain.read(service, account).status, Keychain::Status::notFound);
    ASSERT_TRUE(keychain.save(service, account, R"({"signing":"a"})"));
    auto first = keychain.read(service, account);
    EXPECT_EQ(first.status, Keychain::Status::found);
    EXPECT_EQ(first.data, R"({"signing":"a"})");
    // Saving under the same service and account must replace the value, not add a second item.
    ASSERT_TRUE(keychain.save(service, account, R"({"signing":"b"})"));
    EXPECT_EQ(keychain.read(service, account).data, R"({"signing":"b"})");
    EXPECT_EQ(keychain.read(service, "another").status, Keychain::Status::notFound);
}

TEST(KeychainLibsecret, StoresReadsAndReplacesAnItemInTheDesktopKeyring) {
    // Without this branch the inner run would start yet another session, and so on without end.
    if (std::getenv(kInsideSession)) return checkInsideSession();
    if (!onPath("dbus-run-session") || !onPath("gnome-keyring-daemon"))
        GTEST_SKIP()
            << "dbus-run-session or gnome-keyring-daemon is missing (scripts/install-deps installs them)";
    test::TempDir home;
    const auto runtime = home / "run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // Resolved here because /proc/self/exe inside the shell would name the shell.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    // With sh -c, the first argument after the script becomes $0, here the test executable. exec
    // makes its exit code the shell's own.
    const std::string inner =
        "printf test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
        " && exec \"$0\" --gtest_filter=KeychainLibsecret.*";
    const std::string command = "env HOME=" + quoted(home.path().string()) +
                                " XDG_DATA_HOME=" + quoted((home / "data").string()) +
                                " XDG_RUNTIME_DIR=" + quoted(runtime.string()) + " " + kInsideSession +
                                "=1 dbus-run-session -- sh -c " + quoted(inner) + " " + quoted(self) + " > " +
                                quoted((home / "out.txt").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readText(home / "out.txt");
}

} // namespace
} // namespace lumora
