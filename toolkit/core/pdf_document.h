#pragma once
// One opened PDF file of the toolkit: the file in memory, its object table and
// page list.  Save writes the whole document again with one classic
// cross-reference table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "toolkit/core/byte_buffer.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/page_list.h"

class PdfDocument {
public:
    // Results of Open and Save besides 0 and the system's error codes.
    static constexpr int kOpenEncrypted = -1000;
    static constexpr int kSaveNothingToSave = -1001;
    // The file was read but is not a PDF file that can be loaded (no header,
    // version out of range, no "startxref", no readable cross-reference
    // section).
    static constexpr int kOpenUnreadable = -1002;
    // Save refused: the document lost data while loading and the target is
    // its own input file, which is left as it was; or, whatever the target,
    // the page tree reached fewer pages than its Count gives.
    static constexpr int kSaveRefusedIncomplete = -1003;
    // Save refused: the document is encrypted (its strings and streams could
    // not be read back under a new file identifier).
    static constexpr int kSaveRefusedEncrypted = -1004;
    // Save refused: the written file would not hold the document as it was
    // read (no catalog, fewer pages, an object written empty); the target
    // is left as it was.
    static constexpr int kSaveRefusedUnsound = -1005;

    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // 0 opened, kOpenEncrypted opened but encrypted, else a non-zero failure
    // code (the system's error code, or kOpenUnreadable); a failure writes a
    // message naming the file to MessageOutput().
    int Open(const std::string& path);
    int CheckHeaderAndTrailer();
    // 0 written; kSaveNothingToSave; kSaveRefusedIncomplete;
    // kSaveRefusedEncrypted; kSaveRefusedUnsound; else the
    // system's error code.  The output goes to a temporary file beside the
    // target that is renamed over it only when every write succeeded.
    int Save(const std::string& path);
    void MakeDefaultId();
    // How Save treats its target: who chose its name (a batch output's is
    // made up by the program), and the lock that lets it replace the input
    // it read in place.
    platform::Naming outputNaming = platform::Naming::User;
    const platform::ChangeLock* inPlaceLock = nullptr;
    // Whether Save brings the written file to the disk before it takes the
    // target's place; off only for a caller that syncs the file itself
    // before anything relies on it.
    bool syncOutput = true;

    PdfPageList& Pages() { return pages; }
    // Before Open, for a run that uses nothing of the pages but their number
    // (a rewrite): the walk of the page tree keeps no page list and parses
    // no page that it need not.
    void CountPagesOnly() { pages.countOnly_ = true; }

    std::string fileName;
    int securityFigure = 0;
    double version = 0;
    int pageCount = 0;
    // Information texts of the document information report.
    std::string title, keywords, subject, creator, author, creationDate, producer, modDate, savedBy,
        metadata, mediaBox, cropBox, pageMode, viewReference, pageLayout, openAction, rotate;
    int keyLengthFigure = 0;
    unsigned char fileId[16] = {};
    MemoryFile file;
    PdfObjectTable objects;
    PdfPageList pages;
    std::int64_t headerOffset = 0;

private:
    int checkHeader();
    int checkTrailer();
    int seekSection(long long start);
    // Empty when the written file reads back with a catalog and at least the
    // pages the input's page tree reached; else why not.
    // `withoutKids`: the objects in whose written text "Kids" does not occur.
    std::string soundnessOf(const std::string& written, std::vector<bool> withoutKids);
    // Where the update whose startxref the trailer check read ends (past
    // its "%%EOF"), and where torn bytes after the document begin (-1:
    // none).
    std::int64_t updateEnd_ = -1;
    std::int64_t tornAt_ = -1;
    std::size_t pagesReached_ = 0;
    // No "%PDF-" with a version stands in the first 1024 bytes.
    bool headerMissing_ = false;
    // The Count of the page tree's root as the input gives it.
    int pagesDeclared_ = 0;
    // Fills the table from the sections; 0 when none can be read.
    int readSections();
    // Walks the page tree of the table as it stands.
    void loadPages();
    // Forgets what a walk of the page tree found.
    void resetPages();
    // The catalog and the root of its page tree are dictionaries.
    bool pageTreeReachable();
    // ... and the walk reached every page the root's Count gives.
    bool pageTreeWhole();
};
