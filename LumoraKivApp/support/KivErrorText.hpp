#pragma once
// The one place that turns a failure caught at a model's boundary into the text the user reads.
// Errors that already carry a user-facing text (the relay client's, the agent stream's) keep it;
// the core's typed errors get a short plain sentence about what failed and what the user can do;
// anything else gets a general sentence. Paths, SQL, engine messages and exception texts from
// inside the program never reach the user. Pure; any thread.
#include <QString>

#include <exception>

namespace lumora::KivErrorText {

QString describe(const std::exception_ptr &error);

// Also the text for a failure with no exception to show.
QString general();

} // namespace lumora::KivErrorText
