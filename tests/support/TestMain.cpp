// GoogleTest main with a QApplication, compiled into each test program. A network test program
// (built with TOLMAR_TEST_NETWORK) always first builds its own test network of namespaces and moves
// this process into the tool's namespace, before any thread exists; it runs nowhere else, however
// it is started, so nothing it sends can leave through the machine's own interfaces.
#include "TestNetwork.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef TOLMAR_TEST_NETWORK
    constexpr bool net = true;
#else
    constexpr bool net = false;
#endif
    if (net && !TestNetwork::SetUpForProcess())
        return 1;
    // The writes of the tests, and of the programs they start, go into a journal of their own,
    // never the operator's.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (net)
        TestNetwork::TearDownForProcess();
    return result;
}
