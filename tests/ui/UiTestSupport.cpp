#include "ui/UiTestSupport.h"

#include <memory>

namespace tolvan::test {
namespace {

std::unique_ptr<QApplication> &ownApp()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

// Deletes the application after the last test, while Qt's own globals still stand (deleting
// it among the static destructors crashes; never deleting it leaks the font configuration).
class GuiEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ownApp().reset(); }
};
[[maybe_unused]] const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

QApplication &guiApp()
{
    if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return *existing;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_ui";
    static char *argv[] = {name, nullptr};
    ownApp() = std::make_unique<QApplication>(argc, argv);
    return *ownApp();
}

} // namespace tolvan::test
