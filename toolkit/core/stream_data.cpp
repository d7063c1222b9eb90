#include <cstdlib>

#include "toolkit/core/filters.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"

namespace {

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

} // namespace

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
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\r' || name.back() == '\t'))
        name.pop_back();
    if (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    if (!name.empty())
        names.push_back(fullFilterName(name));
}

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
    std::int64_t declared;
    if (length->Kind() == KindReference) {
        PdfObject* target = GetObject(length->ObjectNumber(), 0);
        if (!target)
            return measured;
        PdfObject* first = target->GetChild(0);
        declared = first ? first->GetInteger() : target->GetInteger();
    } else {
        declared = length->GetInteger();
    }
    if (declared < 0)
        return measured;
    std::int64_t difference = declared - measured;
    if (difference > -3 && difference < 3)
        return declared;
    return measured;
}

std::optional<std::vector<std::uint8_t>> PdfObjectTable::GetDecodedStream(PdfObject* stream)
{
    if (!stream)
        return std::nullopt;
    PdfObject* data = stream->FindStreamData();
    if (!data)
        return std::nullopt;
    std::int64_t length = GetStreamLength(stream);
    std::size_t n = static_cast<std::size_t>(length < 0 ? 0 : length);
    if (n > data->StreamLength())
        n = data->StreamLength();
    const std::uint8_t* bytes = data->StreamBytes();
    std::vector<std::uint8_t> current(bytes, bytes + (bytes ? n : 0));
    std::vector<std::string> filters;
    GetFilterNames(stream, filters);
    for (const std::string& name : filters) {
        bool overBudget = false;
        auto decoded = DecodeFilter(current.data(), current.size(), name, overBudget);
        if (overBudget) {
            AddProblem("the stream of object " + FormatInteger(stream->ObjectNumber()) +
                       " decodes to more than the document may decode (" + FormatInteger(static_cast<long long>(decodeBudget_)) +
                       " bytes in all)");
            return std::nullopt;
        }
        if (!decoded)
            break;
        current = std::move(*decoded);
    }
    return current;
}

std::optional<std::vector<std::uint8_t>> PdfObjectTable::DecodeFilter(const std::uint8_t* data, std::size_t length,
                                                                      std::string_view name, bool& overBudget,
                                                                      FilterDecode* how)
{
    overBudget = false;
    const std::size_t room = decoded_ >= decodeBudget_ ? 0 : decodeBudget_ - decoded_;
    // One byte more than the room shows that the room was not enough.
    DecodedSizeLimitScope limit(room == SIZE_MAX ? room : room + 1);
    FilterDecode defaults;
    auto decoded = DecodeByFilterName(data, length, name, how ? *how : defaults);
    if (decoded && decoded->size() > room) {
        overBudget = true;
        decoded_ = decodeBudget_;
        return std::nullopt;
    }
    if (decoded)
        decoded_ += decoded->size();
    return decoded;
}

int PdfObjectTable::SetStreamLength(PdfObject* stream, std::int64_t length)
{
    if (!stream)
        return 0;
    PdfObject* entry = stream->Find("Length");
    if (!entry)
        return 0;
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

int PdfObjectTable::SetFilterName(PdfObject* stream, std::string_view name)
{
    if (!stream)
        return 1;
    PdfObject* filter = stream->Find("Filter");
    if (!filter)
        return 1;
    if (filter->Kind() == KindArray)
        filter->FreeChildren();
    filter->SetKind(KindName);
    filter->SetValue(name);
    return 1;
}
