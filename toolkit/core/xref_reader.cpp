#include "toolkit/core/xref_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <unordered_map>

#include "platform/memory.h"
#include "toolkit/core/flate.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/pdf_document.h"

std::unique_ptr<ByteBuffer> ObjectReader::ReadWindow(std::int64_t offset) const
{
    const MemoryFile& file = document_.file;
    if (offset < 0 || offset > file.Size())
        return nullptr;
    auto text = std::make_unique<ByteBuffer>();
    text->Attach(file.Data() + offset, static_cast<std::size_t>(file.Size() - offset));
    return text;
}

std::size_t ReadXrefLine(char* line, std::size_t limit, MemoryFile& file)
{
    std::memset(line, 0, limit);
    std::size_t n = 0;
    for (;;) {
        int c = file.GetChar();
        if (c < 0)
            break;
        if (c == '\r' || c == '\n') {
            int next = file.GetChar();
            if (next >= 0 && next != '\r' && next != '\n')
                file.UngetChar();
            break;
        }
        if (n < limit)
            line[n++] = c == 0 ? ' ' : static_cast<char>(c);
    }
    return n;
}

void ForEachOccurrence(const MemoryFile& file, std::string_view bytes, const std::function<void(std::int64_t)>& found)
{
    const char* data = file.Data();
    std::int64_t until = 0;
    for (std::int64_t from = file.NextData(0, until); from < file.Size(); from = file.NextData(until, until)) {
        // A match cannot reach into a hole (its bytes are not zeros), but it
        // may end the run of data.
        const char* end = data + until;
        for (const char* hit = FindSequence(data + from, end, bytes.data(), bytes.size()); hit;
             hit = FindSequence(hit + bytes.size(), end, bytes.data(), bytes.size()))
            found(hit - data);
        if (until <= from)
            break;
    }
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the white space and comments from q on end, within d[0, n).
std::int64_t spaceEnd(const char* d, std::int64_t q, std::int64_t n)
{
    while (q < n) {
        unsigned char c = static_cast<unsigned char>(d[q]);
        if (IsPdfWhite(c) || c == 0 || c == '\f') {
            ++q;
        } else if (c == '%') {
            while (q < n && d[q] != '\r' && d[q] != '\n')
                ++q;
        } else {
            break;
        }
    }
    return q;
}

// The direct entry of a dictionary (not one nested in its values).
PdfObject* entryOf(PdfObject* dictionary, std::string_view key)
{
    for (int i = 0; i < dictionary->ChildCount(); ++i) {
        PdfObject* child = dictionary->GetChild(i);
        if (child && child->Key() == key)
            return child;
    }
    return nullptr;
}

} // namespace

struct XrefReader {
    PdfDocument& doc;
    PdfObjectTable& table;
    MemoryFile& file;
    std::set<std::int64_t> sectionsRead;
    std::vector<std::int64_t> sectionStarts;
    // Where the cross-reference streams read stand.  Which objects they are
    // is settled by the rows once those are checked, not by the number in
    // the stream's own header, which damage may have made another object's.
    std::vector<std::int64_t> streamOffsets;
    bool rootSet = false, infoSet = false, encryptSet = false;
    // Per entry: the section whose classic table gave it a free row.  The
    // same section's cross-reference stream (hybrid files) may still define
    // it; an older section may not.
    platform::LargeVector<int> freeFromSection;
    int section = 0;

    XrefReader(PdfDocument& d, PdfObjectTable& t, MemoryFile& f) : doc(d), table(t), file(f) {}

    std::string_view bytesAt(std::int64_t at, std::int64_t n) const
    {
        if (at < 0 || at >= file.Size())
            return {};
        n = std::min(n, file.Size() - at);
        return {file.Data() + at, static_cast<std::size_t>(n)};
    }

    // Anything lost while reading the sections counts as damage: the table
    // may then be rebuilt from the objects found in the file.
    void problem(const std::string& text)
    {
        table.sectionsDamaged = true;
        table.AddProblem(text);
    }

    bool store(std::int64_t k, std::int64_t offset, std::int64_t generation, unsigned char typeChar, int entryType,
               bool fromStream)
    {
        if (k < 0 || k >= PdfXrefList::MaxEntries()) {
            problem("object numbers beyond " + FormatInteger(PdfXrefList::MaxEntries()) + " were left out");
            return false;
        }
        if (!table.xref.Grow(k + 1))
            return false;
        PdfXrefEntry& e = table.xref.Raw(static_cast<int>(k));
        if (freeFromSection.size() <= static_cast<std::size_t>(k))
            freeFromSection.resize(static_cast<std::size_t>(k) + 1, -1);
        bool replaceable = fromStream && freeFromSection[static_cast<std::size_t>(k)] == section;
        if (e.offset >= 0 && !replaceable)
            return true;
        e.objectNumber = static_cast<int>(k);
        e.offset = offset;
        e.generation = static_cast<int>(std::clamp<std::int64_t>(generation, 0, INT32_MAX));
        e.typeChar = typeChar;
        e.entryType = entryType;
        freeFromSection[static_cast<std::size_t>(k)] = (!fromStream && entryType == EntryFree) ? section : -1;
        return true;
    }

    // The table and the per-entry records made `count` entries long at
    // once, instead of one entry at a time as store takes the rows.
    void makeRoomFor(long long count)
    {
        if (count <= 0)
            return;
        table.xref.Grow(count);
        if (freeFromSection.size() < static_cast<std::size_t>(count))
            freeFromSection.resize(static_cast<std::size_t>(count), -1);
    }

