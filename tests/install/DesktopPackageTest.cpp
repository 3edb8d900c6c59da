// What a desktop sees of the installed program: the desktop entry (accepted
// by desktop-file-validate) and its icon in the prefix, and the Debian
// package that CPack makes of the same install rules.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// An exit code of -1 stands for a program that did not start, did not finish or crashed, so
// comparing with 0 covers those cases too.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// Without a bound of its own: stripping and scanning the sanitizer build's
// program takes minutes on a busy machine; ctest's time-out ends a hang.
ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Error output is merged in, so failure messages show it and the check for silent validation
    // covers both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing tool is reported by name
    // instead of as empty output.
    if (!process.waitForFinished(-1))
        return { -1, QStringLiteral("%1 did not finish").arg(program) };
    // After a crash the exit code has no meaning, so it is replaced by -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll()) };
}

} // namespace

TEST(DesktopPackage, DesktopEntryAndIconAreInstalled)
{
    QTemporaryDir prefix;
    // Installing into a temporary prefix leaves the system alone, and the directory goes away with
    // its contents at the end of the test.
    const ToolRun install = run(QStringLiteral(TARNEL_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(TARNEL_BUILD_DIR), QStringLiteral("--prefix"), prefix.path() });
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    const QString entry = prefix.filePath(QStringLiteral("share/applications/tarnel.desktop"));
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/tarnel.svg"))));
    const ToolRun validate = run(QStringLiteral("desktop-file-validate"), { entry });
    EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString();
    // The validator can print warnings or hints and still exit with 0, so the entry must also pass
    // without a word.
    EXPECT_TRUE(validate.output.trimmed().isEmpty()) << validate.output.toStdString();
}

TEST(DesktopPackage, DebianPackageHoldsTheInstallRules)
{
    QTemporaryDir output;
    // The package is written to a fresh directory, so the single match below can only come from
    // this run and not from an earlier build.
    const ToolRun cpack = run(QStringLiteral(TARNEL_CPACK_COMMAND),
        { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), output.path(), QStringLiteral("--config"),
            QStringLiteral(TARNEL_BUILD_DIR "/CPackConfig.cmake") });
    ASSERT_EQ(cpack.exitCode, 0) << cpack.output.toStdString();
    // The pattern leaves the rest of the file name open.
    const QStringList packages = QDir(output.path()).entryList({ QStringLiteral("tarnel_*.deb") }, QDir::Files);
    ASSERT_EQ(packages.size(), 1) << cpack.output.toStdString();
    const QString package = output.filePath(packages.first());

    const ToolRun contents = run(QStringLiteral("dpkg-deb"), { QStringLiteral("--contents"), package });
    ASSERT_EQ(contents.exitCode, 0) << contents.output.toStdString();
    // dpkg-deb lists paths from "./". The package puts the files under /usr, whereas the test
    // above finds them directly below its prefix.
    for (const char* file : { "./usr/bin/tarnel", "./usr/share/tarnel/ssh-askpass", "./usr/share/tarnel/alert.wav",
             "./usr/share/tarnel/daemon/collect.sh", "./usr/share/applications/tarnel.desktop",
             "./usr/share/icons/hicolor/scalable/apps/tarnel.svg" })
        EXPECT_TRUE(contents.output.contains(QLatin1String(file))) << file;

    // Searching for a part of the field lets version bounds and other dependencies change freely.
    // It also accepts a package name with an ending, such as libqt6core6t64.
    const ToolRun depends = run(QStringLiteral("dpkg-deb"), { QStringLiteral("--field"), package, QStringLiteral("Depends") });
    EXPECT_TRUE(depends.output.contains(QStringLiteral("openssh-client"))) << depends.output.toStdString();
    EXPECT_TRUE(depends.output.contains(QStringLiteral("libqt6core6"))) << depends.output.toStdString();
}
