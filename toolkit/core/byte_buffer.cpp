/*
 * Grows a byte buffer by appends that pass through one reserve step, and serves a whole file,
 * mapped or held on the heap, as a stream. The buffer's borrowed flag decides whether its block
 * may be freed or must first be copied. In the file class, Seek, GetChar, UngetChar and Read share
 * one position and end flag, while CopyOut, NextData and the page calls take explicit offsets and
 * leave that position alone. Close works for both kinds of storage and puts the fields back to the
 * empty state that a new load starts from.
 */
#include "toolkit/core/byte_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "toolkit/core/number_text.h"

// ByteBuffer ---------------------------------------------------------------

ByteBuffer::~ByteBuffer()
{
    Free();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_), growStep_(other.growStep_),
      borrowed_(other.borrowed_)
{
    // The source is left empty, so its destructor frees nothing and the block has a single owner.
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
    other.borrowed_ = false;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        Free();
        data_ = other.data_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        growStep_ = other.growStep_;
        borrowed_ = other.borrowed_;
        other.data_ = nullptr;
        other.length_ = other.capacity_ = 0;
        other.borrowed_ = false;
    }
    return *this;
}

// Makes room for `total` bytes; when it must grow, the capacity becomes
// total + extra.  Borrowed bytes are first copied into memory of our own.
void ByteBuffer::reserveFor(std::size_t total, std::size_t extra)
{
    // A total equal to the capacity grows too, so a block of our own stays larger than its
    // contents. Ten bytes appended to an empty buffer give a capacity of 10 + 1024 = 1034; a total
    // of 1033 still fits, 1034 reallocates.
    std::size_t capacity = data_ ? capacity_ : 0;
    if (borrowed_) {
        std::size_t newCapacity = total + extra;
        char* copy = static_cast<char*>(std::malloc(newCapacity));
        if (!copy)
            throw std::bad_alloc();
        if (length_)
            std::memcpy(copy, data_, length_);
        // The old pointer is dropped without a free, since the lender still owns that memory.
        data_ = copy;
        capacity_ = newCapacity;
        borrowed_ = false;
        return;
    }
    if (total < capacity)
        return;
    std::size_t newCapacity = total + extra;
    // The result goes into a local first: when realloc fails the old block remains valid, and the
    // buffer is unchanged as the exception leaves.
    char* grown = static_cast<char*>(std::realloc(data_, newCapacity));
    if (!grown)
        throw std::bad_alloc();
    data_ = grown;
    capacity_ = newCapacity;
}

std::size_t ByteBuffer::Append(const void* bytes, std::size_t n)
{
    if (n == 0 || !bytes)
        return length_;
    // This may move the block, so the source bytes must not lie inside a block this buffer owns.
    reserveFor(length_ + n, growStep_);
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
    return length_;
}

std::size_t ByteBuffer::AppendRange(const char* first, const char* last)
{
    if (!first || !last || last < first)
        return length_;
    // The last pointer names a byte that belongs to the range, hence the + 1: first equal to last
    // appends one byte.
    return Append(first, static_cast<std::size_t>(last - first) + 1);
}

std::size_t ByteBuffer::AppendString(const char* text)
{
    return text ? Append(text, std::strlen(text)) : length_;
}

std::size_t ByteBuffer::AppendByte(unsigned char b)
{
    std::size_t capacity = data_ ? capacity_ : 0;
    // Grows by the step itself and asks for no extra. From empty the capacity becomes 1025, and
    // the append that finds 1024 bytes in place raises it to 2050, so a run of single bytes seldom
    // reallocates.
    if (borrowed_ || length_ + 1 >= capacity)
        reserveFor(capacity + growStep_ + 1 > length_ + 1 ? capacity + growStep_ + 1 : length_ + 1, 0);
    data_[length_++] = static_cast<char>(b);
    return length_;
}

std::size_t ByteBuffer::AppendStdString(std::string_view s)
{
    return Append(s.data(), s.size());
}

std::size_t ByteBuffer::AppendInteger(long long v)
{
    return AppendStdString(FormatInteger(v));
}

std::size_t ByteBuffer::AppendReal(double v)
{
    return AppendStdString(FormatFixed(v, 6));
}

void ByteBuffer::Free()
{
    if (data_ && !borrowed_)
        std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    borrowed_ = false;
}

void ByteBuffer::Reset()
{
    if (data_ && !borrowed_)
        std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
}