    void takeNumbers(PdfObject* dict)
    {
        auto integer = [](PdfObject* node) { return static_cast<int>(std::clamp<long long>(node->GetInteger(), -1, INT32_MAX)); };
        if (PdfObject* root = entryOf(dict, "Root"); root && !rootSet) {
            table.rootNumber = integer(root);
            rootSet = true;
        }
        if (PdfObject* info = entryOf(dict, "Info"); info && !infoSet) {
            table.infoNumber = integer(info);
            infoSet = true;
        }
        if (PdfObject* encrypt = entryOf(dict, "Encrypt"); encrypt && !encryptSet) {
            encryptSet = true;
            if (encrypt->Kind() == KindNull || encrypt->Value().substr(0, 4) == "null") {
                table.encryptPresent = 0;
            } else {
                table.encryptPresent = 1;
                table.encryptNumber = encrypt->Kind() == KindReference ? encrypt->ObjectNumber() : -1;
            }
        }
    }

    // Skips white space (NUL and form feed included) and comments.
    std::int64_t skipSpace(std::int64_t q) const { return spaceEnd(file.Data(), q, file.Size()); }

    // A run of decimal digits at q (at most 20); false when none.
    bool digitsAt(std::int64_t& q, long long& value) const
    {
        const char* d = file.Data();
        std::int64_t from = q;
        unsigned long long v = 0;
        while (q < file.Size() && isDigit(d[q]) && q - from < 20)
            v = v * 10 + static_cast<unsigned>(d[q++] - '0');   // exact up to 18 digits; longer runs are read again
        if (q == from)
            return false;
        value = q - from <= 18 ? static_cast<long long>(v) : LeadingInteger(std::string_view(d + from, static_cast<std::size_t>(q - from)), 20);
        return true;
    }

    // A row of a classic section; its number is the subsection's first
    // plus its place there.  The generation is kept as the table keeps it.
    struct Row {
        long long offset;
        int generation;
        char type;
    };
    // Where a subsection's rows begin among the rows read, and its first
    // number.
    struct Subsection {
        std::size_t from;
        long long first;
    };

    // Ten digits, a space, five digits, a space and "n" or "f" at r.
    bool standardRow(std::int64_t r, Row& row) const
    {
        if (file.Size() - r < 18)
            return false;
        const char* d = file.Data() + r;
        long long offset = 0, generation = 0;
        for (int i = 0; i < 10; ++i) {
            if (!isDigit(d[i]))
                return false;
            offset = offset * 10 + (d[i] - '0');
        }
        if (d[10] != ' ' || d[16] != ' ' || (d[17] != 'n' && d[17] != 'f'))
            return false;
        for (int i = 11; i < 16; ++i) {
            if (!isDigit(d[i]))
                return false;
            generation = generation * 10 + (d[i] - '0');
        }
        row.offset = offset;
        row.generation = static_cast<int>(generation);
        row.type = d[17];
        return true;
    }

