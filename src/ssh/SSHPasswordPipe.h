#pragma once

#include <QString>

// One password handed to the OpenSSH client of one run: a FIFO "password" in a
// private folder "tarnel-askpass-<UUID>" of the per-user temporary folder,
// already holding the password and a newline for the askpass program to read.
// Releasing the object removes the folder and closes our descriptor.
class SSHPasswordPipe {
public:
    // Throws SSHError::invalidPassword for a password with a line break or NUL
    // or over 1023 UTF-8 bytes, std::system_error when the folder, FIFO or
    // write fails.
    SSHPasswordPipe(const QString& password, const QString& temporaryFolder);
    ~SSHPasswordPipe();

    SSHPasswordPipe(const SSHPasswordPipe&) = delete;
    SSHPasswordPipe& operator=(const SSHPasswordPipe&) = delete;

    QString path() const { return m_path; }
    QString directory() const { return m_directory; }

    static bool isAcceptedPassword(const QString& password);
    static constexpr int maximumPasswordBytes = 1023;

private:
    void removeDirectory() const;

    QString m_path;
    QString m_directory;
    int m_descriptor = -1;
};
