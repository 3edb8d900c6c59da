#pragma once

// Where the parts of the history timeline go: an age axis from "Now" on the
// left to forever on the right, not linear in days but through fixed stops,
// with one band per history level ending where the level's retention ends.
// The compact form (the History pane) carries axis labels under the track;
// the illustrated form (the customise sheet) carries level names above, a
// sample chart drawn at each level's resolution, dashed level boundaries and
// the end age of each level under the track.
//
// Everything here is plain geometry in logical pixels from the view's
// top-left corner; HistoryTimelineView paints it.

#include "model/RetentionPolicy.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace historyTimeline {

constexpr double trackHeight = 14;
constexpr double illustratedTrackTop = 88;
constexpr double compactHeight = 44;
constexpr double illustratedHeight = 136;
constexpr double illustrationTop = 23;
constexpr double illustrationHeight = 60;

// The fraction of the width at which an age (in days) lies; forever is 1.
double agePosition(qint64 days);

// 0, then the end of each of the four levels, as fractions of the width.
std::array<double, 5> stops(const RetentionPolicy& policy);

// A text placed in a frame.
struct Label {
    QString text;
    QRectF frame;
    Qt::Alignment alignment = Qt::AlignHCenter;
    bool operator==(const Label&) const = default;
};

// The compact form's labels under the track: "Now", 1 day, 1 week, 1 month,
// 1 year and "Forever".
QList<Label> axisLabels(double width);

// The illustrated form's short level names over the levels wide enough for
// them; each carries its level in `level`.
struct LevelName {
    int level = 0;
    Label label;
};
QList<LevelName> levelNames(const RetentionPolicy& policy, double width);
// "Deleted" over what lies past the daily level, when it ends and there is room.
std::optional<Label> deletedLabel(const RetentionPolicy& policy, double width);
// The x of each level boundary inside the track.
QList<double> boundaries(const RetentionPolicy& policy, double width);
// The end age of each level under the track, in two rows where they crowd.
struct TickLabel {
    Label label;
    double position = 0; // where the level ends
    int row = 0;
};
QList<TickLabel> tickLabels(const RetentionPolicy& policy, double width);

// The sample chart: 4224 values (percent), computed once per run.
const std::vector<double>& illustrationSamples();

// One level's stretch of the sample chart: a line (steps for the averaged
// levels) and, for those, a band from each bucket's minimum to its maximum.
struct IllustrationLevel {
    QList<QPointF> line;
    QList<QRectF> bands;
};
std::array<IllustrationLevel, 4> illustration(const std::array<double, 5>& stops, double width, double height);

// The swatch of a level: bar spacing and bar width.
struct PatternBars {
    double spacing = 0;
    double width = 0;
};
PatternBars patternBars(int level);

} // namespace historyTimeline