    // The rows and the trailer of the classic section at p ("xref").  Rows,
    // subsection headers and the trailer keyword are read as tokens, so
    // blank lines, other line ends, short rows and comments between them do
    // not matter.  1 when the trailer holds a Size; the rows are stored only
    // then.
    int readClassic(std::int64_t p, std::int64_t& prev, std::int64_t& xrefStm)
    {
        prev = xrefStm = 0;
        std::vector<Row, platform::LargeAllocator<Row>> rows;
        std::vector<Subsection> subsections;
        std::int64_t q = p + 4;
        bool found = false;
        for (;;) {
            q = skipSpace(q);
            if (bytesAt(q, 7) == "trailer") {
                found = true;
                break;
            }
            long long first = 0, count = 0;
            if (!digitsAt(q, first))
                break;
            q = skipSpace(q);
            if (!digitsAt(q, count))
                break;
            // Numbers beyond any table are refused when stored.
            first = std::min(first, 1LL << 40);
            // Room for the rows that the subsection says it has, as far as
            // rows of the usual twenty bytes fit in the file, so that the
            // list does not grow by copies; room not filled is not touched.
            const long long room = std::min<long long>({count, (file.Size() - q) / 20 + 1, PdfXrefList::MaxEntries()});
            const std::size_t wanted = rows.size() + static_cast<std::size_t>(std::max(room, 0LL));
            if (wanted > rows.capacity())
                rows.reserve(std::max(wanted, rows.capacity() * 2));
            const std::size_t before = rows.size();
            subsections.push_back({before, first});
            for (long long k = 0; k < count; ++k) {
                std::int64_t r = skipSpace(q);
                // The usual row, "oooooooooo ggggg n", read at once; any
                // other goes through the tokens below (with the same result
                // for this one).
                if (Row row{0, 0, 0}; standardRow(r, row)) {
                    rows.push_back(row);
                    q = r + 18;
                    continue;
                }
                Row row{0, 0, 0};
                long long generation = 0;
                if (!digitsAt(r, row.offset))
                    break;
                r = skipSpace(r);
                if (!digitsAt(r, generation))
                    break;
                row.generation = static_cast<int>(std::clamp<long long>(generation, 0, INT32_MAX));
                r = skipSpace(r);
                std::string_view type = bytesAt(r, 7);
                // The next subsection's header or the trailer: this one was
                // shorter than it said.
                if (type.empty() || isDigit(type[0]) || type == "trailer")
                    break;
                row.type = type[0];
                rows.push_back(row);
                q = r + 1;
            }
            // Rows cut out of the subsection: the objects they placed are
            // missing from the table, and the rows after the cut may belong
            // to other numbers than they are read for.
            if (static_cast<long long>(rows.size() - before) < count)
                table.sectionsDamaged = true;
        }
        if (!found) {
            table.sectionsDamaged = true;
            // The table cannot be read as tokens: its trailer is the first
            // one after it, else the last one near the end of the file.
            std::string_view rest = bytesAt(p, file.Size());
            std::size_t at = rest.find("trailer");
            if (at != std::string_view::npos) {
                q = p + static_cast<std::int64_t>(at);
            } else {
                std::int64_t from = std::max<std::int64_t>(0, file.Size() - 1024);
                std::string_view tail = bytesAt(from, std::min<std::int64_t>(1023, file.Size() - from));
                at = tail.rfind("trailer");
                if (at == std::string_view::npos)
                    return 0;
                q = from + static_cast<std::int64_t>(at);
            }
        }
        std::string_view rest = bytesAt(q + 7, file.Size());
        std::size_t open = rest.find("<<");
        if (open == std::string_view::npos)
            return 0;
        PdfObject dict;
        const char* pos = rest.data() + open + 2;
        PdfObject::ParseDictionary(&dict, pos, rest.data() + rest.size(), ">>");
        PdfObject* size = entryOf(&dict, "Size");
        if (!size || size->GetInteger() == 0)
            return 0;
        takeNumbers(&dict);
        if (PdfObject* v = entryOf(&dict, "Prev"))
            prev = v->GetInteger();
        if (PdfObject* v = entryOf(&dict, "XRefStm"))
            xrefStm = v->GetInteger();
        // The number of each row, subsection by subsection; store stops at
        // the first one beyond any table.
        auto eachRow = [&](auto&& take) {
            for (std::size_t i = 0; i < subsections.size(); ++i) {
                const std::size_t end = i + 1 < subsections.size() ? subsections[i + 1].from : rows.size();
                for (std::size_t at = subsections[i].from; at < end; ++at)
                    if (!take(subsections[i].first + static_cast<long long>(at - subsections[i].from), rows[at]))
                        return;
            }
        };
        // Room for every row at once, as far as store goes.
        long long top = -1;
        eachRow([&](long long number, const Row&) {
            if (number < 0 || number >= PdfXrefList::MaxEntries())
                return false;
            top = std::max(top, number);
            return true;
        });
        makeRoomFor(top + 1);
        eachRow([&](long long number, const Row& row) {
            return store(number, row.offset, row.generation, static_cast<unsigned char>(row.type),
                         row.type == 'f' ? EntryFree : EntryInFile, false);
        });
        return 1;
    }

    // Reads the cross-reference stream at the offset; its Prev (0 when
    // none), or -1 when there is no readable stream there.
    std::int64_t readOneStream(std::int64_t offset)
    {
        ObjectReader reader(doc);
        auto text = reader.ReadWindow(offset);
        if (!text) {
            problem("cross-reference stream at " + FormatInteger(offset) + " lies beyond the end of the file");
            return -1;
        }
        // The stream's text ends before the next section already read (so a
        // damaged stream is not searched for to the end of the file again and
        // again).
        std::int64_t bound = file.Size();
        for (std::int64_t start : sectionStarts)
            if (start > offset && start < bound)
                bound = start;
        if (bound < file.Size()) {
            text = std::make_unique<ByteBuffer>();
            text->Attach(file.Data() + offset, static_cast<std::size_t>(bound - offset));
        }
        PdfObject node;
        node.SetPendingText(std::move(text));
        if (node.Kind() != KindStream) {
            problem("no cross-reference stream at offset " + FormatInteger(offset));
            return -1;
        }
        streamOffsets.push_back(offset);
        takeNumbers(&node);
        PdfObject* sizeNode = entryOf(&node, "Size");
        long long size = sizeNode ? sizeNode->GetInteger() : 0;
        if (size <= 0) {
            problem("cross-reference stream at " + FormatInteger(offset) + " has no Size");
            return -1;
        }
        // The table is as long as the rows the stream holds (below), not
        // as its Size claims.
        PdfObject* w = entryOf(&node, "W");
        if (!w || w->Kind() != KindArray || w->ChildCount() != 3) {
            problem("cross-reference stream at " + FormatInteger(offset) + " has no usable W");
            return 0;
        }
        int widths[3];
        for (int i = 0; i < 3; ++i) {
            long long v = w->GetChild(i)->GetInteger();
            if (v < 0 || v > 8) {
                problem("cross-reference stream at " + FormatInteger(offset) + " has field widths beyond 8 bytes");
                return 0;
            }
            widths[i] = static_cast<int>(v);
        }
        std::vector<std::pair<long long, long long>> ranges;
        if (PdfObject* index = entryOf(&node, "Index")) {
            if (index->Kind() != KindArray) {
                problem("cross-reference stream at " + FormatInteger(offset) + " has an unusable Index");
                return 0;
            }
            for (int i = 0; i + 1 < index->ChildCount(); i += 2)
                ranges.emplace_back(index->GetChild(i)->GetInteger(), index->GetChild(i + 1)->GetInteger());
        } else {
            ranges.emplace_back(0, size);
        }
        platform::LargeVector<std::uint8_t> rows = decodeRows(node, widths, ranges);
        std::size_t at = 0;
        std::size_t rowWidth = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
        for (auto [first, count] : ranges) {
            if (readRows(rows, at, widths, rowWidth, first, count) < 0) {
                table.sectionsDamaged = true;
                problem("cross-reference stream at " + FormatInteger(offset) + " ends before its rows");
            }
        }
        PdfObject* prev = entryOf(&node, "Prev");
        return prev ? prev->GetInteger() : 0;
    }

