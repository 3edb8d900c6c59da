#pragma once

// What the fleet benchmark reads off /proc: the CPU time of a process tree
// (the loopback sshd and every connection and session under it) and the
// master connections of one control folder, told by their "[mux]" title.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

#include <unistd.h>

namespace fleet_processes {

struct Entry {
    qint64 parent = 0;
    double ownSeconds = 0;      // user + system
    double childrenSeconds = 0; // of its ended, reaped children
};

inline QHash<qint64, Entry> snapshot()
{
    const double tick = double(::sysconf(_SC_CLK_TCK));
    QHash<qint64, Entry> entries;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name may hold spaces and parentheses: fields follow the last ")".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        Entry entry;
        entry.parent = fields[1].toLongLong();
        entry.ownSeconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
        entry.childrenSeconds = (fields[13].toDouble() + fields[14].toDouble()) / tick;
        entries.insert(pid, entry);
    }
    return entries;
}

// Seconds of CPU of the tree under root, ended children included.
inline double treeSeconds(qint64 root)
{
    const QHash<qint64, Entry> entries = snapshot();
    QMultiHash<qint64, qint64> children;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        children.insert(it->parent, it.key());
    double total = 0;
    QList<qint64> pending { root };
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        const auto it = entries.constFind(pid);
        if (it == entries.constEnd())
            continue;
        total += it->ownSeconds + it->childrenSeconds;
        pending.append(children.values(pid));
    }
    return total;
}

struct Masters {
    int count = 0;
    double cpuSeconds = 0;
};

// The master connections whose control socket lies in the folder.
inline Masters masters(const QString& controlFolder)
{
    const QByteArray folder = QFile::encodeName(controlFolder);
    const double tick = double(::sysconf(_SC_CLK_TCK));
    Masters found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        name.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (!command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = command.readAll();
        if (!text.startsWith("ssh: ") || !text.contains(folder) || !text.contains("[mux]"))
            continue;
        ++found.count;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray statText = stat.readAll();
            const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
            if (fields.size() >= 13)
                found.cpuSeconds += (fields[11].toDouble() + fields[12].toDouble()) / tick;
        }
    }
    return found;
}

// The resident memory of this process, in MB.
inline double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace fleet_processes
