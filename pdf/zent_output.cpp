// The output stream of a document: a growing memory buffer, optionally fed
// through deflate, flushed to the file through the context's write callback;
// and the engine's own formatter, which decides the form of every number
// written into a PDF file without going through the C locale.
#include "pdf/zent_internal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zentdigits::decimalBackward;
using zentdigits::decimalCount;
using zentdigits::decimalDigits;

constexpr std::size_t kInitialBuffer = 65536;
// The room the buffer is given at once: a flush piece and the write that
// overshoots it.  The buffer's doublings up to there stay in place, and
// only the bytes written are touched, not every size it passes on its way.
constexpr std::size_t kBufferRoom = 2 * kZentFlushPieceBytes;

voidpf zentDeflateAlloc(voidpf opaque, uInt items, uInt size) {
    auto* ctx = static_cast<ZentContext*>(opaque);
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    return zentAlloc(ctx, bytes, "deflate");
}

void zentDeflateFree(voidpf opaque, voidpf address) {
    zentFree(static_cast<ZentContext*>(opaque), address);
}

ZentOutputBuffer* outputOf(ZentContext* ctx) {
    if (!zentValid(ctx))
        return nullptr;
    return ctx->output;
}

// Gives zlib the free room of the buffer as its output.
void offerRoom(ZentOutputBuffer* out) {
    out->deflateStream.next_out = out->buffer.data() + out->used;
    const std::size_t room = out->buffer.size() - out->used;
    out->deflateStream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 0x40000000u));
}

// Moves the cursor past what zlib has written.
void takeOutput(ZentOutputBuffer* out) {
    out->used = static_cast<std::size_t>(out->deflateStream.next_out - out->buffer.data());
}

// Compressed streams collected up to this size are compressed at their end;
// a few of them are remembered with their compressed bytes.
constexpr std::size_t kCollectLimit = 16384;
constexpr std::size_t kRememberedStreams = 8;

// Releases the kept deflate stream; false when zlib reports the stream as
// not finished.
bool releaseDeflate(ZentOutputBuffer* out) {
    if (!out->deflateReady)
        return true;
    out->deflateReady = 0;
    return deflateEnd(&out->deflateStream) == Z_OK;
}

// Bytes written as they are, outside a compressed stream.
void writePlain(ZentContext* ctx, ZentOutputBuffer* out, const void* bytes, std::size_t length) {
    if (length == 0)
        return;
    zentReserveOutput(ctx, length);
    if (out->failed)
        return;
    std::memcpy(out->buffer.data() + out->used, bytes, length);
    out->used += length;
}

// Sets the kept deflate stream up for the open stream's level.  False
// (reported) when zlib cannot set it up.
bool startDeflate(ZentContext* ctx, ZentOutputBuffer* out) {
    z_stream& z = out->deflateStream;
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = nullptr;
    z.avail_out = 0;
    if (out->deflateReady && out->deflateLevel == out->streamLevel && deflateReset(&z) == Z_OK)
        return true;
    releaseDeflate(out);
    if (deflateInit(&z, out->streamLevel) != Z_OK) {
        zentError(ctx, ZENT_ERR_INTERNAL, "deflateInit");
        return false;
    }
    out->deflateReady = 1;
    out->deflateLevel = out->streamLevel;
    return true;
}

