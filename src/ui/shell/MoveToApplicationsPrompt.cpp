/*
 * Builds the application's three move-related message boxes and runs them modally over the main
 * window. The static makers fill a box, give its buttons object names and apply the common look
 * last; the instance methods run such a box with exec() and read the answer from the clicked
 * button's object name. A name set in a maker and the name compared in the method that runs the
 * box must therefore stay the same, while the visible labels can change freely.
 */
#include "ui/shell/MoveToApplicationsPrompt.h"

#include "ui/shell/MessageBoxLook.h"
#include "ui/shell/UpdateMessages.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace {

QMessageBox* makeBox(const QString& informative, QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setWindowTitle(QStringLiteral("Tarnel"));
    // The folder is the user's and may hold anything: escaped, never markup.
    box->setInformativeText(update_messages::asParagraphs(informative));
    return box;
}

const QString moveQuestion = QStringLiteral("Move Tarnel to your Applications folder?");

// The object name is what askToMove and confirmReplace compare after the box closes, so the answer
// does not depend on the button's wording.
QPushButton* addButton(QMessageBox* box, const QString& text, QMessageBox::ButtonRole role, const QString& name)
{
    QPushButton* button = box->addButton(text, role);
    button->setObjectName(name);
    return button;
}

} // namespace

MoveToApplicationsPrompt::MoveToApplicationsPrompt(QWidget* window)
    : m_window(window)
{
}

QMessageBox* MoveToApplicationsPrompt::makeMoveBox(const QString& folder, QWidget* window)
{
    QMessageBox* box = makeBox(QStringLiteral("Tarnel is currently running from “%1”.\n\nMoving it to the Applications "
                                              "folder keeps things tidy and lets automatic updates work reliably.")
                                   .arg(folder),
        window);
    box->setObjectName(QStringLiteral("moveToApplications"));
    box->setDefaultButton(addButton(box, QStringLiteral("Move to Applications Folder"), QMessageBox::AcceptRole,
        QStringLiteral("moveButton")));
    // As the escape button it also stands for the Escape key and for closing the window, so both
    // are read as "doNotMoveButton".
    box->setEscapeButton(addButton(box, QStringLiteral("Do Not Move"), QMessageBox::RejectRole, QStringLiteral("doNotMoveButton")));
    // askToMove reads checkBox() without a null test, so this box must keep its check box.
    box->setCheckBox(new QCheckBox(QStringLiteral("Don't ask again")));
    applyMessageBoxLook(box, QStringLiteral("folder"), ThemeColor::accent, moveQuestion);
    return box;
}

QMessageBox* MoveToApplicationsPrompt::makeReplaceBox(const QString& name, QWidget* window)
{
    QMessageBox* box = makeBox(QStringLiteral("Replace the existing copy with this one?"), window);
    box->setObjectName(QStringLiteral("replaceInApplications"));
    box->setDefaultButton(addButton(box, QStringLiteral("Replace"), QMessageBox::AcceptRole, QStringLiteral("replaceButton")));
    box->setEscapeButton(addButton(box, QStringLiteral("Cancel"), QMessageBox::RejectRole, QStringLiteral("cancelButton")));
    // An app's name may hold markup characters; it can go into the headline as it is because
    // applyMessageBoxLook escapes it.
    applyMessageBoxLook(box, QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::orange,
        QStringLiteral("An app named “%1” already exists in Applications.").arg(name));
    return box;
}

QMessageBox* MoveToApplicationsPrompt::makeErrorBox(const QString& message, const QString& description, QWidget* window)
{
    QMessageBox* box = makeBox(description, window);
    box->setObjectName(QStringLiteral("moveError"));
    // No escape button is set: QMessageBox takes the button of a one-button box for that, so
    // Escape closes it too.
    box->setDefaultButton(addButton(box, QStringLiteral("OK"), QMessageBox::AcceptRole, QStringLiteral("okButton")));
    applyMessageBoxLook(box, QStringLiteral("exclamationmark.triangle.fill"), ThemeColor::orange, message);
    return box;
}

MoveToApplicationsPrompt::MoveReply MoveToApplicationsPrompt::askToMove(const QString& folder)
{
    // The unique_ptr deletes the box once the answer is read, instead of leaving it as a child of
    // the window. If the window is already gone, m_window is null and the box has no parent.
    const std::unique_ptr<QMessageBox> box(makeMoveBox(folder, m_window));
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    MoveReply reply;
    // Read whichever button was clicked: "Do Not Move" with the box ticked gives doNotMove
    // together with dontAskAgain.
    reply.dontAskAgain = box->checkBox()->isChecked();
    // Without a matching button, reply.answer keeps the value that MoveReply starts with.
    if (clicked && clicked->objectName() == QLatin1String("moveButton"))
        reply.answer = MoveAnswer::move;
    else if (clicked && clicked->objectName() == QLatin1String("doNotMoveButton"))
        reply.answer = MoveAnswer::doNotMove;
    return reply;
}

bool MoveToApplicationsPrompt::confirmReplace(const QString& name)
{
    const std::unique_ptr<QMessageBox> box(makeReplaceBox(name, m_window));
    box->exec();
    // Replacing needs the explicit button; Cancel, Escape and a box closed without a clicked
    // button all give false.
    return box->clickedButton() && box->clickedButton()->objectName() == QLatin1String("replaceButton");
}

void MoveToApplicationsPrompt::showError(const QString& message, const QString& description)
{
    const std::unique_ptr<QMessageBox> box(makeErrorBox(message, description, m_window));
    box->exec();
}
