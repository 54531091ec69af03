/*
 * Writes a bitmap as an RGB PNG and decodes PNG files into a bitmap, with zlib doing the
 * compression and the checksums. Write sends all rows through one deflate stream and cuts its
 * output into IDAT chunks wherever the buffer fills. Read takes the chunks in file order, checks
 * each CRC before using the data, and inflates into a one-row buffer; each full row is unfiltered,
 * converted and stored before the next begins. The header sets up the row buffers, so it has to
 * come first, and a palette must precede the pixels that use it. Failures are thrown as TPngError.
 */
#include "PngCodec.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam::png {

namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest IDAT chunk written; any size up to 2^31 - 1 is valid.
constexpr size_t ChunkData = 1 << 16;

// PNG stores integers high byte first; the shifts give that on any host, so 640 becomes 00 00 02
// 80.
void putBig32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Each byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit.
uint32_t big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

void writeBytes(FILE* file, const void* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file) != size) throw TPngError("write failed", errno);
}

void writeChunk(FILE* file, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    putBig32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data but not the length, so it starts at the fifth byte of
    // the head.
    uLong crc = crc32(0, head + 4, 4);
    // For a null buffer crc32 returns its start value, which would discard the CRC of the type; an
    // empty chunk such as IEND must skip this call.
    if (size != 0) crc = crc32(crc, data, uInt(size));
    uint8_t tail[4];
    putBig32(tail, uint32_t(crc));
    writeBytes(file, head, sizeof head);
    writeBytes(file, data, size);
    writeBytes(file, tail, sizeof tail);
}

// Owns a deflate or inflate stream.
class TZStream {
public:
    enum class TMode { Deflate, Inflate };
    explicit TZStream(TMode mode) : FMode(mode) {
        const int result = mode == TMode::Deflate ? deflateInit(&Stream, Z_DEFAULT_COMPRESSION) : inflateInit(&Stream);
        // A throw from the constructor means the destructor does not run, so a stream that failed
        // to start is not ended.
        if (result != Z_OK) throw TPngError("out of memory");
    }
    ~TZStream() {
        if (FMode == TMode::Deflate)
            deflateEnd(&Stream);
        else
            inflateEnd(&Stream);
    }
    // A copy would end the same zlib state twice.
    TZStream(const TZStream&) = delete;
    TZStream& operator=(const TZStream&) = delete;

    // Zeroed before the init call, which reads the allocator fields; null there selects zlib's own
    // allocation.
    z_stream Stream{};

private:
    TMode FMode;
};

// [SECTION] Reading

struct THeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t Depth = 0;
    uint8_t ColorType = 0;
    // Samples per pixel, alpha included. 0 marks a combination of colour type and depth that
    // parseHeader rejects.
    int Channels = 0;
};

void readBytes(FILE* file, void* data, size_t size) {
    if (std::fread(data, 1, size, file) != size) {
        // A short read is either an I/O error or the end of the file, and only the first has a
        // meaningful errno.
        if (std::ferror(file)) throw TPngError("read failed", errno);
        throw TPngError("the file is truncated");
    }
}

THeader parseHeader(const std::vector<uint8_t>& data) {
    if (data.size() != 13) throw TPngError("the header chunk is malformed");
    THeader header;
    header.Width = big32(data.data());
    header.Height = big32(data.data() + 4);
    header.Depth = data[8];
    header.ColorType = data[9];
    if (header.Width == 0 || header.Height == 0 || header.Width > 0x7FFFFFFFu || header.Height > 0x7FFFFFFFu)
        throw TPngError("the image size is invalid");
    const uint8_t depth = header.Depth;
    switch (header.ColorType) {
        case 0:
            header.Channels = 1;
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) header.Channels = 0;
            break;
        case 3:
            header.Channels = 1;
            // A palette has at most 256 entries, so 16-bit indices are not valid here although
            // grey allows them.
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8) header.Channels = 0;
            break;
        case 2: header.Channels = (depth == 8 || depth == 16) ? 3 : 0; break;
        case 4: header.Channels = (depth == 8 || depth == 16) ? 2 : 0; break;
        case 6: header.Channels = (depth == 8 || depth == 16) ? 4 : 0; break;
        default: break;
    }
    if (header.Channels == 0) throw TPngError("unsupported colour type or bit depth");
    if (data[10] != 0 || data[11] != 0) throw TPngError("unknown compression or filter method");
    if (data[12] != 0) throw TPngError("interlaced images are not supported");
    return header;
}

