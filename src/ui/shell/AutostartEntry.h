#pragma once

// Launch at login on a freedesktop desktop: an autostart entry
// "$XDG_CONFIG_HOME/autostart/tarnel.desktop" (~/.config when the variable is
// unset) that runs this program, or the AppImage it came in.
// The entry carries a marker key, so that turning the switch off removes
// only an entry we wrote: one the user made by hand is left alone, and is
// never overwritten either. The entry (0600) and the folders made for it
// (0700) are private whatever the umask: whoever can write there decides
// what runs at login.
//
//   if (const auto error = autostart::enable()) show(*error); // and turn the switch off
//   autostart::disable();

#include <QByteArray>
#include <QString>

#include <optional>

namespace autostart {

// The marker line that identifies our entry.
inline constexpr char markerKey[] = "X-Tarnel-Autostart";

// Where the entry lives.
QString entryPath();
// What the entry runs: the AppImage this program runs from (as the updater
// finds it), else this program's path.
QString programPath();
// One argument of an Exec key, quoted and escaped by the Desktop Entry rules.
QString execArgument(const QString& argument);
// The whole entry for a program.
QByteArray entryText(const QString& program);
// Whether the file at `path` is an entry we wrote.
bool isOurEntry(const QString& path);

// Writes (or rewrites) our entry; the reason when that fails.
std::optional<QString> enable();
// Removes our entry when it is there; the reason when that fails.
std::optional<QString> disable();

} // namespace autostart
