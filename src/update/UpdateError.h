#pragma once

// Why a check, download or installation of an update failed, in words the
// result dialog shows as they are.

#include <QString>

#include <stdexcept>

class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& reason)
        : std::runtime_error(reason.toStdString()) {}
    QString reason() const { return QString::fromStdString(what()); }
};
