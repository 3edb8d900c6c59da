/*
 * Locates the shipped files from the path of the running executable. folderFor() tries the build
 * tree first, then APPDIR, then a path relative to the program; folder() keeps the first answer
 * for the life of the process, so a later change of APPDIR has no effect.
 */
#include "model/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool isInside(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps siblings apart: "/opt/app" does not contain "/opt/application". A
    // folder that does not exist has an empty canonical path and contains nothing.
    return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

} // namespace

namespace resources {

QString folderFor(const QString& executable, const QString& appDir)
{
    const QFileInfo program(executable);
    const QString canonical = program.canonicalFilePath().isEmpty() ? program.absoluteFilePath() : program.canonicalFilePath();
    if (isInside(canonical, QStringLiteral(TARNEL_BUILD_DIR)))
        return QStringLiteral(TARNEL_SOURCE_RESOURCES_DIR);
    if (!appDir.isEmpty() && QDir::isAbsolutePath(appDir) && isInside(canonical, appDir))
        return QFileInfo(appDir).canonicalFilePath() + QStringLiteral("/usr/share/tarnel");
    return QDir::cleanPath(QFileInfo(canonical).absolutePath() + QStringLiteral("/" TARNEL_RELATIVE_RESOURCES_DIR));
}

QString folder()
{
    static const QString found = folderFor(executablePath(), qEnvironmentVariable("APPDIR"));
    return found;
}

QString path(const QString& name)
{
    return folder() + QLatin1Char('/') + name;
}

} // namespace resources
