#pragma once

// The General tab: launch behaviour (launch at login, running in the
// background, the tray icon), the default poll interval with a button that
// copies it to every server, the two alert switches, and how ssh-agent
// unlocks passphrase-protected keys with two snippets to copy.
//
// Every control edits the model's settings at once (the window saves them).
// Launch at login writes or removes the autostart entry as it is switched;
// when that fails the pane says why and the switch turns off. The interval
// field commits on Return or when it loses focus; the sound switch stays
// usable with notifications off, because the sound plays regardless.

#include "ui/settings/SettingsScaffold.h"

class AppViewModel;
class CopyableSnippet;
class QLineEdit;
class QPushButton;

class GeneralPane : public SettingsPane {
    Q_OBJECT

public:
    explicit GeneralPane(AppViewModel& model, QWidget* parent = nullptr);

    QCheckBox* launchAtLogin() const { return m_launchAtLogin; }
    QCheckBox* runInBackground() const { return m_runInBackground; }
    QCheckBox* showMenuBarIcon() const { return m_showMenuBarIcon; }
    QLineEdit* intervalField() const { return m_interval; }
    QPushButton* applyToAllButton() const { return m_applyToAll; }
    QCheckBox* notifications() const { return m_notifications; }
    QCheckBox* sound() const { return m_sound; }
    QLabel* launchError() const { return m_launchError; }
    QList<CopyableSnippet*> snippets() const { return m_snippets; }

    // The field's commit (Return, focus out).
    void commitInterval();

protected:
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void showInterval();
    void setLaunchAtLogin(bool on);
    template <typename Edit>
    void edit(Edit change);

    AppViewModel& m_model;
    QCheckBox* m_launchAtLogin;
    QLabel* m_launchError;
    QCheckBox* m_runInBackground;
    QCheckBox* m_showMenuBarIcon;
    QLineEdit* m_interval;
    QPushButton* m_applyToAll;
    QCheckBox* m_notifications;
    QCheckBox* m_sound;
    QList<CopyableSnippet*> m_snippets;
};
