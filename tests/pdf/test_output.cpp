// Output stream: number formatting, buffering and flushing, deflate, and what
// happens to the file when writing fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <csignal>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "engine_doc_fixture.h"
#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"

using enginetest::CapturedDoc;
using enginetest::readFile;

namespace {

std::string real(double v) {
    CapturedDoc d;
    std::string s;
    zentFormatReal(d.ctx, s, v);
    return s;
}

std::string inflateAll(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the zlib stream";
    inflateEnd(&z);
    return out;
}

std::string tempPath(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("zent_out_" + std::to_string(getpid()) + "_" + name);
    return dir.string();
}

}  // namespace

TEST(ZentFormat, RealNumbers) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},         {-0.5, "-0.5"},       {12.30004, "12.3"},     {2.99996, "3"},
        {0.00004, "0"},       {-0.00004, "0"},      {0.00005, "0.0001"},    {1.0 / 255, "0.0039"},
        {595, "595"},         {32767.99996, "32768"}, {32768.5, "32769"},   {-40000.5, "-40001"},
        {100000.4, "100000"}, {0, "0"},             {-0.0, "0"},            {-0.00006, "-0.0001"},
        {1.23456, "1.2346"},  {-12.5, "-12.5"},     {0.10001, "0.1"},       {841.89, "841.89"},
        {-0.99999, "-1"},     {NAN, "0"},           {3e9, "2147483647"},    {-3e9, "-2147483647"},
        {INFINITY, "2147483647"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real(c.value), c.text) << "value " << c.value;
}

TEST(ZentFormat, IntegersAndConversions) {
    CapturedDoc d;
    const auto fmt = [&](const char* f, auto... args) {
        std::string s;
        const ZentFormatArg list[] = {ZentFormatArg(args)..., ZentFormatArg(0)};
        zentFormat(d.ctx, s, f, list, sizeof...(args));
        return s;
    };
    EXPECT_EQ(fmt("%010ld 00000 n \n", 1234), "0000001234 00000 n \n");
    EXPECT_EQ(fmt("%05ld", 0), "00000");
    EXPECT_EQ(fmt("%d", 0), "0");
    EXPECT_EQ(fmt("%X", 255), "FF");
    EXPECT_EQ(fmt("%X", -1), "FFFFFFFF");
    EXPECT_EQ(fmt("%d", -7), "-7");
    EXPECT_EQ(fmt("%05d", -42), "-00042");
    EXPECT_EQ(fmt("%d", INT32_MIN), "-2147483648");
    EXPECT_EQ(fmt("%ld", std::int64_t{5000000000}), "5000000000");  // offsets past 4 GiB
    EXPECT_EQ(fmt("%5d", 42), "   42");
    EXPECT_EQ(fmt("100%% %s/%c", "ab", 'Z'), "100% ab/Z");
    EXPECT_EQ(fmt("%f %f", 1.5, 2), "1.5 2");
    // Unknown conversions write nothing and use no argument; "l" before
    // anything but d or X uses one.
    EXPECT_EQ(fmt("a%qb%d", 3), "ab3");
    EXPECT_EQ(fmt("a%lsb%d", "x", 4), "ab4");
    // Arguments that do not match, or are missing, write nothing.
    EXPECT_EQ(fmt("[%d][%s][%c]", "text", 5, 2.5), "[][][]");
    EXPECT_EQ(fmt("[%d %s %f]"), "[  ]");
    EXPECT_EQ(fmt("end%"), "end");
}

