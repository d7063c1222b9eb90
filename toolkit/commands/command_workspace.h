#pragma once
// The per-command object of the XML commands: the document's object table,
// the page geometry, the side file of action data, the named-destination
// cache and the work folder; and the routines those commands share (page
// lookup, point conversions between the XML page space and PDF user space,
// rotation texts, standard font faces).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolkit/core/pdf_object.h"
#include "toolkit/core/xml_document.h"

class PdfObject;
class PdfObjectTable;
class PdfPageList;
namespace platform {
class RasterImage;
class StagedFiles;
}

class CommandWorkspace {
public:
    // A single value as the action export writes it.
    struct Scalar {
        std::string text;
        PdfObjectKind kind;
    };

    explicit CommandWorkspace(PdfObjectTable& table);
    ~CommandWorkspace();
    CommandWorkspace(const CommandWorkspace&) = delete;
    CommandWorkspace& operator=(const CommandWorkspace&) = delete;

    PdfObjectTable& objectTable;
    // The side file of action data: its path, and its bytes (those gathered
    // by an export, or those read for an import).
    std::string sideFilePath;
    std::string sideData;
    PdfObject* lastNameTreeLeaf = nullptr;
    std::vector<std::int32_t> standardFonts;
    // The "work/" folder of the per-user folder, with its trailing "/".
    std::string workFolder;
    int imageCounter = 0;

    // Additions to page content (add_to_content.cpp) ---------------------------
    // The addtocontent command: draws the items of the XML file into the
    // content of their pages, each page rewritten once.  -1 (with a message)
    // when the file cannot be read, else 0; an item that cannot be drawn is
    // skipped with a message naming its page.
    int AddToContent(PdfPageList& pages, const std::string& path);
    // The content text of one item on page n ("" when it draws nothing; the
    // reason is then in drawProblem).  Fonts and pictures are added to the
    // page's resources as they are drawn.
    std::string DrawFreeText(XmlElement* item, int n);
    std::string DrawLine(XmlElement* item, int n);
    std::string DrawSquare(XmlElement* item, int n);
    std::string DrawCircle(XmlElement* item, int n);
    std::string DrawInk(XmlElement* item, int n);
    std::string DrawImage(XmlElement* item, int n);
    std::string drawProblem;
    const PdfPageList* drawPages = nullptr;

    // Geometry ---------------------------------------------------------------
    // A page's box and rotation as the commands use them: the values that
    // the page-size XML gives when it is read back.
    struct PageGeometry {
        float left = 0, bottom = 0, width = 0, height = 0;
        int rotate = 0;
    };
    // Takes the geometry of every page of the list (nothing changes for an
    // empty list).  A page object that the list holds more than once shares
    // one record.
    void BuildGeometry(const PdfPageList& pages);
    // Page n's geometry (1-based); null for a page the workspace does not know.
    const PageGeometry* FindPage(int n) const;
    // Sets page n's geometry (1-based; n >= 1), as its own record; pages
    // below n that have none stay unknown.
    void SetPageGeometry(int n, const PageGeometry& geometry);
    // The pages the workspace knows the geometry of, and the distinct
    // records they share.
    std::size_t GeometryPageCount() const { return pageRecords_.size(); }
    std::size_t GeometryRecordCount() const { return geometryRecords_.size(); }
    // Point conversions in place; 1, or 0 when the page is not found (the
    // point is then unchanged).  angle: the negated page rotation.
    int XmlToPdfPoint(int n, float* x, float* y, float angle) const;
    int PdfToXmlPoint(int n, float* x, float* y, float angle) const;
    static int IsStandardFont(std::string_view name);
    static std::string GetWindowsFontFace(std::string_view name);

    // Work folder --------------------------------------------------------------
    // Creates the work folder when it is missing; false (with a message) when
    // it cannot be created.
    bool EnsureWorkFolder();

