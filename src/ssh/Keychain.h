#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// Generic-password items of this application in the user's keychain (Secret
// Service through QtKeychain). Jobs run asynchronously on the calling thread.
namespace Keychain {

inline constexpr char serviceName[] = "org.tarnel.Tarnel";

// What a failed keychain job means to the user and what to do about it,
// from QtKeychain's error code and text: no keyring running, access refused,
// or another failure with the keyring's own words.
QString keychainErrorText(int code, const QString& text);

// A failed write or delete: the keychain's error code and its text.
class KeychainError : public std::runtime_error {
public:
    KeychainError(int code, const QString& text)
        : std::runtime_error(keychainErrorText(code, text).toStdString())
        , m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code;
};

// The keyring holds the item but stays locked: the user dismissed its unlock
// prompt (or no prompt could be shown).
class KeychainLocked : public std::runtime_error {
public:
    KeychainLocked() : std::runtime_error(text().toStdString()) {}
    static QString text() { return QStringLiteral("Keyring locked — unlock it or test the server in Edit Server"); }
};

// Whether a read may raise the keyring's unlock prompt.
enum class Unlock {
    // The user asked for it (the server editor): the prompt may come.
    ask,
    // Nobody did (a poll): once the user dismissed the prompt, a locked
    // keyring stays locked until it is unlocked elsewhere or a read asks.
    // Reads that find it locked while the prompt is up wait for its answer.
    unlessDeclined,
};

// The stored text, or nothing when the item is missing or cannot be read.
// Throws KeychainLocked when the item is there but the keyring stays locked.
QCoro::Task<std::optional<QString>> readString(QString account, Unlock unlock = Unlock::ask);
// Whether the user dismissed the unlock prompt since the keyring was last
// seen unlocked.
bool isUnlockDeclined();
// Creates the item or replaces its text. Throws KeychainError.
QCoro::Task<void> writeString(QString value, QString account);
// Removes the item; a missing item is no error. Throws KeychainError.
QCoro::Task<void> deleteItem(QString account);

} // namespace Keychain
