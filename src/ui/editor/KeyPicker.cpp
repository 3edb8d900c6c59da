/*
 * Keeps one key path, m_path, and shows it in a menu built from the folder's keys. A pick in the
 * menu and a file from the dialog both store the path first and then emit pathChosen(), while
 * setPath() stores it silently. refresh() rebuilds the menu around m_path, so the path must be set
 * before it runs.
 */
#include "ui/editor/KeyPicker.h"

#include "ui/editor/EditorWidgets.h"
#include "ui/editor/KeyPaths.h"
#include "ui/shell/ComboBoxAccessible.h"
#include "ui/shell/PlainText.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

// The comma expression runs install() before the combo box is created.
KeyPicker::KeyPicker(QString sshFolder, QString homeFolder, QWidget* parent)
    : QWidget(parent)
    , m_sshFolder(std::move(sshFolder))
    , m_homeFolder(std::move(homeFolder))
    , m_combo((ComboBoxAccessible::install(), new ListingComboBox))
    , m_choose(new QPushButton(QStringLiteral("Choose…")))
{
    static_cast<ListingComboBox*>(m_combo)->beforePopup = [this] { refresh(); };
    m_combo->setObjectName(QStringLiteral("keyMenu"));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(12);
    m_choose->setObjectName(QStringLiteral("chooseKey"));
    m_choose->setAutoDefault(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_combo, 1);
    layout->addWidget(m_choose);

    // activated() comes from the user alone, but also when the current item is picked again; the
    // comparison keeps that from counting as a change.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_combo->itemData(index).toString();
        if (chosen == m_path)
            return;
        m_path = chosen;
        Q_EMIT pathChosen(chosen);
    });
    connect(m_choose, &QPushButton::clicked, this, &KeyPicker::openFileDialog);
    refresh();
}

void KeyPicker::setLabel(QLabel* label)
{
    // The cast holds because the constructor gives this widget a QHBoxLayout.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, label);
    label->setBuddy(m_combo);
}

void KeyPicker::setPath(const QString& path)
{
    m_path = path;
    refresh();
}

void KeyPicker::refresh()
{
    // Clearing and filling the box moves its current index; blocked signals keep listeners from
    // taking that for a choice.
    const QSignalBlocker blocker(m_combo);
    const QList<KeyMenuItem> items = key_paths::menuItems(key_paths::privateKeyPaths(m_sshFolder), m_path, m_homeFolder);
    m_combo->clear();
    for (const KeyMenuItem& item : items) {
        m_combo->addItem(item.text, item.path);
        m_combo->setItemData(m_combo->count() - 1, plain_text::toolTip(item.path), Qt::ToolTipRole);
    }
    // With an empty path findData() gives -1, and the box shows no selection.
    m_combo->setCurrentIndex(m_combo->findData(m_path));
}

QFileDialog* KeyPicker::fileDialog() const
{
    // The dialog deletes itself on closing, so it is looked up by name instead of through a
    // pointer that could dangle.
    return window()->findChild<QFileDialog*>(QStringLiteral("keyFileDialog"));
}

void KeyPicker::openFileDialog()
{
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose a Private Key"), m_sshFolder);
    dialog->setObjectName(QStringLiteral("keyFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog: the platform's may ignore the hidden-files filter.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (file.isEmpty())
            return;
        m_path = QFileInfo(file).absoluteFilePath();
        refresh();
        Q_EMIT pathChosen(m_path);
    });
    dialog->open();
}
