#pragma once

#include <QString>

#include <exception>
#include <string>

// The error of an SSH run, with the text the user sees.
class SSHError : public std::exception {
public:
    enum class Kind { commandFailed, missingPassword, askpassUnavailable, invalidPassword };

    static SSHError commandFailed(int exitCode, const QString& stderrText);
    // login: "server" or "jump host"
    static SSHError missingPassword(const QString& login);
    static SSHError askpassUnavailable();
    static SSHError invalidPassword();

    Kind kind() const { return m_kind; }
    int exitCode() const { return m_exitCode; }
    QString stderrText() const { return m_stderrText; }
    QString missingLogin() const { return m_missingLogin; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    explicit SSHError(Kind kind);

    Kind m_kind;
    int m_exitCode = 0;
    QString m_stderrText;
    QString m_missingLogin;
    std::string m_what;
};