    // Form fields: the getform and writeform commands (form_export.cpp,
    // form_import.cpp) ---------------------------------------------------------
    // getform: the form fields of the document to form XML.  0; -1 with a
    // message when the file cannot be written.  A document without AcroForm
    // writes no file.
    int GetForm(const PdfPageList& pages, const std::string& path);
    // Walks an Annots entry (references, nested arrays) and exports each
    // widget; 0 for a reference that names no object.
    int ExportPageWidgets(PdfObject* node, XmlElement* page);
    int ExportField(PdfObject* annotation, XmlElement* page);
    int ExportTextField(int number, XmlElement* field);
    int ExportButtonField(int number, XmlElement* field);
    int ExportChoiceField(int number, XmlElement* field);
    void ExportFieldCommon(PdfObject* widget, std::string_view kind, XmlElement* field);
    // Prepends the names of the node's ancestors to name; 1 when the node
    // has a parent.
    int GetFullFieldName(PdfObject* node, std::string& name);
    // Ff, FT, MaxLen, V and DV looked up through Parent.
    std::string GetInheritedFieldFlags(PdfObject* node);
    std::string GetInheritedFieldType(PdfObject* node);
    long long GetInheritedMaxLen(PdfObject* node);
    PdfObject* GetInheritedEntry(PdfObject* node, std::string_view key);
    // The field's value as local text (strings decoded, names unescaped).
    std::string GetOwnFieldValue(PdfObject* node);
    // The first state of the normal appearance other than Off, or "".
    std::string GetButtonOnState(PdfObject* node);

    // writeform: fills the fields from form XML.  0; -1 with a message (the
    // document unchanged) when the file cannot be read.
    int WriteForm(const PdfPageList& pages, const std::string& path);
    // pageNumber (1-based) names the page in messages and gives the page
    // geometry for the rect of the form file.
    int FillField(int pageObject, int pageNumber, XmlElement* field);
    // A form file's rect "x1,y1,x2,y2" (the page as displayed) as the
    // ordered rectangle in the page's user space; a text that is not four
    // numbers is returned as it is.
    std::string PageSpaceRectText(int pageNumber, const std::string& text) const;
    PdfObject* FindWidgetOnPage(int pageObject, std::string_view name);
    PdfObject* FindFieldByName(PdfObject* node, std::string_view name);
    // The (key, object number) pairs of the Font dictionary of the stream
    // that the reference names; 1 when it has one.
    int FindFontResource(PdfObject* reference, std::vector<std::pair<std::string, int>>& pairs);
    // The text operators of a text field's appearance; empty when the
    // field's numbers cannot be used (problem then says why).  A password
    // field shows one "*" for each byte of its value.
    std::string BuildFieldTextAppearance(XmlElement* field, std::string* problem = nullptr, bool password = false);
    // Measures text for the text field appearances: (text, face, size in
    // points) to a width in points.  Empty: MeasureTextWidth.
    std::function<double(std::string_view, std::string_view, double)> measureText;

    // File specifications and side file ------------------------------------------
    // Sets the side file from an XML path: the XML file's path with ".dat"
    // added, so that each XML file has its own beside it; for an empty path
    // (standard output) the file ".dat" in the work folder.
    void SetSideFileName(std::string_view xmlPath);
    std::string SideFilePath() const;
    // Puts an export in place: its side file and then the XML text at path
    // (standard output for ""), together and only when both were written
    // whole.  0, or -1 (errno set) when a write failed: then neither file
    // is left and the pictures the export saved are removed too.
    int PutExport(const std::string& path, std::string_view text);
    // Removes the stamp pictures this workspace saved, for an export that
    // failed: no file is left that no comment file names.
    void RemoveSavedPictures();
    // The pictures SaveStampImage wrote, and whether one could not be
    // written (a full disk): the export then fails.
    std::vector<std::string> savedPictures;
    bool pictureWriteFailed = false;
    // The bytes of the pictures SaveStampImage wrote.
    std::size_t pictureBytes = 0;
    // How many annotations of each subtype the comment export left out (a
    // kind the comment file does not hold; popups travel with the
    // annotation that names them).
    std::map<std::string, int> commentsLeftOut;
    // Adds the side data an export gathered to the files it puts in place
    // (nothing when it appended none); false (errno set) when it cannot be
    // written.  A link at the side file's place is replaced itself.
    bool StageSideFile(platform::StagedFiles& staged);
    int ExportFileSpec(PdfObject* action, XmlElement* parent);
    int ImportFileSpec(PdfObject* action, XmlElement* element);
    // mode 1 starts the data of an export (written by StageSideFile), any
    // other mode reads the side file whole for an import.
    int OpenSideFile(int mode);
    // Appends the bytes of an entry; the number of bytes written, or -1.
    // A reference to a stream stores the stream's decoded data.
    int AppendSideData(PdfObject* object, std::int64_t* offset);
    // Appends to parent a child key of the kind holding the piece; the length,
    // or -1 when the piece is not inside the side file or the kind cannot be
    // carried (strings, hex strings, streams).  A stream becomes a new stream
    // object, referred to from the key.
    int ReadSideData(PdfObject* parent, std::string_view key, int kind, std::int64_t offset, std::int64_t length);

