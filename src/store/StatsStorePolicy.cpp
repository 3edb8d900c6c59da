/*
 * Keeps the retention policy as one compact JSON text in the meta row 'history_policy'. Writing
 * goes through the pool's async write transaction, while reading uses the connection the caller
 * already holds and gives nullopt for a missing, unparsable or invalid policy alike.
 */
#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/StoreError.h"

#include <QJsonDocument>
#include <QJsonParseError>

QFuture<void> StatsStore::setHistoryPolicy(const RetentionPolicy& policy)
{
    // Refused before the transaction starts, so the stored policy stays as it was.
    if (!policy.isValid())
        return QtFuture::makeExceptionalFuture<void>(RetentionError());
    const QString text = QString::fromUtf8(policy.toJson().toCompactJson());
    return m_pool->writeTransactionAsync([text](SqliteConnection& db) {
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('history_policy',?)"), text);
    });
}

std::optional<RetentionPolicy> StatsStore::loadRetentionPolicy(SqliteConnection& db)
{
    const auto text = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key='history_policy'"));
    if (!text)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    try {
        const RetentionPolicy policy = RetentionPolicy::fromJson(document.object());
        // object() of a document that is no object is empty, so an array could still decode;
        // isObject() rejects it here.
        if (!document.isObject() || !policy.isValid())
            return std::nullopt;
        return policy;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}
