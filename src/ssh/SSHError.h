#pragma once

#include <QString>

#include <exception>
#include <string>

// The error of an SSH run, with the text the user sees.
class SSHError : public std::exception {
public:
    enum class Kind { commandFailed, missingPassword, askpassUnavailable, invalidPassword, outputTooLarge };
    enum class Stream { standardOutput, standardError };

    // clientLog: the OpenSSH clients' own messages (see SSHClientLog); the
    // text shown is the standard error followed by them. hostKeyConfirmed:
    // whether the host they name was found to offer another key than the
    // pinned one; a refusal the log reports counts only then.
    static SSHError commandFailed(int exitCode, const QString& stderrText, const QString& clientLog = QString(),
        bool hostKeyConfirmed = true);
    // login: "server" or "jump host"
    static SSHError missingPassword(const QString& login);
    static SSHError askpassUnavailable();
    static SSHError invalidPassword();
    // A stream of the command passed `limitBytes`; nothing of its output is kept.
    static SSHError outputTooLarge(Stream stream, qsizetype limitBytes);

    Kind kind() const { return m_kind; }
    int exitCode() const { return m_exitCode; }
    QString stderrText() const { return m_stderrText; }
    QString clientLog() const { return m_clientLog; }
    // ssh itself refused the server's host key (a changed or unknown key under
    // strict checking), before any session: its own messages say so, it
    // exited with 255 and the host it names offers another key than the
    // pinned one (SSHService scans it). What a server prints never counts.
    bool hostKeyRejected() const { return m_hostKeyRejected; }
    QString missingLogin() const { return m_missingLogin; }
    Stream stream() const { return m_stream; }
    qsizetype outputLimit() const { return m_outputLimit; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // Standard error without OpenSSH's informational lines (a host key added
    // to known_hosts, no pseudo-terminal, the key exchange notice).
    static QString withoutSSHNotices(const QString& stderrText);

    // Whether the client's own messages report a refused host key: a whole
    // line "Host key verification failed." or the "REMOTE HOST IDENTIFICATION
    // HAS CHANGED" banner line, as ssh writes them.
    static bool reportsHostKeyFailure(const QString& clientLog);

    // "4 MiB", "16 KiB" or "1000 bytes".
    static QString byteSizeText(qsizetype bytes);

private:
    explicit SSHError(Kind kind);

    Kind m_kind;
    int m_exitCode = 0;
    QString m_stderrText;
    QString m_clientLog;
    bool m_hostKeyRejected = false;
    QString m_missingLogin;
    Stream m_stream = Stream::standardOutput;
    qsizetype m_outputLimit = 0;
    std::string m_what;
};
