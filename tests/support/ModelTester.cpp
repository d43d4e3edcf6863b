/*
 * Turns the tester's warnings into GoogleTest failures through one process-wide message handler,
 * which nested testers share by counting their depth.
 */
#include "tests/support/ModelTester.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace lumora::test {

namespace {

// The handler in place before the outermost tester; other messages go on to it.
QtMessageHandler g_previous = nullptr;
int g_depth = 0;

void failOnComplaint(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const bool fromTester = context.category && std::strcmp(context.category, "qt.modeltest") == 0;
    if (fromTester && type != QtDebugMsg && type != QtInfoMsg) {
        ADD_FAILURE() << "QAbstractItemModelTester: " << message.toStdString();
        return;
    }
    if (g_previous) g_previous(type, context, message);
}

} // namespace

ModelTester::ModelTester(QAbstractItemModel *model) {
    // Installed before the tester exists, so complaints from its construction count. Only depth 0
    // saves the old handler: a nested save would store failOnComplaint itself, which would then
    // call itself without end.
    if (g_depth++ == 0) g_previous = qInstallMessageHandler(failOnComplaint);
    m_tester = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Warning);
}

ModelTester::~ModelTester() {
    m_tester.reset();
    // With two testers, 2 to 1 keeps the handler and 1 to 0 restores the saved one.
    if (--g_depth == 0) qInstallMessageHandler(g_previous);
}

} // namespace lumora::test
