#pragma once

// A new version of a file, written beside it under a temporary name and put
// into place by a single rename once it is known to be right.
//
// While it is written the new file is private (0600) and not executable. Only
// commit() checks its size and SHA-256 against the expected ones, and only
// when both match is it made executable (0755), synced to disk and renamed
// over the target, and the folder synced. A process that has the old file
// open or running keeps its bytes. Anything short of a commit removes the
// temporary file again.

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

class StagedReplacement {
public:
    // Creates the temporary file in the target's folder; throws UpdateError.
    explicit StagedReplacement(QString targetPath);
    ~StagedReplacement();
    StagedReplacement(const StagedReplacement&) = delete;
    StagedReplacement& operator=(const StagedReplacement&) = delete;

    // Appends; throws UpdateError.
    void write(QByteArrayView bytes);

    // Puts the new file in place; throws UpdateError (and then leaves the
    // target as it was).
    void commit(qint64 expectedSize, const QByteArray& expectedSha256);

    // Removes the temporary file at once (as destruction would); later
    // writes and commits fail.
    void discard();

    const QString& temporaryPath() const { return m_temporaryPath; }

    // Removes temporary files for targetPath that an earlier run left behind
    // (it crashed or was killed mid-download): regular files of ours with the
    // temporary name, never links. Returns how many went.
    static int removeStale(const QString& targetPath);
    qint64 size() const { return m_size; }

private:

    QString m_targetPath;
    QString m_temporaryPath;
    int m_descriptor = -1;
    qint64 m_size = 0;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    bool m_committed = false;
};
