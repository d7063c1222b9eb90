#pragma once
// Readers of raw object text in the loaded file.
#include <cstdint>
#include <functional>
#include <string_view>
#include <memory>
#include <vector>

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

// Calls found(offset) for every occurrence of the bytes in the file (or in
// [from, to) of it), in order; the holes of a sparse file are not read.
void ForEachOccurrence(const MemoryFile& file, std::string_view bytes, const std::function<void(std::int64_t)>& found);
void ForEachOccurrence(const MemoryFile& file, std::int64_t from, std::int64_t to, std::string_view bytes,
                       const std::function<void(std::int64_t)>& found);

// What the bytes after the document hold: those from `from` on, where the
// update whose cross-reference section was read ends (past its "%%EOF").
// One rule decides it, for this program and for the stamping engine alike:
// - white space alone, or bytes that do not begin as an update does (an
//   object header or "xref"; no reader takes them for one): nothing, read
//   past and kept;
// - updates written whole, which the startxref did not lead to: the bytes up
//   to the last "%%EOF" when they hold a trailer (a "trailer" dictionary
//   that closes, or a cross-reference stream), and the bytes after that
//   "%%EOF" (all of them when there is none) when they begin as an update
//   and hold a trailer that closes and is not the engine's own (the engine
//   writes "%%EOF" last: an update of its own without one was cut short).
//   They are the newest update: the later definitions win;
// - anything else that begins as an update after that "%%EOF" is torn (it
//   ends inside an object, a table or a trailer, or is an update of the
//   engine's own without its end): the document is read as it was before
//   it, and only such bytes may be cut off.
struct FileTail {
    // The end of the whole updates; `from` when there are none.
    std::int64_t wholeEnd = 0;
    // Where the torn bytes begin; -1 when there are none.
    std::int64_t tornAt = -1;
};
FileTail ShapeOfTail(const MemoryFile& file, std::int64_t from);

// Where the cross-reference sections in [from, to) begin, in file order:
// each "xref" keyword (not that of "startxref") and each object whose
// dictionary gives the type XRef.
std::vector<std::int64_t> SectionsIn(const MemoryFile& file, std::int64_t from, std::int64_t to);

// Which of two definitions of one object number holds, for this program's
// load and its rebuild by a scan and for the stamping engine alike.  The
// newest definition wins, newest in the file's own order of updates:
// - the rows of the newest update's sections (the one startxref leads to,
//   and the hybrid stream its table names) hold against any object found
//   by a scan (a decoy in a stream's data, an older copy);
// - a row of an older section (one a Prev names, or one read because the
//   newest could not be), or no row at all, gives way to a definition
//   found after that section: an object header "N G obj", or an object
//   stream that holds the number;
// - a table's row that is itself damaged (not in the usual form: a digit
//   lost, a byte slipped in), in sections that cannot be read whole, and
//   that leads out of its own update, to before the section older than its
//   own (the Prev it names), gives way to a definition found after that
//   older section;
// - a definition in a torn update (past where the update read ends) never
//   replaces a row.
// `found`: where the found definition stands; `placed`: where the row
// places the object (-1 for a member of an object stream); `olderSection`:
// where the row's section stands when it is older than the newest update
// (for a damaged row that leads out of its update, the section before its
// own),
// -1 for the newest data; `limit`: where the update read ends.
bool FoundDefinitionIsNewer(std::int64_t found, std::int64_t placed, std::int64_t olderSection,
                            std::int64_t limit = INT64_MAX);