// Predicts a byte from its left (a), upper (b) and upper left (c) neighbours by taking the one
// nearest to a + b - c. For 50, 60, 50 the estimate is 60, so b wins. Ties go to a, then b;
// another order would decode some rows wrongly.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `previous` is the row above, unfiltered
// (all zero for the first).
void unfilter(uint8_t type, uint8_t* row, const uint8_t* previous, size_t size, size_t step) {
    switch (type) {
        case 0: break;
        case 1:
            // The loop must run upwards, as each byte adds the already restored one `step` back.
            // The first pixel has no left neighbour and stays as it is. Sums wrap at 256: 200 +
            // 100 gives 44.
            for (size_t i = step; i < size; ++i) row[i] = uint8_t(row[i] + row[i - step]);
            break;
        case 2:
            for (size_t i = 0; i < size; ++i) row[i] = uint8_t(row[i] + previous[i]);
            break;
        case 3:
            // The two neighbours are added as ints, so 255 + 255 halves to 255 instead of wrapping
            // first.
            for (size_t i = 0; i < size; ++i)
                row[i] = uint8_t(row[i] + ((i >= step ? row[i - step] : 0) + previous[i]) / 2);
            break;
        case 4:
            for (size_t i = 0; i < size; ++i)
                row[i] = uint8_t(row[i] + paeth(i >= step ? row[i - step] : 0, previous[i],
                                                i >= step ? previous[i - step] : 0));
            break;
        default: throw TPngError("a row has an unknown filter type");
    }
}

// Sample number `index` of a row of `depth`-bit samples, scaled to 8 bits
// (16-bit samples keep their high byte); palette indices are not scaled.
uint8_t sample(const uint8_t* row, size_t index, uint8_t depth, bool scale) {
    switch (depth) {
        case 16: return row[index * 2];
        case 8: return row[index];
        default: {
            // Samples are packed from the high bit down. At depth 2, index 5 starts at bit 10:
            // byte 1, shifted right by 4, masked with 3. A value of 2 scales to 2 * 255 / 3 = 170.
            const size_t bit = index * depth;
            const unsigned value = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            return scale ? uint8_t(value * 255 / ((1u << depth) - 1)) : uint8_t(value);
        }
    }
}

}  // namespace

// [SECTION] Writing