    // The stream's rows, decoded.  Flate data goes through the inflater of
    // cross-reference streams; data without a filter is taken as it stands;
    // other filters go through the general decoders.  Only as many bytes as
    // the rows need are kept.
    platform::LargeVector<std::uint8_t> decodeRows(PdfObject& node, const int* widths,
                                                   const std::vector<std::pair<long long, long long>>& ranges)
    {
        std::size_t rowWidth = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
        long long rowCount = 0;
        for (auto [first, count] : ranges)
            if (count > 0)
                rowCount = std::min<long long>(rowCount + std::min<long long>(count, PdfXrefList::MaxEntries()),
                                               PdfXrefList::MaxEntries());
        std::size_t wanted = static_cast<std::size_t>(rowCount) * std::max<std::size_t>(rowWidth, 1);

        PredictorParams params;
        PdfObject* parms = entryOf(&node, "DecodeParms");
        if (parms && parms->Kind() == KindArray)
            parms = parms->GetChild(0);
        if (parms && parms->Kind() == KindDictionary) {
            auto value = [parms](const char* key, int fallback) {
                PdfObject* v = entryOf(parms, key);
                return v ? static_cast<int>(std::clamp<long long>(v->GetInteger(), -1, 1 << 20)) : fallback;
            };
            params.predictor = value("Predictor", 1);
            params.columns = value("Columns", 1);
            params.colors = value("Colors", 1);
            params.bitsPerComponent = value("BitsPerComponent", 8);
        }
        PdfObject* data = node.FindStreamData();
        const std::uint8_t* bytes = data ? data->StreamBytes() : nullptr;
        std::size_t length = data ? data->StreamLength() : 0;
        std::vector<std::string> filters;
        table.GetFilterNames(&node, filters);
        // A null filter is no filter.
        std::erase(filters, std::string("null"));
        platform::LargeVector<std::uint8_t> out;
        if (filters.size() == 1 && filters[0] == "FlateDecode") {
            XrefInflater inflater(bytes, length, params.predictor, params.columns, params.colors,
                                  params.bitsPerComponent);
            inflater.Reset();
            out.reserve(std::min<std::size_t>(wanted, 1 << 24));
            // A piece at a time, as far as the rows need or the data goes.
            while (out.size() < wanted) {
                const std::size_t before = out.size();
                const std::size_t piece = std::min<std::size_t>(wanted - before, std::size_t(1) << 16);
                out.resize(before + piece);
                const std::size_t got = inflater.Read(out.data() + before, piece);
                out.resize(before + got);
                if (got < piece)
                    break;
            }
            return out;
        }
        std::vector<std::uint8_t> raw(bytes, bytes + (bytes ? length : 0));
        for (const std::string& name : filters) {
            bool overBudget = false;
            auto decoded = table.DecodeFilter(raw.data(), raw.size(), name, overBudget);
            if (!decoded) {
                problem("cross-reference stream with the filter " + name + " cannot be read");
                return {};
            }
            raw = std::move(*decoded);
        }
        if (params.predictor > 1) {
            auto undone = UndoPredictor(raw.data(), raw.size(), params.predictor, params.columns, params.colors,
                                        params.bitsPerComponent);
            raw = undone ? std::move(*undone) : std::vector<std::uint8_t>();
        }
        out.assign(raw.begin(), raw.end());
        return out;
    }

    int readRows(const platform::LargeVector<std::uint8_t>& rows, std::size_t& at, const int* widths,
                 std::size_t rowWidth, long long first, long long count)
    {
        if (first < 0 || count < 0)
            return -1;
        // Room for the rows that are there.
        if (rowWidth > 0 && at <= rows.size() && first < PdfXrefList::MaxEntries()) {
            const long long there = std::min<long long>(count, static_cast<long long>((rows.size() - at) / rowWidth));
            makeRoomFor(std::min<long long>(first + there, PdfXrefList::MaxEntries()));
        }
        auto field = [&](int width, std::size_t& p) {
            std::uint64_t v = 0;
            for (int i = 0; i < width; ++i)
                v = v << 8 | rows[p++];
            return v;
        };
        for (long long i = 0; i < count; ++i) {
            if (at + rowWidth > rows.size())
                return -1;
            std::size_t p = at;
            std::uint64_t type = widths[0] ? field(widths[0], p) : 1;
            std::uint64_t f2 = field(widths[1], p);
            std::uint64_t f3 = field(widths[2], p);
            at += rowWidth;
            if (type > 2)
                return -1;
            if (f2 > static_cast<std::uint64_t>(INT64_MAX))
                f2 = static_cast<std::uint64_t>(INT64_MAX);
            if (!store(first + i, static_cast<std::int64_t>(f2), static_cast<std::int64_t>(std::min<std::uint64_t>(f3, INT32_MAX)),
                       'n', static_cast<int>(type), true))
                return 0;
        }
        return 0;
    }

    // "N G obj" at q (after white space).
    bool objectHeaderAt(std::int64_t q) const
    {
        q = skipSpace(q);
        long long number = 0, generation = 0;
        if (!digitsAt(q, number))
            return false;
        std::int64_t w = q;
        q = skipSpace(q);
        if (q == w || !digitsAt(q, generation))
            return false;
        w = q;
        q = skipSpace(q);
        return q > w && bytesAt(q, 3) == "obj";
    }

