// GoogleTest main with a QApplication. Tests of kind "net" first build their own test network of
// namespaces and move this process into the tool's namespace, before any thread exists.
#include "TestNetwork.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const bool net = qEnvironmentVariable("TOLMAR_TEST_KIND") == QLatin1String("net");
    if (net && !TestNetwork::SetUpForProcess())
        return 1;
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (net)
        TestNetwork::TearDownForProcess();
    return result;
}