TEST(ZentFormat, DecimalWriterAgreesWithTheFormatter) {
    // The object headers and cross-reference rows are written with the
    // decimal writer: it must give what "%0<width>ld" gives.
    const std::int64_t values[] = {0, 1, 9, 10, 99, 100, 4095, 9999, 10000, 99999, 100000, 123456, 99999999,
                                   100000000, 1234567890, 4294967295LL, 4294967296LL,
                                   9999999999LL, 10000000000LL, 99999999999999999LL,
                                   INT64_MAX, -1, -42, INT64_MIN};
    std::vector<std::int64_t> all(std::begin(values), std::end(values));
    for (std::int64_t p = 10;; p *= 10) {
        all.insert(all.end(), {p - 1, p, p + 1});
        if (p > INT64_MAX / 10) break;
    }
    for (std::int64_t v : all) {
        for (int width : {0, 1, 5, 10, 19, 20, 21, 40}) {
            std::string want;
            zentFormatInteger(want, v, width, '0', 10);
            if (v >= 0) {
                // The formatter's own digit count is checked against printf's.
                char printed[64];
                std::snprintf(printed, sizeof printed, "%0*lld", width, static_cast<long long>(v));
                EXPECT_EQ(want, printed) << v << " width " << width;
            }
            char text[64];
            std::fill(std::begin(text), std::end(text), 'x');
            const char* end = zentDecimal(text, v, width);
            EXPECT_EQ(std::string(static_cast<const char*>(text), end), want) << v << " width " << width;
        }
    }
}

TEST(ZentOutput, PutcAndPrintfOfZeroByte) {
    CapturedDoc d;
    zentPutc(d.ctx, 0);
    EXPECT_EQ(d.all(), std::string(1, '\0'));
    zentPrintf(d.ctx, "a%cb", 0);
    EXPECT_EQ(d.all(), std::string(1, '\0') + "a");
    // One formatted item longer than any fixed area is written whole.
    d.clear();
    const std::string name(5000, 'N');
    zentPrintf(d.ctx, "/%s %d", name, 7);
    EXPECT_EQ(d.all(), "/" + name + " 7");
}

TEST(ZentOutput, GrowsPastInitialBufferAndCountsAcrossFlushes) {
    CapturedDoc d;
    d.ctx->output->flushedBytes = 1000;  // as after opening a 1000-byte file
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big.push_back(static_cast<char>('a' + i % 26));
    zentWriteBytes(d.ctx, big.data(), big.size());
    EXPECT_EQ(zentOutputOffset(d.ctx), 1000 + 200000);
    EXPECT_GE(d.ctx->output->buffer.size(), 200000u);
    zentFlushOutput(d.ctx);
    EXPECT_EQ(d.ctx->output->used, 0u);
    zentPuts(d.ctx, "tail");
    EXPECT_EQ(zentOutputOffset(d.ctx), 1000 + 200004);
    zentFlushOutput(d.ctx);
    EXPECT_EQ(enginetest::capturedOutput()[d.ctx], big + "tail");
}

TEST(ZentOutput, DeflateRoundTripAndFlushWhileCompressing) {
    CapturedDoc d;
    zentPuts(d.ctx, "head\n");
    zentBeginDeflate(d.ctx);
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data += std::to_string(static_cast<long>(i) * 7919 % 10007) + " ";
    // Written in uneven pieces, so the room given to zlib is topped up often.
    for (std::size_t pos = 0; pos < data.size(); pos += 12345)
        zentWriteBytes(d.ctx, data.data() + pos, std::min<std::size_t>(12345, data.size() - pos));
    const std::size_t before = d.ctx->output->used;
    zentFlushOutput(d.ctx);  // ignored while a compressed stream is open
    EXPECT_EQ(d.ctx->output->used, before);
    EXPECT_TRUE(enginetest::capturedOutput()[d.ctx].empty());
    zentEndDeflate(d.ctx);
    EXPECT_EQ(d.ctx->output->compressing, 0);
    zentFlushOutput(d.ctx);
    const std::string out = enginetest::capturedOutput()[d.ctx];
    ASSERT_EQ(out.substr(0, 5), "head\n");
    EXPECT_EQ(inflateAll(out.substr(5)), data);
}

TEST(ZentOutput, EmptyCompressedStreamIsValidZlib) {
    CapturedDoc d;
    zentBeginDeflate(d.ctx);
    zentEndDeflate(d.ctx);
    const std::string out = d.all();
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(inflateAll(out), "");
}

