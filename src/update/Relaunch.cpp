/*
 * Starts a successor process with an environment cleared of this run's AppImage traces. start()
 * builds that environment with successorEnvironment() and passes it to the injected starter, which
 * in production is the one from detachedStarter().
 */
#include "update/Relaunch.h"

#include <QCoreApplication>
#include <QProcess>

namespace relaunch {

ProcessStarter detachedStarter()
{
    return [](const ProcessStart& start, QString* error) {
        QProcess process;
        process.setProgram(start.program);
        process.setArguments(start.arguments);
        process.setProcessEnvironment(start.environment);
        // Keeps the detached process from sharing our standard input.
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached())
            return true;
        if (error)
            *error = process.errorString();
        return false;
    };
}

QProcessEnvironment successorEnvironment(const QProcessEnvironment& current, const QString& mountPath)
{
    QProcessEnvironment environment = current;
    for (const char* name : { "APPIMAGE", "APPDIR", "ARGV0", "OWD" })
        environment.remove(QLatin1String(name));
    if (!mountPath.isEmpty()) {
        // The slash limits the match to this mount: "/tmp/.mount_ab" must not take
        // "/tmp/.mount_abc/usr" with it.
        const QString inside = mountPath + QLatin1Char('/');
        // keys() returns a separate list, so the loop may remove and insert variables.
        for (const QString& name : environment.keys()) {
            const QString value = environment.value(name);
            if (!value.contains(mountPath))
                continue;
            // With the mount at "/tmp/.mount_T", "/tmp/.mount_T/usr/bin:/usr/bin" becomes
            // "/usr/bin"; a variable left with no entries is removed.
            QStringList kept;
            for (const QString& entry : value.split(QLatin1Char(':'))) {
                if (entry != mountPath && !entry.startsWith(inside))
                    kept.append(entry);
            }
            if (kept.isEmpty())
                environment.remove(name);
            else
                environment.insert(name, kept.join(QLatin1Char(':')));
        }
    }
    // Inserted last, so it overwrites a hand-over value we inherited from our own predecessor.
    environment.insert(QLatin1String(handOverVariable), QString::number(QCoreApplication::applicationPid()));
    return environment;
}

bool start(const ProcessStarter& starter, const QString& program, const QStringList& arguments,
    const QProcessEnvironment& current, const QString& mountPath, QString* error)
{
    return starter({ program, arguments, successorEnvironment(current, mountPath) }, error);
}

} // namespace relaunch
