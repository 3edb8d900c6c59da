/*
 * Gives the settings a folder named after the application and carries an earlier settings file
 * over into it. The application name must be set before useProgramFolder() runs, since both file
 * locations derive from it.
 */
#include "update/SettingsFileLocation.h"

#include "files/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace settings_file {

void useProgramFolder()
{
    const QString program = QCoreApplication::applicationName();
    // Without an organisation name Qt files the settings under a stand-in.
    const QString earlier = QSettings(QSettings::NativeFormat, QSettings::UserScope, QString(), program).fileName();
    QCoreApplication::setOrganizationName(program);
    adoptEarlierFile(earlier, QSettings().fileName());
}

bool adoptEarlierFile(const QString& earlier, const QString& current)
{
    // An existing current file always wins, so the takeover cannot overwrite newer choices.
    if (earlier == current || QFileInfo::exists(current) || !QFileInfo(earlier).isFile())
        return false;
    QFile source(earlier);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    source.close();
    if (!private_files::makeFolders(QFileInfo(current).absolutePath()))
        return false;
    private_files::SaveFile copy(current, private_files::SaveFile::ExistingMode::restrict);
    if (!copy.open() || !copy.write(bytes) || !copy.commit())
        return false;
    // Removed only after the commit succeeded, so a failure before that leaves the earlier file
    // for the next start.
    QFile::remove(earlier);
    // rmdir() refuses a folder that still holds files, so other programs' settings there survive.
    QDir().rmdir(QFileInfo(earlier).absolutePath());
    return true;
}

} // namespace settings_file
