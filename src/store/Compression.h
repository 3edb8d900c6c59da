#pragma once

// Raw DEFLATE (RFC 1951: no zlib or gzip header, no checksum), the format of
// every blob in the history database.

#include <QByteArray>

#include <optional>

namespace compression {

// fast: for blobs rewritten often (bucket components, receipts), where the
// time to compress matters more than a few bytes.
enum class Level { compact, fast };

// Throws CompressionError.
QByteArray deflateRaw(const QByteArray& bytes, Level level = Level::compact);
// Absent when the stream is damaged or truncated.
std::optional<QByteArray> inflateRaw(const QByteArray& bytes);

} // namespace compression
