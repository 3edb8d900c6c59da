/*
 * Builds, recognises, writes and removes the desktop file that starts the program at login.
 * enable() and disable() both take its place from entryPath(), and touch an existing file only
 * once isOurEntry() has found in it the marker line that entryText() writes. The program path goes
 * through two layers of escaping on its way into the text, execArgument() and then escapeValue().
 */
#include "ui/shell/AutostartEntry.h"

#include "files/PrivateFiles.h"
#include "update/AppImageRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace autostart {

namespace {

QString configHome()
{
    // An unset variable reads as an empty string, so unset and empty both end at ~/.config.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The variable counts only as an absolute path.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// A string value of a desktop file: backslashes and control characters escaped.
QString escapeValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

QString entryPath()
{
    return configHome() + QStringLiteral("/autostart/tarnel.desktop");
}

QString programPath()
{
    // APPIMAGE alone may be inherited from another AppImage program: the
    // updater's check tells ours apart.
    if (const std::optional<AppImageRun> run = currentAppImageRun())
        return run->imagePath;
    return QCoreApplication::applicationFilePath();
}

// Whether to quote is settled for the whole argument first, because the backslash escapes belong
// only inside quotes, while a percent sign is doubled either way. So /opt/a b$1 becomes "/opt/a
// b\$1" in quotes, and /opt/100% becomes /opt/100%% without them.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is written as a pair of quotes; bare, it would vanish from the command
    // line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString text;
    for (const QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            text += QLatin1Char('\\');
        // A literal percent sign is not a field code.
        if (c == QLatin1Char('%'))
            text += QLatin1Char('%');
        text += c;
    }
    return quote ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

QByteArray entryText(const QString& program)
{
    // The quoting has to come before the value escaping, since a reader undoes them in the reverse
    // order: one backslash in the path becomes two in execArgument() and four in the file. Both
    // placeholders are filled by a single arg() call, so a "%2" within the path is not taken for
    // the marker's place.
    const QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarnel\n"
        "Comment=Watches your servers over plain SSH\n"
        "Exec=%1\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n"
        "%2=true\n")
                             .arg(escapeValue(execArgument(program)), QLatin1String(markerKey));
    return text.toUtf8();
}

bool isOurEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray marker = QByteArray(markerKey) + "=true";
    // Trimming drops the line ending, but the rest must match exactly: "=false", or blanks around
    // the equals sign, makes the entry foreign. So does a file that cannot be opened, which
    // enable() then refuses to replace and disable() leaves in place.
    while (!file.atEnd())
        if (file.readLine().trimmed() == marker)
            return true;
    return false;
}

std::optional<QString> enable()
{
    const QString path = entryPath();
    const QFileInfo info(path);
    if (info.exists() && !isOurEntry(path))
        return QStringLiteral("A startup entry that Tarnel did not make is already at %1; it was left as it is.").arg(path);
    // Another account able to write here could make us run anything at login.
    if (!private_files::makeFolders(info.absolutePath()))
        return QStringLiteral("Could not create the folder %1.").arg(info.absolutePath());
    private_files::SaveFile file(path, private_files::SaveFile::ExistingMode::restrict);
    if (!file.open() || !file.write(entryText(programPath())) || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> disable()
{
    const QString path = entryPath();
    // A missing entry and a foreign one both count as success, as there is nothing of ours to
    // remove.
    if (!QFileInfo::exists(path) || !isOurEntry(path))
        return std::nullopt;
    QFile file(path);
    if (!file.remove())
        return QStringLiteral("Could not remove %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace autostart
