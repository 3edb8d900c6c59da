#pragma once

// The dashboard's banners, full-width capsules under the summary strip:
//   - OfflineBanner: while the network is unavailable, in orange;
//   - DaemonUpdateBanner: while servers run an older collector daemon, with
//     the "Update" / "Update All" button, or the progress of a running
//     update with a busy indicator instead of the button; under it, after a
//     run with failures, a red line naming how many servers failed, with the
//     failure lines as its tooltip.
// Each hides itself when it has nothing to say. The texts are BannerTexts'.

#include "ui/dashboard/BannerTexts.h"
#include "ui/shell/ThemeColors.h"

#include <QWidget>

class AppViewModel;
class BusyIndicator;
class ChangeCoalescer;
class DaemonUpgradeRunner;
class QPushButton;

// A symbol beside one line of text, both in one colour of the theme; the
// text is elided at its end when it does not fit.
class SymbolText : public QWidget {
    Q_OBJECT

public:
    SymbolText(const QString& symbol, ThemeColor color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(ThemeColor color);
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    ThemeColor m_color;
    QString m_text;
};

// A capsule tinted with a theme colour at opacity 0.1 (or as told), its
// content inset 14 horizontally and 8 vertically. Smaller capsules (chips,
// badges) take their own size policy and insets.
class CapsuleBanner : public QWidget {
    Q_OBJECT

public:
    CapsuleBanner(ThemeColor tint, QWidget* parent = nullptr);

    void setTint(ThemeColor tint, double opacity = 0.1);
    ThemeColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_tint;
    double m_opacity = 0.1;
};

class OfflineBanner : public CapsuleBanner {
    Q_OBJECT

public:
    explicit OfflineBanner(QWidget* parent = nullptr);
    SymbolText* message() const { return m_message; }

private:
    SymbolText* m_message;
};

class DaemonUpdateBanner : public QWidget {
    Q_OBJECT

public:
    DaemonUpdateBanner(AppViewModel& model, QWidget* parent = nullptr);

    SymbolText* message() const { return m_message; }
    QPushButton* button() const { return m_button; }
    BusyIndicator* busyIndicator() const { return m_busy; }
    CapsuleBanner* updateRow() const { return m_row; }
    CapsuleBanner* failureRow() const { return m_failureRow; }
    SymbolText* failureText() const { return m_failure; }
    // Whether it has something to show (it hides itself otherwise).
    bool hasContent() const { return m_hasContent; }

    // Follows the model and the runner at once (normally once per pass).
    void refresh();

private:
    AppViewModel& m_model;
    DaemonUpgradeRunner& m_runner;
    ChangeCoalescer* m_changes;
    CapsuleBanner* m_row;
    SymbolText* m_message;
    QPushButton* m_button;
    BusyIndicator* m_busy;
    CapsuleBanner* m_failureRow;
    SymbolText* m_failure;
    bool m_hasContent = false;
};
