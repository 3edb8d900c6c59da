/*
 * Edits known_hosts text in memory and decides which lines concern a host name; no file is
 * touched. withoutName sorts each line by its first field: left alone, hashed, pattern list or
 * plain list of names. hashedEntryNames and patternListMatches decide whether a line applies, the
 * latter through globMatches. Lines that stay are appended to the result in their old order.
 */
#include "ssh/KnownHostsLines.h"

#include <QMessageAuthenticationCode>

namespace known_hosts {

namespace {

// On a mismatch the latest star swallows one more character and matching resumes behind it. With
// "web12" and "web*2" the star first takes nothing, "1" fails against "2", the star takes "1", and
// "2" then matches.
bool globMatches(QStringView text, QStringView pattern)
{
    // Iterative "*" / "?" matching with one backtrack point, as OpenSSH's.
    qsizetype t = 0, p = 0, starPattern = -1, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starPattern = p++;
            starText = t;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // With the text used up, only stars may remain in the pattern, since they match nothing as
    // well: "web" fits "web*".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool isPattern(const QString& entry)
{
    return entry.startsWith(QLatin1Char('!')) || entry.contains(QLatin1Char('*')) || entry.contains(QLatin1Char('?'));
}

bool hashedEntryNames(const QByteArray& field, const QString& name)
{
    // "|1|" base64(salt) "|" base64(HMAC-SHA1(salt, name))
    const QList<QByteArray> parts = field.mid(3).split('|');
    if (parts.size() != 2)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[0], QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray hash = QByteArray::fromBase64(parts[1], QByteArray::AbortOnBase64DecodingErrors);
    // Both parts must have the 20 bytes of a SHA-1 digest. Invalid base64 decodes to an empty
    // array and is turned away here too.
    if (salt.size() != 20 || hash.size() != 20)
        return false;
    return QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1) == hash;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// A negated match decides at once, wherever it stands: "*.example.org,!db.example.org" accepts
// web.example.org but not db.example.org. Only the patterns are lowercased, so the name has to
// arrive in lowercase.
bool patternListMatches(const QString& name, const QString& patterns)
{
    bool positive = false;
    for (const QString& entry : patterns.split(QLatin1Char(','))) {
        const bool negated = entry.startsWith(QLatin1Char('!'));
        const QString pattern = (negated ? entry.mid(1) : entry).toLower();
        if (!globMatches(name, pattern))
            continue;
        if (negated)
            return false;
        positive = true;
    }
    return positive;
}

LinesEdit withoutName(const QByteArray& text, const QString& name)
{
    LinesEdit edit;
    const QString lowerName = name.toLower();
    const QList<QByteArray> lines = text.split('\n');
    int written = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArray& line = lines[index];
        // The piece after the final line break gets no break of its own, so "a k\n", split into "a
        // k" and "", is put back together unchanged.
        const bool last = index == lines.size() - 1;
        const auto keep = [&](const QByteArray& kept) {
            edit.text += kept;
            if (!last)
                edit.text += '\n';
            ++written;
        };
        qsizetype start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        qsizetype end = start;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        const QByteArray field = line.mid(start, end - start);
        // A line whose first field runs to its end has no key behind the names and is kept as it
        // is.
        if (field.isEmpty() || field.startsWith('#') || field.startsWith('@') || end == line.size()) {
            keep(line);
            continue;
        }
        if (field.startsWith("|1|")) {
            if (hashedEntryNames(field, name))
                ++edit.removedNames;
            else
                keep(line);
            continue;
        }
        const QString patterns = QString::fromUtf8(field);
        const QStringList entries = patterns.split(QLatin1Char(','));
        if (std::any_of(entries.begin(), entries.end(), isPattern)) {
            if (patternListMatches(name, patterns))
                edit.patternLines.append(PatternLine { written + 1, patterns });
            keep(line);
            continue;
        }
        QStringList others;
        for (const QString& entry : entries)
            if (entry.toLower() != lowerName)
                others.append(entry);
        edit.removedNames += int(entries.size() - others.size());
        if (others.size() == entries.size())
            keep(line);
        else if (!others.isEmpty())
            keep(line.left(start) + others.join(QLatin1Char(',')).toUtf8() + line.mid(end));
    }
    // A file that ended with a line break keeps ending with one.
    if (edit.text.endsWith('\n') && !text.endsWith('\n'))
        edit.text.chop(1);
    return edit;
}

} // namespace known_hosts