// Runs deflate over the bytes, the output going into the buffer.
void feedDeflate(ZentContext* ctx, ZentOutputBuffer* out, const void* bytes, std::size_t length) {
    z_stream& z = out->deflateStream;
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::size_t remaining = length;
    while (remaining > 0) {
        // zlib counts its input in 32-bit units; feed large blocks in pieces.
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(remaining, 0x40000000u));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = piece;
        z.avail_out = 0;
        while (z.avail_in > 0) {
            if (z.avail_out == 0) {
                zentReserveOutput(ctx, z.avail_in / 4 + 16);
                offerRoom(out);
            }
            const uInt before = z.avail_in;
            const uInt roomBefore = z.avail_out;
            const int rc = deflate(&z, Z_NO_FLUSH);
            takeOutput(out);
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                zentError(ctx, ZENT_ERR_INTERNAL, "deflate");
                return;
            }
            if (z.avail_in == before && z.avail_out == roomBefore && z.avail_out != 0) {
                // No progress with room to spare: stop rather than loop forever.
                zentError(ctx, ZENT_ERR_INTERNAL, "deflate makes no progress");
                return;
            }
        }
        in += piece;
        remaining -= piece;
    }
}

// Finishes the open compressed stream; false when zlib could not finish it
// (reported; the deflate stream is then released).
bool finishDeflate(ZentContext* ctx, ZentOutputBuffer* out) {
    z_stream& z = out->deflateStream;
    z.next_in = nullptr;
    z.avail_in = 0;
    bool finished = false;
    for (;;) {
        zentReserveOutput(ctx, 128);
        offerRoom(out);
        const uInt roomBefore = z.avail_out;
        const int rc = deflate(&z, Z_FINISH);
        takeOutput(out);
        if (rc == Z_STREAM_END) {
            finished = true;
            break;
        }
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out == roomBefore) {
            zentError(ctx, ZENT_ERR_INTERNAL, "deflate finish");
            break;
        }
    }
    out->compressing = 0;
    // A finished stream is kept for the next one; an unfinished one is
    // released, which reports it.
    if (!finished && !releaseDeflate(out))
        zentError(ctx, ZENT_ERR_INTERNAL, "deflateEnd");
    return finished;
}

// Ends the collecting of the open stream: sets zlib up and compresses what
// was collected, which is handed back.  When zlib cannot be set up the
// stream is written uncompressed from here on, as without deflate.
std::string stopCollecting(ZentContext* ctx, ZentOutputBuffer* out) {
    std::string input = std::move(out->collected);
    out->collected.clear();
    out->collecting = 0;
    if (!startDeflate(ctx, out)) {
        out->compressing = 0;
        writePlain(ctx, out, input.data(), input.size());
        return input;
    }
    feedDeflate(ctx, out, input.data(), input.size());
    return input;
}

}  // namespace

bool zentFileAsLeft(ZentContext* ctx) {
    if (!zentValid(ctx) || !ctx->sourceFile || ctx->fileLength < 0)
        return true;
    if (!ctx->changedByOther) {
        struct stat st {};
        if (::fstat(fileno(ctx->sourceFile), &st) == 0 && static_cast<std::int64_t>(st.st_size) == ctx->fileLength)
            return true;
        ctx->changedByOther = true;
        zentLogMessage("the file is %lld bytes long where the engine left it at %lld: another program changed it\n",
                       static_cast<long long>(st.st_size), static_cast<long long>(ctx->fileLength));
    }
    return false;
}

