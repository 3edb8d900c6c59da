#pragma once

// The last card of an existing server: remove it from Tarnel, optionally with
// its remote daemon and collected metrics. The card shows the last failure of
// a removal and a spinner while one runs; the dialog asks for confirmation
// and runs the removal.

#include "ui/editor/EditorWidgets.h"

class QCheckBox;
class QLabel;
class QPushButton;

class RemovalCard : public SectionCard {
    Q_OBJECT

public:
    explicit RemovalCard(QWidget* parent = nullptr);

    bool removeRemoteData() const;
    void setRemoving(bool removing, bool enableButton, bool enableToggle);
    // Absent: no message.
    void setError(const std::optional<QString>& text);

    QCheckBox* remoteDataToggle() const { return m_remoteData; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* spinner() const { return m_spinner; }

Q_SIGNALS:
    // "Remove Server…" was pressed.
    void removeRequested();

private:
    QCheckBox* m_remoteData;
    QLabel* m_error;
    QPushButton* m_remove;
    QWidget* m_spinner;
};
