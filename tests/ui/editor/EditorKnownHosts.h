#pragma once

// The editor's remote tests and the user's real known_hosts (the client reads
// no other): what it pins for a name, lines a test adds and takes out again,
// and the editor's known_hosts edit held under the fixtures' lock.

#include "ssh/KnownHostsEditor.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace editor_known_hosts {

inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// "type key" of every known_hosts line that pins a key for the name (hashed
// or not); marker lines (@revoked, @cert-authority) pin none.
inline QStringList knownKeys(const QString& name)
{
    QStringList keys;
    const QByteArray output = runTool(QStringLiteral("/usr/bin/ssh-keygen"),
        { QStringLiteral("-F"), name, QStringLiteral("-f"), SshdFixture::knownHostsPath() });
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (!line.startsWith('#') && !line.startsWith('@') && words.size() >= 3)
            keys.append(QString::fromLatin1(words.at(1) + ' ' + words.at(2)));
    }
    return keys;
}

// The host key a server offers now, as "type key".
inline QString offeredKey(quint16 port)
{
    const QByteArray output = runTool(QStringLiteral("/usr/bin/ssh-keyscan"),
        { QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-p"), QString::number(port), QStringLiteral("127.0.0.1") });
    const QList<QByteArray> words = output.trimmed().split(' ');
    return words.size() >= 3 ? QString::fromLatin1(words.at(1) + ' ' + words.at(2)) : QString();
}

inline QString entryName(quint16 port)
{
    return QStringLiteral("[127.0.0.1]:%1").arg(port);
}

// Lines this test adds to known_hosts, each taken out again (that exact line,
// once) when it ends.
class AddedLines {
public:
    ~AddedLines()
    {
        const SshdFixture::KnownHostsLock lock;
        QFile file(SshdFixture::knownHostsPath());
        if (!file.open(QIODevice::ReadWrite))
            return;
        QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& added : std::as_const(m_lines))
            lines.removeOne(added);
        file.resize(0);
        file.write(lines.join('\n'));
    }

    void add(const QByteArray& line)
    {
        const SshdFixture::KnownHostsLock lock;
        QFile file(SshdFixture::knownHostsPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
        if (file.size() > 0) {
            file.seek(file.size() - 1);
            const bool endsLine = file.read(1) == "\n";
            file.seek(file.size());
            if (!endsLine)
                file.write("\n");
        }
        file.write(line + '\n');
        m_lines.append(line);
    }

    // The line with its name hashed, as HashKnownHosts writes it.
    static QByteArray hashed(const QByteArray& line)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hosts"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(line + '\n');
        file.close();
        runTool(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-H"), QStringLiteral("-f"), path });
        file.open(QIODevice::ReadOnly);
        return file.readAll().trimmed();
    }

private:
    QList<QByteArray> m_lines;
};

// The known_hosts edit of the dialog, under the fixtures' lock.
inline QCoro::Task<KnownHostsRemoval> lockedPin(KnownHostsTarget target, QString key, KnownHostsEditor::Programs programs)
{
    auto lock = std::make_unique<SshdFixture::KnownHostsLock>();
    const KnownHostsRemoval removed = co_await KnownHostsEditor::remove(std::move(target), std::move(programs), std::move(key));
    QFile::remove(SshdFixture::knownHostsPath() + QStringLiteral(".old"));
    co_return removed;
}

} // namespace editor_known_hosts
