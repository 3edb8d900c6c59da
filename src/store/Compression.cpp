/*
 * Compresses a blob in a single deflate call on a state kept per thread and level, and unpacks it
 * chunk by chunk on a state made for each call. Both directions pass -15 as window bits, where the
 * minus sign selects the headerless format, so the two must stay in step. Compression reports
 * failure by throwing, decompression by an absent result.
 */
#include "store/Compression.h"

#include "store/StoreError.h"

#include <zlib.h>

namespace compression {

namespace {

// A deflate state allocates a few hundred KiB; building one per blob costs
// more than compressing the blob. Each thread keeps one and resets it.
class Deflater {
public:
    explicit Deflater(int level)
    {
        // A failed setup is only remembered here; each later compress call on this thread then
        // throws.
        m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }

    QByteArray compress(const QByteArray& bytes)
    {
        if (!m_ready || deflateReset(&m_stream) != Z_OK)
            throw CompressionError(QStringLiteral("deflate initialisation failed"));
        QByteArray out;
        // deflateBound covers the worst case for this state, so one Z_FINISH call can complete the
        // stream and anything but Z_STREAM_END is an error.
        out.resize(qsizetype(deflateBound(&m_stream, uLong(bytes.size()))));
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        m_stream.avail_in = uInt(bytes.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = uInt(out.size());
        const int result = deflate(&m_stream, Z_FINISH);
        if (result != Z_STREAM_END)
            throw CompressionError(QStringLiteral("deflate failed"));
        out.resize(qsizetype(m_stream.total_out));
        return out;
    }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

} // namespace

QByteArray deflateRaw(const QByteArray& bytes, Level level)
{
    if (level == Level::fast) {
        // The level is fixed when the state is set up, hence one state for each level.
        thread_local Deflater fast(Z_BEST_SPEED);
        return fast.compress(bytes);
    }
    thread_local Deflater compact(Z_DEFAULT_COMPRESSION);
    return compact.compress(bytes);
}

std::optional<QByteArray> inflateRaw(const QByteArray& bytes)
{
    z_stream stream {};
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        out.append(chunk, int(sizeof chunk - stream.avail_out));
        // Input used up with room left in the chunk means the stream's end is missing. A full
        // chunk proves nothing, as inflate may still hold output: 40000 bytes arrive as 16384,
        // 16384 and 7232.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break; // truncated input
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace compression