namespace {

// Drops the buffer after a failed write to the file and cuts the file back to
// its length at the open, so the source never keeps a half-written update.
// A file that another program changed meanwhile is not cut: the bytes
// after the document may be that program's.
void failOutput(ZentContext* ctx, ZentOutputBuffer* out, const char* reason) {
    zentEndFlusher(ctx);
    releaseDeflate(out);
    out->compressing = 0;
    out->collecting = 0;
    out->collected = {};
    out->buffer = {};
    out->used = 0;
    out->failed = 1;
    if (ctx->sourceFile) {
        std::fflush(ctx->sourceFile);
        if (!zentFileAsLeft(ctx)) {
            reason = "another program changed the file while the update was appended; its bytes are left as they are";
        } else if (ftruncate(fileno(ctx->sourceFile), static_cast<off_t>(ctx->sourceLength)) != 0) {
            zentError(ctx, ZENT_ERR_FILE, "cannot cut the file back to its length");
        } else {
            ctx->tornTailAt = -1;
            ctx->fileLength = ctx->sourceLength;
        }
    }
    zentError(ctx, ZENT_ERR_FILE, reason);
}

// The digits of magnitude (at least one), after the sign and the pad
// characters that bring them to width.
char* unsignedText(char* at, std::uint64_t magnitude, int base, int width, char pad, bool negative) {
    if (negative)
        *at++ = '-';
    int n;
    if (base == 16) {
        n = 1;
        while (n < 16 && (magnitude >> (4 * n)) != 0)
            ++n;
    } else {
        n = decimalCount(magnitude);
    }
    if (n < width) {
        std::memset(at, pad, static_cast<std::size_t>(width - n));
        at += width - n;
    }
    if (base == 16) {
        static const char digits[] = "0123456789ABCDEF";
        for (int i = n - 1; i >= 0; --i)
            *at++ = digits[(magnitude >> (4 * i)) & 0xF];
    } else {
        decimalBackward(at + n, magnitude);
        at += n;
    }
    return at;
}

// The text of zentFormatInteger at at, which has room for the width (at most 1024)
// plus 24 bytes; returns its end.
char* integerText(char* at, std::int64_t value, int width, char pad, int base) {
    if (width < 0)
        width = 0;
    if (width > 1024)
        width = 1024;
    if (value == 0) {
        const int n = std::max(width, 1);
        std::memset(at, '0', static_cast<std::size_t>(n));
        return at + n;
    }
    if (base == 16)
        return unsignedText(at, static_cast<std::uint32_t>(value), 16, width, pad, false);
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)
                 : static_cast<std::uint64_t>(value);
    return unsignedText(at, magnitude, 10, width, pad, negative);
}

// Room that realText needs.
constexpr std::size_t kRealRoom = 32;

// The text of zentFormatReal at at (kRealRoom bytes); returns its end.
char* realText(ZentContext* ctx, char* at, double x) {
    int digits = zentValid(ctx) ? ctx->realDigits : 4;
    if (digits < 0)
        digits = 0;
    if (digits > 6)
        digits = 6;
    if (std::isnan(x) || std::fabs(x) < 0.000015) {
        *at++ = '0';
        return at;
    }
    bool negative = false;
    if (x < 0) {
        negative = true;
        x = -x;
    }
    if (x >= 32768.0) {
        double whole = std::floor(x + 0.5);
        if (whole > 2147483647.0) {
            // Beyond the largest integer a PDF reader must accept: the
            // largest one is written instead.
            zentError(ctx, ZENT_ERR_RANGE, "real number out of range");
            whole = 2147483647.0;
        }
        return integerText(at, static_cast<std::int64_t>(negative ? -whole : whole), 0, ' ', 10);
    }
    // x and the scaled fraction lie in [0, 32768) and [0, 1000001): their
    // floor is their truncation.
    double whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double fraction = x - whole;
    static constexpr double kScale[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const double scale = kScale[digits];
    auto n = static_cast<std::int64_t>(fraction * scale + 0.5);
    if (n >= static_cast<std::int64_t>(scale)) {
        whole += 1;
        n = 0;
    }
    // Below 32769 here: five digits at most.
    const auto w = static_cast<std::uint32_t>(whole);
    if (w == 0 && n == 0) {
        *at++ = '0';
        return at;
    }
    if (negative)
        *at++ = '-';
    at += 1 + (w >= 10) + (w >= 100) + (w >= 1000) + (w >= 10000);
    decimalDigits(at, w);
    if (n != 0) {
        // exactly `digits` digits with leading zeros, then trailing zeros dropped
        *at++ = '.';
        auto fractionDigits = static_cast<std::uint32_t>(n);
        int count = digits;
        while (fractionDigits % 10 == 0) {
            fractionDigits /= 10;
            --count;
        }
        std::memset(at, '0', 6);
        decimalDigits(at + count, fractionDigits);
        at += count;
    }
    return at;
}

}  // namespace

