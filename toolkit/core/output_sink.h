#pragma once
// Destinations of serialized PDF text: a buffered file writer whose every
// write is checked, and an in-memory string.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Write(const void* bytes, std::size_t n) = 0;
    void Write(std::string_view s) { Write(s.data(), s.size()); }
    // The data of a stream, between "stream" and "endstream": written as
    // any other bytes, but a sink that looks for words of the object's
    // text may pass over it.
    virtual void WriteStreamData(const void* bytes, std::size_t n) { Write(bytes, n); }
    void WriteInt(long long v);
    // Bytes written so far.
    virtual std::int64_t Position() const = 0;
    // False once any write has failed.
    virtual bool Good() const { return true; }
};

class StringSink : public OutputSink {
public:
    explicit StringSink(std::string& target) : target_(target) {}
    void Write(const void* bytes, std::size_t n) override;
    using OutputSink::Write;
    std::int64_t Position() const override { return static_cast<std::int64_t>(target_.size()); }

private:
    std::string& target_;
};

// Writes to an open descriptor through a buffer; large pieces go straight
// through.  Remembers the first error (errno) and writes nothing after it.
class FileSink : public OutputSink {
public:
    explicit FileSink(int fd, std::size_t bufferSize = 1 << 18);
    ~FileSink() override;
    void Write(const void* bytes, std::size_t n) override;
    using OutputSink::Write;
    std::int64_t Position() const override { return position_; }
    bool Good() const override { return error_ == 0; }
    int Error() const { return error_; }
    // Writes out the buffer; false on failure.
    bool Flush();

private:
    void writeAll(const char* p, std::size_t n);

    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::int64_t position_ = 0;
    int error_ = 0;
};

// Adapts a C stream (for callers that hold one).
class StdioSink : public OutputSink {
public:
    explicit StdioSink(std::FILE* stream) : stream_(stream) {}
    void Write(const void* bytes, std::size_t n) override;
    using OutputSink::Write;
    std::int64_t Position() const override { return position_; }
    bool Good() const override { return good_; }

private:
    std::FILE* stream_;
    std::int64_t position_ = 0;
    bool good_ = true;
};
