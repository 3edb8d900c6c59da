#pragma once

// The first section of a server's detail view: who the server is (group,
// name, address, jump host) and its live status (a pill, "Updated …" and the
// last connection error). The status is worked out again every 15 seconds on
// the model's clock, so "Slow to update" and "Data stale" appear on time
// when nothing else changes; refresh() follows the model at once.

#include "model/Server.h"
#include "ui/detail/HeaderStatus.h"

#include <QWidget>

class AppViewModel;
class QTimer;
class SymbolView;
class DetailLabel;
class ElidedLabel;

class StatusPill : public QWidget {
    Q_OBJECT

public:
    explicit StatusPill(QWidget* parent = nullptr);
    void setStatus(const QString& label, ThemeColor color);
    QString label() const { return m_label; }
    ThemeColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    ThemeColor m_color = ThemeColor::green;
};

class DetailHeader : public QWidget {
    Q_OBJECT

public:
    DetailHeader(AppViewModel& model, const QUuid& serverId, QWidget* parent = nullptr);

    void setServer(const Server& server);
    // Reads the model and the clock again.
    void refresh();

    HeaderStatus status() const { return m_status; }
    StatusPill* pill() const { return m_pill; }
    DetailLabel* updatedLine() const { return m_updated; }
    DetailLabel* errorLine() const { return m_error; }
    QWidget* groupRow() const { return m_groupRow; }
    QWidget* jumpRow() const { return m_jumpRow; }

private:
    AppViewModel& m_model;
    Server m_server;
    HeaderStatus m_status;
    QWidget* m_groupRow;
    ElidedLabel* m_group;
    ElidedLabel* m_name;
    ElidedLabel* m_address;
    QWidget* m_jumpRow;
    ElidedLabel* m_jump;
    StatusPill* m_pill;
    DetailLabel* m_updated;
    DetailLabel* m_error;
    QTimer* m_tick;
};
