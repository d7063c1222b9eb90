#include "toolkit/core/xref_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <unordered_map>

#include "platform/memory.h"
#include "toolkit/core/flate.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/message_output.h"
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
    ForEachOccurrence(file, 0, file.Size(), bytes, found);
}

void ForEachOccurrence(const MemoryFile& file, std::int64_t first, std::int64_t last, std::string_view bytes,
                       const std::function<void(std::int64_t)>& found)
{
    const char* data = file.Data();
    last = std::min(last, file.Size());
    std::int64_t until = 0;
    for (std::int64_t from = file.NextData(std::max<std::int64_t>(first, 0), until); from < last;
         from = file.NextData(until, until)) {
        // A match cannot reach into a hole (its bytes are not zeros), but it
        // may end the run of data.
        const char* end = data + std::min(until, last);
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

// A run of decimal digits from q (as far as n); where it ends.
std::int64_t digitsEnd(const char* d, std::int64_t q, std::int64_t n)
{
    while (q < n && isDigit(d[q]))
        ++q;
    return q;
}

// True when an object header "N G obj" begins at q (after white space);
// with `cut`, also when the bytes end inside one ("12 0 o").
bool objectHeaderStarts(const char* d, std::int64_t q, std::int64_t n, bool cut = false)
{
    q = spaceEnd(d, q, n);
    for (int part = 0; part < 2; ++part) {
        const std::int64_t digits = q;
        q = digitsEnd(d, q, n);
        if (q == digits)
            return false;
        const std::int64_t white = q;
        q = spaceEnd(d, q, n);
        if (q == n)
            return cut;
        if (q == white)
            return false;
    }
    const std::string_view rest(d + q, static_cast<std::size_t>(std::min<std::int64_t>(3, n - q)));
    return rest == "obj" || (cut && rest.size() < 3 && std::string_view("obj").starts_with(rest));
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

    // `damaged`: a table's row that is not in the usual form (a digit lost
    // or a byte slipped in), read as tokens.
    bool store(std::int64_t k, std::int64_t offset, std::int64_t generation, unsigned char typeChar, int entryType,
               bool fromStream, bool damaged = false)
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
        if (table.rowSection_.size() <= static_cast<std::size_t>(k))
            table.rowSection_.resize(static_cast<std::size_t>(k) + 1, 0);
        table.rowSection_[static_cast<std::size_t>(k)] = section;
        if (damaged && entryType == EntryInFile)
            table.damagedRows_.push_back({static_cast<int>(k), offset});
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
        if (table.rowSection_.size() < static_cast<std::size_t>(count))
            table.rowSection_.resize(static_cast<std::size_t>(count), 0);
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
        bool damaged = false;   // not in the usual form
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
            // A table that begins with a row has lost its first subsection
            // header: its rows are numbered from 0, as far as they go.
            Row probe{0, 0, 0};
            const bool headerless = subsections.empty() && standardRow(q, probe);
            if (headerless) {
                count = PdfXrefList::MaxEntries();
            } else {
                if (!digitsAt(q, first))
                    break;
                q = skipSpace(q);
                if (!digitsAt(q, count))
                    break;
            }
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
                row.damaged = true;
                rows.push_back(row);
                q = r + 1;
            }
            // Rows cut out of the subsection: the objects they placed are
            // missing from the table, and the rows after the cut may belong
            // to other numbers than they are read for.
            // A table without its first subsection line is damaged too: its
            // rows are numbered from 0 only as a guess.
            if (headerless || static_cast<long long>(rows.size() - before) < count)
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
                         row.type == 'f' ? EntryFree : EntryInFile, false, row.damaged);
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
        std::optional<platform::LargeVector<std::uint8_t>> decoded = decodeRows(node, offset, widths, ranges);
        if (!decoded)
            return -1;
        const platform::LargeVector<std::uint8_t>& rows = *decoded;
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

    // The stream's rows, decoded; nullopt (with a warning) when its filters
    // cannot be undone.  Flate data goes through the inflater of
    // cross-reference streams, only as many bytes as the rows need; data
    // without a filter is taken as it stands; any other chain goes through
    // the general decoders and the hexadecimal one.
    std::optional<platform::LargeVector<std::uint8_t>> decodeRows(PdfObject& node, std::int64_t offset, const int* widths,
                                                                  const std::vector<std::pair<long long, long long>>& ranges)
    {
        auto unreadable = [&](const std::string& why) {
            const std::string text = "the cross-reference stream at " + FormatInteger(offset) + " cannot be read: " + why;
            problem(text);
            std::FILE* out = MessageOutput();
            std::fprintf(out, "warning: %s: %s\n", doc.fileName.c_str(), text.c_str());
            std::fflush(out);
        };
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
        // Any other chain is undone filter by filter, each with its own
        // parameters, as any stream's; a filter that cannot be undone
        // leaves the section unread.
        std::vector<std::uint8_t> raw(bytes, bytes + (bytes ? length : 0));
        for (std::size_t index = 0; index < filters.size(); ++index) {
            const std::string& name = filters[index];
            PdfObject* own = table.FilterParms(&node, index);
            auto integer = [&](const char* key, long long fallback) {
                PdfObject* v = own && own->Kind() == KindDictionary ? entryOf(own, key) : nullptr;
                return v ? std::clamp<long long>(v->GetInteger(), -1, 1 << 20) : fallback;
            };
            std::optional<std::vector<std::uint8_t>> decoded;
            FilterDecode how;
            bool overBudget = false;
            if (name == "ASCIIHexDecode" || name == "AHx") {
                decoded = DecodeAsciiHex(raw.data(), raw.size(), &how.faithful);
            } else if (name != "LZWDecode" || integer("EarlyChange", 1) == 0 || integer("EarlyChange", 1) == 1) {
                how.earlyChange = static_cast<int>(integer("EarlyChange", 1));
                if (name != "CCITTFaxDecode")
                    decoded = table.DecodeFilter(raw.data(), raw.size(), name, overBudget, &how);
            }
            if (!decoded) {
                unreadable("the filter " + name + " cannot be decoded");
                return std::nullopt;
            }
            raw = std::move(*decoded);
            const long long predictor = name == "FlateDecode" || name == "LZWDecode" ? integer("Predictor", 1) : 1;
            if (predictor > 1) {
                auto undone = UndoPredictor(raw.data(), raw.size(), static_cast<int>(predictor),
                                            static_cast<int>(integer("Columns", 1)), static_cast<int>(integer("Colors", 1)),
                                            static_cast<int>(integer("BitsPerComponent", 8)));
                if (!undone) {
                    unreadable("its predictor cannot be undone");
                    return std::nullopt;
                }
                raw = std::move(*undone);
            }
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
    bool objectHeaderAt(std::int64_t q) const { return objectHeaderStarts(file.Data(), q, file.Size()); }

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
            table.sectionPlaces_.resize(static_cast<std::size_t>(section) + 1, -1);
            table.sectionPlaces_[static_cast<std::size_t>(section)] = p;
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

std::vector<FoundHeader> scanObjectHeaders(const MemoryFile& file, std::int64_t from = 0, std::int64_t to = INT64_MAX)
{
    std::vector<FoundHeader> found;
    const char* data = file.Data();
    auto white = [](char c) { return IsPdfWhite(static_cast<unsigned char>(c)); };
    ForEachOccurrence(file, from, to, "obj", [&](std::int64_t at) {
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
        if (n - data < from)
            return;
        found.push_back({LeadingInteger(std::string_view(n, static_cast<std::size_t>(w2 - n)), 20),
                         LeadingInteger(std::string_view(g, static_cast<std::size_t>(w - g)), 20), n - data});
    });
    return found;
}

// Where "N G obj" stands among the headers found, for every object number
// (the last occurrence before `limit` wins, as the newest definition).
std::unordered_map<long long, FoundHeader> lastObjectHeaders(const std::vector<FoundHeader>& found,
                                                             std::int64_t limit = INT64_MAX)
{
    std::unordered_map<long long, FoundHeader> last;
    for (const FoundHeader& h : found)
        if (h.offset < limit)
            last[h.number] = h;
    return last;
}

// White space alone (no comment) from q on; where it ends.
std::int64_t blankEnd(const char* d, std::int64_t q, std::int64_t n)
{
    while (q < n && (IsPdfWhite(static_cast<unsigned char>(d[q])) || d[q] == 0 || d[q] == '\f'))
        ++q;
    return q;
}

// True when the bytes from q (after white space) begin as an update does:
// an object header or "xref", or the file ends inside one of them.
bool startsUpdate(const char* d, std::int64_t q, std::int64_t n)
{
    q = spaceEnd(d, q, n);
    const std::string_view rest(d + q, static_cast<std::size_t>(std::min<std::int64_t>(4, n - q)));
    return objectHeaderStarts(d, q, n, true) || (!rest.empty() && std::string_view("xref").starts_with(rest));
}

// Where the dictionary whose "<<" stands at p ends (past its ">>"), as far
// as `to`; -1 when it does not close.  Strings and comments are passed over.
std::int64_t dictionaryEnd(const char* d, std::int64_t p, std::int64_t to)
{
    int depth = 0;
    while (p < to) {
        const char c = d[p];
        if (c == '(') {
            for (int level = 0; p < to; ++p) {
                if (d[p] == '\\')
                    ++p;
                else if (d[p] == '(')
                    ++level;
                else if (d[p] == ')' && --level == 0)
                    break;
            }
            ++p;
        } else if (c == '%') {
            while (p < to && d[p] != '\r' && d[p] != '\n')
                ++p;
        } else if (c == '<' && p + 1 < to && d[p + 1] == '<') {
            ++depth;
            p += 2;
        } else if (c == '>' && p + 1 < to && d[p + 1] == '>') {
            p += 2;
            if (--depth == 0)
                return p;
        } else {
            ++p;
        }
    }
    return -1;
}

// True when the name at `at` ("/XRef") is the value of a Type key: the
// dictionary of a cross-reference stream.
bool namesXrefType(const char* d, std::int64_t at, std::int64_t n)
{
    if (at + 5 < n && !IsPdfDelimiter(static_cast<unsigned char>(d[at + 5])) && d[at + 5] != 0 && d[at + 5] != '\f')
        return false;   // "/XRefStm", a key of a table's trailer
    std::int64_t k = at;
    while (k > 0 && (IsPdfWhite(static_cast<unsigned char>(d[k - 1])) || d[k - 1] == 0 || d[k - 1] == '\f'))
        --k;
    return k >= 5 && std::memcmp(d + k - 5, "/Type", 5) == 0;
}

// The trailers in [from, to): "trailer" dictionaries that close, and
// cross-reference streams whose data ends there.  `foreign`: one of them
// does not bear the mark of the stamping engine's updates (whose trailers
// alone hold the key Zentrik).
struct TrailersSeen {
    bool any = false;
    bool foreign = false;
};

TrailersSeen trailersIn(const MemoryFile& file, std::int64_t from, std::int64_t to)
{
    TrailersSeen seen;
    const char* d = file.Data();
    ForEachOccurrence(file, from, to, "trailer", [&](std::int64_t at) {
        const std::int64_t open = spaceEnd(d, at + 7, to);
        const std::int64_t close = open + 1 < to && d[open] == '<' && d[open + 1] == '<' ? dictionaryEnd(d, open, to) : -1;
        if (close < 0)
            return;
        seen.any = true;
        bool ours = false;
        for (const char* k = FindSequence(d + open, d + close, "/Zentrik", 8); k && !ours;
             k = FindSequence(k + 8, d + close, "/Zentrik", 8))
            ours = k + 8 < d + close && IsPdfDelimiter(static_cast<unsigned char>(k[8]));
        seen.foreign = seen.foreign || !ours;
    });
    ForEachOccurrence(file, from, to, "/XRef", [&](std::int64_t at) {
        if (namesXrefType(d, at, to) && FindSequence(d + at, d + to, "endstream", 9)) {
            seen.any = true;
            seen.foreign = true;
        }
    });
    return seen;
}

} // namespace

FileTail ShapeOfTail(const MemoryFile& file, std::int64_t from)
{
    FileTail tail{from, -1};
    const char* d = file.Data();
    const std::int64_t n = file.Size();
    if (from < 0 || from >= n)
        return tail;
    const std::int64_t start = spaceEnd(d, from, n);
    if (start >= n || !startsUpdate(d, start, n))
        return tail;
    std::int64_t lastEnd = -1;
    ForEachOccurrence(file, start, n, "%%EOF", [&](std::int64_t at) { lastEnd = at; });
    std::int64_t open = start;
    if (lastEnd >= 0) {
        open = blankEnd(d, lastEnd + 5, n);
        if (trailersIn(file, start, lastEnd).any)
            tail.wholeEnd = open;
    }
    if (!startsUpdate(d, open, n) || spaceEnd(d, open, n) >= n)
        return tail;
    if (trailersIn(file, open, n).foreign)
        tail.wholeEnd = n;
    else
        tail.tornAt = open;
    return tail;
}

std::vector<std::int64_t> SectionsIn(const MemoryFile& file, std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> sections;
    const char* d = file.Data();
    to = std::min(to, file.Size());
    auto white = [](char c) { return IsPdfWhite(static_cast<unsigned char>(c)) || c == 0 || c == '\f'; };
    ForEachOccurrence(file, from, to, "xref", [&](std::int64_t at) {
        if ((at == 0 || white(d[at - 1])) && at + 4 < to && white(d[at + 4]))
            sections.push_back(at);
    });
    ForEachOccurrence(file, from, to, "/XRef", [&](std::int64_t at) {
        if (!namesXrefType(d, at, to))
            return;
        // The header of the object that holds the name.
        const std::vector<FoundHeader> before = scanObjectHeaders(file, std::max(from, at - 65536), at);
        if (!before.empty())
            sections.push_back(before.back().offset);
    });
    std::sort(sections.begin(), sections.end());
    sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
    return sections;
}

namespace {

// The objects a trailer names.
struct TrailerNumbers {
    int root = -1, info = -1, encrypt = -1;
    bool encrypted = false;
};

// The dictionary of the "trailer" keyword at `at`; false when no
// dictionary follows it.
bool trailerDictionary(const MemoryFile& file, std::int64_t at, PdfObject& dict)
{
    std::string_view rest(file.Data() + at + 7, static_cast<std::size_t>(std::max<std::int64_t>(file.Size() - at - 7, 0)));
    std::size_t p = 0;
    while (p < rest.size() && p < 64 && (IsPdfWhite(static_cast<unsigned char>(rest[p])) || rest[p] == 0))
        ++p;
    if (rest.substr(p, 2) != "<<")
        return false;
    const char* pos = rest.data() + p + 2;
    PdfObject::ParseDictionary(&dict, pos, rest.data() + rest.size(), ">>");
    return true;
}

void readTrailerNumbers(PdfObject* dict, TrailerNumbers& t)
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

} // namespace

int PdfObjectTable::ReadXref(PdfDocument& doc)
{
    XrefReader reader(doc, *this, doc.file);
    std::int64_t start = doc.file.Tell();
    if (!reader.readAll(start))
        return 0;
    std::sort(damagedRows_.begin(), damagedRows_.end());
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
        const std::vector<FoundHeader> found = scanObjectHeaders(file);
        auto headers = lastObjectHeaders(found);
        for (PdfXrefEntry* e : missed) {
            auto it = headers.find(e->objectNumber);
            if (it != headers.end()) {
                placeAtHeader(*e, it->second);
                scanPlaced_.push_back(e->objectNumber);
            } else {
                // A loss unless nothing refers to the object, which the
                // save finds out.
                AddProblem(UnfoundProblem(e->objectNumber));
                unfound_.push_back(e->objectNumber);
                e->nodeMade = true;   // lost: it gets no node
            }
        }
        // A row of an older section gives way to a definition found after
        // that section, within the update read; a damaged row that leads
        // out of its own update to one found inside it.
        for (const auto& [number, header] : lastObjectHeaders(found, updateLimit)) {
            PdfXrefEntry* e = number > 0 && number < PdfXrefList::MaxEntries() ? xref.Find(static_cast<int>(number)) : nullptr;
            if (!e || !e->Defined() || e->entryType == EntryFree || e->nodeMade ||
                !FoundDefinitionIsNewer(header.offset, e->entryType == EntryInFile ? e->offset : -1,
                                        OlderSectionOf(static_cast<int>(number)), updateLimit))
                continue;
            placeAtHeader(*e, header);
            scanPlaced_.push_back(static_cast<int>(number));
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
            scanPlaced_.push_back(static_cast<int>(number));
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
struct FoundTrailer : TrailerNumbers {
    std::int64_t at = 0;
    explicit FoundTrailer(std::int64_t offset) : at(offset) {}
};

// A dictionary with Pages whose Type is Catalog; a trailer's Root may also
// be one of another Type or none, as other readers take it.
bool isCatalog(PdfObject* node, bool namedByTrailer = false)
{
    if (!node)
        return false;
    node->EnsureParsed();
    if (node->Kind() != KindDictionary)
        return false;
    PdfObject* type = node->Find("Type");
    return ((type && type->GetText() == "Catalog") || namedByTrailer) && node->Find("Pages");
}

} // namespace

PdfObjectTable::ReadData PdfObjectTable::ReadPlacements()
{
    ReadData read;
    read.root = rootNumber;
    read.info = infoNumber;
    std::vector<int> scanned(scanPlaced_);
    scanned.insert(scanned.end(), unfound_.begin(), unfound_.end());
    std::sort(scanned.begin(), scanned.end());
    xref.ForEach([&](const PdfXrefEntry& e) {
        const bool inFile = e.entryType == EntryInFile && e.offset > 0;
        if (e.objectNumber < 1 || (!inFile && e.entryType != EntryInObjectStream) ||
            std::binary_search(scanned.begin(), scanned.end(), e.objectNumber))
            return;
        read.placements.push_back({e.offset, e.objectNumber, e.generation, e.entryType, OlderSectionOf(e.objectNumber)});
    });
    return read;
}

void PdfObjectTable::TakeLaterObjects(PdfDocument& doc, std::int64_t from, std::int64_t to)
{
    const MemoryFile& file = doc.file;
    std::vector<FoundHeader> headers = scanObjectHeaders(file, from, to);
    for (const FoundHeader& h : headers) {
        if (h.number <= 0 || h.number >= PdfXrefList::MaxEntries() || !xref.Grow(h.number + 1))
            continue;
        PdfXrefEntry& e = xref.Raw(static_cast<int>(h.number));
        e.node.reset();
        e.nodeMade = false;
        placeAtHeader(e, h);
        if (static_cast<std::size_t>(h.number) < rowSection_.size())
            rowSection_[static_cast<std::size_t>(h.number)] = 0;   // the newest definition
        std::erase(scanPlaced_, static_cast<int>(h.number));
        std::erase(unfound_, static_cast<int>(h.number));
        WithdrawProblem(UnfoundProblem(static_cast<int>(h.number)));
        boundaries_.push_back(h.offset);
    }
    std::sort(boundaries_.begin(), boundaries_.end());
    // The last trailer among them: a "trailer" dictionary, or that of a
    // cross-reference stream (which is no object of the document).
    TrailerNumbers newest;
    std::int64_t newestAt = -1;
    ForEachOccurrence(file, from, to, "trailer", [&](std::int64_t at) {
        PdfObject dict;
        if (trailerDictionary(file, at, dict)) {
            newest = {};
            readTrailerNumbers(&dict, newest);
            newestAt = at;
        }
    });
    for (const FoundHeader& h : headers) {
        PdfXrefEntry* e = xref.Find(static_cast<int>(h.number));
        if (!e || e->offset != h.offset || h.offset < newestAt)
            continue;
        const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), h.offset);
        std::string_view dict = dictionaryText(file, h.offset, next == boundaries_.end() ? file.Size() : *next, 16384);
        const std::size_t name = dict.find("/XRef");
        if (name == std::string_view::npos || !namesXrefType(dict.data(), static_cast<std::int64_t>(name),
                                                             static_cast<std::int64_t>(dict.size())))
            continue;
        xref.makeNode(*e);
        if (e->node && e->node->Kind() == KindStream) {
            newest = {};
            readTrailerNumbers(e->node.get(), newest);
            newestAt = h.offset;
            xrefStreams_.push_back(e->objectNumber);
        }
    }
    if (newest.root > 0)
        rootNumber = newest.root;
    if (newest.info > 0)
        infoNumber = newest.info;
    if (newest.encrypted) {
        encryptPresent = 1;
        encryptNumber = newest.encrypt;
    }
}

int PdfObjectTable::Reconstruct(PdfDocument& doc, const ReadData* read)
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
    // Where the data read places an object, another header of its number
    // is no object of the document (a decoy, perhaps in a stream's data):
    // it bounds no object's text.
    const std::int64_t scanEnd = read ? read->scanEnd : INT64_MAX;
    struct Meant {
        int number;
        std::int64_t offset;
        std::int64_t olderSection;
        bool operator<(const Meant& o) const { return number < o.number || (number == o.number && offset < o.offset); }
    };
    std::vector<Meant> meant;
    if (read)
        for (const ReadPlacement& p : read->placements)
            meant.push_back({p.number, p.entryType == EntryInFile ? p.offset : -1, p.olderSection});
    std::sort(meant.begin(), meant.end());
    // A header that is not where the data read places its number, and no
    // newer definition than that data.
    auto decoy = [&](const FoundHeader& h) {
        const auto at = std::lower_bound(meant.begin(), meant.end(),
                                         Meant{static_cast<int>(std::min<long long>(h.number, INT32_MAX)), -1, -1});
        return at != meant.end() && at->number == h.number && at->offset != h.offset &&
               !FoundDefinitionIsNewer(h.offset, at->offset, at->olderSection, scanEnd);
    };
    for (const FoundHeader& h : headers) {
        if (!decoy(h))
            bounds.push_back(h.offset);
        if (h.number > 0 && h.number < PdfXrefList::MaxEntries())
            top = std::max(top, h.number);
        beyond = beyond || h.number >= PdfXrefList::MaxEntries();
    }
    std::vector<FoundTrailer> trailers;
    ForEachOccurrence(file, "trailer", [&](std::int64_t at) {
        bounds.push_back(at);
        PdfObject dict;
        if (!trailerDictionary(file, at, dict))
            return;
        FoundTrailer t{at};
        readTrailerNumbers(&dict, t);
        trailers.push_back(t);
    });
    if (top < 0) {
        xref.autoLoad = savedAuto;
        return 0;
    }
    if (read)
        for (const ReadPlacement& p : read->placements)
            if (p.number > 0 && p.number < PdfXrefList::MaxEntries())
                top = std::max<long long>(top, p.number);
    xref.Grow(top + 1);
    for (const FoundHeader& h : headers) {
        if (h.number <= 0 || h.number > top)
            continue;
        PdfXrefEntry& e = xref.Raw(static_cast<int>(h.number));
        if (h.offset < scanEnd || !e.Defined())
            placeAtHeader(e, h);
    }
    // What the cross-reference data read places wins over the scan: the
    // objects it places in the file now, the members it places in object
    // streams once those are known (and the former again, should a member
    // of an object stream have taken their place).
    const std::vector<ReadPlacement> noPlacements;
    const std::vector<ReadPlacement>& placements = read ? read->placements : noPlacements;
    auto keepRead = [&](const ReadPlacement& p) {
        PdfXrefEntry& e = xref.Raw(p.number);
        if (e.entryType == p.entryType && e.offset == p.offset)
            return;
        e.node.reset();
        e.nodeMade = false;
        e.objectNumber = p.number;
        e.offset = p.offset;
        e.generation = p.generation;
        e.typeChar = 'n';
        e.entryType = p.entryType;
    };
    // Where the scan defines an object: its header, or the offset of the
    // object stream that holds it; -1 for none.
    std::vector<std::pair<int, std::int64_t>> containerPlaces;
    auto foundAt = [&](int number) -> std::int64_t {
        const PdfXrefEntry& e = xref.Raw(number);
        if (!e.Defined())
            return -1;
        if (e.entryType == EntryInFile)
            return e.offset;
        for (const auto& [container, offset] : containerPlaces)
            if (e.entryType == EntryInObjectStream && container == e.offset)
                return offset;
        return -1;
    };
    auto newerFound = [&](const ReadPlacement& p) {
        return FoundDefinitionIsNewer(foundAt(p.number), p.entryType == EntryInFile ? p.offset : -1, p.olderSection,
                                      scanEnd);
    };
    for (const ReadPlacement& p : placements)
        if (p.number > 0 && p.number <= top && p.entryType == EntryInFile) {
            bounds.push_back(p.offset);
            if (!newerFound(p))
                keepRead(p);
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
    // The objects whose dictionary names the type ObjStm, read as object
    // streams or not (their dictionary or data damaged).
    std::vector<int> namedContainers;
    std::vector<std::int64_t> xrefStreamOffsets;
    xref.ForEach([&](PdfXrefEntry& e) {
        if (e.entryType != EntryInFile || e.offset <= 0)
            return;
        const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), e.offset);
        std::string_view dict = dictionaryText(file, e.offset, next == boundaries_.end() ? file.Size() : *next, 16384);
        const bool objStm = MayHoldName(dict, "ObjStm");
        if (!objStm && !MayHoldName(dict, "XRef"))
            return;
        if (objStm)
            namedContainers.push_back(e.objectNumber);
        xref.makeNode(e);
        PdfObject* node = e.node.get();
        if (!node || node->Kind() != KindStream)
            return;
        PdfObject* type = node->Find("Type");
        if (type && type->GetText() == "XRef") {
            xrefStreams_.push_back(e.objectNumber);
            xrefStreamOffsets.push_back(e.offset);
            FoundTrailer t{e.offset};
            readTrailerNumbers(node, t);
            trailers.push_back(t);
        } else if (objStm && IsObjectStream(node)) {
            containers.push_back({e.offset, e.objectNumber});
        }
    });
    std::sort(xrefStreamOffsets.begin(), xrefStreamOffsets.end());
    std::sort(containers.begin(), containers.end(), [](const Container& a, const Container& b) { return a.offset < b.offset; });
    for (const Container& c : containers)
        containerPlaces.emplace_back(c.number, c.offset);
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

    // A member that the data read places in an object stream found in the
    // file stays there even when that stream cannot be read: an older
    // definition does not stand in for it (the save then says the object
    // was lost).
    for (const ReadPlacement& p : placements) {
        const bool inStream = p.entryType == EntryInObjectStream;
        if (p.number > 0 && p.number <= top &&
            (!inStream || std::find(namedContainers.begin(), namedContainers.end(), p.offset) != namedContainers.end()) &&
            !newerFound(p))
            keepRead(p);
    }
    // The cross-reference streams are the objects that stand where the
    // scan found one.
    std::erase_if(xrefStreams_, [&](int n) {
        const PdfXrefEntry* e = xref.Find(n);
        return !e || e->entryType != EntryInFile ||
               !std::binary_search(xrefStreamOffsets.begin(), xrefStreamOffsets.end(), e->offset);
    });

    // The catalog: that which the data read names, else that of the last
    // trailer whose Root is one, else the last catalog found among the
    // objects.
    std::sort(trailers.begin(), trailers.end(), [](const FoundTrailer& a, const FoundTrailer& b) { return a.at < b.at; });
    const FoundTrailer* chosen = nullptr;
    for (auto t = trailers.rbegin(); t != trailers.rend() && !chosen; ++t)
        if (t->root > 0 && isCatalog(xref.Contains(t->root) ? xref.EnsureLoaded(t->root, 0) : nullptr, true))
            chosen = &*t;
    if (read && read->root > 0 && read->root <= top && isCatalog(xref.EnsureLoaded(read->root, 0), true)) {
        rootNumber = read->root;
        infoNumber = read->info;
    } else if (chosen) {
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

bool FoundDefinitionIsNewer(std::int64_t found, std::int64_t placed, std::int64_t olderSection, std::int64_t limit)
{
    return olderSection >= 0 && found > olderSection && found != placed && found < limit;
}

std::int64_t PdfObjectTable::OlderSectionOf(int objectNumber) const
{
    if (objectNumber < 0 || static_cast<std::size_t>(objectNumber) >= rowSection_.size())
        return -1;
    const int section = rowSection_[static_cast<std::size_t>(objectNumber)];
    if (section <= 0 || static_cast<std::size_t>(section) >= sectionPlaces_.size())
        return -1;
    // A row damaged in a section that cannot be read whole, that leads out
    // of its own update (to an older definition, say), is no data to hold
    // against the scan: the newest definition inside that update, after the
    // section older than its own, wins.  One that leads into its update
    // holds as any row.
    const auto damaged = std::lower_bound(damagedRows_.begin(), damagedRows_.end(), std::make_pair(objectNumber, INT64_MIN));
    if (sectionsDamaged && damaged != damagedRows_.end() && damaged->first == objectNumber) {
        const auto olderIndex = static_cast<std::size_t>(section) + 1;
        const std::int64_t older = olderIndex < sectionPlaces_.size() ? sectionPlaces_[olderIndex] : 0;
        if (damaged->second <= older)
            return older;
    }
    if (section == 1 && !newerUpdateUnread)
        return -1;
    return sectionPlaces_[static_cast<std::size_t>(section)];
}
