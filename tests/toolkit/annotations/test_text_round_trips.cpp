// Texts beyond Windows-1252 through every XML export and import of quillet,
// XML files in the encodings other programs write, and the DOS paths of file
// specifications: PyMuPDF and pikepdf make the documents and read the
// results.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/toolkit/annotations/comment_run.h"

namespace {

using fixtures::readFile;

class TextRun : public CommentRun {
protected:
    std::string fixture(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/python3", std::string(PELORIN_SOURCE_DIR) +
                                                           "/tests/toolkit/annotations/text_fixture.py"});
        return tool(args);
    }
    // The texts PyMuPDF reads, a line each; only those that begin with one of
    // the prefixes when any are given.
    std::vector<std::string> shown(const std::string& pdf, const std::vector<std::string>& prefixes = {})
    {
        std::istringstream in(fixture({"show", pdf}));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            for (const std::string& p : prefixes.empty() ? std::vector<std::string>{""} : prefixes)
                if (line.rfind(p, 0) == 0) {
                    lines.push_back(line);
                    break;
                }
        return lines;
    }
    // An import of xml into in, written to out: the run's messages; the test
    // fails when it does not succeed or writes an unsound file.
    std::string import(const std::string& option, const std::string& xml, const std::string& in, const std::string& out)
    {
        const ChildRun r = quilletRun({"-in", in, option, xml, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << option << " " << xml << ": " << r.output;
        EXPECT_TRUE(QpdfCheck(out)) << option << " " << xml;
        return r.output;
    }
};

struct Job {
    const char* get;
    const char* set;
    const char* xml;
    std::vector<std::string> shows;   // the lines of the fixture the import brings back
    std::vector<std::string> written;   // in the XML file, as written
};

const std::vector<Job>& jobs()
{
    static const std::vector<Job> all = {
        {"-getdocinfo", "-setdocinfo", "info.xml", {"title", "author", "subject", "keywords"},
         {"<Title>&#x4E2D;&#x6587;&spc;&#x3A9;&#x3BC;&#x3AD;&#x3B3;&#x3B1;</Title>",
          "<Author>&#x4F5C;&#x8005;&spc;J\xFCrgen</Author>",
          "<Subject>&&;#x41;&spc;&&;&spc;\x80&spc;&#x1F600;</Subject>"}},
        {"-getbookmark", "-setbookmark", "marks.xml", {"bookmark"},
         {"<BMK T=\"&#x7B2C;&#x4E00;&#x7AE0;\"", "<BMK T=\"&#x3A9;&spc;&&;&spc;\xE9\""}},
        {"-getcomment", "-writecomment", "notes.xml", {"Text", "FreeText"},
         {"<contents>&#x41F;&#x440;&#x438;&#x432;&#x435;&#x442;</contents>", "<title>&#x4F5C;&#x8005;</title>",
          "<subject>&#x422;&#x435;&#x43C;&#x430;</subject>"}},
        {"-getform", "-writeform", "form.xml", {"field"}, {"&#x540D;&#x524D;", "&#x5C71;&#x7530;&spc;&#x592A;&#x90CE;"}},
    };
    return all;
}

} // namespace

// Each export writes the characters the code page lacks as references and
// its own bytes for the rest; each import of the unchanged file brings every
// character back.  The form goes onto the same document with another value
// in its field (the fields must be there); the others onto an empty one.
TEST_F(TextRun, EveryRoundTripKeepsCharactersBeyondTheCodePage)
{
    const std::string made = dir / "made.pdf", blank = dir / "blank.pdf", old = dir / "old.pdf";
    fixture({"make", made});
    fixture({"make", old, "old"});
    fixture({"blank", blank});
    for (const Job& job : jobs()) {
        SCOPED_TRACE(job.get);
        const std::string xml = dir / job.xml;
        const ChildRun exported = quilletRun({"-in", made, job.get, xml});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const std::string text = readFile(xml);
        EXPECT_EQ(text.find("\xA1\xB0"), std::string::npos) << text;
        for (const std::string& piece : job.written)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        const bool form = std::string(job.set) == "-writeform";
        const std::string out = dir / (std::string(job.xml) + ".pdf");
        const std::string messages = import(job.set, xml, form ? old : blank, out);
        EXPECT_EQ(shown(out, job.shows), shown(made, job.shows));
        EXPECT_FALSE(shown(made, job.shows).empty());
        if (std::string(job.set) == "-writecomment") {
            // The FreeText's appearance draws in a font of the code page:
            // the characters it lacks are named.
            EXPECT_NE(messages.find("U+4E2D, U+6587"), std::string::npos) << messages;
        }
        // The same file in UTF-8, with a declaration or a byte-order mark,
        // and in UTF-16 brings the same back.
        for (const char* encoding : {"utf-8", "bom", "utf-16"}) {
            const std::string other = dir / (std::string(encoding) + "-" + job.xml);
            fixture({"transcode", xml, encoding, other});
            const std::string again = dir / (std::string(encoding) + "-" + job.xml + ".pdf");
            import(job.set, other, form ? old : blank, again);
            EXPECT_EQ(shown(again, job.shows), shown(made, job.shows)) << encoding;
        }
    }
}

