// On one 1024x768 screen (support/small-screen.json), the windows open whole
// on it: the main window at its first start, and both windows when their
// places were saved on a larger screen, which Qt itself refuses to restore.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TarnelApp.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace {

// The bytes QWidget::saveGeometry writes for a window at `place` (no frame)
// on a screen `screenWidth` wide.
QByteArray savedGeometry(QRect place, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << place << place << qint32(0) << quint8(0) << quint8(0)
           << qint32(screenWidth) << place;
    return bytes;
}

class WindowFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
        settings.remove(QStringLiteral("SettingsWindow"));
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768))
            << "the test runs on one 1024x768 offscreen screen";
        screen = QGuiApplication::primaryScreen()->availableGeometry();
    }

    void TearDown() override
    {
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
        settings.remove(QStringLiteral("SettingsWindow"));
    }

    // One run: both windows shown, checked by the closure, then closed.
    template <typename Check>
    void run(Check check)
    {
        TarnelApp app(fixture.model(), factory, false);
        app.start();
        settleEvents();
        app.showSettings();
        settleEvents();
        check(app);
        app.settingsWindow()->close();
        app.mainWindow()->hide();
        settleEvents();
    }

    std::string where(const QWidget* window) const
    {
        const QRect frame = window->frameGeometry();
        return window->objectName().toStdString() + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y())
            + " " + std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    }

    FixtureModel fixture;
    TarnelViewFactory factory;
    QRect screen;
};

} // namespace

TEST_F(WindowFitTest, TheFirstStartFitsTheScreen)
{
    run([&](TarnelApp& app) {
        const QWidget* main = app.mainWindow();
        EXPECT_TRUE(screen.contains(main->frameGeometry())) << where(main);
        EXPECT_EQ(main->frameGeometry().width(), screen.width()) << where(main);
        EXPECT_EQ(main->height(), 700);
        EXPECT_TRUE(screen.contains(app.settingsWindow()->frameGeometry())) << where(app.settingsWindow());
    });
}

TEST_F(WindowFitTest, PlacesSavedOnALargerScreenAreFittedAndKept)
{
    // Left on a 1600x1000 screen: the main window right of the centre, the
    // settings window near the bottom right corner.
    QSize settingsSize;
    run([&](TarnelApp& app) { settingsSize = app.settingsWindow()->size(); });
    QSettings().setValue(QStringLiteral("MainWindow/geometry"), savedGeometry({ 400, 200, 1100, 700 }, 1600));
    QSettings().setValue(QStringLiteral("SettingsWindow/geometry"),
        savedGeometry({ QPoint(1500 - settingsSize.width(), 960 - settingsSize.height()), settingsSize }, 1600));

    run([&](TarnelApp& app) {
        const QWidget* main = app.mainWindow();
        // As wide as the screen, frame and all, and moved up onto it.
        const QRect frame = main->frameGeometry();
        EXPECT_EQ(frame.left(), screen.left()) << where(main);
        EXPECT_EQ(frame.right(), screen.right()) << where(main);
        EXPECT_EQ(frame.bottom(), screen.bottom()) << where(main);
        EXPECT_EQ(main->height(), 700);
        // Kept in the corner it was left in, as near as the screen allows.
        const QWidget* settings = app.settingsWindow();
        EXPECT_EQ(settings->size(), settingsSize);
        EXPECT_EQ(settings->frameGeometry().bottomRight(), screen.bottomRight()) << where(settings);
    });
}
