#pragma once

#include "ssh/HostKeyChange.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// The error of an SSH run, with the text the user sees.
class SSHError : public std::exception {
public:
    enum class Kind { commandFailed, missingPassword, askpassUnavailable, invalidPassword, outputTooLarge };
    enum class Stream { standardOutput, standardError };

    // clientLog: the OpenSSH clients' own messages (see SSHClientLog); the
    // text shown is the standard error followed by them. hostKeyChange: the
    // endpoint whose key exchange offered a key none of its pins is
    // (SSHService finds it); it counts only for ssh's own failure, status 255.
    static SSHError commandFailed(int exitCode, const QString& stderrText, const QString& clientLog = QString(),
        std::optional<HostKeyChange> hostKeyChange = std::nullopt);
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
    // ssh failed and an endpoint offered it, in this run's own key exchange,
    // a key that none of the endpoint's pinned keys is, or a revoked one: ssh
    // refused it. What a server prints never counts.
    bool hostKeyRejected() const { return m_hostKeyChange.has_value(); }
    // The refused key is one known_hosts marks as revoked.
    bool hostKeyRevoked() const
    {
        return m_hostKeyChange && m_hostKeyChange->verdict == HostKeyChange::Verdict::revoked;
    }
    // The refused key came without a certificate from the authority that
    // known_hosts trusts for the endpoint, and nothing pins a key for it.
    bool hostKeyUncertified() const
    {
        return m_hostKeyChange && m_hostKeyChange->verdict == HostKeyChange::Verdict::uncertified;
    }
    const std::optional<HostKeyChange>& hostKeyChange() const { return m_hostKeyChange; }
    QString missingLogin() const { return m_missingLogin; }
    Stream stream() const { return m_stream; }
    qsizetype outputLimit() const { return m_outputLimit; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // Standard error without OpenSSH's informational lines (a host key added
    // to known_hosts, no pseudo-terminal, the key exchange notice).
    static QString withoutSSHNotices(const QString& stderrText);

    // "4 MiB", "16 KiB" or "1000 bytes".
    static QString byteSizeText(qsizetype bytes);

private:
    explicit SSHError(Kind kind);

    Kind m_kind;
    int m_exitCode = 0;
    QString m_stderrText;
    QString m_clientLog;
    std::optional<HostKeyChange> m_hostKeyChange;
    QString m_missingLogin;
    Stream m_stream = Stream::standardOutput;
    qsizetype m_outputLimit = 0;
    std::string m_what;
};
