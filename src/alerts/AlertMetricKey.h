/*
 * Identifies one metric of a server by value, so that it can serve as a QHash key; the factories
 * fill only the field their kind uses.
 */
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

// Which metric of a server an alert state belongs to.
struct AlertMetricKey {
    enum class Kind { cpu, memory, disk, custom };

    Kind kind = Kind::cpu;
    QString mountPoint; // disk only
    QUuid commandId;    // custom only

    static AlertMetricKey cpu() { return { Kind::cpu, {}, {} }; }
    static AlertMetricKey memory() { return { Kind::memory, {}, {} }; }
    static AlertMetricKey disk(const QString& mountPoint) { return { Kind::disk, mountPoint, {} }; }
    static AlertMetricKey custom(const QUuid& commandId) { return { Kind::custom, {}, commandId }; }

    bool operator==(const AlertMetricKey&) const = default;
};

// Hashes the same three fields that the defaulted equality compares, so equal keys get equal
// hashes, as QHash requires.
inline size_t qHash(const AlertMetricKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.kind), key.mountPoint, key.commandId);
}
