#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <stdexcept>

// One user notification, delivered at once with the default sound.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier;
};

class NotificationError : public std::runtime_error {
public:
    explicit NotificationError(const QString& description)
        : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};

// Where user notifications go.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // Asks for permission to notify; the answer is not needed.
    virtual QCoro::Task<void> requestAuthorization() = 0;
    // Completes once the center accepted the request; throws NotificationError
    // when it refused.
    virtual QCoro::Task<void> add(NotificationRequest request) = 0;
};
