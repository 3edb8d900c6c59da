#pragma once

// The reference for what a sample keeps of entries listed within the count
// limits: the longest run, in the limits' order (mounts, running containers,
// other containers, volumes), whose stored bytes fit in
// sample_limits::maxSampleBytes. Each list keeps its own order.

#include "model/SampleLimits.h"

#include <QStringList>

namespace samplebytes {

struct Kept {
    QList<DiskStats> disks;
    QList<DockerContainer> containers;
    QList<DockerVolume> volumes;
    qsizetype bytes = 0;
};

inline Kept expectedKept(const QList<DiskStats>& disks, const QList<DockerContainer>& containers,
    const QList<DockerVolume>& volumes)
{
    Kept kept;
    bool full = false;
    const auto fits = [&](const auto& entry) {
        const qsizetype bytes = sample_limits::storedBytes(entry);
        full = full || kept.bytes + bytes > sample_limits::maxSampleBytes;
        if (!full)
            kept.bytes += bytes;
        return !full;
    };
    for (const DiskStats& disk : disks)
        if (fits(disk))
            kept.disks.append(disk);
    QList<bool> keep(containers.size(), false);
    for (qsizetype i = 0; i < containers.size(); ++i)
        keep[i] = containers[i].state == ContainerState::running && fits(containers[i]);
    for (qsizetype i = 0; i < containers.size(); ++i)
        keep[i] = keep[i] || (containers[i].state != ContainerState::running && fits(containers[i]));
    for (qsizetype i = 0; i < containers.size(); ++i)
        if (keep[i])
            kept.containers.append(containers[i]);
    for (const DockerVolume& volume : volumes)
        if (fits(volume))
            kept.volumes.append(volume);
    return kept;
}

template <typename Entry>
qsizetype bytesOf(const QList<Entry>& entries)
{
    qsizetype bytes = 0;
    for (const Entry& entry : entries)
        bytes += sample_limits::storedBytes(entry);
    return bytes;
}

inline QStringList namesOf(const QList<DockerContainer>& containers)
{
    QStringList names;
    for (const DockerContainer& container : containers)
        names.append(container.name);
    return names;
}

inline QStringList mountPointsOf(const QList<DiskStats>& disks)
{
    QStringList mounts;
    for (const DiskStats& disk : disks)
        mounts.append(disk.mountPoint);
    return mounts;
}

} // namespace samplebytes