    // Actions and destinations ------------------------------------------------
    // mode 1: attribute D of parent; other modes: child element Dest.
    // remote: the destination of another file (page given as a number).
    int ExportDestination(PdfObject* destination, XmlElement* parent, int mode, bool remote = false);
    // Fills the empty array; 0, with the array left empty, for an empty text
    // or a page the document does not have.
    int ImportDestination(const PdfPageList& pages, PdfObject* array, std::string_view text, bool remote = false);
    int ExportAction(PdfObject* action, XmlElement* parent);
    PdfObject* ImportAction(const PdfPageList& pages, XmlElement* element, PdfObject* owner, PdfObject* previous);
    PdfObject* FindNamedDestination(std::string_view name);
    PdfObject* LookupNameTree(PdfObject* root, std::string_view name);

    // Comment export, stamp pictures, image stamps and notes -------------------
    // getcomment: the annotations to comment XML.  The argument is the path,
    // or "M>H>>path" with M a message number and H a descriptor (both
    // hexadecimal) that gets one line "M S E" per exported page (the byte
    // range of its page element).  An empty path writes to standard output.
    // 0, or -1 with a message when the file cannot be written.
    int GetComment(const PdfPageList& pages, const std::string& argument);
    // Appends the page's link blocks to out and its other annotations to
    // container; 0 only for a null entry.
    int ExportPageAnnots(PdfObject* entry, std::string& out, int page, XmlElement* container);
    // 1 when the annotation is a Link and its block was appended to out.
    int ExportLinkAnnot(PdfObject* annot, std::string& out, int page, int rotation);
    // 1 when an `annot` element was added for the annotation.
    int ExportAnnot(PdfObject* annot, XmlElement* container, int page, int rotation);
    void ExportAnnotCommon(PdfObject* annot, XmlElement* element, int page, int rotation);
    // Saves the pictures drawn by an appearance (forms followed to any
    // depth) and adds their `image` and `transparentcolor` children; the
    // number of pictures saved.
    int ExportStampImages(PdfObject* node, XmlElement* annot);
    // Saves one picture into the work folder under a new name (never over an
    // existing file); 1 when written, 0 otherwise (path then empty).  An
    // image object is written once per command: stamps that share it name
    // the same file.
    int SaveStampImage(PdfObject* image, std::string& path, std::string& type, std::string& colour);
    // The picture as a file image (a BMP for samples, JPEG data otherwise)
    // appended to out; the name of the last filter ("" for none).  out is
    // left as it was when the picture cannot be read.
    std::string DecodeImageXObject(PdfObject* image, std::vector<std::uint8_t>& out);
    // writecomment: a Stamp element with a picture, a Text element (note).
    // 1 when the annotation was added.
    int ImportImageStamp(PdfObject* page, PdfObject* array, XmlElement* element);
    int ImportNoteAnnot(PdfObject* page, PdfObject* array, XmlElement* element);
    PdfObject* WrapImageFormWithOpacity(XmlElement* element, const platform::RasterImage& image, int* outer);
    PdfObject* AddImageXObject(XmlElement* element, const platform::RasterImage& image);
    PdfObject* AddImageMask(XmlElement* element, const platform::RasterImage& image);
    static std::string RecolorIconStream(std::string_view content, std::string_view colour);

