#pragma once

// The server editor's rules apart from its widgets: which controls are
// enabled in which state, its title and size, the texts of its fixed rows,
// and how the interval, port and threshold values are read and shown.

#include "model/Server.h"
#include "ui/editor/ServerEditForm.h"

#include <QLocale>
#include <QString>

#include <optional>

// What the dialog enables while it tests (a test, a save or a host-key
// repair runs) or removes. Names and hosts count as they stand: spaces fill
// them in.
struct EditorControls {
    bool content = true;       // every field of the form
    bool cancel = true;
    bool testConnection = true;
    bool save = true;
    bool trustNewKey = true;
    bool removeButton = true;  // "Remove Server…"
    bool removeToggle = true;  // "Also remove the remote daemon…"
    bool dismiss = true;       // Escape and the window's close button

    bool operator==(const EditorControls&) const = default;
};

enum class AdvancedCategory { monitoring, jumpHost };

namespace editor_rules {

EditorControls controls(const Server& server, bool isTesting, bool isRemoving);

QString title(bool isNew); // "Add Server", "Edit Server"
QString categoryName(AdvancedCategory category); // "Monitoring", "Jump Host"

constexpr int dialogWidth = 560;
constexpr int minimumHeight = 440;
constexpr int maximumHeight = 1100;
// 680 with the advanced card open, 460 closed.
int idealHeight(bool showAdvanced);
// The dialog's height, which follows what it shows: the ideal one, grown to
// `advancedShownHeight` (what shows everything down to the end of the
// "Advanced" card, with the outcome row), within the minimum and the maximum,
// and no taller than `screenRoom` (the screen's height less the window's
// frame) unless that is below the minimum.
int fittedHeight(bool showAdvanced, int advancedShownHeight, int screenRoom);
constexpr int connectionLabelWidth = 44; // at least; widened to the widest label
constexpr int advancedLabelWidth = 110;

// The polling interval typed in the user's locale (no digit grouping):
// nothing for text that is not a finite number, which leaves the stored
// value alone; at least one second, the shortest pause the monitor takes.
std::optional<double> parsedInterval(const QString& text, const QLocale& locale);
QString intervalText(double seconds, const QLocale& locale);
// A whole port number as typed; any integer, nothing for other text.
std::optional<qint64> parsedPort(const QString& text, const QLocale& locale);
QString portText(qint64 port, const QLocale& locale);

// "72%" for a stored 72.5: the level truncated toward zero.
QString thresholdText(double level);
// The slider position of a level (0 to 100), and a moved slider's level, in steps of 5.
int thresholdSliderPosition(double level);
double snappedThreshold(int position);

QString passwordPlaceholder(bool hasSavedPassword);
QString passwordPlaceholder(SavedPassword saved);
// The note under a password field while the keyring stays locked, its
// button, and what a test that needed the stored password reports.
QString keyringLockedNote();
QString askAgainTitle();
QString keyringLockedTestText();
QString keyCaption();
QString jumpHostCaption();
QString daemonInstallTitle();
QString daemonInstallText();

// The removal card and its confirmation.
QString removalTitle(const QString& serverName); // "Remove <name>?"
QString removalMessage(bool removeRemoteData);
QString removalErrorText(const QString& description);

} // namespace editor_rules
