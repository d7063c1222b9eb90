/*
 * Undoes the filters of a PDF stream in the order its dictionary lists them, and charges the
 * decoded bytes to a budget held by the object table. DecodeStream takes the length from
 * GetStreamLength, the names from GetFilterNames and the parameters from FilterParms, then feeds
 * the output of each DecodeFilter call to the next. decoded_ counts the bytes produced so far, and
 * overBudget_ remembers streams that ran out, so that asking again fails at once. GetDecodedStream
 * wraps this for callers that want just the bytes, while the two setters change the Length and
 * Filter entries and leave the data alone.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "toolkit/core/filters.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_parser.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/pdf_document.h"

namespace {

// Expands the five short names listed here, so that DecodeStream has to compare full names only;
// any other name is returned as it stands.
std::string fullFilterName(const std::string& name)
{
    if (name == "RL")
        return "RunLengthDecode";
    if (name == "Fl")
        return "FlateDecode";
    if (name == "A85")
        return "ASCII85Decode";
    if (name == "LZW")
        return "LZWDecode";
    if (name == "CCF")
        return "CCITTFaxDecode";
    return name;
}

// A value with a reference followed; an indirect array or number is the one
// child of its object.
PdfObject* resolved(PdfObjectTable& table, PdfObject* node)
{
    // One reference is followed, not a chain of them. The lookup may give null, so the next test
    // checks the node again.
    if (node && node->Kind() == KindReference)
        node = table.GetObject(node->ObjectNumber());
    // A node without a parent is taken for the object itself. Dictionaries and streams are left
    // out, or one with a single child would be replaced by that child.
    if (node && !node->Parent() && node->Kind() != KindDictionary && node->Kind() != KindStream &&
        node->ChildCount() == 1)
        node = node->GetChild(0);
    return node;
}

// Gives the fallback when the entry is missing or no number. The clamp lets callers cast the
// result to int: 5000000000 comes back as INT_MAX.
long long integerOf(PdfObjectTable& table, PdfObject* dictionary, std::string_view key, long long otherwise)
{
    PdfObject* v = resolved(table, FindEntry(dictionary, key));
    if (!v || (v->Kind() != KindInteger && v->Kind() != KindReal))
        return otherwise;
    return std::clamp<long long>(v->GetInteger(), INT_MIN, INT_MAX);
}

bool isTrue(PdfObjectTable& table, PdfObject* dictionary, std::string_view key)
{
    PdfObject* v = resolved(table, FindEntry(dictionary, key));
    return v && v->Value() == "true";
}

} // namespace

// An array is indexed in step with the filters, while a single dictionary is returned for whatever
// index is asked. An array element that is no dictionary, such as null for a filter without
// parameters, gives nullptr.
PdfObject* PdfObjectTable::FilterParms(PdfObject* stream, std::size_t index)
{
    PdfObject* parms = resolved(*this, FindEntry(stream, "DecodeParms"));
    if (parms && parms->Kind() == KindArray)
        parms = resolved(*this, parms->ChildAt(static_cast<int>(index)));
    return parms && parms->Kind() == KindDictionary ? parms : nullptr;
}

// Replaces the contents of names; the list stays empty when there is no stream or no Filter entry,
// which DecodeStream takes as data to hand back as it is.
void PdfObjectTable::GetFilterNames(PdfObject* stream, std::vector<std::string>& names)
{
    names.clear();
    if (!stream)
        return;
    PdfObject* filter = Resolve(stream->Find("Filter"));
    if (!filter)
        return;
    if (filter->Kind() == KindArray) {
        for (int i = 0; i < filter->ChildCount(); ++i) {
            PdfObject* element = Resolve(filter->GetChild(i));
            if (element && !element->Value().empty())
                names.push_back(fullFilterName(std::string(element->Value())));
        }
        return;
    }
    if (filter->Kind() == KindName && filter->ChildCount() == 1 && !filter->Parent())
        filter = filter->GetChild(0);   // an indirect object holding the name
    std::string name(filter->Value());
    // Trailing white space goes first, then one leading slash, so "/Fl " becomes "Fl" and is
    // expanded to FlateDecode.
    while (!name.empty() && IsPdfWhite(static_cast<unsigned char>(name.back())))
        name.pop_back();
    if (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    if (!name.empty())
        names.push_back(fullFilterName(name));
}

// Weighs the declared length against the number of bytes found with the stream. The result can
// exceed the data by up to two bytes, so a caller that reads the data must cut it, as DecodeStream
// does.
std::int64_t PdfObjectTable::GetStreamLength(PdfObject* stream)
{
    if (!stream)
        return 0;
    PdfObject* data = stream->FindStreamData();
    if (!data)
        return 0;
    std::int64_t measured = static_cast<std::int64_t>(data->StreamLength());
    PdfObject* length = stream->Find("Length");
    if (!length)
        return 0;
    PdfObject* value = ResolveValue(length);
    if (!value)
        return measured;
    const std::int64_t declared = value->GetInteger();
    if (declared < 0)
        return measured;
    std::int64_t difference = declared - measured;
    // A declared length at most 2 bytes off wins, which covers a line end before endstream: 1000
    // declared against 1002 measured gives 1000, but against 1003 it gives 1003.
    if (difference > -3 && difference < 3)
        return declared;
    return measured;
}

// Stops at the first filter it cannot undo and returns what it has by then: data holds the input
// of that filter and undone the number of filters finished before it. Damaged does not stop the
// loop, but a later NotFollowed or OverBudget replaces it.
StreamDecoding PdfObjectTable::DecodeStream(PdfObject* stream, StreamDecodeOptions options)
{
    using Outcome = StreamDecoding::Outcome;
    StreamDecoding result;
    PdfObject* data = stream ? stream->FindStreamData() : nullptr;
    if (!data)
        return result;
    std::int64_t length = options.wholeData ? static_cast<std::int64_t>(data->StreamLength()) : GetStreamLength(stream);
    std::size_t n = static_cast<std::size_t>(length < 0 ? 0 : length);
    if (n > data->StreamLength())
        n = data->StreamLength();
    const std::uint8_t* bytes = data->StreamBytes();
    // Start and length together identify the data, so the same bytes asked for with another length
    // get a new attempt.
    const std::pair<const std::uint8_t*, std::size_t> key{bytes, n};
    if (bytes && std::find(overBudget_.begin(), overBudget_.end(), key) != overBudget_.end()) {
        result.outcome = Outcome::OverBudget;
        return result;
    }
    std::vector<std::uint8_t>& current = result.data;
    current.assign(bytes, bytes + (bytes ? n : 0));
    GetFilterNames(stream, result.filters);
    // Moves result out, so each use must return at once and touch result no more.
    auto notFollowed = [&] {
        result.outcome = Outcome::NotFollowed;
        return std::move(result);
    };
    for (std::size_t index = 0; index < result.filters.size(); ++index) {
        const std::string& name = result.filters[index];
        PdfObject* parms = FilterParms(stream, index);
        // Image data is passed on still encoded, and undone does not count this filter. It is
        // accepted only as the last filter, because a later one would need the decoded bytes.
        if (name == "DCTDecode" || name == "JPXDecode") {
            if (!options.images || index + 1 != result.filters.size())
                return notFollowed();
            // A JPEG whose first two bytes were swapped.
            if (current.size() >= 2 && current[0] == 0xD8 && current[1] == 0xFF)
                std::swap(current[0], current[1]);
            return result;
        }
        FilterDecode how;
        if (name == "LZWDecode") {
            const long long early = integerOf(*this, parms, "EarlyChange", 1);
            if (early != 0 && early != 1)
                return notFollowed();
            how.earlyChange = static_cast<int>(early);
        } else if (name == "CCITTFaxDecode") {
            if (!options.images)
                return notFollowed();
            // The image's size gives the rows' size.
            FaxDecodeParams fax;
            fax.k = static_cast<int>(integerOf(*this, parms, "K", 0));
            fax.endOfLine = isTrue(*this, parms, "EndOfLine");
            fax.encodedByteAlign = isTrue(*this, parms, "EncodedByteAlign");
            fax.columns = static_cast<int>(integerOf(*this, stream, "Width", 0));
            fax.rows = static_cast<int>(integerOf(*this, stream, "Height", 0));
            PdfObject* endOfBlock = resolved(*this, FindEntry(parms, "EndOfBlock"));
            // A missing EndOfBlock means true, the default in PDF, unlike the other flags here,
            // which default to false.
            fax.endOfBlock = !endOfBlock || endOfBlock->Value() == "true";
            fax.blackIs1 = isTrue(*this, parms, "BlackIs1");
            how.fax = fax;
        }
        bool overBudget = false;
        // The input stays in current until the step has succeeded, so a failure can still return
        // it.
        auto decoded = DecodeFilter(current.data(), current.size(), name, overBudget, &how);
        if (overBudget) {
            result.outcome = Outcome::OverBudget;
            current.clear();
            // Only bytes of the loaded file stay where they are.
            if (const MemoryFile* file = document ? &document->file : nullptr;
                bytes && file && reinterpret_cast<const char*>(bytes) >= file->Data() &&
                reinterpret_cast<const char*>(bytes) < file->EndPointer())
                overBudget_.push_back(key);
            return result;
        }
        if (!decoded)
            return notFollowed();
        if (!how.faithful)
            result.outcome = Outcome::Damaged;
        // Only Flate and LZW data can carry a predictor; 1 stands for none.
        const long long predictor =
            name == "FlateDecode" || name == "LZWDecode" ? integerOf(*this, parms, "Predictor", 1) : 1;
        if (predictor > 1 && !decoded->empty()) {
            bool whole = true;
            auto rows = UndoPredictor(decoded->data(), decoded->size(), static_cast<int>(predictor),
                                      static_cast<int>(integerOf(*this, parms, "Columns", 1)),
                                      static_cast<int>(integerOf(*this, parms, "Colors", 1)),
                                      static_cast<int>(integerOf(*this, parms, "BitsPerComponent", 8)), &whole);
            // The decompressed but still predicted rows are kept. predictorLeft tells this state
            // apart from a filter not undone at all, and undone does not count the filter.
            if (!rows) {
                current = std::move(*decoded);
                result.predictorLeft = true;
                return notFollowed();
            }
            if (!whole)
                result.outcome = Outcome::Damaged;
            decoded = std::move(rows);
        }
        current = std::move(*decoded);
        result.undone = index + 1;
    }
    return result;
}

// Returns the bytes for the outcomes NotFollowed and Damaged too, so they may still be encoded or
// incomplete; a caller that must know has to use DecodeStream. Only missing data or an exceeded
// budget gives nullopt, and the latter also adds a problem.
std::optional<std::vector<std::uint8_t>> PdfObjectTable::GetDecodedStream(PdfObject* stream, StreamDecodeOptions options)
{
    if (!stream || !stream->FindStreamData())
        return std::nullopt;
    StreamDecoding decoded = DecodeStream(stream, options);
    if (decoded.outcome == StreamDecoding::Outcome::OverBudget) {
        AddProblem("the stream of object " + FormatInteger(stream->ObjectNumber()) +
                   " decodes to more than the document may decode (" + FormatInteger(static_cast<long long>(decodeBudget_)) +
                   " bytes in all)");
        return std::nullopt;
    }
    return std::move(decoded.data);
}

// Runs one filter and charges its output to the budget. Each step of a chain is charged, so
// ASCII85 followed by Flate pays for both outputs.
std::optional<std::vector<std::uint8_t>> PdfObjectTable::DecodeFilter(const std::uint8_t* data, std::size_t length,
                                                                      std::string_view name, bool& overBudget,
                                                                      FilterDecode* how)
{
    overBudget = false;
    // The comparison keeps the unsigned subtraction from wrapping once the budget is used up.
    const std::size_t room = decoded_ >= decodeBudget_ ? 0 : decodeBudget_ - decoded_;
    // One byte more than the room shows that the room was not enough.
    DecodedSizeLimitScope limit(room == SIZE_MAX ? room : room + 1);
    FilterDecode defaults;
    FilterDecode& told = how ? *how : defaults;
    auto decoded = DecodeByFilterName(data, length, name, told);
    // With 100 bytes of room the limit is 101: an output of 100 bytes passes and one of 101 lands
    // here. Setting decoded_ to the full budget leaves later calls no room, so that only an empty
    // output still passes.
    if (decoded && decoded->size() > room) {
        overBudget = true;
        decoded_ = decodeBudget_;
        return std::nullopt;
    }
    // Data cut at the size limit is not the data as written.
    if (decoded && decoded->size() >= DecodedSizeLimit())
        told.faithful = false;
    if (decoded)
        decoded_ += decoded->size();
    return decoded;
}

// Changes an existing Length entry and adds none; without one it returns 0.
int PdfObjectTable::SetStreamLength(PdfObject* stream, std::int64_t length)
{
    if (!stream)
        return 0;
    PdfObject* entry = stream->Find("Length");
    if (!entry)
        return 0;
    // An indirect length is changed in the object it refers to, so other streams sharing that
    // object see the new number as well.
    if (entry->Kind() == KindReference) {
        PdfObject* target = GetObject(entry->ObjectNumber(), 0);
        if (target) {
            PdfObject* first = target->GetChild(0);
            (first ? first : target)->SetValue(std::to_string(length));
        }
        return 1;
    }
    entry->SetValue(std::to_string(length));
    return 1;
}

// Replaces the whole filter list by one name. A stream without a Filter entry is left as it is,
// and the result is 1 either way.
int PdfObjectTable::SetFilterName(PdfObject* stream, std::string_view name)
{
    if (!stream)
        return 1;
    PdfObject* filter = stream->Find("Filter");
    if (!filter)
        return 1;
    // The elements must go before the node becomes a name, or it would keep children that belong
    // to an array.
    if (filter->Kind() == KindArray)
        filter->FreeChildren();
    filter->SetKind(KindName);
    filter->SetValue(name);
    return 1;
}