int ByteBuffer::Attach(const char* p, std::size_t n)
{
    if (!p || n == 0)
        return 0;
    if (data_ && !borrowed_)
        std::free(data_);
    // The const is cast away only to fit the field; the appends copy borrowed bytes before they
    // write. The memory must outlive the loan.
    data_ = const_cast<char*>(p);
    length_ = capacity_ = n;
    borrowed_ = true;
    return 1;
}

int ByteBuffer::SaveToFile(const std::string& path) const
{
    return platform::writeFileAtomic(path, std::string_view(data_ ? data_ : "", length_)) ? 1 : 0;
}

int ByteBuffer::WriteTo(std::FILE* stream) const
{
    if (length_ && stream)
        std::fwrite(data_, 1, length_, stream);
    return 1;
}

// MemoryFile -----------------------------------------------------------------

MemoryFile::~MemoryFile()
{
    Close();
}

int MemoryFile::Load(const std::string& path)
{
    if (loaded_ || data_)
        Close();
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the check below then
    // refuses anything but a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st {};
    // An empty file is refused as well, since a mapping of length 0 is an error.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        int code = errno;
        if (S_ISDIR(st.st_mode))
            code = EISDIR;
        else if (code == 0)
            code = EINVAL;
        ::close(fd);
        // Set after the close, which may itself change errno.
        errno = code;
        return 0;
    }
    std::size_t length = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
        // Kept open for CopyOut and NextData. The heap path closes its descriptor and leaves fd_
        // at -1, which sends both down their plain branches.
        fd_ = fd;
        // Another program may cut the file shorter while it is read: the
        // run then fails instead of ending at the first page it lost.
        watch_ = platform::watchMappedInput(fd, map, length);
        ::madvise(map, length, MADV_WILLNEED);
        data_ = static_cast<char*>(map);
        mapped_ = true;
    } else {
        char* block = static_cast<char*>(std::malloc(length));
        if (!block) {
            ::close(fd);
            errno = ENOMEM;
            return 0;
        }
        std::size_t got = 0;
        while (got < length) {
            ssize_t n = ::read(fd, block + got, length - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        int code = errno ? errno : EIO;
        ::close(fd);
        // A file that ended before the size fstat gave counts as a failure, so size_ never exceeds
        // the bytes read.
        if (got != length) {
            std::free(block);
            errno = code;
            return 0;
        }
        data_ = block;
        mapped_ = false;
    }
    size_ = static_cast<std::int64_t>(length);
    loaded_ = true;
    atEnd_ = false;
    return 1;
}

std::int64_t MemoryFile::NextData(std::int64_t from, std::int64_t& until) const
{
    until = size_;
    if (from >= size_)
        return size_;
    if (!mapped_ || fd_ < 0)
        return from;
    // This moves the descriptor's own offset, which disturbs nobody: CopyOut reads with pread at
    // explicit offsets.
    off_t data = ::lseek(fd_, static_cast<off_t>(from), SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? size_ : from;   // no data left, or holes not reported
    // The file may have grown since it was loaded; data past the loaded size is not reported.
    if (data >= size_)
        return size_;
    off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    // When the search for a hole fails, the result is negative and the run keeps reaching to
    // size_.
    if (hole > data)
        until = std::min<std::int64_t>(hole, size_);
    return data;
}

int MemoryFile::LoadFromBuffer(const void* bytes, std::size_t n)
{
    Close();
    // At least one byte is asked for, so that an empty input still has a block. Unlike Load, this
    // accepts a size of 0.
    char* block = static_cast<char*>(std::malloc(n ? n : 1));
    if (!block)
        throw std::bad_alloc();
    if (n)
        std::memcpy(block, bytes, n);
    data_ = block;
    size_ = static_cast<std::int64_t>(n);
    loaded_ = true;
    atEnd_ = false;
    return 1;
}

void MemoryFile::ReleasePages()
{
    if (mapped_ && size_ > 0)
        ::madvise(data_, static_cast<std::size_t>(size_), MADV_DONTNEED);
    // Forgetting the mark lets ReadAhead map the same windows again.
    mappedEnd_ = 0;
    releasedEnd_ = 0;
}

void MemoryFile::ReleasePagesBefore(std::int64_t offset)
{
    constexpr std::int64_t kAlign = std::int64_t(2) << 20;
    constexpr std::int64_t kStep = std::int64_t(8) << 20;
    if (!mapped_ || offset <= 0)
        return;
    // Rounded down to 2 MiB, and nothing happens until 8 MiB have gathered. From a fresh start,
    // offset 21 MiB releases 0 to 20 MiB; offset 27 MiB then gives only 6 MiB more and waits. An
    // offset behind the mark gives a negative difference and returns too.
    const std::int64_t end = std::min(offset, size_) / kAlign * kAlign;
    if (end - releasedEnd_ < kStep)
        return;
    ::madvise(data_ + releasedEnd_, static_cast<std::size_t>(end - releasedEnd_), MADV_DONTNEED);
    releasedEnd_ = end;
}

void MemoryFile::ReadAhead(std::int64_t offset)
{
    // In huge-page steps, so that the system can map the file's large
    // blocks whole.
    constexpr std::int64_t kAlign = std::int64_t(2) << 20;
    // Rounded up and at least one step, so the window reaches past the offset even when that lies
    // late in its step. With 32 MiB, offset 5 MiB covers 4 to 36 MiB, and calls below 36 MiB then
    // return at once.
    const std::int64_t window = std::max(kAlign, (readAheadWindow_ + kAlign - 1) / kAlign * kAlign);
    if (!mapped_ || offset < mappedEnd_ || offset >= size_ || offset < 0)
        return;
    const std::int64_t start = std::max(offset / kAlign * kAlign, mappedEnd_);
    const std::int64_t end = std::min(size_, offset / kAlign * kAlign + window);
    // The mark moves whether or not the system can populate pages; what was not mapped here is
    // faulted in on first use. A jump forward also counts the skipped part as done.
    mappedEnd_ = end;
#ifdef MADV_POPULATE_READ
    ::madvise(data_ + start, static_cast<std::size_t>(end - start), MADV_POPULATE_READ);
#endif
}

std::size_t MemoryFile::CopyOut(std::int64_t offset, char* to, std::size_t n) const
{
    if (offset < 0 || offset >= size_ || n == 0)
        return 0;
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size_ - offset));
    if (!mapped_ || fd_ < 0) {
        std::memcpy(to, data_ + offset, n);
        return n;
    }
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        // An error or early end of file stops the copy, and the count so far is returned, so
        // callers must compare it with what they asked for.
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

void MemoryFile::Close()
{
    // The watch ends before the mapping does, and the unmapping needs size_ and mapped_ as they
    // were, so the fields are reset last. With nothing loaded, data_ is null and free does
    // nothing.
    platform::unwatchMappedInput(watch_);
    watch_ = -1;
    if (mapped_)
        ::munmap(data_, static_cast<std::size_t>(size_));
    else
        std::free(data_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    mapped_ = false;
    mappedEnd_ = 0;
    releasedEnd_ = 0;
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
    atEnd_ = true;
    loaded_ = false;
}

int MemoryFile::Seek(std::int64_t offset, int whence)
{
    std::int64_t target;
    switch (whence) {
    case 0: target = offset; break;
    case 1: target = position_ + offset; break;
    case 2: target = size_ + offset; break;
    default: return 0;
    }
    int result = 0;
    // Standing exactly at the end is allowed. Beyond it the position is held at size_ + 1,
    // whatever the distance; a target before the start becomes 0 and still returns 0.
    if (target > size_) {
        atEnd_ = true;
        position_ = size_ + 1;
        result = -1;
    } else {
        position_ = target;
    }
    if (position_ < 0)
        position_ = 0;
    return result;
}

int MemoryFile::GetChar()
{
    if (atEnd_)
        return -1;
    // The end flag is raised by the attempt to read past the last byte, not by reading that byte.
    if (position_ >= size_) {
        atEnd_ = true;
        return -1;
    }
    return static_cast<unsigned char>(data_[position_++]);
}

int MemoryFile::UngetChar()
{
    if (position_ > 0)
        --position_;
    // Stepping back clears the end flag. In a 10-byte file read to its end, the position goes from
    // 10 to 9 and byte 9 is returned; after a seek beyond the end it goes from 11 to 10, and the
    // result is -1.
    if (atEnd_ && position_ <= size_)
        atEnd_ = false;
    if (position_ < size_)
        return static_cast<unsigned char>(data_[position_]);
    return -1;
}

std::size_t MemoryFile::Read(void* destination, std::size_t itemSize, std::size_t count)
{
    if (position_ >= size_ || !destination)
        return 0;
    std::size_t remaining = static_cast<std::size_t>(size_ - position_);
    std::size_t wanted = itemSize * count;
    // The division finds a product that overflowed; the request then means all that remains.
    if (count && wanted / count != itemSize)
        wanted = remaining;
    std::size_t n = wanted < remaining ? wanted : remaining;
    std::memcpy(destination, data_ + position_, n);
    position_ += static_cast<std::int64_t>(n);
    // Counts bytes, not items as fread does, and may end inside an item: three items of 4 with 10
    // bytes left return 10.
    return n;
}