    // Fonts: new font objects, fonts of the form and of resource dictionaries,
    // the 14 standard fonts (font_resources.cpp, standard_fonts.cpp) ----------
    // A new font object for a font name: one of the 14 standard names gives a
    // Type1 font (WinAnsiEncoding, but Symbol and ZapfDingbats keep their
    // own encoding); another name an installed face's TrueType or Type0 font,
    // or a simple TrueType font named Arial when the face cannot be read.
    // Its object number, or -1.
    int NewFontDict(std::string_view font, std::string_view style, std::string_view weight);
    // The key of the form's font whose Font entry equals name, or "".
    std::string LookupFormFont(std::string_view name);
    // The BaseFont of the form's font whose Name equals the resource name, or "".
    std::string GetFontBaseName(std::string_view resourceName);
    // Makes the font of that name available in the resources' Font
    // dictionary and returns the key to use in content ("/" + key): the name
    // as a PDF name, or, when that key already names another font, the first
    // free key "name_1", "name_2", ...  A key that already names a font object
    // of this name is used as it is.  "" when the resources have no Font
    // dictionary and none can be added.
    std::string AddFontResource(PdfObject* resources, std::string_view name);
    // Adds references to existing font objects under the given keys; a key
    // already present is pointed at the new object (one entry per key).
    void AddFontReferences(PdfObject* resources, const std::vector<std::pair<std::string, int>>& fonts);
    // Gives the resources' Font dictionary the 14 standard-font keys
    // (qmfTimes-Roman ... qmfCourier-BoldOblique, StandardFontResourceName),
    // sharing one font object per standard font within the workspace; keys
    // already there are kept, so a second call (or a second page of shared
    // resources) adds nothing.  1, or 0 when no Font dictionary can be made.
    int AddStandardFonts(PdfObject* resources);
    // Fills standardFonts with the 14 standard font objects; 1.
    int CreateStandardFonts();

    // Annotation appearance streams (appearance_streams.cpp) --------------------
    // The screen's vertical resolution in dots per inch: the pixels of the
    // widths that FreeText and Square appearances read.
    int screenDpiY = 96;
    // Content streams, in PDF user space, for an annot element of the comment
    // XML; they change nothing in the document.
    std::string BuildStrokeFillPrefix(XmlElement* annot);
    // gbkText: the font shows GBK bytes, so the text is converted to them.
    std::string BuildFreeTextAppearance(XmlElement* annot, bool gbkText = false);
    std::string BuildCircleAppearance(XmlElement* annot);
    std::string BuildLineAppearance(XmlElement* annot);
    std::string BuildInkAppearance(XmlElement* annot);
    std::string BuildSquareAppearance(XmlElement* annot);

    // Imported annotations: common dictionary, popup, appearance form ----------
    // The dictionary of a new annotation object with the entries every kind
    // shares; the node of a new popup annotation, or null without a `popup`
    // child; the node of a new form XObject sized to the element's rect.
    PdfObject* SetAnnotDictCommon(XmlElement* element);
    PdfObject* AddPopupAnnot(XmlElement* element);
    PdfObject* AddAppearanceForm(XmlElement* element);
    // The page number of an annotation element (its parent's `number`) and
    // the rotation of that page in the page geometry (0 when absent).
    static int AnnotPageNumber(const XmlElement* element);
    int AnnotPageRotation(int page) const;

    // Imported annotations: links ------------------------------------------------
    int ImportLinkAnnot(const PdfPageList& pages, PdfObject* array, XmlElement* element);

    // Imported annotations: drawn kinds and hand-made stamps ----------------------
    int ImportDrawnAnnot(PdfObject* page, PdfObject* array, XmlElement* element);
    int ImportCustomStamp(PdfObject* page, PdfObject* array, XmlElement* element);
    int SetShapeStyleKeys(PdfObject* dictionary, XmlElement* element);
    int SetLineAnnotKeys(PdfObject* dictionary, XmlElement* element);
    int SetInkListKey(PdfObject* dictionary, XmlElement* element);
    std::string BuildAnnotAppearance(XmlElement* element, std::string_view stateName, bool gbkText = false);
    int SetFreeTextStyle(PdfObject* dictionary, PdfObject* form, XmlElement* element);
    // The resource name of the font in the form resources, or "" (number is
    // set only when found).
    std::string FindAcroFormFont(std::string_view font, int* number);
    // Adds a new font object to the form resources; its resource name.
    std::string EnsureAcroFormFont(std::string_view font, std::string_view style, std::string_view weight,
                                   int* number);

