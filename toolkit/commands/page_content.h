#pragma once
// Helpers of the page-content commands that the additions to page content
// share: the page marker of the standard fonts, a page's own resource
// dictionary, and the storing of new stream data.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PdfObject;
class PdfObjectTable;

// The index path of a getcontent argument ("index.xml" or
// "index.xml/1,3-5"); selection gets the page list after it, "" for none.
std::string ContentIndexPath(const std::string& argument, std::string* selection = nullptr);

// The pages a getcontent page list selects in a document of pageCount
// pages: items separated by ",", each a page n, a range a-b (a range
// written backwards is the same range), -n for pages 1 to n, n- for page n
// to the end, or "-" for every page; "_" stands for "-".  selected holds a
// flag for each page; missing the items that name no page of the document.
struct PageSelection {
    std::vector<int> selected;
    std::vector<std::string> missing;
};
PageSelection SelectPages(std::string_view list, int pageCount);

enum class ContentRead { Ok, NoContent, Undecodable, TooLarge, RunSpent };
// The page's decoded content, the streams of a Contents array joined by line
// breaks.  Undecodable when one of its streams cannot be decoded whole;
// TooLarge when together they decode to more than one page's share of the
// document's decode budget; RunSpent when they would fit a share but what
// was decoded before left less.
ContentRead ReadPageContent(PdfObjectTable& table, PdfObject* page, std::string& out);
// Whether a page's content could not be read (Undecodable, TooLarge or
// RunSpent), and why ("its content cannot be decoded", ...), for a message
// about the page.
bool ContentReadFailed(ContentRead read);
std::string ContentReadFailure(ContentRead read);

// Adds the key ZentrikFonts with the name "ZentrikPage<n>" to the page: 1,
// or 0 when the page already has it, the node is missing or n is not above 0.
int AddPageMarker(PdfObject* page, int pageNumber);

// The page's own resource dictionary (a reference followed).  A page without
// one gets a copy of the resources it inherits from the page tree, or an
// empty dictionary, so that entries added to it keep what the content used.
// Null for a missing page.
PdfObject* PageResources(PdfObjectTable& table, PdfObject* page);

// The dictionary's direct entry of that key, a reference followed; when it
// is missing, an empty dictionary added under the key.
PdfObject* DictionaryEntry(PdfObjectTable& table, PdfObject* dictionary, const std::string& key);

// Gives a new (empty) object its stream data: Flate-compressed when that
// makes the data smaller, else stored as it is; Length and Filter set.
void StoreStreamData(PdfObject* stream, const std::uint8_t* bytes, std::size_t length);

// The decoded data of a stream through every filter of its chain; false when
// it has no data, a filter or parameter is not followed, the data breaks a
// filter's rules or it would decode to more than the document may.
// `overBudget`, when given, tells the last of these.
bool DecodeStreamWhole(PdfObjectTable& table, PdfObject* stream, std::vector<std::uint8_t>& out,
                       bool* overBudget = nullptr);
