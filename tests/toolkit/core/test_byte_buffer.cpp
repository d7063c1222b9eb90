// The byte buffer and the memory file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "toolkit/core/byte_buffer.h"

namespace {

TEST(ByteBuffer, GrowsByItsStep)
{
    ByteBuffer one;
    one.AppendByte('x');
    EXPECT_EQ(one.Capacity(), 1025u);
    ByteBuffer ten;
    ten.Append("0123456789", 10);
    EXPECT_EQ(ten.Capacity(), 1034u);
    std::string fill(1024, 'a');
    ten.Append(fill.data(), 1024);   // 10 + 1024 reaches the capacity: grows again
    EXPECT_EQ(ten.Capacity(), 10u + 1024u + 1024u);
    EXPECT_EQ(ten.Length(), 1034u);
    const char* p = "pq";
    ByteBuffer range;
    range.AppendRange(p, p);
    EXPECT_EQ(range.View(), "p");
    range.AppendInteger(-42);
    range.AppendReal(1.5);
    range.AppendReal(-1e300);
    EXPECT_EQ(range.View().substr(0, 13), "p-421.500000-");
    EXPECT_EQ(range.View().size(), 13u + 301u + 7u);   // "%f" of -1e300 does not overflow
}

TEST(ByteBuffer, BorrowsWithoutFreeing)
{
    std::string owner = "borrowed bytes";
    ByteBuffer b;
    EXPECT_EQ(b.Attach(owner.data(), 0), 0);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Attach(owner.data(), owner.size()), 1);
    EXPECT_TRUE(b.Borrowed());
    EXPECT_EQ(b.Data(), owner.data());
    // Appending copies first; the owner's bytes stay as they were.
    b.AppendStdString("!");
    EXPECT_FALSE(b.Borrowed());
    EXPECT_EQ(b.View(), "borrowed bytes!");
    EXPECT_EQ(owner, "borrowed bytes");
    ByteBuffer c;
    c.Attach(owner.data(), owner.size());
    c.Free();   // must not release the owner's memory (the sanitizer would see it)
    EXPECT_EQ(c.Length(), 0u);
}

TEST(MemoryFile, LoadsAndReadsLikeAStream)
{
    char name[] = "/tmp/quillet_mf_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    MemoryFile f;
    EXPECT_EQ(f.Load(name), 0);   // an empty file fails
    EXPECT_TRUE(f.AtEnd());
    std::string hundred(100, 'z');
    hundred[0] = 'a';
    std::FILE* out = std::fopen(name, "wb");
    std::fwrite(hundred.data(), 1, hundred.size(), out);
    std::fclose(out);
    ASSERT_EQ(f.Load(name), 1);
    ASSERT_EQ(f.Load(name), 1);   // a second load releases the first
    EXPECT_EQ(f.Size(), 100);
    EXPECT_EQ(f.GetChar(), 'a');
    EXPECT_EQ(f.UngetChar(), 'a');
    EXPECT_EQ(f.Seek(100, 0), 0);
    EXPECT_EQ(f.GetChar(), -1);
    EXPECT_TRUE(f.AtEnd());
    EXPECT_EQ(f.Seek(101, 0), -1);
    EXPECT_EQ(f.Seek(5, 0), 0);
    EXPECT_EQ(f.GetChar(), -1);   // still at the end until an unget
    EXPECT_EQ(f.UngetChar(), 'z');
    EXPECT_FALSE(f.AtEnd());
    EXPECT_EQ(f.Seek(-5, 0), 0);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(f.Seek(-1024, 2), 0);
    EXPECT_EQ(f.Tell(), 0);
    f.Seek(95, 0);
    char buf[16];
    EXPECT_EQ(f.Read(buf, 1, 16), 5u);
    EXPECT_EQ(f.Tell(), 100);
    EXPECT_EQ(f.Read(buf, 1, 16), 0u);
    f.Close();
    EXPECT_FALSE(f.Loaded());
    EXPECT_EQ(f.Load(std::string(name) + ".missing"), 0);
    std::remove(name);
}

// Pages handed back (all of them, or those before an offset, in any order)
// are read again from the file: the bytes stay what they were.
TEST(MemoryFile, BytesStayReadableWhenTheirPagesAreHandedBack)
{
    char name[] = "/tmp/quillet_mf_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string bytes(std::size_t(40) << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 9);
    std::FILE* out = std::fopen(name, "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    MemoryFile f;
    ASSERT_EQ(f.Load(name), 1);
    auto same = [&] { return std::memcmp(f.Data(), bytes.data(), bytes.size()) == 0; };
    f.ReadAhead(0);
    EXPECT_TRUE(same());
    for (std::int64_t at : {std::int64_t(1) << 20, std::int64_t(12) << 20, std::int64_t(9) << 20,
                            std::int64_t(30) << 20, std::int64_t(64) << 20, std::int64_t(0)}) {
        f.ReleasePagesBefore(at);
        EXPECT_TRUE(same()) << at;
    }
    f.ReleasePages();
    EXPECT_TRUE(same());
    f.ReleasePagesBefore(std::int64_t(20) << 20);
    EXPECT_TRUE(same());
    f.Close();
    std::remove(name);
}

} // namespace
