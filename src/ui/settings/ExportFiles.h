#pragma once

// The files of the two exports: each is first written whole into our
// private temporary folder, then copied to where the user chose, atomically
// (a file beside the destination that replaces it only once complete), so a
// failed save leaves an existing file as it was. The temporary file is
// removed whatever happens.

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

// Copies `source` to `destination` atomically; the reason when it fails.
// Blocking: run it on a worker thread (copyIntoPlaceAsync).
std::optional<QString> copyIntoPlace(const QString& source, const QString& destination);
QFuture<std::optional<QString>> copyIntoPlaceAsync(const QString& source, const QString& destination);

// A file in the private temporary folder that is removed when the last
// holder lets go of it.
class TemporaryExportFile {
public:
    // A new empty file named after `pattern` ("tarnel-export-XXXXXX.json");
    // nothing when no private folder or file can be had.
    static std::shared_ptr<TemporaryExportFile> create(const QString& pattern);
    // Takes over a file another part wrote (the model's CSV).
    static std::shared_ptr<TemporaryExportFile> adopt(const QString& path);

    ~TemporaryExportFile();
    TemporaryExportFile(const TemporaryExportFile&) = delete;
    TemporaryExportFile& operator=(const TemporaryExportFile&) = delete;

    const QString& path() const { return m_path; }

private:
    explicit TemporaryExportFile(QString path) : m_path(std::move(path)) {}
    QString m_path;
};