    // Every section from position p on, each read by what stands at its
    // offset: a classic table ("xref") or a cross-reference stream ("N G
    // obj"), whatever the section that named it was.  A chain ends at an
    // offset already read.  False when the newest section is unreadable.
    bool readAll(std::int64_t p)
    {
        bool newest = true;
        while (p >= 0) {
            p = skipSpace(p);
            if (!sectionsRead.insert(p).second) {
                // A chain that leads back to a section already read: the
                // sections it skipped are lost.
                table.sectionsDamaged = true;
                return true;
            }
            sectionStarts.push_back(p);
            ++section;
            std::int64_t prev = 0;
            if (bytesAt(p, 4) == "xref") {
                std::int64_t xrefStm = 0;
                if (!readClassic(p, prev, xrefStm)) {
                    table.sectionsDamaged = true;
                    if (!newest)
                        problem("an earlier cross-reference section at " + FormatInteger(p) + " cannot be read");
                    return !newest;
                }
                if (xrefStm > 0 && sectionsRead.insert(xrefStm).second) {
                    sectionStarts.push_back(xrefStm);
                    readOneStream(xrefStm);
                }
            } else if (objectHeaderAt(p)) {
                prev = readOneStream(p);
                if (prev < 0) {
                    table.sectionsDamaged = true;
                    return !newest;
                }
            } else {
                table.sectionsDamaged = true;
                if (!newest)
                    problem("an earlier cross-reference section at " + FormatInteger(p) + " cannot be read");
                return !newest;
            }
            newest = false;
            p = prev > 0 ? prev : -1;
        }
        return true;
    }
};

namespace {

// The bytes of the file from an offset on, as far as a header can reach.
// Read through the mapping, a window of pages mapped at once, when the
// objects are read from there next (the save copies them); when objects are
// kept in object streams, what is read next is mostly their containers, the
// pages would be mapped for little, and the rows are read through a window
// copied from the file instead.  A row outside that window moves it there;
// when rows jump about so much that the copies would cost more than the
// pages, the rest go through the mapping after all.
class HeaderWindow {
public:
    HeaderWindow(MemoryFile& file, bool copied)
        : file_(file), bytes_(copied ? std::make_unique_for_overwrite<char[]>(kSize) : nullptr),
          movesLeft_(copied ? file.Size() / static_cast<std::int64_t>(kSize) * 2 + 64 : 0)
    {
    }
    std::string_view at(std::int64_t offset)
    {
        if (offset < 0 || offset >= file_.Size())
            return {};
        const std::int64_t need = std::min<std::int64_t>(kReach, file_.Size() - offset);
        if (!bytes_ || offset < start_ || offset + need > start_ + static_cast<std::int64_t>(length_)) {
            if (movesLeft_ > 0) {
                --movesLeft_;
                start_ = offset;
                length_ = file_.CopyOut(offset, bytes_.get(), kSize);
            }
            if (movesLeft_ <= 0 || static_cast<std::int64_t>(length_) < need) {
                start_ = length_ = 0;
                file_.ReadAhead(offset);
                return {file_.Data() + offset, static_cast<std::size_t>(need)};
            }
        }
        const std::size_t from = static_cast<std::size_t>(offset - start_);
        return {bytes_.get() + from, static_cast<std::size_t>(need)};
    }

private:
    static constexpr std::int64_t kReach = 64;
    static constexpr std::size_t kSize = std::size_t(256) << 10;
    MemoryFile& file_;
    std::unique_ptr<char[]> bytes_;
    std::int64_t movesLeft_;
    std::int64_t start_ = 0;
    std::size_t length_ = 0;
};

// "N G obj" at the start of the text (after white space) naming the object
// number and generation: references to the object name both, so a row
// whose generation is not its header's leads to no object they can reach.
bool headerNames(std::string_view text, long long number, long long generation)
{
    const char* p = text.data();
    const char* end = text.data() + text.size();
    p = SkipWhite(p, end);
    const char* digits = p;
    long long value = 0;
    while (p < end && isDigit(*p) && p - digits < 18)
        value = value * 10 + (*p++ - '0');
    if (p == digits || value != number || p == end || !IsPdfWhite(static_cast<unsigned char>(*p)))
        return false;
    p = SkipWhite(p, end);
    digits = p;
    value = 0;
    while (p < end && isDigit(*p) && p - digits < 10)
        value = value * 10 + (*p++ - '0');
    if (p == digits || value != generation || p == end || !IsPdfWhite(static_cast<unsigned char>(*p)))
        return false;
    p = SkipWhite(p, end);
    return end - p >= 3 && std::memcmp(p, "obj", 3) == 0;
}

// The object headers "N G obj" of the file in file order, holes of a
// sparse file skipped.
struct FoundHeader {
    long long number;
    long long generation;
    std::int64_t offset;
};

// The entry placed in the file at a header the scan found.
void placeAtHeader(PdfXrefEntry& e, const FoundHeader& h)
{
    e.objectNumber = static_cast<int>(h.number);
    e.offset = h.offset;
    e.generation = static_cast<int>(std::clamp<long long>(h.generation, 0, 65535));
    e.typeChar = 'n';
    e.entryType = EntryInFile;
}

std::vector<FoundHeader> scanObjectHeaders(const MemoryFile& file)
{
    std::vector<FoundHeader> found;
    const char* data = file.Data();
    auto white = [](char c) { return IsPdfWhite(static_cast<unsigned char>(c)); };
    ForEachOccurrence(file, "obj", [&](std::int64_t at) {
        const char* hit = data + at;
        // The white space between the words is short (a run of zeros, as
        // in the hole of a sparse file, is not walked through).
        const char* w = hit;
        while (w > data && white(w[-1]) && hit - w < 64)
            --w;
        const char* g = w;
        while (g > data && isDigit(g[-1]) && w - g < 10)
            --g;
        const char* w2 = g;
        while (w2 > data && white(w2[-1]) && g - w2 < 64)
            --w2;
        const char* n = w2;
        while (n > data && isDigit(n[-1]) && w2 - n < 18)
            --n;
        if (w == hit || g == w || w2 == g || n == w2 || (n > data && !IsPdfDelimiter(static_cast<unsigned char>(n[-1]))))
            return;
        // Numbers that end a comment line are no header, whatever "obj"
        // follows on the next line (some writers note each object's
        // original number so, just before its header).
        for (const char* c = n; c > data && n - c < 256 && c[-1] != '\n' && c[-1] != '\r'; --c)
            if (c[-1] == '%')
                return;
        found.push_back({LeadingInteger(std::string_view(n, static_cast<std::size_t>(w2 - n)), 20),
                         LeadingInteger(std::string_view(g, static_cast<std::size_t>(w - g)), 20), n - data});
    });
    return found;
}

// Where "N G obj" stands in the file, for every object number (the last
// occurrence wins, as the newest definition).
std::unordered_map<long long, FoundHeader> lastObjectHeaders(const MemoryFile& file)
{
    std::unordered_map<long long, FoundHeader> last;
    for (const FoundHeader& h : scanObjectHeaders(file))
        last[h.number] = h;
    return last;
}

} // namespace

