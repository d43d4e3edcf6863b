#pragma once
// A session's end reaches the process as a signal (SIGTERM at logout, SIGHUP when its terminal
// goes, SIGINT from a terminal). The handler only writes a byte to a pipe; the main thread
// watches the read end and ends the application its own way, saves first.
#include <chrono>

namespace lumora::KivTerminationSignal {

// Installs the handlers once; the pipe's read end (non-blocking), or -1 when the pipe could not
// be made (the signals then keep their default action). A process that has not ended `grace`
// after the first signal (its main thread blocked where it cannot see the pipe) is ended by
// SIGALRM; zero leaves no such end. A later call only changes the grace.
int install(std::chrono::seconds grace = std::chrono::seconds(30));
// Reads away what the handler wrote.
void drain(int fd);

} // namespace lumora::KivTerminationSignal
