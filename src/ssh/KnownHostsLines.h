#pragma once

// Removing one name from the text of a known_hosts file without disturbing
// any other host's pin. Lines are matched the way the OpenSSH client matches
// them: a hashed entry ("|1|salt|hash") names one host; a plain entry lists
// comma-separated patterns, where "*" and "?" are wildcards and "!" negates.
//
// - A plain line naming several hosts loses only the name; the line stays for
//   the others. A line left with no name goes.
// - A hashed line for the name goes; every other hashed line stays as it is.
// - A line with a wildcard or negated pattern is never edited: other hosts
//   share it. When it applies to the name it is reported, so the user can
//   decide about it.
// - Comments, blank lines and marker lines (@cert-authority, @revoked) stay.
// Every byte of a line that stays unedited is kept.

#include <QByteArray>
#include <QList>
#include <QString>

namespace known_hosts {

// A pattern line that applies to the name, numbered in the edited text.
struct PatternLine {
    int lineNumber = 0; // 1-based
    QString patterns;

    bool operator==(const PatternLine&) const = default;
};

struct LinesEdit {
    QByteArray text;
    int removedNames = 0;
    QList<PatternLine> patternLines;
};

LinesEdit withoutName(const QByteArray& text, const QString& name);

// OpenSSH's pattern rules: true when a non-negated pattern of the
// comma-separated list matches and no negated one does.
bool patternListMatches(const QString& name, const QString& patterns);

} // namespace known_hosts
