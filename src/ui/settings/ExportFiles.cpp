/*
 * Copies a finished export to its destination and ties the life of a temporary file to a shared
 * pointer. copyIntoPlace reads in chunks and replaces the destination only with the final commit;
 * the async form runs the same function on a worker thread.
 */
#include "ui/settings/ExportFiles.h"

#include "files/PrivateFiles.h"
#include "ssh/PrivateTemporaryFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtConcurrent>

namespace {

// 1 << 20 is 1,048,576 bytes, which bounds the memory used per step whatever the size of the
// export.
constexpr qint64 chunkBytes = 1 << 20;

QString saveFailure(const QString& destination, const QString& reason)
{
    // The two-argument arg() fills both places in one pass, so a "%2" within the file name is left
    // as it is.
    return QStringLiteral("Could not save “%1”: %2").arg(QFileInfo(destination).fileName(), reason);
}

} // namespace

std::optional<QString> copyIntoPlace(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return saveFailure(destination, QStringLiteral("the exported data could not be read (%1).").arg(in.errorString()));
    // A new file is private (the configuration names hosts, users and
    // commands); a file the user chose to replace keeps its mode.
    private_files::SaveFile out(destination);
    if (!out.open())
        return saveFailure(destination, out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(chunkBytes);
        // An empty chunk alone can just mean the end of the file; only together with an error is
        // it a failed read.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return saveFailure(destination, in.errorString());
        if (!out.write(chunk))
            return saveFailure(destination, out.errorString());
    }
    if (!out.commit())
        return saveFailure(destination, out.errorString());
    return std::nullopt;
}

QFuture<std::optional<QString>> copyIntoPlaceAsync(const QString& source, const QString& destination)
{
    // The strings are captured by value because the worker may start after the caller's references
    // are gone.
    return QtConcurrent::run([source, destination] { return copyIntoPlace(source, destination); });
}

std::shared_ptr<TemporaryExportFile> TemporaryExportFile::create(const QString& pattern)
{
    const std::optional<QString> folder = PrivateTemporaryFolder::path();
    if (!folder)
        return nullptr;
    QTemporaryFile file(*folder + QLatin1Char('/') + pattern);
    // The QTemporaryFile object ends with this function but its file must stay, so removal passes
    // to the TemporaryExportFile destructor.
    file.setAutoRemove(false);
    if (!file.open())
        return nullptr;
    return std::shared_ptr<TemporaryExportFile>(new TemporaryExportFile(file.fileName()));
}

std::shared_ptr<TemporaryExportFile> TemporaryExportFile::adopt(const QString& path)
{
    // From here on the file is deleted when the last holder lets go, so the caller must not expect
    // it to outlive the returned pointer.
    return std::shared_ptr<TemporaryExportFile>(new TemporaryExportFile(path));
}

TemporaryExportFile::~TemporaryExportFile()
{
    QFile::remove(m_path);
}
