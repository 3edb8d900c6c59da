#pragma once

// Errors of the history store. They derive from QException so that they keep
// their type when they travel through a QFuture to the awaiting coroutine.

#include <QException>
#include <QString>

#include <string>

class StoreError : public QException {
public:
    explicit StoreError(QString description)
        : m_description(std::move(description)), m_text(m_description.toStdString()) {}

    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_text.c_str(); }

    void raise() const override { throw *this; }
    StoreError* clone() const override { return new StoreError(*this); }

private:
    QString m_description;
    std::string m_text;
};

// A statement or connection failed; the description is SQLite's message.
class SqliteError : public StoreError {
public:
    SqliteError(int code, const QString& description) : StoreError(description), m_code(code) {}
    int code() const { return m_code; }

    void raise() const override { throw *this; }
    SqliteError* clone() const override { return new SqliteError(*this); }

private:
    int m_code;
};

// Deflate or inflate failed.
class CompressionError : public StoreError {
public:
    using StoreError::StoreError;
    void raise() const override { throw *this; }
    CompressionError* clone() const override { return new CompressionError(*this); }
};

// The only case: a policy, an import page or a component payload that is not
// acceptable.
class RetentionError : public StoreError {
public:
    enum Case { invalidPolicy };
    explicit RetentionError(Case c = invalidPolicy) : StoreError(QStringLiteral("invalidPolicy")), m_case(c) {}
    Case errorCase() const { return m_case; }

    void raise() const override { throw *this; }
    RetentionError* clone() const override { return new RetentionError(*this); }

private:
    Case m_case;
};

// A maintenance run stopped because it was cancelled or the store closes.
class MaintenanceCancelled : public StoreError {
public:
    MaintenanceCancelled() : StoreError(QStringLiteral("cancelled")) {}
    void raise() const override { throw *this; }
    MaintenanceCancelled* clone() const override { return new MaintenanceCancelled(*this); }
};

// The historical repair left rows that still need it.
class HistoricalCleanupError : public StoreError {
public:
    enum Case { verificationFailed };
    explicit HistoricalCleanupError(Case c = verificationFailed)
        : StoreError(QStringLiteral("verificationFailed")), m_case(c) {}
    Case errorCase() const { return m_case; }

    void raise() const override { throw *this; }
    HistoricalCleanupError* clone() const override { return new HistoricalCleanupError(*this); }

private:
    Case m_case;
};
