#pragma once

// The error of every collector daemon operation, with the text the user sees.
// The texts name the configured SSH user where they speak of an account, never
// a name read from the server.

#include <QString>

#include <exception>
#include <string>

class DalvernError : public std::exception {
public:
    enum class Kind {
        resourceNotFound,
        installFailed,
        queryFailed,
        sudoNotPermitted,
        sudoUnavailable,
        sudoRejected,
        sudoNeedsTTY,
        sudoPromptBusy,
        cancelled,
        otherAccount,
    };

    static DalvernError resourceNotFound(const QString& fileName);
    static DalvernError installFailed(const QString& installerOutput);
    static DalvernError queryFailed(const QString& text);
    static DalvernError sudoNotPermitted(const QString& user);
    static DalvernError sudoUnavailable(const QString& user);
    static DalvernError sudoRejected();
    // The account that logs in, for the sudoers line the message gives.
    static DalvernError sudoNeedsTTY(const QString& user = {});
    static DalvernError sudoPromptBusy();
    static DalvernError cancelled();
    // The daemon belongs to the account named, not to the one signed in.
    static DalvernError otherAccount(const QString& owner);

    Kind kind() const { return m_kind; }
    // The file name, installer output, query text or user name of the case.
    QString payload() const { return m_payload; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const DalvernError& other) const { return m_kind == other.m_kind && m_payload == other.m_payload; }

    // The kind's name, e.g. "queryFailed".
    static QString kindName(Kind kind);

private:
    DalvernError(Kind kind, QString payload);

    Kind m_kind;
    QString m_payload;
    std::string m_what;
};

// An error as a developer reads it: its type, kind and payload, e.g.
// DalvernError.queryFailed("Invalid retained history record") or
// SSHError.commandFailed(exitCode: 1, stderr: "..."); other errors give
// their own text.
QString errorDebugText(const std::exception& error);
