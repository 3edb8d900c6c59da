#pragma once

// Raw DEFLATE (RFC 1951: no zlib or gzip header, no checksum), the format of
// every blob in the history database.

#include <QByteArray>

#include <optional>

namespace compression {

// Throws CompressionError.
QByteArray deflateRaw(const QByteArray& bytes);
// Absent when the stream is damaged or truncated.
std::optional<QByteArray> inflateRaw(const QByteArray& bytes);

} // namespace compression
