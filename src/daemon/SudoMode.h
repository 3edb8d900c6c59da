#pragma once

// How the SSH user can become root on a server (the privilege probe's answer),
// and how one privileged command does become root. A SudoMode lives only as
// long as the operation that uses it; the password in it leaves only as the
// command's standard input and is never part of a text.

#include <QByteArray>
#include <QString>

#include <optional>

enum class PrivilegeLevel {
    root,         // the SSH user is root
    passwordless, // sudo works without a password
    password,     // sudo asks for a password
    noSudo,       // no sudo, or an unreadable answer
};

class SudoMode {
public:
    enum class Form { root, passwordless, password };

    static SudoMode root() { return SudoMode(Form::root, {}); }
    static SudoMode passwordless() { return SudoMode(Form::passwordless, {}); }
    // The password exactly as typed.
    static SudoMode password(QString password) { return SudoMode(Form::password, std::move(password)); }

    Form form() const { return m_form; }
    // Put before the command: "", "sudo -n " or "sudo -k -S -p '' ".
    QString prefix() const;
    // The password line for sudo -S, as UTF-8; nothing for the other forms.
    std::optional<QByteArray> standardInput() const;

private:
    SudoMode(Form form, QString password)
        : m_form(form)
        , m_password(std::move(password))
    {
    }

    Form m_form;
    QString m_password;
};
