#include "ui/WindowIcon.h"

#include "ui/UiTestSupport.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace tolvan;

namespace {

using WindowIcon = test::GuiTest;

// Every size the desktop asks for is there, drawn: a missing resource or a failed rendering
// leaves the window with the platform's blank icon.
TEST_F(WindowIcon, EverySizeIsDrawn)
{
    const QIcon icon = ui::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 32, 48, 64, 128, 256}) {
        const QSize size(side, side);
        ASSERT_TRUE(sizes.contains(size)) << side;
        // The sheet of paper fills the middle of the drawing.
        EXPECT_EQ(icon.pixmap(size).toImage().pixelColor(side / 2, side / 2).alpha(), 255) << side;
    }
}

} // namespace