// Each compressed stream is a zlib stream of its own with the same bytes as
// a one-shot compression of its data at the context's level: short and long
// streams, written in pieces, repeated (at the same and at another level),
// after the deflate state of an earlier stream.
TEST(ZentOutput, SuccessiveCompressedStreamsMatchOneShotCompression) {
    CapturedDoc d;
    const std::string line = "q 1 0 0 RG 2 w 30 396 m 582 396 l S Q\n";
    std::string mixed;
    for (int i = 0; i < 3000; ++i)
        mixed += std::to_string(i * 31 % 997) + (i % 7 ? " " : "\n");
    std::string longer;
    for (int i = 0; i < 40000; ++i)
        longer += std::to_string(i * 7919 % 10007) + " ";
    const struct {
        int level;
        std::string data;
    } streams[] = {{6, mixed}, {6, line}, {6, ""},     {6, longer}, {1, mixed}, {6, line},
                   {9, line},  {6, mixed}, {6, longer}, {1, longer}, {6, ""}};
    for (const auto& s : streams) {
        d.clear();
        d.ctx->compressLevel = s.level;
        zentBeginDeflate(d.ctx);
        for (std::size_t pos = 0; pos < s.data.size(); pos += 7000)
            zentWriteBytes(d.ctx, s.data.data() + pos, std::min<std::size_t>(7000, s.data.size() - pos));
        zentEndDeflate(d.ctx);
        std::string expected(compressBound(static_cast<uLong>(s.data.size())), '\0');
        uLongf length = static_cast<uLongf>(expected.size());
        ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(expected.data()), &length,
                                  reinterpret_cast<const Bytef*>(s.data.data()),
                                  static_cast<uLong>(s.data.size()), s.level));
        expected.resize(length);
        EXPECT_EQ(expected, d.all()) << "level " << s.level << ", " << s.data.size() << " bytes";
    }
}

namespace {

// Writes half of what it is given to the source file and reports the short count.
std::size_t shortWrite(ZentContext* ctx, const void* bytes, std::size_t length) {
    const std::size_t half = length / 2;
    std::fwrite(bytes, 1, half, ctx->sourceFile);
    std::fflush(ctx->sourceFile);
    return half;
}

// A context appending to the file at path, as the open leaves it.
ZentContext* appendingContext(const std::string& path) {
    ZentContext* ctx = zentCreateContext();
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    ctx->sourceFile = std::fopen(path.c_str(), "a+b");
    ctx->sourcePath = path;
    ctx->writeProc = zentFileWrite;
    std::fseek(ctx->sourceFile, 0, SEEK_END);
    ctx->sourceLength = std::ftell(ctx->sourceFile);
    ctx->output->flushedBytes = ctx->sourceLength;
    return ctx;
}

}  // namespace

TEST(ZentOutput, FailedWriteCutsFileBackAndDropsLaterOutput) {
    const std::string path = tempPath("short.pdf");
    const std::string original = "%PDF-1.4\noriginal bytes\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << original;

    ZentContext* ctx = appendingContext(path);
    // A first page's flush succeeds, a later one is cut short.
    zentPuts(ctx, "1 0 obj\nnull\nendobj\n");
    zentFlushOutput(ctx);
    EXPECT_EQ(readFile(path), original + "1 0 obj\nnull\nendobj\n");
    ctx->writeProc = shortWrite;
    zentPuts(ctx, "2 0 obj\nnull\nendobj\n");
    zentFlushOutput(ctx);
    EXPECT_EQ(ctx->output->failed, 1);
    EXPECT_EQ(readFile(path), original);
    // Nothing written afterwards reaches the file, and closing appends nothing.
    zentPuts(ctx, "more");
    zentBeginDeflate(ctx);
    zentWriteBytes(ctx, "x", 1);
    zentEndDeflate(ctx);
    zentCloseAndDeleteContext(ctx);
    EXPECT_EQ(readFile(path), original);
    std::filesystem::remove(path);
}

