// Every test of this program fails on a "QObject::connect" warning: a
// misspelt or mistyped connection only warns at run time.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler g_previous = nullptr;

void FailOnConnectWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("QObject::connect")))
        ADD_FAILURE() << "connection warning: " << message.toStdString();
    if (g_previous)
        g_previous(type, context, message);
}

class ConnectWarningGuard : public ::testing::Environment {
public:
    void SetUp() override { g_previous = qInstallMessageHandler(FailOnConnectWarning); }
    void TearDown() override { qInstallMessageHandler(g_previous); }
};

const auto* const g_guard = ::testing::AddGlobalTestEnvironment(new ConnectWarningGuard);

} // namespace