void zentCreateOutput(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    if (!ctx->output)
        ctx->output = new ZentOutputBuffer{};
}

void zentResetOutput(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out)
        return;
    releaseDeflate(out);
    out->collecting = 0;
    out->collected.clear();
    out->buffer.clear();
    out->buffer.reserve(kBufferRoom);
    out->buffer.resize(kInitialBuffer);
    out->used = 0;
    out->flushedBytes = 0;
    out->compressing = 0;
    out->failed = 0;
    out->deflateStream = z_stream{};
    out->deflateStream.zalloc = zentDeflateAlloc;
    out->deflateStream.zfree = zentDeflateFree;
    out->deflateStream.opaque = ctx;
}

void zentFreeOutput(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out)
        return;
    releaseDeflate(out);
    delete out;
    ctx->output = nullptr;
}

std::int64_t zentOutputOffset(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out)
        return 0;
    return out->flushedBytes + static_cast<std::int64_t>(out->used);
}

void zentReserveOutput(ZentContext* ctx, std::size_t count) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out || out->failed || count <= out->buffer.size() - out->used)
        return;
    std::size_t size = out->buffer.size();
    if (size == 0)
        size = kInitialBuffer;
    while (out->used + count > size)
        size *= 2;
    if (size != out->buffer.size())
        out->buffer.resize(size);
}

void zentWriteBytes(ZentContext* ctx, const void* bytes, std::size_t length) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out || out->failed || length == 0 || !bytes)
        return;
    if (!out->compressing && length <= out->buffer.size() - out->used) {
        // the common case: plain bytes that fit
        std::memcpy(out->buffer.data() + out->used, bytes, length);
        out->used += length;
        return;
    }
    if (out->buffer.empty())
        return;  // no document initialised yet
    if (!out->compressing) {
        writePlain(ctx, out, bytes, length);
        return;
    }
    if (out->collecting) {
        if (out->collected.size() + length <= kCollectLimit) {
            out->collected.append(static_cast<const char*>(bytes), length);
            return;
        }
        stopCollecting(ctx, out);
        if (!out->compressing) {
            writePlain(ctx, out, bytes, length);
            return;
        }
    }
    feedDeflate(ctx, out, bytes, length);
}

void zentPuts(ZentContext* ctx, std::string_view text) {
    zentWriteBytes(ctx, text.data(), text.size());
}

void zentPutc(ZentContext* ctx, int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    zentWriteBytes(ctx, &b, 1);
}

void zentBeginDeflate(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out || out->compressing || out->failed)
        return;
    out->streamLevel = ctx->compressLevel;
    out->collected.clear();
    out->collecting = 1;
    out->compressing = 1;
}

void zentEndDeflate(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out || !out->compressing)
        return;
    const bool collected = out->collecting != 0;
    std::string input;
    const std::size_t start = out->used;
    if (collected) {
        for (ZentOutputBuffer::Deflated& r : out->remembered) {
            if (r.level == out->streamLevel && r.input == out->collected) {
                r.lastUse = ++out->streamUses;
                out->collecting = 0;
                out->compressing = 0;
                out->collected.clear();
                writePlain(ctx, out, r.output.data(), r.output.size());
                return;
            }
        }
        input = stopCollecting(ctx, out);
        if (!out->compressing)
            return;  // written uncompressed
    }
    if (!finishDeflate(ctx, out) || !collected || out->failed)
        return;
    ZentOutputBuffer::Deflated entry{out->streamLevel, std::move(input),
                                     std::string(reinterpret_cast<const char*>(out->buffer.data()) + start,
                                                 out->used - start),
                                     ++out->streamUses};
    if (out->remembered.size() < kRememberedStreams) {
        out->remembered.push_back(std::move(entry));
        return;
    }
    auto oldest = std::min_element(out->remembered.begin(), out->remembered.end(),
                                   [](const ZentOutputBuffer::Deflated& a, const ZentOutputBuffer::Deflated& b) {
                                       return a.lastUse < b.lastUse;
                                   });
    *oldest = std::move(entry);
}