TEST(ZentOutput, FileSizeLimitDuringUpdateLeavesOriginalBytes) {
    const std::string path = tempPath("limit.pdf");
    std::string original = "%PDF-1.4\n";
    original.append(5000, 'x');
    original += "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << original;

    // The limit is set in a child process so that it does not touch the tests.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = original.size() + 100;
        setrlimit(RLIMIT_FSIZE, &lim);
        ZentContext* ctx = appendingContext(path);
        std::string update(20000, 'u');
        zentWriteBytes(ctx, update.data(), update.size());
        zentCloseAndDeleteContext(ctx);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(readFile(path), original);
    std::filesystem::remove(path);
}

namespace {

// Another program at work on the file while the engine appends its update:
// `change` runs once, at the engine's write number `at` (from 1), before or
// after the engine's own bytes of that write go to the file.
struct OtherWriter {
    int writes = 0;
    int at = 0;
    bool before = true;
    std::function<void(const std::string& path)> change;
    std::string path;
} otherWriter;

std::size_t writeBesideAnother(ZentContext* ctx, const void* bytes, std::size_t length) {
    OtherWriter& o = otherWriter;
    const bool now = ++o.writes == o.at && o.change;
    if (now && o.before) o.change(o.path);
    const std::size_t written = zentFileWrite(ctx, bytes, length);
    if (now && !o.before) o.change(o.path);
    return written;
}

}  // namespace

// The close succeeds only when no other program appended to the file or cut
// it while the update was written, before any of the engine's appends or
// after its last; otherwise nothing more is appended, the file is not cut
// back, and what the other program left stays.
TEST(ZentOutput, AnotherProgramChangingTheFileFailsTheUpdate) {
    stamptest::TempDir dir;
    const std::string original = stamptest::simpleDocument(std::vector<stamptest::PageSpec>(1500)).build();
    const std::string foreign = "%foreign\n";
    const auto append = [&](const std::string& path) {
        std::ofstream(path, std::ios::binary | std::ios::app) << foreign;
    };
    const auto cut = [&](const std::string& path) {
        ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(original.size() + 100)));
    };
    // Stamps every page of the file with the other program at work as the
    // case says; the number of the engine's writes.
    const auto stampAll = [&](const std::string& path, int at, bool before, std::function<void(const std::string&)> change) {
        stamptest::writeFile(path, original);
        otherWriter = OtherWriter{0, at, before, std::move(change), path};
        const int h = zentOpenStampWithTool(path.c_str(), dir.file("no-tool"));
        EXPECT_GT(h, 0);
        if (h <= 0) return 0;
        zentLookupHandle(h)->writeProc = writeBesideAnother;
        ZentAddLineStamp(h, -9, -9, -9, -9, 4, 0, 0, 0, 0, 0, 50, 0);
        ZentCloseStamp(h);
        return otherWriter.writes;
    };
    const std::string path = dir.file("shared.pdf");
    const int writes = stampAll(path, 0, true, nullptr);
    ASSERT_EQ(1, ZentLastCloseAppended());
    ASSERT_GE(writes, 3) << "the update is written in one piece";
    std::string out;
    EXPECT_TRUE(stamptest::qpdfCheck(path, &out)) << out;

    struct Case {
        const char* name;
        int at;
        bool before;
        bool appends;
    };
    const Case cases[] = {
        {"an append before the first write", 1, true, true},
        {"an append before a later write", 2, true, true},
        {"an append after the last write", writes, false, true},
        {"a cut after the first write", 1, false, false},
        {"a cut before the last write", writes, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.appends)
            stampAll(path, c.at, c.before, append);
        else
            stampAll(path, c.at, c.before, cut);
        EXPECT_NE(1, ZentLastCloseAppended());
        const std::string after = readFile(path);
        ASSERT_GE(after.size(), original.size());
        EXPECT_EQ(0, after.compare(0, original.size(), original));
        if (c.appends) {
            // The other program's bytes end the file, and nothing follows them.
            EXPECT_EQ(foreign, after.substr(after.size() - foreign.size()));
            if (c.at == 1 && c.before) {
                EXPECT_EQ(original + foreign, after);
            }
        } else {
            EXPECT_EQ(original.size() + 100, after.size());
        }
    }
}
