#pragma once

// The questions of the move into ~/Applications as message boxes, run
// modally over the main window while the start-up steps wait: whether to
// move (with "Don't ask again"), whether to replace a copy of the same name,
// and why a move or the start of the moved copy failed.

#include "update/MoveToApplications.h"

#include <QPointer>

class QMessageBox;
class QWidget;

class MoveToApplicationsPrompt : public MoveToApplicationsPrompts {
public:
    explicit MoveToApplicationsPrompt(QWidget* window);

    MoveReply askToMove(const QString& folder) override;
    bool confirmReplace(const QString& name) override;
    void showError(const QString& message, const QString& description) override;

    // The boxes, built but not shown (for the prompts above and their tests).
    static QMessageBox* makeMoveBox(const QString& folder, QWidget* window);
    static QMessageBox* makeReplaceBox(const QString& name, QWidget* window);
    static QMessageBox* makeErrorBox(const QString& message, const QString& description, QWidget* window);

private:
    QPointer<QWidget> m_window;
};
