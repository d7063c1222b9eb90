/*
 * Turns integers into decimal text and passes bytes on to a string, a descriptor or a C stream.
 * The descriptor sink gathers small pieces in a buffer, and its first error stops all later
 * output.
 */
#include "toolkit/core/output_sink.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

void OutputSink::WriteInt(long long v)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    Write(digits, static_cast<std::size_t>(end - digits));
}

void StringSink::Write(const void* bytes, std::size_t n)
{
    if (n)
        target_.append(static_cast<const char*>(bytes), n);
}

FileSink::FileSink(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize ? bufferSize : 4096) {}

// Does not flush: bytes still buffered are lost unless Flush was called before.
FileSink::~FileSink() = default;

void FileSink::writeAll(const char* p, std::size_t n)
{
    while (n && error_ == 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno ? errno : EIO;
            return;
        }
        if (w == 0) {
            error_ = EIO;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void FileSink::Write(const void* bytes, std::size_t n)
{
    if (n == 0 || error_)
        return;
    const char* p = static_cast<const char*>(bytes);
    position_ += static_cast<std::int64_t>(n);
    if (used_ + n <= buffer_.size()) {
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
        return;
    }
    // Earlier bytes go out first to keep the order. With a 4096-byte buffer, a piece of 2048 or
    // more then bypasses it.
    Flush();
    if (n >= buffer_.size() / 2) {
        writeAll(p, n);
        return;
    }
    std::memcpy(buffer_.data(), p, n);
    used_ = n;
}

bool FileSink::Flush()
{
    if (used_) {
        writeAll(buffer_.data(), used_);
        used_ = 0;
    }
    return error_ == 0;
}

void StdioSink::Write(const void* bytes, std::size_t n)
{
    if (n == 0)
        return;
    if (!stream_ || std::fwrite(bytes, 1, n, stream_) != n)
        good_ = false;
    // Advances after a failed write too, so only Good tells of the loss.
    position_ += static_cast<std::int64_t>(n);
}
