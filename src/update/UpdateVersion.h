#pragma once

// A release as the update feed and this build name it: a version of dotted
// numbers ("1.4.2") and a build number ("57", dotted numbers too). Releases
// order by the version's numbers, then the build's; missing trailing numbers
// count as zero, so "1.4" and "1.4.0" name the same release.

#include <QList>
#include <QString>

#include <compare>
#include <optional>

class UpdateVersion {
public:
    // Absent when either text is not dotted decimal numbers (each at most 18
    // digits, so that it fits without overflow).
    static std::optional<UpdateVersion> parse(const QString& version, const QString& build);

    const QString& version() const { return m_version; }
    const QString& build() const { return m_build; }
    // "1.4.2 (57)"
    QString text() const;

    friend std::strong_ordering operator<=>(const UpdateVersion& a, const UpdateVersion& b);
    friend bool operator==(const UpdateVersion& a, const UpdateVersion& b) { return (a <=> b) == 0; }

private:
    QString m_version;
    QString m_build;
    QList<quint64> m_versionNumbers;
    QList<quint64> m_buildNumbers;
};
