// Chart view tests run as a widget application on the offscreen platform, in
// UTC and the C locale, with one font family, so that renders are the same
// on every run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLocale>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    ::tzset();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
