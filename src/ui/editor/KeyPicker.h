#pragma once

// The key field of the editor, for the server and for its jump host: a
// pop-up of the private keys in the user's SSH folder, listed afresh whenever
// it is refreshed or opened, plus the current path when it is not one of
// them; and "Choose…", which opens a file dialog in the SSH folder with
// hidden files shown. The dialog is window-modal and never blocks: the
// chosen file arrives through pathChosen.

#include <QComboBox>
#include <QWidget>

class QFileDialog;
class QLabel;
class QPushButton;

class KeyPicker : public QWidget {
    Q_OBJECT

public:
    KeyPicker(QString sshFolder, QString homeFolder, QWidget* parent = nullptr);

    QString path() const { return m_path; }
    // Shows the path (and lists the folder again) without announcing it.
    void setPath(const QString& path);
    // Lists the folder again.
    void refresh();

    // Puts the row's label in front of the pop-up, beside it, as its buddy:
    // a label elsewhere would not name the pop-up to a screen reader.
    void setLabel(QLabel* label);

    QComboBox* comboBox() const { return m_combo; }
    QPushButton* chooseButton() const { return m_choose; }
    // The open file dialog, if any.
    QFileDialog* fileDialog() const;

Q_SIGNALS:
    // The user picked an item or chose a file.
    void pathChosen(const QString& path);

private:
    void openFileDialog();

    QString m_sshFolder;
    QString m_homeFolder;
    QString m_path;
    QComboBox* m_combo;
    QPushButton* m_choose;
};
