#include "model/SampleLimits.h"

#include <QHash>

namespace sample_limits {

QList<DiskStats> keptDisks(QList<DiskStats> listed, qsizetype& mountPoints)
{
    QHash<QString, qsizetype> lastEntry;
    for (qsizetype i = 0; i < listed.size(); ++i)
        lastEntry.insert(listed[i].mountPoint, i);
    mountPoints = lastEntry.size();
    if (lastEntry.size() == listed.size() && listed.size() <= maxDisks)
        return listed;
    QList<DiskStats> kept;
    for (qsizetype i = 0; i < listed.size() && kept.size() < maxDisks; ++i)
        if (lastEntry.value(listed[i].mountPoint) == i)
            kept.append(std::move(listed[i]));
    return kept;
}

} // namespace sample_limits
