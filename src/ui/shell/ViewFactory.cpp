/*
 * Builds the shell's pages and dialogs as simple widgets and hands them over unshown. Pages come
 * from makePlaceholderPage, whose object name the factory methods then replace with their own. The
 * sudo sheet is the part with behaviour: it gets a check function that runs a command on the
 * server through the model's DalvernService and turns the outcome into accepted, rejected or
 * failed.
 */
#include "ui/shell/ViewFactory.h"

#include "app/AppViewModel.h"
#include "daemon/DalvernError.h"
#include "daemon/DalvernService.h"
#include "ssh/SSHError.h"
#include "ui/shell/Icons.h"
#include "ui/shell/Panels.h"
#include "ui/shell/TarnelStyle.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/PlainText.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Runs "true" under sudo with the password: only sudo's own refusal means a
// wrong password; anything else (unreachable, no sudo) is shown as it is.
QCoro::Task<SudoCheckResult> checkOnServer(DalvernService* dalvern, Server server, QString password)
{
    // "true" does nothing and succeeds, so completing without an exception shows that sudo took
    // the password. The handlers go from specific to general: the first two give the error's own
    // description, and the last keeps other standard exceptions from leaving the coroutine.
    try {
        co_await dalvern->runPrivileged(QStringLiteral("true"), SudoMode::password(password), server);
        co_return SudoCheckResult::accepted();
    } catch (const DalvernError& error) {
        // Keeps a refused password apart from other failures: a server that cannot be reached says
        // nothing about whether the password is right.
        if (error.kind() == DalvernError::Kind::sudoRejected)
            co_return SudoCheckResult::rejected();
        co_return SudoCheckResult::failed(error.errorDescription());
    } catch (const SSHError& error) {
        co_return SudoCheckResult::failed(error.errorDescription());
    } catch (const std::exception& error) {
        co_return SudoCheckResult::failed(QString::fromUtf8(error.what()));
    }
}

} // namespace

QWidget* makePlaceholderPage(const QString& title, const QString& subtitle)
{
    // Created without a parent, so the caller takes ownership. The labels become the page's
    // children through its layout.
    auto* page = new WorkspaceBackground;
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto* heading = plain_text::label(title);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setFont(textFont(TextStyle::title3));
    heading->setAlignment(Qt::AlignCenter);
    auto* text = plain_text::label(subtitle);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(page);
    // Equal stretches above and below keep the two labels in the vertical middle at any page
    // height.
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch();
    return page;
}

ShellPage ViewFactory::makeDashboard(AppViewModel&)
{
    QWidget* page = makePlaceholderPage(QStringLiteral("Dashboard"), QStringLiteral("The overview of all servers"));
    page->setObjectName(QStringLiteral("dashboard"));
    return { page, nullptr };
}

ShellPage ViewFactory::makeServerDetail(AppViewModel&, const Server& server)
{
    QWidget* page = makePlaceholderPage(server.name, server.username + QLatin1Char('@') + server.hostname);
    page->setObjectName(QStringLiteral("serverDetail"));
    // The name and address shown are copies from the moment the page is built; the id is attached
    // as a property, so the page can still be matched to its server after a rename.
    page->setProperty("serverId", server.id);
    return { page, nullptr };
}

QDialog* ViewFactory::makeServerEditor(AppViewModel&, const Server& server, bool isNew, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("serverEditor"));
    dialog->setWindowTitle(isNew ? QStringLiteral("New Server") : QStringLiteral("Edit Server"));
    dialog->setProperty("serverId", server.id);
    dialog->setProperty("isNew", isNew);
    // A new server gets a fixed heading, so the text does not depend on a name that may still be
    // empty.
    auto* text = plain_text::label(isNew ? QStringLiteral("Add a server") : server.name);
    text->setFont(textFont(TextStyle::headline));
    auto* close = new QPushButton(QStringLiteral("Close"));
    // Closing ends the dialog with the Rejected result, the same as Escape, and changes nothing in
    // the model.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(text);
    layout->addLayout(buttons);
    dialog->resize(420, 160);
    return dialog;
}

QDialog* ViewFactory::makeSudoSheet(AppViewModel& model, const SudoPasswordRequest& request, SudoAnswer onAnswer,
    QWidget* parent)
{
    // The sheet gets its check and the answer callback on construction, so it needs no access to
    // the model itself.
    return new SudoPasswordSheet(request, sudoPasswordCheck(model), std::move(onAnswer), parent);
}

QWidget* ViewFactory::makeSettingsContent(AppViewModel& model, Updater* updater)
{
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    tabs->setAccessibleName(QStringLiteral("Settings"));
    tabs->setDocumentMode(true);
    tabs->addTab(makePlaceholderPage(QStringLiteral("Settings"), QStringLiteral("General, appearance, data and history")),
        QStringLiteral("General"));
    tabs->addTab(makeUpdatesPane(model, updater), QStringLiteral("Updates"));
    // One fixed size for all tabs, so the window does not jump when the user switches between
    // them.
    tabs->setFixedSize(620, 540);
    return tabs;
}

QWidget* ViewFactory::makeUpdatesPane(AppViewModel&, Updater*)
{
    QWidget* page = makePlaceholderPage(QStringLiteral("Updates"), QStringLiteral("Software updates of Tarnel"));
    // UpdatesPane gives itself this same object name, so a lookup by name works with either
    // widget.
    page->setObjectName(QStringLiteral("updatesPane"));
    return page;
}

SudoPasswordCheck ViewFactory::sudoPasswordCheck(AppViewModel& model)
{
    // Only the service pointer is captured, not the model. The service must therefore live until
    // the last check started through the returned function has finished.
    DalvernService* dalvern = &model.dalvern();
    // The lambda is not a coroutine itself: it passes everything by value to checkOnServer, whose
    // frame keeps the copies. A running check thus survives the destruction of the function
    // object, which a coroutine lambda reading its own capture would not.
    return [dalvern](Server server, QString password) { return checkOnServer(dalvern, std::move(server), std::move(password)); };
}
