// Saving an export where the user chose: a new file is private whatever the
// umask (the configuration names hosts, users and commands), a file that is
// replaced keeps its mode, and nothing is left beside it.

#include "ui/settings/ExportFiles.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace test_files;

// Saves a source file over a chosen destination with copyIntoPlace, which gives no value on
// success and a text on failure. The first test runs four starting states under two umasks, each
// in its own directory; the second uses a source that does not exist. Both finish by counting
// files, hidden ones included, so a leftover temporary file would show.
TEST(ExportFiles, ANewFileIsPrivateAndAReplacedOneKeepsItsMode)
{
    const struct {
        // No value means that the destination does not exist yet.
        std::optional<int> existingMode;
        int savedMode;
    } cases[] = { { std::nullopt, 0600 }, { 0644, 0644 }, { 0600, 0600 }, { 0640, 0640 } };
    // Under 022 an ordinary 0666 create would end as 0644, so the expected 0600 cannot come from
    // the umask.
    for (const mode_t mask : { mode_t(000), mode_t(022) }) {
        for (const auto& c : cases) {
            QTemporaryDir dir;
            const QString source = dir.filePath(QStringLiteral("export.json"));
            writeFile(source, "{\"servers\":[]}\n");
            const QString destination = dir.filePath(QStringLiteral("chosen/Tarnel Configuration.json"));
            QDir().mkpath(dir.filePath(QStringLiteral("chosen")));
            if (c.existingMode) {
                writeFile(destination, "old");
                ::chmod(QFile::encodeName(destination).constData(), mode_t(*c.existingMode));
            }
            // The umask belongs to the whole process, so it is changed just for the copy and
            // restored before anything is checked.
            const mode_t old = ::umask(mask);
            const std::optional<QString> failure = copyIntoPlace(source, destination);
            ::umask(old);
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(readFile(destination), "{\"servers\":[]}\n");
            EXPECT_EQ(modeOf(destination), c.savedMode) << "umask " << mask << ", existing " << c.existingMode.value_or(-1);
            // The source lies one level up, so only the saved file may be here.
            EXPECT_EQ(QDir(dir.filePath(QStringLiteral("chosen"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }
}

TEST(ExportFiles, AFailedSaveLeavesTheDestinationAsItWas)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("saved.csv"));
    writeFile(destination, "old");
    const std::optional<QString> failure = copyIntoPlace(dir.filePath(QStringLiteral("missing.csv")), destination);
    ASSERT_TRUE(failure);
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
