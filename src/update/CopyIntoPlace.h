#pragma once

// Copying a file to a destination that may already hold an older copy, so
// that the older copy is never lost: the bytes go to a temporary name in the
// destination's folder, are synced, and only a finished copy takes the
// destination's name, by one rename. A failed copy removes its temporary file
// and leaves the destination as it was.

#include <QString>

// Blocking; for a worker thread. The copy gets mode 0755. False with the
// reason in *error on failure.
bool copyIntoPlace(const QString& source, const QString& destination, QString* error);