int PdfObjectTable::ReadXref(PdfDocument& doc)
{
    XrefReader reader(doc, *this, doc.file);
    std::int64_t start = doc.file.Tell();
    if (!reader.readAll(start))
        return 0;
    // Each row must lead to its own object's header.  Offsets counted from
    // the header instead of the file's first byte are taken as they are
    // meant; any other row that misses is mended from a scan of the whole
    // file, and an object found nowhere is lost.
    const MemoryFile& file = doc.file;
    const std::int64_t shift = doc.headerOffset;
    std::vector<PdfXrefEntry*> missed;
    bool members = false;
    if (checkRows)
        xref.ForEach([&](const PdfXrefEntry& e) { members = members || e.entryType == EntryInObjectStream; });
    HeaderWindow window(doc.file, members);
    xref.ForEach([&](PdfXrefEntry& e) {
        // A row in use at offset 0 leads to the file's header, never to an
        // object: it misses as any other (object 0 is none).
        if (!checkRows || e.entryType != EntryInFile || e.offset < 0 || e.objectNumber < 1)
            return;
        // Through the mapping, the headers lie far apart: the line of an
        // object some rows on is fetched while this one is read.
        if (const PdfXrefEntry* ahead = members || e.objectNumber < 0 ? nullptr : xref.Find(e.objectNumber + 16);
            ahead && ahead->entryType == EntryInFile && ahead->offset > 0 && ahead->offset < file.Size())
            __builtin_prefetch(file.Data() + ahead->offset);
        if (headerNames(window.at(e.offset), e.objectNumber, e.generation))
            return;
        if (shift > 0 && headerNames(window.at(e.offset + shift), e.objectNumber, e.generation))
            e.offset += shift;
        else
            missed.push_back(&e);
    });
    if (!missed.empty() || (checkRows && sectionsDamaged)) {
        auto headers = lastObjectHeaders(file);
        for (PdfXrefEntry* e : missed) {
            auto it = headers.find(e->objectNumber);
            if (it != headers.end()) {
                placeAtHeader(*e, it->second);
            } else {
                AddProblem("object " + FormatInteger(e->objectNumber) +
                           " is neither where its cross-reference row says nor anywhere else in the file");
                e->nodeMade = true;   // lost: it gets no node
            }
        }
        // In a table known to be damaged (rows that miss, sections not read
        // whole) a row that names an object free, or no row at all, may be
        // damage too: an object whose header stands in the file and that no
        // row places is taken from there.  Should the rebuild from the scan
        // alone lose pages, the table read is still whole this way.
        for (const auto& [number, header] : headers) {
            if (number < 1 || number >= PdfXrefList::MaxEntries())
                continue;
            if (const PdfXrefEntry* e = xref.Find(static_cast<int>(number));
                e && e->Defined() && e->entryType != EntryFree)
                continue;
            xref.Grow(number + 1);
            placeAtHeader(xref.Raw(static_cast<int>(number)), header);
        }
    }
    if (!reader.streamOffsets.empty()) {
        std::sort(reader.streamOffsets.begin(), reader.streamOffsets.end());
        // A row may lead to white space before the header (the check above
        // read the header there already); the sections were read from it.
        // Read through the window of the check above, so that a file whose
        // objects are mostly in object streams is not mapped whole for it.
        auto headerStart = [&](std::int64_t offset) {
            const std::string_view text = window.at(offset);
            const auto size = static_cast<std::int64_t>(text.size());
            const std::int64_t end = spaceEnd(text.data(), 0, size);
            // A run that goes on past the bytes at hand is followed in the file.
            return end < size ? offset + end : reader.skipSpace(offset);
        };
        xref.ForEach([&](const PdfXrefEntry& e) {
            if (e.entryType != EntryInFile || e.nodeMade || e.offset <= 0)
                return;
            const std::int64_t header = checkRows ? headerStart(e.offset) : e.offset;
            if (std::binary_search(reader.streamOffsets.begin(), reader.streamOffsets.end(), header))
                xrefStreams_.push_back(e.objectNumber);
        });
    }
    // When objects are kept in object streams, what is read next (the page
    // tree, the catalog) is mostly their containers: later reads map a
    // little at a time.
    if (members)
        doc.file.SetReadAheadWindow(std::int64_t(2) << 20);
    auto bounding = [](const PdfXrefEntry& e) { return e.entryType == EntryInFile && e.offset > 0 && !e.nodeMade; };
    std::size_t boundCount = reader.sectionStarts.size() + 1;
    xref.ForEach([&](const PdfXrefEntry& e) { boundCount += bounding(e) ? 1 : 0; });
    platform::LargeVector<std::int64_t> bounds;
    bounds.reserve(boundCount);
    bounds.assign(reader.sectionStarts.begin(), reader.sectionStarts.end());
    xref.ForEach([&](const PdfXrefEntry& e) {
        if (bounding(e))
            bounds.push_back(e.offset);
    });
    bounds.push_back(doc.file.Size());
    SetTextBoundaries(std::move(bounds));
    return xref.Size();
}