// A file that names no encoding is Windows-1252, its references read as
// characters; a named encoding that cannot be read, or bytes that are not of
// it, are refused with the reason and nothing is written.
TEST_F(TextRun, ImportsReadTheEncodingAFileNames)
{
    const std::string blank = dir / "blank.pdf";
    fixture({"blank", blank});
    auto info = [](const std::string& head, const std::string& title) {
        return head + "<DOCINFO>\n\t<Title>" + title + "</Title>\n</DOCINFO>\n";
    };
    const struct {
        std::string file;
        std::string title;   // as PyMuPDF reads it; "" when refused
        std::string why;     // the reason a refusal gives
    } cases[] = {
        {info("", "Jos\xE9&spc;&#x4E2D;&#20013;&#x1f600;"), "Jos\xC3\xA9 \xE4\xB8\xAD\xE4\xB8\xAD\xF0\x9F\x98\x80", ""},
        {info("", "Jos\xC3\xA9"), "Jos\xC3\x83\xC2\xA9", ""},   // UTF-8 bytes that nothing names stay code-page text
        {info("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "\xE9"), "\xC3\xA9", ""},
        {info("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "Jos\xC3\xA9&spc;\xE4\xB8\xAD"),
         "Jos\xC3\xA9 \xE4\xB8\xAD", ""},
        {info("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n", "\xF0\xD2"), "\xD0\x9F\xD1\x80", ""},
        {info("<?xml version=\"1.0\" encoding=\"x-klingon\"?>\n", "a"), "",
         "it declares the encoding x-klingon, which is not known"},
        {info("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "Jos\xE9"), "", "are not UTF-8, as it declares"},
        {info("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", "a"), "",
         "starts with a UTF-8 byte-order mark but declares the encoding windows-1252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string xml = write("info.xml", c.file);
        const std::string out = dir / "out.pdf";
        std::remove(out.c_str());
        if (c.title.empty()) {
            const ChildRun r = quilletRun({"-in", blank, "-setdocinfo", xml, "-o", out});
            EXPECT_NE(r.exitCode, 0);
            EXPECT_NE(r.output.find(c.why), std::string::npos) << r.output;
            EXPECT_FALSE(exists(out));
            continue;
        }
        import("-setdocinfo", xml, blank, out);
        EXPECT_EQ(shown(out, {"title"}), std::vector<std::string>{"title: " + c.title});
    }
}

// A DOS path stays what it is through the bookmark and comment commands;
// an F path in DOS form is written back in PDF form.
TEST_F(TextRun, FileSpecificationsKeepTheirDosPaths)
{
    const std::string made = dir / "specs.pdf", blank = dir / "blank.pdf";
    fixture({"file-specs", made});
    fixture({"blank", blank});
    const std::string marks = dir / "marks.xml", notes = dir / "notes.xml";
    ASSERT_EQ(quilletRun({"-in", made, "-getbookmark", marks}).exitCode, 0);
    ASSERT_EQ(quilletRun({"-in", made, "-getcomment", notes}).exitCode, 0);
    for (const std::string& xml : {marks, notes}) {
        const std::string text = readFile(xml);
        for (const char* attributes : {"<F F=\"C:\\docs\\a.pdf\" DOS=\"C:\\dos\\f.pdf\">",
                                       "<F F=\"C:\\win\\b.exe\" DOS=\"..\\rel\\b.exe\">"})
            EXPECT_NE(text.find(attributes), std::string::npos) << attributes << "\n" << text;
    }
    const std::string withMarks = dir / "marks.pdf", withNotes = dir / "notes.pdf";
    import("-setbookmark", marks, blank, withMarks);
    import("-writecomment", notes, withMarks, withNotes);
    EXPECT_EQ(fixture({"paths", withNotes}), "outline GoToR: F=/C/docs/a.pdf, DOS=C:\\dos\\f.pdf\n"
                                             "outline Launch: F=/C/win/b.exe, DOS=..\\rel\\b.exe\n"
                                             "link GoToR: F=/C/docs/a.pdf, DOS=C:\\dos\\f.pdf\n"
                                             "link Launch: F=/C/win/b.exe, DOS=..\\rel\\b.exe\n");
}
