#pragma once
// Readers of raw object text in the loaded file.
#include <cstdint>
#include <functional>
#include <string_view>
#include <memory>

#include "toolkit/core/byte_buffer.h"

class PdfDocument;

class ObjectReader {
public:
    explicit ObjectReader(PdfDocument& document) : document_(document) {}
    // A buffer borrowing the loaded file's bytes from the offset to the end
    // (empty at the end), or null when the offset lies beyond it.
    std::unique_ptr<ByteBuffer> ReadWindow(std::int64_t offset) const;

private:
    PdfDocument& document_;
};

// Reads one line of a classic cross-reference table into `line` (at most
// limit bytes; NUL stored as a blank): up to CR or LF, a CR LF, LF CR, CR CR
// or LF LF pair ending one line.  Returns the number of bytes stored.
std::size_t ReadXrefLine(char* line, std::size_t limit, MemoryFile& file);

// Calls found(offset) for every occurrence of the bytes in the file, in
// order; the holes of a sparse file are not read.
void ForEachOccurrence(const MemoryFile& file, std::string_view bytes, const std::function<void(std::int64_t)>& found);