namespace {

// The bytes of an object's text before its "stream" keyword (its whole
// text when it has none), as far as `limit` bytes.
std::string_view dictionaryText(const MemoryFile& file, std::int64_t offset, std::int64_t end, std::int64_t limit)
{
    end = std::min({end, file.Size(), offset + limit});
    if (offset < 0 || end <= offset)
        return {};
    std::string_view text(file.Data() + offset, static_cast<std::size_t>(end - offset));
    std::size_t stream = text.find("stream");
    return stream == std::string_view::npos ? text : text.substr(0, stream);
}

// A trailer dictionary, or the dictionary of a cross-reference stream,
// found by the scan.
struct FoundTrailer {
    std::int64_t at;
    int root = -1, info = -1, encrypt = -1;
    bool encrypted = false;
};

void readTrailerNumbers(PdfObject* dict, FoundTrailer& t)
{
    auto number = [dict](const char* key) {
        PdfObject* v = entryOf(dict, key);
        return v && v->Kind() == KindReference ? v->ObjectNumber() : -1;
    };
    t.root = number("Root");
    t.info = number("Info");
    if (PdfObject* e = entryOf(dict, "Encrypt"); e && e->Kind() != KindNull && e->Value().substr(0, 4) != "null") {
        t.encrypted = true;
        t.encrypt = number("Encrypt");
    }
}

// A dictionary with Pages whose Type is Catalog; a trailer's Root may also
// be one without Type, as other readers take it.
bool isCatalog(PdfObject* node, bool namedByTrailer = false)
{
    if (!node)
        return false;
    node->EnsureParsed();
    PdfObject* type = node->Kind() == KindDictionary ? node->Find("Type") : nullptr;
    return ((type && type->GetText() == "Catalog") || (namedByTrailer && !type && node->Kind() == KindDictionary)) &&
           node->Find("Pages");
}

} // namespace

