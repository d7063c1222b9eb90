#include "toolkit/core/xref_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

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

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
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
    bool rootSet = false, infoSet = false, encryptSet = false;
    // Per entry: the section whose classic table gave it a free row.  The
    // same section's cross-reference stream (hybrid files) may still define
    // it; an older section may not.
    std::vector<int> freeFromSection;
    int section = 0;

    XrefReader(PdfDocument& d, PdfObjectTable& t, MemoryFile& f) : doc(d), table(t), file(f) {}

    std::string_view bytesAt(std::int64_t at, std::int64_t n) const
    {
        if (at < 0 || at >= file.Size())
            return {};
        n = std::min(n, file.Size() - at);
        return {file.Data() + at, static_cast<std::size_t>(n)};
    }

    void problem(const std::string& text) { table.AddProblem(text); }

    bool store(std::int64_t k, std::int64_t offset, std::int64_t generation, unsigned char typeChar, int entryType,
               bool fromStream)
    {
        if (k < 0 || k >= table.xref.MaxEntries()) {
            problem("object numbers beyond " + FormatInteger(table.xref.MaxEntries()) + " were left out");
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

    // The trailer of the classic section at p; 1 when it holds a Size.
    int readTrailer(std::int64_t p, std::int64_t& prev, std::int64_t& xrefStm)
    {
        prev = xrefStm = 0;
        std::int64_t q = p + 4;
        bool fellBack = false;
        for (;;) {
            std::string_view w = bytesAt(q, 35);
            if (w.size() >= 7 && w.substr(0, 7) == "trailer")
                break;
            std::size_t i = 0;
            while (i < w.size() && IsPdfWhite(static_cast<unsigned char>(w[i])))
                ++i;
            std::size_t firstDigits = i;
            while (i < w.size() && isDigit(w[i]))
                ++i;
            bool header = i > firstDigits;
            while (i < w.size() && IsPdfWhite(static_cast<unsigned char>(w[i])))
                ++i;
            std::size_t countStart = i;
            while (i < w.size() && isDigit(w[i]))
                ++i;
            header = header && i > countStart;
            long long count = LeadingInteger(w.substr(countStart, i - countStart), 20);
            while (i < w.size() && IsPdfWhite(static_cast<unsigned char>(w[i])))
                ++i;
            if (header && w.size() >= 7 && count >= 0 && count < (INT64_MAX / 40)) {
                q += static_cast<std::int64_t>(i) + 20 * count;
                continue;
            }
            // Rows of another length: take the last trailer near the end.
            if (fellBack)
                return 0;
            fellBack = true;
            std::int64_t from = std::max<std::int64_t>(0, file.Size() - 1024);
            std::string_view tail = bytesAt(from, std::min<std::int64_t>(1023, file.Size() - from));
            std::size_t at = tail.rfind("trailer");
            if (at == std::string_view::npos)
                return 0;
            q = from + static_cast<std::int64_t>(at);
            break;
        }
        std::string_view rest = bytesAt(q + 7, file.Size());
        std::size_t open = rest.find("<<");
        if (open == std::string_view::npos)
            return 0;
        PdfObject dict;
        const char* pos = rest.data() + open + 2;
        PdfObject::ParseDictionary(&dict, pos, rest.data() + rest.size(), ">>");
        takeNumbers(&dict);
        if (PdfObject* v = entryOf(&dict, "Prev"))
            prev = v->GetInteger();
        if (PdfObject* v = entryOf(&dict, "XRefStm"))
            xrefStm = v->GetInteger();
        PdfObject* size = entryOf(&dict, "Size");
        return size && size->GetInteger() != 0 ? 1 : 0;
    }

    int readTable(std::int64_t p)
    {
        if (bytesAt(p, 4) != "xref")
            return 0;
        file.Seek(p + 4, 0);
        char line[1025];
        for (;;) {
            int c;
            do
                c = file.GetChar();
            while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
            if (c < 0)
                return 0;
            if (c == 't')
                return 1;
            file.UngetChar();
            auto digits = [&](long long& out) {
                std::string run;
                int d;
                while ((d = file.GetChar()) >= 0 && isDigit(static_cast<char>(d)) && run.size() < 20)
                    run.push_back(static_cast<char>(d));
                if (d >= 0)
                    file.UngetChar();
                out = LeadingInteger(run, 20);
                return !run.empty();
            };
            auto white = [&]() {
                int d;
                while ((d = file.GetChar()) == ' ' || d == '\t' || d == '\r' || d == '\n') {
                }
                if (d >= 0)
                    file.UngetChar();
            };
            long long first = 0, count = 0;
            if (!digits(first))
                return 0;
            white();
            if (!digits(count))
                return 0;
            white();
            long long last = count > LLONG_MAX - first ? LLONG_MAX : first + count;
            for (long long k = first; k < last; ++k) {
                std::size_t n = ReadXrefLine(line, 1024, file);
                if (n == 0)
                    break;
                line[n] = 0;
                long long offset = 0, generation = 0;
                char type = 0;
                if (!scanRow(line, n, offset, generation, type))
                    continue;
                if (!store(k, offset, generation, static_cast<unsigned char>(type),
                           type == 'f' ? EntryFree : EntryInFile, false))
                    break;
            }
        }
    }

    // "%d %d %c" over a row.
    static bool scanRow(const char* line, std::size_t n, long long& offset, long long& generation, char& type)
    {
        std::size_t i = 0;
        auto skip = [&]() {
            while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
                ++i;
        };
        auto number = [&](long long& out) {
            skip();
            std::size_t s = i;
            if (i < n && (line[i] == '-' || line[i] == '+'))
                ++i;
            std::size_t d = i;
            while (i < n && isDigit(line[i]))
                ++i;
            if (i == d)
                return false;
            out = LeadingInteger(std::string_view(line + s, i - s), 24);
            return true;
        };
        if (!number(offset) || !number(generation))
            return false;
        skip();
        if (i >= n)
            return false;
        type = line[i];
        return true;
    }

    // A cross-reference stream at the offset (and its Prev chain).
    void readStream(std::int64_t offset)
    {
        while (offset >= 0) {
            if (sectionsRead.size() >= kMaxSections) {
                problem("more than " + FormatInteger(kMaxSections) + " cross-reference sections: the older ones were left out");
                return;
            }
            if (!sectionsRead.insert(offset).second)
                return;
            sectionStarts.push_back(offset);
            ++section;
            std::int64_t prev = readOneStream(offset);
            offset = prev >= 1 ? prev : -1;
        }
    }

    // Returns the stream's Prev (0 when none).
    std::int64_t readOneStream(std::int64_t offset)
    {
        ObjectReader reader(doc);
        auto text = reader.ReadWindow(offset);
        if (!text) {
            problem("cross-reference stream at " + FormatInteger(offset) + " lies beyond the end of the file");
            return 0;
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
            return 0;
        }
        table.xrefStreams_.push_back(node.ObjectNumber());
        takeNumbers(&node);
        PdfObject* sizeNode = entryOf(&node, "Size");
        long long size = sizeNode ? sizeNode->GetInteger() : 0;
        if (size <= 0) {
            problem("cross-reference stream at " + FormatInteger(offset) + " has no Size");
            return 0;
        }
        table.xref.Grow(std::min<long long>(size, table.xref.MaxEntries()));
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
        std::vector<std::uint8_t> rows = decodeRows(node, widths, ranges);
        std::size_t at = 0;
        std::size_t rowWidth = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
        for (auto [first, count] : ranges) {
            if (readRows(rows, at, widths, rowWidth, first, count) < 0)
                problem("cross-reference stream at " + FormatInteger(offset) + " ends before its rows");
        }
        PdfObject* prev = entryOf(&node, "Prev");
        return prev ? prev->GetInteger() : 0;
    }

    // The stream's rows, decoded.  Flate data goes through the inflater of
    // cross-reference streams; data without a filter is taken as it stands;
    // other filters go through the general decoders.  Only as many bytes as
    // the rows need are kept.
    std::vector<std::uint8_t> decodeRows(PdfObject& node, const int* widths,
                                         const std::vector<std::pair<long long, long long>>& ranges)
    {
        std::size_t rowWidth = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
        long long rowCount = 0;
        for (auto [first, count] : ranges)
            if (count > 0)
                rowCount = std::min<long long>(rowCount + std::min<long long>(count, table.xref.MaxEntries()),
                                               table.xref.MaxEntries());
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
        std::vector<std::uint8_t> out;
        if (filters.size() == 1 && filters[0] == "FlateDecode") {
            XrefInflater inflater(bytes, length, params.predictor, params.columns, params.colors,
                                  params.bitsPerComponent);
            inflater.Reset();
            out.reserve(std::min<std::size_t>(wanted, 1 << 24));
            while (out.size() < wanted) {
                int c = inflater.GetByte();
                if (c < 0)
                    break;
                out.push_back(static_cast<std::uint8_t>(c));
            }
            return out;
        }
        std::vector<std::uint8_t> raw(bytes, bytes + (bytes ? length : 0));
        for (const std::string& name : filters) {
            auto decoded = DecodeByFilterName(raw.data(), raw.size(), name);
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
        return raw;
    }

    int readRows(const std::vector<std::uint8_t>& rows, std::size_t& at, const int* widths, std::size_t rowWidth,
                 long long first, long long count)
    {
        if (first < 0 || count < 0)
            return -1;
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

    // Sections read at the most (real files have a few; each costs a search).
    static constexpr std::size_t kMaxSections = 4096;

    // Every section from position p on; false when the newest is unreadable.
    bool readAll(std::int64_t p)
    {
        bool newest = true;
        while (p >= 0) {
            if (sectionsRead.size() >= kMaxSections) {
                problem("more than " + FormatInteger(kMaxSections) + " cross-reference sections: the older ones were left out");
                return true;
            }
            // Skip LF, CR and space, then read the keyword.
            std::string_view w = bytesAt(p, 64);
            std::size_t i = 0;
            while (i < w.size() && (w[i] == '\n' || w[i] == '\r' || w[i] == ' '))
                ++i;
            p += static_cast<std::int64_t>(i);
            w = w.substr(i);
            std::size_t k = 0;
            while (k < w.size() && k < 25 && w[k] != '\n' && w[k] != '\r' && w[k] != ' ')
                ++k;
            if (k == 0 || k >= 25 || k >= w.size()) {
                if (!newest)
                    problem("an earlier cross-reference section at " + FormatInteger(p) + " cannot be read");
                return !newest;
            }
            if (w.substr(0, 4) == "xref") {
                if (!sectionsRead.insert(p).second)
                    return true;
                sectionStarts.push_back(p);
                ++section;
                std::int64_t prev = 0, xrefStm = 0;
                if (!readTrailer(p, prev, xrefStm)) {
                    if (!newest)
                        problem("an earlier cross-reference section at " + FormatInteger(p) + " cannot be read");
                    return !newest;
                }
                readTable(p);
                if (xrefStm > 0 && !sectionsRead.count(xrefStm)) {
                    sectionsRead.insert(xrefStm);
                    sectionStarts.push_back(xrefStm);
                    readOneStream(xrefStm);
                }
                newest = false;
                if (prev > 0 && !sectionsRead.count(prev)) {
                    p = prev;
                    continue;
                }
                return true;
            }
            readStream(p);
            return table.xref.Size() > 0 || !newest;
        }
        return true;
    }
};

int PdfObjectTable::ReadXref(PdfDocument& doc)
{
    XrefReader reader(doc, *this, doc.file);
    std::int64_t start = doc.file.Tell();
    if (!reader.readAll(start))
        return 0;
    std::vector<std::int64_t> bounds = reader.sectionStarts;
    for (int i = 0; i < xref.Size(); ++i) {
        const PdfXrefEntry& e = xref.Raw(i);
        if (e.entryType == EntryInFile && e.offset > 0)
            bounds.push_back(e.offset);
    }
    bounds.push_back(doc.file.Size());
    SetTextBoundaries(std::move(bounds));
    return xref.Size();
}
