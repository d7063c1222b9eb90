#pragma once
// The pages of a document in page-tree order, with their inherited media
// box, crop box and rotation, and the page-size XML built from them.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/core/block_pool.h"

class ByteBuffer;
class PdfObject;
class PdfObjectTable;
class XmlDocument;
class XmlElement;
struct PageContentUses;

// A page box as its PDF array stores it: x1 y1 x2 y2, not normalised.
struct PdfBox {
    double values[4] = {0, 0, 0, 0};
    double& operator[](int i) { return values[i]; }
    double operator[](int i) const { return values[i]; }
};

struct PdfPageInfo : Pooled {
    PdfBox MediaBox;
    PdfBox CropBox;       // all zero when no crop box applies
    int objectNumber = 0;
    int rotation = 0;     // the Rotate value as read, in degrees
};

// What a page shows: its media box within its crop box, as left, bottom,
// width and height, and its rotation.
struct PdfPageGeometry {
    float left = 0, bottom = 0, width = 0, height = 0;
    int rotation = 0;
};

class PdfPageList {
public:
    PdfPageList() = default;
    PdfPageList(const PdfPageList&) = delete;
    PdfPageList& operator=(const PdfPageList&) = delete;

    // The Count of the catalog's Pages node; pages.size() is never above it.
    int Count() const { return pageCount; }
    // Walks the page tree of the table; returns the page count.
    int Load(PdfObjectTable& table);
    // Collects the pages below a Kids array; returns the page count.  Page-tree
    // nodes already on the way down are not entered again.
    int CollectKids(PdfObjectTable& table, PdfObject* kids);
    // Fills the boxes and rotation of a page from it and its ancestors; 0 for
    // a null node.
    int InheritAttributes(PdfObjectTable& table, PdfObject* page, PdfPageInfo& info);
    // Replaces the root of doc by a "pages" element with one "page" per page;
    // 0 (doc unchanged) for an empty list.
    int BuildPagesXml(XmlDocument& doc) const;
    // The geometry of the page at that index (0-based) of `pages`.
    PdfPageGeometry Geometry(std::size_t index) const;
    // The text of that "pages" element ("" for an empty list), made without
    // holding the whole tree.
    std::string PageSizesText() const;
    // The same text handed to sink in pieces of about `piece` bytes, in
    // order; false as soon as sink answers false.
    bool PageSizesText(const std::function<bool(std::string_view)>& sink, std::size_t piece = std::size_t(1) << 20) const;
    // The getpagesize command: the page-size XML to path, or to standard
    // output for an empty path; 1 when it was written whole, 0 for an empty
    // list or a failed write (errno set).
    int WritePageSizes(const std::string& path) const;

    std::vector<std::unique_ptr<PdfPageInfo>> pages;
    int pageCount = 0;
    // The page objects the walks read: a page that the tree lists more than
    // once is read at its first place only.
    std::size_t PagesRead() const { return pagesRead_; }

    // Page contents: the getcontent, setcontent and deletefromcontent
    // commands and the stores that the additions to page content use
    // (defined with the commands) ----------------------------------------
    // argument: the index path, optionally "/" and a page list.  1, or 0
    // (with a message) when a file cannot be written.
    int GetContent(PdfObjectTable& table, const std::string& argument);
    // 1 when the index was gone through; 0 (with a message) when it cannot
    // be loaded, the document has no pages or catalog, or a page number is
    // out of range.
    int SetContent(PdfObjectTable& table, const std::string& indexPath);
    int DeleteFromContent(PdfObjectTable& table, const std::string& text);
    // 1, or 0 for a page without content or with content that cannot be
    // decoded (left as it is).
    int EraseText(PdfObjectTable& table, int pageNumber, const std::string& text);
    // The page's decoded content, the streams of a Contents array joined by
    // line breaks; null for a page number outside the list, a page without
    // Contents or a stream that cannot be decoded.
    std::unique_ptr<ByteBuffer> GetPageContent(PdfObjectTable& table, int pageNumber);
    // Stores the bytes as the page's one new content stream (Flate when that
    // makes them smaller); 1, or 0 for a page that is not there.
    int PutPageContent(PdfObjectTable& table, int pageNumber, const ByteBuffer& buffer);
    // Removes the page's Contents; the objects it named are deleted unless
    // something else still refers to them.
    int RemovePageContents(PdfObjectTable& table, PdfObject* page);
    // Forgets what the content stores learned about which objects refer to
    // content streams (each content command starts afresh).
    void ForgetContentUses() { contentUses_.reset(); }

private:
    void addPageElement(XmlElement& root, std::size_t index) const;
    std::shared_ptr<PageContentUses> contentUses_;
    friend class PdfDocument;
    // On for a walk that only counts the pages (a run that reads nothing of
    // them, the check of a written file): no record of them is kept in
    // `pages`, their boxes are not read, and a page whose text holds no
    // "Kids" is not parsed (no key of its tree can be that name).
    bool countOnly_ = false;
    // Off when every page's tree may go once its page is counted (the check
    // of a written file); else a tree that cannot be made again from its
    // text stays.
    bool keepPageTrees_ = true;
    // For the check of a written file: the objects whose text is known to
    // hold no "Kids" (the writer saw none in what it wrote for them); such
    // an object in a Kids array is a page, and its text is not read.
    std::vector<bool> withoutKids_;
    // The pages a counting walk reached.
    std::size_t pagesCounted_ = 0;
    std::size_t pagesRead_ = 0;

    // The entries a node gives to the pages below it.
    struct Inherited {
        PdfObject* mediaBox;
        PdfObject* rotate;
        PdfObject* cropBox;
        PdfObject* parent;
    };
    Inherited lookUp(PdfObject* node, bool remember);

    bool loading_ = false;
    // The object number of the node whose Kids CollectKids is given (0 when
    // not known).
    int parentNumber_ = 0;
    std::unordered_map<const PdfObject*, Inherited> inheritedCache_;
};
