#pragma once
// Raw byte carriers of the toolkit: a growable buffer that may also borrow
// memory it does not own, and a whole file held in memory and read like a
// stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Each returns the new length.  A borrowed buffer is copied into memory
    // of its own before the first append.
    std::size_t Append(const void* bytes, std::size_t n);
    std::size_t AppendRange(const char* first, const char* last);   // inclusive
    std::size_t AppendString(const char* text);
    std::size_t AppendByte(unsigned char b);
    std::size_t AppendChar(char c) { return AppendByte(static_cast<unsigned char>(c)); }
    std::size_t AppendStdString(std::string_view s);
    std::size_t AppendInteger(long long v);
    std::size_t AppendReal(double v);   // fixed notation with six decimals

    void Free();
    void Reset();
    void Clear() { Reset(); }
    // Borrows n bytes at p (not released by this buffer).  0 for a null
    // pointer or n of 0, and nothing changes.
    int Attach(const char* p, std::size_t n);

    int SaveToFile(const std::string& path) const;
    int WriteTo(std::FILE* stream) const;

    char* Data() { return data_; }
    const char* Data() const { return data_; }
    const char* End() const { return data_ + length_; }
    std::size_t Length() const { return length_; }
    std::size_t Capacity() const { return capacity_; }
    bool Borrowed() const { return borrowed_; }
    std::string_view View() const { return {data_ ? data_ : "", length_}; }

private:
    void reserveFor(std::size_t total, std::size_t extra);

    char* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    std::size_t growStep_ = 1024;
    bool borrowed_ = false;
};

// The file's bytes are mapped into memory read-only when the system allows
// it (so that the bytes are read once, by the pages that are used), else read
// into one heap block.
class MemoryFile {
public:
    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int Load(const std::string& path);
    int LoadFromBuffer(const void* bytes, std::size_t n);
    void Close();
    // For a mapped file: hands back the memory that its pages take; the
    // bytes stay readable (a page used again is read again from the file).
    void ReleasePages();
    // For a mapped file read about in the order of its offsets: before a
    // read at the offset, maps the pages of a window from there on at once
    // (which costs far less than a fault for each).  The mapped part only
    // grows forward; a read behind its end maps its pages as usual.  Pages
    // stay mapped from pass to pass (a page mapped again costs as much as
    // the first time), so a later pass needs nothing more of it.
    void ReadAhead(std::int64_t offset);
    // The window's size (32 MiB unless set; rounded up to whole 2 MiB
    // steps): a reader that wants only a few scattered objects of a large
    // file keeps it small, so that it maps no more than it reads.
    void SetReadAheadWindow(std::int64_t bytes) { readAheadWindow_ = bytes; }
    // For a mapped file read from its start on: hands back the pages before
    // the offset (in steps of some MiB, so that it costs little), which stay
    // readable as with ReleasePages.
    void ReleasePagesBefore(std::int64_t offset);

    // Copies up to n bytes from the offset into `to` without touching the
    // mapping of a mapped file (they are read from the file itself); the
    // count copied, 0 past the end or when the read fails.
    std::size_t CopyOut(std::int64_t offset, char* to, std::size_t n) const;
    // For a search through the whole file: the first offset at or after
    // `from` where the file holds data, with `until` set to where that data
    // ends.  The holes of a sparse file read as zeros and are skipped; a
    // file that is not mapped is one run of data.  Size() when none is left.
    std::int64_t NextData(std::int64_t from, std::int64_t& until) const;

    // 0, or -1 when the target lies beyond the end (whence 0 start, 1 current, 2 end).
    int Seek(std::int64_t offset, int whence);
    std::int64_t Tell() const { return position_; }
    int GetChar();
    int UngetChar();
    std::size_t Read(void* destination, std::size_t itemSize, std::size_t count);

    std::int64_t Size() const { return size_; }
    const char* Data() const { return data_; }
    const char* CurrentPointer() const { return data_ + position_; }
    const char* EndPointer() const { return data_ + size_; }
    bool AtEnd() const { return atEnd_; }
    bool Loaded() const { return loaded_; }

private:
    bool atEnd_ = true;
    char* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    bool loaded_ = false;
    bool mapped_ = false;   // the block is the file mapped into memory
    int fd_ = -1;           // the mapped file, kept open for CopyOut
    int watch_ = -1;        // the platform's watch over the mapping
    std::int64_t mappedEnd_ = 0;   // the pages before this offset were mapped at once
    std::int64_t releasedEnd_ = 0;   // the pages before this offset were handed back
    std::int64_t readAheadWindow_ = std::int64_t(32) << 20;
};