void zentFlushOutput(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out || !ctx->writeProc || out->compressing || out->failed)
        return;
    if (out->used == 0)
        return;
    const std::size_t written = ctx->writeProc(ctx, out->buffer.data(), out->used);
    if (written != out->used) {
        failOutput(ctx, out, "write to the file failed");
        return;
    }
    out->flushedBytes += static_cast<std::int64_t>(written);
    out->used = 0;
}

std::string_view zentWrittenSince(ZentContext* ctx, std::int64_t from) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out || out->failed || from < out->flushedBytes || from > zentOutputOffset(ctx))
        return std::string_view();
    const std::size_t at = static_cast<std::size_t>(from - out->flushedBytes);
    return std::string_view(reinterpret_cast<const char*>(out->buffer.data()) + at, out->used - at);
}

void zentFlushWhenFull(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (out && out->used >= kZentFlushPieceBytes)
        zentFlushOutput(ctx);
}

void zentFailOutput(ZentContext* ctx, const char* reason) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (out && !out->failed)
        failOutput(ctx, out, reason);
}

void zentAbandonUpdate(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->discardUpdate = 1;
    // Only a file that already received part of the update is cut back: one
    // that received nothing keeps every byte, a torn tail after it included.
    ZentOutputBuffer* out = outputOf(ctx);
    if (out && !out->failed && out->flushedBytes > ctx->sourceLength)
        failOutput(ctx, out, "the update was given up");
}

int zentFinishOutput(ZentContext* ctx) {
    ZentOutputBuffer* out = outputOf(ctx);
    if (!out)
        return 0;
    zentFlushOutput(ctx);
    if (out->failed)
        return 0;
    if (ctx->sourceFile) {
        // The update is on the disk before the close reports it appended:
        // a sync that fails takes it back, and so does a flush made while it
        // was written (its failure would not show again).
        const bool flushed = zentEndFlusher(ctx);
        if (!flushed || std::fflush(ctx->sourceFile) != 0 || ::fsync(fileno(ctx->sourceFile)) != 0) {
            failOutput(ctx, out, "cannot sync the file");
            return 0;
        }
        // The update stands at the file's end only when no other program
        // appended to the file or cut it since the last append.
        if (!zentFileAsLeft(ctx)) {
            failOutput(ctx, out, "the file was changed by another program");
            return 0;
        }
    }
    return 1;
}

namespace {

// Bytes appended before the disk is asked to bring them in.
constexpr std::int64_t kWritebackPiece = std::int64_t{4} << 20;

// Asks for the appended bytes to be flushed to the disk once a few
// megabytes have gathered since the last request, while the update goes on:
// the sync that ends the update then waits for the last piece only, not for
// the whole update at once.
void startWriteback(ZentContext* ctx, int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0)
        return;
    if (ctx->writebackFrom < 0 || ctx->writebackFrom > end)
        ctx->writebackFrom = ctx->sourceLength < end ? ctx->sourceLength : end;
    if (end - ctx->writebackFrom < kWritebackPiece)
        return;
    if (!ctx->flusher)
        ctx->flusher = std::make_unique<platform::BackgroundSync>(fd);
    ctx->flusher->request();
    ctx->writebackFrom = end;
}

}  // namespace

