#pragma once

// What one import pass of a server's collector daemon did, for the view that
// started it: how many samples and deployment events it fetched and stored,
// and why it stopped when it did not finish.

#include <QString>

#include <optional>

struct DaemonImportOutcome {
    enum class Result {
        imported, // the pass ran to its end (possibly storing nothing new)
        skipped,  // refused: a pass of the server runs already, it is gone or being removed, or its
                  // daemon belongs to another account
        noData,   // the daemon returned no samples
        failed,   // the raw history could not be read or stored; pages stored before stay
    };

    Result result = Result::imported;
    qint64 fetchedSamples = 0;
    // Stored with every value.
    qint64 importedSamples = 0;
    // Stored without the values of new series past the most a server starts
    // in one day of its data; not imported.
    qint64 partialSamples = 0;
    // Left for the next day's passes: they start new series past the most
    // the store takes from a collector's samples in one day; not imported.
    qint64 heldBackSamples = 0;
    // Rows the collector sent from outside what was asked (before the second
    // asked from, or far ahead of the local clock); never stored.
    qint64 refusedSamples = 0;
    qint64 fetchedDeployments = 0;
    qint64 importedDeployments = 0;
    qint64 importedRetainedRecords = 0;
    qint64 skippedRetainedRecords = 0;
    // Records dropped because their series would have started past the most
    // a server starts in a day of its data (store/HistorySeries.h); not
    // imported.
    qint64 droppedRetainedRecords = 0;
    // Records read and left for the next day's passes (the cursor stays
    // before them); not imported.
    qint64 heldBackRetainedRecords = 0;
    // The user-facing reason of a pass that was skipped or failed.
    std::optional<QString> failure;
    // The retained-history step's failure; the pass goes on without it.
    std::optional<QString> retainedFailure;
    // The deployment read's failure; the next pass reads them again.
    std::optional<QString> deploymentFailure;

    // "Imported k of n samples, j deployment events", or "Imported k of n
    // samples; deployment events failed: reason"
    QString summary() const
    {
        const QString samples = QStringLiteral("Imported %1 of %2 samples").arg(importedSamples).arg(fetchedSamples);
        if (deploymentFailure)
            return samples + QStringLiteral("; deployment events failed: ") + *deploymentFailure;
        return samples + QStringLiteral(", %1 deployment events").arg(importedDeployments);
    }
};
