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

// The stored text, or nothing when the item is missing or cannot be read.
QCoro::Task<std::optional<QString>> readString(QString account);
// Creates the item or replaces its text. Throws KeychainError.
QCoro::Task<void> writeString(QString value, QString account);
// Removes the item; a missing item is no error. Throws KeychainError.
QCoro::Task<void> deleteItem(QString account);

} // namespace Keychain
