#pragma once

// What every settings pane is built from:
//   - SettingsPane: a scrolling column (20 padding, 16 apart) of a header and
//     a form whose sections are stacked cards, then a one-pixel filler;
//   - PaneHeader: a 34 x 34 tile with the symbol in the accent colour, the
//     title (18 semibold) and the subtitle (12, secondary, wrapping);
//   - SettingsSection: an optional header (12 semibold, secondary), the card
//     holding the section's items (10 apart) and an optional footer
//     (caption2, tertiary, wrapping); nothing stands in for a missing part;
//   - LabeledRow: a title with an optional help caption beneath, and a
//     control at the trailing edge at least 12 away;
//   - HelperToggle: a toggle with a help caption beneath it.
//
//   auto* pane = new SettingsPane("gearshape.fill", "General", "Launch behaviour, …");
//   SettingsSection* launch = pane->addSection("Launch");
//   launch->addItem(new QCheckBox("Launch at login"));
//   pane->finish();                        // the filler; call after the last section

#include "ui/settings/ThemedWidgets.h"
#include "ui/shell/SteadyScrollArea.h"

#include <QScrollArea>
#include <QWidget>

#include <optional>

class QCheckBox;
class QVBoxLayout;

// The header's symbol on its tinted tile.
class SymbolTile : public QWidget {
    Q_OBJECT

public:
    explicit SymbolTile(const QString& symbol, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

class PaneHeader : public QWidget {
    Q_OBJECT

public:
    PaneHeader(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    SymbolTile* tile() const { return m_tile; }
    QLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }

private:
    SymbolTile* m_tile;
    QLabel* m_title;
    QLabel* m_subtitle;
};

class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const std::optional<QString>& header = std::nullopt,
        const std::optional<QString>& footer = std::nullopt, QWidget* parent = nullptr);

    // An item of the card, stretched to the card's width.
    void addItem(QWidget* item);
    SettingsCard* card() const { return m_card; }
    QLabel* header() const { return m_header; }
    QLabel* footer() const { return m_footer; }

private:
    SettingsCard* m_card;
    QLabel* m_header = nullptr;
    QLabel* m_footer = nullptr;
};

class SettingsPane : public SteadyScrollArea {
    Q_OBJECT

public:
    static constexpr int padding = 20;
    static constexpr int spacing = 16;

    SettingsPane(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    PaneHeader* header() const { return m_header; }
    SettingsSection* addSection(const std::optional<QString>& header = std::nullopt,
        const std::optional<QString>& footer = std::nullopt);
    QList<SettingsSection*> sections() const { return m_sections; }
    // A part of the form that is not a section (a row of buttons, a note).
    void addFormItem(QWidget* item);
    // Adds the closing filler; the pane is complete after it.
    void finish();

private:
    PaneHeader* m_header;
    QVBoxLayout* m_form;
    QVBoxLayout* m_column;
    QList<SettingsSection*> m_sections;
};

class LabeledRow : public QWidget {
    Q_OBJECT

public:
    LabeledRow(const QString& title, const std::optional<QString>& help, QWidget* control, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    QLabel* help() const { return m_help; } // null without help

private:
    QLabel* m_title;
    QLabel* m_help = nullptr;
};

class HelperToggle : public QWidget {
    Q_OBJECT

public:
    HelperToggle(const QString& title, const QString& help, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    QLabel* help() const { return m_help; }

private:
    QCheckBox* m_toggle;
    QLabel* m_help;
};

// A wrapping caption in caption2, tertiary: the help texts and footers.
ThemedLabel* helpCaption(const QString& text);