std::size_t zentFileWrite(ZentContext* ctx, const void* bytes, std::size_t length) {
    if (!zentValid(ctx) || !ctx->sourceFile)
        return 0;
    // Nothing is appended to a file that another program changed since the
    // engine left it: the update would land after that program's bytes.
    if (!zentFileAsLeft(ctx))
        return 0;
    // A torn update after the document goes before anything is appended.
    if (ctx->tornTailAt >= 0) {
        if (std::fflush(ctx->sourceFile) != 0 ||
            ftruncate(fileno(ctx->sourceFile), static_cast<off_t>(ctx->tornTailAt)) != 0)
            return 0;
        ctx->fileLength = ctx->tornTailAt;
        ctx->tornTailAt = -1;
    }
    // The file is open for appending, so every write lands at its end.  The
    // bytes go to the descriptor at once (the stream's own buffer, which
    // holds nothing, is emptied first), with no positioning call: every read
    // of the source positions the file itself.
    if (std::fflush(ctx->sourceFile) != 0)
        return 0;
    const int fd = fileno(ctx->sourceFile);
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (ctx->fileLength >= 0)
        ctx->fileLength += static_cast<std::int64_t>(done);
    if (done > 0)
        startWriteback(ctx, fd);
    return done;
}

// ---------------------------------------------------------------------------
// Formatter

void zentFormatInteger(std::string& target, std::int64_t value, int width, char pad, int base) {
    char text[1024 + 32];
    target.append(text, integerText(text, value, width, pad, base));
}

char* zentDecimalFallback(char* at, std::int64_t value, int width) {
    return integerText(at, value, width, '0', 10);
}

void zentFormatReal(ZentContext* ctx, std::string& target, double x) {
    char text[kRealRoom];
    target.append(text, realText(ctx, text, x));
}

void zentWriteOperator(ZentContext* ctx, const float* values, int count, std::string_view op) {
    if (!zentValid(ctx) || count < 0 || count > 6 || op.size() > 16)
        return;
    char text[6 * (kRealRoom + 1) + 16];
    char* at = text;
    for (int i = 0; i < count; ++i) {
        at = realText(ctx, at, static_cast<double>(values[i]));
        *at++ = ' ';
    }
    std::memcpy(at, op.data(), op.size());
    at += op.size();
    zentWriteBytes(ctx, text, static_cast<std::size_t>(at - text));
}

namespace {

// Where the formatter puts its text: a fixed area while the text fits there,
// else (and from the start when there is no area) the spill string.
class FormatSink {
public:
    FormatSink(char* area, std::size_t size, std::string& spill)
        : begin_(area), at_(area), end_(area + size), spill_(spill), spilled_(area == nullptr) {
        if (spilled_)
            spill_.clear();
    }

    void append(const char* text, std::size_t length) {
        if (!spilled_ && length <= static_cast<std::size_t>(end_ - at_)) {
            std::memcpy(at_, text, length);
            at_ += length;
            return;
        }
        spill();
        spill_.append(text, length);
    }

    void push(char c) { append(&c, 1); }

    // Room for a number of at most length bytes: at the end of the area when
    // it fits, else in scratch; end() takes what was written there.
    char* room(std::size_t length) {
        if (!spilled_ && length <= static_cast<std::size_t>(end_ - at_))
            return at_;
        spill();
        return scratch_;
    }
    void end(char* past) {
        if (spilled_)
            spill_.append(scratch_, past);
        else
            at_ = past;
    }

    std::string_view text() const {
        return spilled_ ? std::string_view(spill_) : std::string_view(begin_, static_cast<std::size_t>(at_ - begin_));
    }

    bool zeroByte = false;  // a %c wrote a zero byte

private:
    void spill() {
        if (!spilled_) {
            spill_.assign(begin_, at_);
            spilled_ = true;
        }
    }