int PdfObjectTable::Reconstruct(PdfDocument& doc)
{
    const MemoryFile& file = doc.file;
    Close();
    sectionsDamaged = false;
    rootNumber = 0;
    infoNumber = -1;
    encryptNumber = -1;
    encryptPresent = 0;
    xref.SetDenseLimit(file.Size() + 1024);
    const int savedAuto = xref.autoLoad;
    xref.autoLoad = 0;

    // Every definition of an object; the one latest in the file wins, as
    // the newest update's.
    std::vector<FoundHeader> headers = scanObjectHeaders(file);
    platform::LargeVector<std::int64_t> bounds;
    bounds.reserve(headers.size() + 2);
    long long top = -1;
    bool beyond = false;
    for (const FoundHeader& h : headers) {
        bounds.push_back(h.offset);
        if (h.number > 0 && h.number < PdfXrefList::MaxEntries())
            top = std::max(top, h.number);
        beyond = beyond || h.number >= PdfXrefList::MaxEntries();
    }
    std::vector<FoundTrailer> trailers;
    ForEachOccurrence(file, "trailer", [&](std::int64_t at) {
        bounds.push_back(at);
        std::string_view rest(file.Data() + at + 7, static_cast<std::size_t>(file.Size() - at - 7));
        std::size_t p = 0;
        while (p < rest.size() && p < 64 && (IsPdfWhite(static_cast<unsigned char>(rest[p])) || rest[p] == 0))
            ++p;
        if (rest.substr(p, 2) != "<<")
            return;
        PdfObject dict;
        const char* pos = rest.data() + p + 2;
        PdfObject::ParseDictionary(&dict, pos, rest.data() + rest.size(), ">>");
        FoundTrailer t{at};
        readTrailerNumbers(&dict, t);
        trailers.push_back(t);
    });
    if (top < 0) {
        xref.autoLoad = savedAuto;
        return 0;
    }
    xref.Grow(top + 1);
    for (const FoundHeader& h : headers) {
        if (h.number <= 0 || h.number > top)
            continue;
        placeAtHeader(xref.Raw(static_cast<int>(h.number)), h);
    }
    // No object's text reaches over a hole of a sparse file.
    std::int64_t until = 0;
    for (std::int64_t from = file.NextData(0, until); from < file.Size() && until > from;
         from = file.NextData(until, until))
        bounds.push_back(until);
    bounds.push_back(file.Size());
    SetTextBoundaries(std::move(bounds));

    // Object streams and cross-reference streams among the objects found:
    // the members of an object stream are placed in it unless a definition
    // later in the file replaces them; the cross-reference streams give
    // trailer entries and are not objects of the document.
    struct Container {
        std::int64_t offset;
        int number;
    };
    std::vector<Container> containers;
    xref.ForEach([&](PdfXrefEntry& e) {
        if (e.entryType != EntryInFile || e.offset <= 0)
            return;
        const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), e.offset);
        std::string_view dict = dictionaryText(file, e.offset, next == boundaries_.end() ? file.Size() : *next, 16384);
        const bool objStm = MayHoldName(dict, "ObjStm");
        if (!objStm && !MayHoldName(dict, "XRef"))
            return;
        xref.makeNode(e);
        PdfObject* node = e.node.get();
        if (!node || node->Kind() != KindStream)
            return;
        PdfObject* type = node->Find("Type");
        if (type && type->GetText() == "XRef") {
            xrefStreams_.push_back(e.objectNumber);
            FoundTrailer t{e.offset};
            readTrailerNumbers(node, t);
            trailers.push_back(t);
        } else if (objStm && IsObjectStream(node)) {
            containers.push_back({e.offset, e.objectNumber});
        }
    });
    std::sort(containers.begin(), containers.end(), [](const Container& a, const Container& b) { return a.offset < b.offset; });
    for (const Container& c : containers) {
        PdfObject* node = xref.Find(c.number) ? xref.Find(c.number)->node.get() : nullptr;
        PdfObject* nNode = node ? Resolve(node->Find("N")) : nullptr;
        PdfObject* firstNode = node ? Resolve(node->Find("First")) : nullptr;
        if (!nNode || !firstNode)
            continue;
        const long long n = nNode->GetInteger(), first = firstNode->GetInteger();
        std::optional<std::vector<std::uint8_t>> data = first > 0 && n > 0 ? DecodeObjectStream(node) : std::nullopt;
        if (!data)
            continue;
        const std::size_t headerEnd = std::min<std::size_t>(static_cast<std::size_t>(first), data->size());
        std::size_t p = 0;
        auto nextInteger = [&](long long& out) {
            while (p < headerEnd && !isDigit(static_cast<char>((*data)[p])))
                ++p;
            if (p >= headerEnd)
                return false;
            out = 0;
            for (int digits = 0; p < headerEnd && isDigit(static_cast<char>((*data)[p])); ++p)
                if (++digits <= 18)
                    out = out * 10 + ((*data)[p] - '0');
            return true;
        };
        for (long long index = 0; index < n; ++index) {
            long long member = 0, offset = 0;
            if (!nextInteger(member) || !nextInteger(offset))
                break;
            if (member <= 0 || member >= PdfXrefList::MaxEntries() || member == c.number)
                continue;
            xref.Grow(member + 1);
            PdfXrefEntry& e = xref.Raw(static_cast<int>(member));
            if (e.entryType == EntryInFile && e.offset > c.offset)
                continue;   // defined again after the stream
            e.node.reset();
            e.nodeMade = false;
            e.objectNumber = static_cast<int>(member);
            e.offset = c.number;
            e.generation = static_cast<int>(std::min<long long>(index, INT32_MAX));
            e.typeChar = 'n';
            e.entryType = EntryInObjectStream;
        }
    }

    // The catalog: that of the last trailer whose Root is one, else the
    // last catalog found among the objects.
    std::sort(trailers.begin(), trailers.end(), [](const FoundTrailer& a, const FoundTrailer& b) { return a.at < b.at; });
    const FoundTrailer* chosen = nullptr;
    for (auto t = trailers.rbegin(); t != trailers.rend() && !chosen; ++t)
        if (t->root > 0 && isCatalog(xref.Contains(t->root) ? xref.EnsureLoaded(t->root, 0) : nullptr, true))
            chosen = &*t;
    if (chosen) {
        rootNumber = chosen->root;
        for (auto t = trailers.rbegin(); t != trailers.rend(); ++t)
            if (t->at <= chosen->at && t->info > 0) {
                infoNumber = t->info;
                break;
            }
    } else {
        std::int64_t latest = -1;
        xref.ForEach([&](PdfXrefEntry& e) {
            if (e.entryType != EntryInFile || e.offset <= latest)
                return;
            const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), e.offset);
            std::string_view dict =
                dictionaryText(file, e.offset, next == boundaries_.end() ? file.Size() : *next, 16384);
            if (!MayHoldName(dict, "Catalog"))
                return;
            xref.makeNode(e);
            if (isCatalog(e.node.get())) {
                rootNumber = e.objectNumber;
                latest = e.offset;
            }
        });
        // Else one kept in an object stream.
        if (rootNumber <= 0 && !containers.empty())
            for (int i = 1; i < xref.Size(); ++i)
                if (const PdfXrefEntry* e = xref.Find(i);
                    e && e->entryType == EntryInObjectStream && isCatalog(xref.EnsureLoaded(i, 0)))
                    rootNumber = i;
    }
    // Encrypted files stay encrypted, whatever else the scan found.
    for (const FoundTrailer& t : trailers)
        if (t.encrypted) {
            encryptPresent = 1;
            encryptNumber = t.encrypt;
        }
    xref.autoLoad = savedAuto;
    if (rootNumber <= 0) {
        Close();
        return 0;
    }
    reconstructed = true;
    if (beyond)
        AddProblem("object numbers beyond " + FormatInteger(PdfXrefList::MaxEntries()) + " were left out");
    return xref.Size();
}
