#pragma once

// A PNG of black pixels written by hand, so that a huge one costs little to make: its deflate
// stream repeats "258 more of the same" in 13 bits. Every chunk carries its right CRC, so a
// reader refuses such a file only for its size.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

namespace test_support {

namespace zero_png_detail {

inline quint32 crc32(const QByteArray &bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline void appendBigEndian(QByteArray &out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

inline void appendChunk(QByteArray &png, const char *type, const QByteArray &data) {
    appendBigEndian(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

class BitWriter {
public:
    // Huffman codes go most significant bit first, everything else least significant first.
    void code(quint32 bits, int length) {
        for (int i = length - 1; i >= 0; --i)
            bit((bits >> i) & 1);
    }
    void value(quint32 bits, int length) {
        for (int i = 0; i < length; ++i)
            bit((bits >> i) & 1);
    }
    QByteArray finish() {
        if (used_ > 0)
            bytes_.append(char(current_));
        return bytes_;
    }

private:
    void bit(quint32 b) {
        current_ |= quint8(b << used_);
        if (++used_ == 8) {
            bytes_.append(char(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    QByteArray bytes_;
    quint8 current_ = 0;
    int used_ = 0;
};

// A zlib stream of `count` zero bytes (one fixed-Huffman block).
inline QByteArray zlibZeros(quint64 count) {
    BitWriter bits;
    bits.value(1, 1);  // the final block
    bits.value(1, 2);  // fixed Huffman codes
    quint64 left = count;
    if (left > 0) {
        bits.code(0x30, 8);  // the literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        bits.code(0xC5, 8);  // length 258
        bits.code(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        bits.code(0x30, 8);
    bits.code(0, 7);  // end of block
    QByteArray stream("\x78\x01", 2);
    stream += bits.finish();
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    appendBigEndian(stream, quint32((count % 65521) << 16 | 1));
    return stream;
}

}  // namespace zero_png_detail

// The PNG colour types used here, 8 bits per channel; the value is the header's colour type.
enum class PngColour : quint8 { grey = 0, rgb = 2 };

// A PNG of the size whose data holds `rows` rows of zeros (all rows when none).
inline QByteArray zeroPng(quint32 width, quint32 height, PngColour colour = PngColour::grey,
                          std::optional<quint32> rows = std::nullopt) {
    using namespace zero_png_detail;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.append(char(8));  // bits per channel
    header.append(char(colour));
    header.append("\x00\x00\x00", 3);  // deflate, no filter, no interlace
    appendChunk(png, "IHDR", header);
    const quint64 channels = colour == PngColour::rgb ? 3 : 1;
    // Each row is a filter byte (0: none) and its pixels.
    appendChunk(png, "IDAT", zlibZeros(quint64(rows.value_or(height)) * (width * channels + 1)));
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace test_support