    char* begin_;
    char* at_;
    char* end_;
    std::string& spill_;
    bool spilled_;
    char scratch_[1024 + 32];
};

// The room integerText needs for a width.
std::size_t integerRoom(int width) { return static_cast<std::size_t>(std::clamp(width, 0, 1024)) + 24; }

void formatInto(ZentContext* ctx, FormatSink& out, const char* format, const ZentFormatArg* args,
                std::size_t argCount) {
    std::size_t next = 0;
    auto take = [&]() -> const ZentFormatArg* {
        if (next < argCount)
            return &args[next++];
        return nullptr;
    };
    const char* p = format;
    for (;;) {
        // The text up to the next conversion in one piece.
        const char* run = p;
        while (*p != '\0' && *p != '%')
            ++p;
        if (p != run)
            out.append(run, static_cast<std::size_t>(p - run));
        if (*p == '\0')
            break;
        ++p;
        if (*p == '\0')
            break;
        char pad = ' ';
        int width = 0;
        if (*p == '0') {
            pad = '0';
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            if (width < 100000)
                width = width * 10 + (*p - '0');
            ++p;
        }
        bool longFlag = false;
        if (*p == 'l') {
            longFlag = true;
            ++p;
        }
        const char conv = *p;
        if (conv == '\0') {
            if (longFlag) {
                take();
                zentError(ctx, ZENT_ERR_INTERNAL, "bad conversion");
            }
            break;
        }
        ++p;
        if (longFlag && conv != 'd' && conv != 'X') {
            take();
            zentError(ctx, ZENT_ERR_INTERNAL, "bad conversion");
            continue;
        }
        switch (conv) {
        case '%':
            out.push('%');
            break;
        case 'c': {
            const ZentFormatArg* a = take();
            if (a && a->kind == ZentFormatArg::Int) {
                const char c = static_cast<char>(a->i & 0xFF);
                out.zeroByte = out.zeroByte || c == '\0';
                out.push(c);
            } else {
                zentError(ctx, ZENT_ERR_INTERNAL, "argument does not match %c");
            }
            break;
        }
        case 's': {
            const ZentFormatArg* a = take();
            if (a && a->kind == ZentFormatArg::Text) {
                if (a->s)
                    out.append(a->s, std::strlen(a->s));
            } else {
                zentError(ctx, ZENT_ERR_INTERNAL, "argument does not match %s");
            }
            break;
        }
        case 'd':
        case 'X': {
            const ZentFormatArg* a = take();
            if (a && a->kind == ZentFormatArg::Int)
                out.end(integerText(out.room(integerRoom(width)), a->i, width, pad, conv == 'X' ? 16 : 10));
            else
                zentError(ctx, ZENT_ERR_INTERNAL, "argument does not match an integer");
            break;
        }
        case 'f': {
            const ZentFormatArg* a = take();
            if (a && a->kind == ZentFormatArg::Real)
                out.end(realText(ctx, out.room(kRealRoom), a->d));
            else if (a && a->kind == ZentFormatArg::Int)
                out.end(realText(ctx, out.room(kRealRoom), static_cast<double>(a->i)));
            else
                zentError(ctx, ZENT_ERR_INTERNAL, "argument does not match %f");
            break;
        }
        default:
            zentError(ctx, ZENT_ERR_INTERNAL, "unknown conversion");
            break;
        }
    }
}

}  // namespace

int zentFormat(ZentContext* ctx, std::string& target, const char* format,
               const ZentFormatArg* args, std::size_t argCount) {
    FormatSink out(nullptr, 0, target);
    if (!format)
        return 0;
    formatInto(ctx, out, format, args, argCount);
    return static_cast<int>(target.size());
}

void zentPrintfArgs(ZentContext* ctx, const char* format, const ZentFormatArg* args,
                    std::size_t argCount) {
    if (!zentValid(ctx) || !format)
        return;
    // Formatted on the stack; a longer text goes on in a string kept for the
    // next one (one engine thread).
    char area[1024];
    thread_local std::string spill;
    FormatSink out(area, sizeof area, spill);
    formatInto(ctx, out, format, args, argCount);
    std::string_view text = out.text();
    // As with a C string, the text ends at a zero byte (a %c of 0).
    if (out.zeroByte)
        text = text.substr(0, text.find('\0'));
    zentWriteBytes(ctx, text.data(), text.size());
}
