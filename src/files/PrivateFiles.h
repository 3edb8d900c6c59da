#pragma once

// Files and folders that no other local account may read or change, whatever
// the umask: folders are made 0700 and files 0600 by the call that creates
// them (QDir::mkpath, QFile and QSaveFile create with the umask's modes, 0777
// and 0666 under umask 000). What exists already keeps its mode: a folder of
// the user's, or a file the user chose to overwrite.
//
//   private_files::makeFolders(configHome + "/autostart");
//   private_files::SaveFile file(path);
//   if (!file.open() || !file.write(bytes) || !file.commit()) report(file.errorString());

#include <QByteArrayView>
#include <QString>

namespace private_files {

// Creates `folder` and each missing parent with mode 0700; existing folders
// are left as they are. Whether `folder` is a directory afterwards.
bool makeFolders(const QString& folder);

// Creates an empty `path` with mode 0600 (its missing folders 0700) unless
// something is there already. Whether a file is there afterwards.
bool makeFile(const QString& path);

// A whole-file write that replaces `path` only once complete: the bytes go
// to a new file beside it, created 0600, which takes the name by one rename.
// A file the user chose to replace keeps its mode (ExistingMode::keep); a
// file of our own becomes private again (ExistingMode::restrict). A symbolic
// link at `path` is written through. An abandoned write removes its file and
// leaves `path` as it was.
class SaveFile {
public:
    enum class ExistingMode { keep, restrict };

    explicit SaveFile(QString path, ExistingMode existing = ExistingMode::keep);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open();
    bool write(QByteArrayView bytes);
    bool commit();
    // Why the last step failed.
    QString errorString() const { return m_error; }

private:
    bool fail(int code);
    void discard();

    QString m_path;
    ExistingMode m_existing;
    QString m_temporaryPath;
    int m_descriptor = -1;
    QString m_error;
};

} // namespace private_files
