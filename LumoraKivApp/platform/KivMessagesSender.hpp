#pragma once
// Sends one text to one handle through the Messages application, by running `osascript` with a
// fixed script. The text and the handle travel as the script's arguments, never inside its
// source, so no text can change what the script does. Where `osascript` is not on the PATH (any
// system but macOS) every send fails with a clear text.
//
// send() blocks until Messages accepted or refused the command (at most `timeout`); call it off
// the UI thread. Keeps no state between sends; thread-safe.
#include <chrono>
#include <stdexcept>
#include <string>

namespace lumora {

class KivMessagesSender {
  public:
    // What the user is shown, unchanged.
    class SendFailure : public std::runtime_error {
      public:
        explicit SendFailure(const std::string &details) : std::runtime_error(details) {}
        std::string details() const { return what(); }
    };

    static constexpr const char *kUnavailable = "Messages isn't available on this computer.";
    static constexpr const char *kCannotRun = "Could not build the send script.";
    static constexpr const char *kBlocked = "macOS blocked Ostrel from controlling Messages. Allow it under "
                                            "System Settings \u2192 Privacy & Security \u2192 Automation.";
    static constexpr const char *kNotAccepted = "Messages did not accept the send.";

    // `searchPath` is where `osascript` is looked for, in PATH form; the process's PATH by default.
    explicit KivMessagesSender(std::string searchPath = defaultSearchPath(),
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Throws SendFailure.
    void send(const std::string &text, const std::string &handle) const;

    // The script; it reads the text and the handle from its last two arguments.
    static const char *script();
    // The failure text for what `osascript` wrote to its error stream.
    static std::string failureText(const std::string &errorOutput);
    static std::string defaultSearchPath();

  private:
    std::string m_searchPath;
    std::chrono::milliseconds m_timeout;
};

} // namespace lumora
