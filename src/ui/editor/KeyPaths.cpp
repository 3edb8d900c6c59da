/*
 * Finds private keys by file name and turns them into menu entries: privateKeyPaths() lists the
 * folder, and menuItems() pairs each path with the shortened text from abbreviated().
 */
#include "ui/editor/KeyPaths.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace key_paths {

QStringList privateKeyPaths(const QString& sshFolder)
{
    const QDir folder(sshFolder);
    if (!folder.exists())
        return {};
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::NoSort);
    // The ".pub" names are collected in a pass of their own because the listing is unsorted:
    // id_rsa may come before id_rsa.pub.
    QSet<QString> publicNames;
    for (const QString& name : names)
        if (name.endsWith(QLatin1String(".pub")))
            publicNames.insert(name);
    static const QSet<QString> notKeys { QStringLiteral("config"), QStringLiteral("known_hosts"),
        QStringLiteral("authorized_keys") };
    QStringList kept;
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".pub")) || name.startsWith(QLatin1Char('.')) || notKeys.contains(name))
            continue;
        if (publicNames.contains(name + QStringLiteral(".pub")))
            kept.append(name);
    }
    std::sort(kept.begin(), kept.end()); // character codes, not the locale's order
    QStringList paths;
    for (const QString& name : std::as_const(kept))
        paths.append(folder.absoluteFilePath(name));
    return paths;
}

QString abbreviated(const QString& path, const QString& home)
{
    QString root = home;
    // Trailing slashes go first: "/home/al/" would otherwise be compared as "/home/al//" and match
    // no ordinary path.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // An empty home would turn "/etc/key" into "~/etc/key", so neither it nor "/" shortens
    // anything.
    if (root.isEmpty() || root == QLatin1String("/"))
        return path;
    if (path == root)
        return QStringLiteral("~");
    if (path.startsWith(root + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(root.size());
    return path;
}

QList<KeyMenuItem> menuItems(const QStringList& keys, const QString& current, const QString& home)
{
    QList<KeyMenuItem> items;
    for (const QString& key : keys)
        items.append({ abbreviated(key, home), key });
    if (!current.isEmpty() && !keys.contains(current))
        items.append({ abbreviated(current, home), current });
    return items;
}

} // namespace key_paths
