#pragma once

// The start of a benchmark that needs the test network: the network of namespaces is built and
// this process enters the tool's namespace while it is still single-threaded; then the
// application runs the body, and the network is removed again.
#include "TestNetwork.h"

#include <QApplication>
#include <functional>

inline int RunInTestNetwork(int argc, char **argv, const std::function<int()> &body)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!TestNetwork::SetUpForProcess())
        return 1;
    int result;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tolmar Config v1.0"));
        result = body();
    }
    TestNetwork::TearDownForProcess();
    return result;
}