    // Comment import ---------------------------------------------------------------
    // The writecomment command: replaces the document's annotations of the
    // kinds it writes by those of the file.  0 when done, else non-zero (with
    // a message); nothing is removed when the file cannot be read.
    int WriteComment(const PdfPageList& pages, const std::string& path);
    // Removes the annotations of the imported kinds from a page; 0 when the
    // page has no Annots entry, else 1.
    int RemovePageAnnots(PdfObject* page);
    // Adds the object numbers reachable from the node (not through P,
    // Parent or Resources, never a page); 0 for a null node, else 1.
    int CollectAnnotObjects(PdfObject* node, std::vector<int>& list);
    // Deletes the objects that the removals collected and that nothing the
    // document keeps still refers to.
    void DeleteRemovedAnnotObjects();
    // The normal appearance (its object number) of the stamp that this run
    // removed from the page and that the element stands for: the one whose
    // object number is the element's id, with the element's name; 0 when
    // there is none.  The stamp's dictionary in `stamp` when one is found.
    int RemovedStampAppearance(PdfObject* page, const XmlElement* element, PdfObject** stamp);
    std::vector<int> removedAnnotObjects_;
    // The stamps removed by this run: object number, and that of their page.
    std::map<int, int> removedStamps_;
    bool batchRemovals_ = false;

private:
    // The page geometry: a record index per page (kNoGeometry for a page
    // without one), so that a repeated page object costs an index.
    static constexpr std::uint32_t kNoGeometry = 0xFFFFFFFFu;
    std::vector<PageGeometry> geometryRecords_;
    std::vector<std::uint32_t> pageRecords_;

    // The pictures saved by this command, by image object number.
    struct SavedStampImage {
        std::string path, type, colour;
    };
    std::map<int, SavedStampImage> savedStampImages_;
    // Fonts: the font objects AddFontResource made, by font name.
    std::vector<std::pair<std::string, int>> madeFonts_;

    int openMode_ = -1;
    bool workFolderChecked_ = false;
    bool workFolderReady_ = false;
    PdfObject* resolve(PdfObject* node);
    // The text and kind of a value, a reference followed to the number,
    // name, string or boolean it names; a reference to a container stays a
    // reference; none for a missing node or object.
    std::optional<Scalar> scalarValue(PdfObject* node);
    PdfObject* destinationOfValue(PdfObject* value);
};

// The file a getcomment argument writes: the path after "M>H>>", or the
// argument itself.
std::string CommentExportPath(const std::string& argument);
// The text without the CR, LF, blank, TAB and NUL bytes at its end.
std::string TrimWhitespace(std::string_view text);
// "/Matrix[...]" for 0, 90, 180 and 270; "" for any other rotation.
std::string RotationMatrixText(int rotation);
// cos, -sin, sin, cos of the angle, each "%.3f ".
std::string RotationText(float radians);
int RotatePointInBox(int left, int bottom, int right, int top, float* x, float* y, int rotation);
// "%g" of a value, locale-free.
std::string FormatGeneral(double v);
// The dictionary's own entry of that key with a reference followed, or null
// (also for a null dictionary).
PdfObject* ResolvedEntry(PdfObjectTable& table, PdfObject* dictionary, std::string_view key);
// That entry as a whole number (a real truncated, an indirect number
// followed), or otherwise when it is missing or no number.
long long ResolvedInteger(PdfObjectTable& table, PdfObject* dictionary, std::string_view key, long long otherwise);
// Appends key as a reference to object number n, generation 0.
PdfObject* AddReference(PdfObject* parent, std::string_view key, int n);
