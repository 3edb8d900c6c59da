#pragma once

// A window's registration as a presenter of the sudo password sheet. The
// application model opens a prompt only while at least one presenter is
// registered: a password request with none ends cancelled at once, and an
// open prompt whose last presenter leaves is answered with nothing, so no
// request waits for a sheet that no window shows.
//
// A window (the main window, the server editor while it is open) keeps the
// value from AppViewModel::registerSudoPresenter() for as long as it can show
// the sheet; destroying or resetting the value leaves. Move-only; GUI thread.

#include <QPointer>

class AppViewModel;

class SudoPromptPresenter {
public:
    SudoPromptPresenter() = default;
    SudoPromptPresenter(SudoPromptPresenter&& other) noexcept;
    SudoPromptPresenter& operator=(SudoPromptPresenter&& other) noexcept;
    SudoPromptPresenter(const SudoPromptPresenter&) = delete;
    SudoPromptPresenter& operator=(const SudoPromptPresenter&) = delete;
    ~SudoPromptPresenter();

    bool isRegistered() const { return !m_model.isNull(); }
    // Leaves now; a second call does nothing.
    void leave();

private:
    friend class AppViewModel;
    explicit SudoPromptPresenter(AppViewModel* model);

    QPointer<AppViewModel> m_model;
};