void Write(FILE* file, const TBitmap& bitmap) {
    const int32_t width = std::max(bitmap.Width(), 0);
    const int32_t height = std::max(bitmap.Height(), 0);
    writeBytes(file, Signature, sizeof Signature);
    uint8_t header[13] = {};
    putBig32(header, uint32_t(width));
    putBig32(header + 4, uint32_t(height));
    header[8] = 8;  // bits per sample
    header[9] = 2;  // RGB
    writeChunk(file, "IHDR", header, sizeof header);

    TZStream z(TZStream::TMode::Deflate);
    // The first byte is never written again, so every row is marked as unfiltered.
    std::vector<uint8_t> line(1 + size_t(width) * 3);  // filter type 0, then R, G, B
    std::vector<uint8_t> out(ChunkData);
    // Runs deflate until it has taken all input, or with Z_FINISH until the stream has ended. A
    // full output buffer means more may be waiting, so the loop goes round again.
    auto pump = [&](int flush) {
        int result = Z_OK;
        do {
            z.Stream.next_out = out.data();
            z.Stream.avail_out = uInt(out.size());
            result = deflate(&z.Stream, flush);
            // Z_BUF_ERROR is let through: it only says there was nothing left to do, as when the
            // previous round filled the buffer exactly.
            if (result == Z_STREAM_ERROR) throw TPngError("compression failed");
            const size_t produced = out.size() - z.Stream.avail_out;
            if (produced != 0) writeChunk(file, "IDAT", out.data(), produced);
        } while (z.Stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (int32_t y = 0; y < height; ++y) {
        const TRGB* row = bitmap.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            line[1 + size_t(x) * 3] = row[x].r;
            line[2 + size_t(x) * 3] = row[x].g;
            line[3 + size_t(x) * 3] = row[x].b;
        }
        // The stream reads straight from `line`, so pump has to use it up before the next row
        // overwrites it.
        z.Stream.next_in = line.data();
        z.Stream.avail_in = uInt(line.size());
        pump(Z_NO_FLUSH);
    }
    // deflate may hold back input until now, so a small image can get all its IDAT data from this
    // call.
    pump(Z_FINISH);
    writeChunk(file, "IEND", nullptr, 0);
}

// [SECTION] Reading (entry)

void Read(FILE* file, TBitmap& bitmap) {
    uint8_t signature[8] = {};
    // A plain fread, so that a file shorter than the signature is reported as not a PNG rather
    // than as truncated.
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        std::memcmp(signature, Signature, sizeof signature) != 0)
        throw TPngError("not a PNG file");

    THeader header;
    bool haveHeader = false;
    std::array<TRGB, 256> palette{};
    size_t paletteSize = 0;
    TZStream z(TZStream::TMode::Inflate);
    // Set when inflate reports the end of the stream; IDAT bytes after that are ignored.
    bool ended = false;
    size_t rowBytes = 0;
    size_t step = 0;
    std::vector<uint8_t> current;
    std::vector<uint8_t> previous;
    size_t filled = 0;  // bytes of `current` (filter byte first) inflated so far
    uint32_t y = 0;
    std::vector<uint8_t> data;

    // Needs a full `current` and y below the height. The row is restored in place first, because
    // the next row's filter refers to these bytes.
    auto emitRow = [&]() {
        uint8_t* row = current.data() + 1;
        unfilter(current[0], row, previous.data() + 1, rowBytes, step);
        TRGB* out = bitmap.Row(int32_t(y));
        for (uint32_t x = 0; x < header.Width; ++x) {
            const size_t base = size_t(x) * size_t(header.Channels);
            if (header.ColorType == 3) {
                const uint8_t index = sample(row, x, header.Depth, false);
                // The palette array has 256 slots, so the index cannot leave it, but slots beyond
                // the file's own palette hold no colour from the file.
                if (index >= paletteSize) throw TPngError("a pixel's palette index is out of range");
                out[x] = palette[index];
            } else if (header.Channels <= 2) {
                // For grey with alpha, base steps by two samples, so the alpha is passed over.
                const uint8_t grey = sample(row, base, header.Depth, true);
                out[x] = {grey, grey, grey};
            } else {
                // TRGB starts with blue while the file starts with red, hence the descending
                // offsets. A fourth sample, alpha, is not read.
                out[x] = {sample(row, base + 2, header.Depth, true), sample(row, base + 1, header.Depth, true),
                          sample(row, base, header.Depth, true)};
            }
        }
        // The restored row becomes the row above; the stale bytes now in `current` are all
        // overwritten before it counts as full.
        std::swap(current, previous);
        filled = 0;
        ++y;
    };

    for (;;) {
        uint8_t head[8];
        readBytes(file, head, sizeof head);
        const uint32_t length = big32(head);
        if (length > 0x7FFFFFFFu) throw TPngError("a chunk is too long");
        const char type[5] = {char(head[4]), char(head[5]), char(head[6]), char(head[7]), 0};
        // A chunk's data is read in pieces, so a length that the file does
        // not hold takes no memory.
        data.clear();
        uLong crc = crc32(0, head + 4, 4);
        // A length of 150000 is read as 65536, 65536 and 18928 bytes.
        for (uint32_t left = length; left != 0;) {
            const size_t piece = std::min<size_t>(left, ChunkData);
            const size_t at = data.size();
            data.resize(at + piece);
            readBytes(file, data.data() + at, piece);
            left -= uint32_t(piece);
        }
        if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
        uint8_t tail[4];
        readBytes(file, tail, sizeof tail);
        if (big32(tail) != uint32_t(crc)) throw TPngError(std::string("the CRC of a chunk ") + type + " is wrong");

        const std::string name = type;
        if (!haveHeader && name != "IHDR") throw TPngError("the file does not start with a header chunk");
        if (name == "IHDR") {
            if (haveHeader) throw TPngError("the file has two header chunks");
            header = parseHeader(data);
            haveHeader = true;
            // This check comes before the casts to int32_t and before memory is taken for the
            // size.
            if (header.Width > uint32_t(TBitmap::MaxSide) || header.Height > uint32_t(TBitmap::MaxSide))
                throw TPngError("the image is too large");
            try {
                // From here on the bitmap is being overwritten, so a later error leaves it partly
                // decoded.
                bitmap.SetSize(int32_t(header.Width), int32_t(header.Height));
            } catch (const EInvalidGraphic& error) {
                throw TPngError(error.Message());
            }
            // Rows are padded to whole bytes: 10 one-bit pixels take 2 bytes.
            const size_t bits = size_t(header.Width) * size_t(header.Channels) * header.Depth;
            rowBytes = (bits + 7) / 8;
            // The distance in bytes to the same channel of the pixel on the left: 6 for 16-bit
            // RGB, and 1 for samples smaller than a byte.
            step = std::max<size_t>(1, size_t(header.Channels) * header.Depth / 8);
            current.assign(rowBytes + 1, 0);
            // The zeros stand in for the missing row above the first one.
            previous.assign(rowBytes + 1, 0);
        } else if (name == "PLTE") {
            if (data.size() % 3 != 0 || data.size() > 768) throw TPngError("the palette is malformed");
            paletteSize = data.size() / 3;
            for (size_t i = 0; i < paletteSize; ++i)
                palette[i] = {data[i * 3 + 2], data[i * 3 + 1], data[i * 3]};
        } else if (name == "IDAT") {
            if (header.ColorType == 3 && paletteSize == 0) throw TPngError("a palette image has no palette");
            z.Stream.next_in = data.data();
            z.Stream.avail_in = uInt(data.size());
            // A row may span several IDAT chunks and a chunk may hold many rows; the stream,
            // `current` and `filled` carry the state from one chunk to the next.
            while (z.Stream.avail_in != 0 && !ended) {
                // Past the last row only the stream's end may follow.
                uint8_t spare = 0;
                // The stream's closing bytes can arrive after the last row is out. inflate still
                // needs room to write, so it gets one spare byte, and if that is used there was
                // more data than the image has rows.
                const bool complete = y == header.Height;
                z.Stream.next_out = complete ? &spare : current.data() + filled;
                z.Stream.avail_out = complete ? 1 : uInt(current.size() - filled);
                const int result = inflate(&z.Stream, Z_NO_FLUSH);
                // Z_BUF_ERROR: no progress although there was input and room.
                if (result != Z_OK && result != Z_STREAM_END) throw TPngError("the image data is corrupt");
                if (complete) {
                    if (z.Stream.avail_out == 0) throw TPngError("the image data is too long");
                } else {
                    filled = current.size() - z.Stream.avail_out;
                    // Output space ends at the row's end, so one call never runs into the next
                    // row.
                    if (filled == current.size()) emitRow();
                }
                ended = result == Z_STREAM_END;
            }
        } else if (name == "IEND") {
            break;
        } else if ((head[4] & 0x20) == 0) {
            throw TPngError("unknown critical chunk " + name);
        }
    }
    // y grows only in emitRow, so a missing or half-filled last row is caught here.
    if (!haveHeader || y != header.Height) throw TPngError("the image data is truncated");
}

}  // namespace gleam::png
