// Every import reads only a file of its own kind: one that another export
// wrote is refused before the document is touched.
#include <gtest/gtest.h>

#include "tests/toolkit/commands/command_run.h"

namespace {

class ImportKindRun : public CommandRun {
protected:
    // A PyMuPDF document with information, an outline, a comment and a form
    // field, so that every export writes a file with content.
    std::string document()
    {
        const std::string pdf = dir / "in.pdf";
        tool({"/usr/bin/python3", "-c",
              "import fitz, sys\n"
              "doc = fitz.open()\n"
              "page = doc.new_page()\n"
              "page.insert_text((72, 72), 'Body text', fontsize=12)\n"
              "page.add_rect_annot(fitz.Rect(100, 100, 200, 150)).update()\n"
              "w = fitz.Widget()\n"
              "w.field_name = 'name'\n"
              "w.field_type = fitz.PDF_WIDGET_TYPE_TEXT\n"
              "w.rect = fitz.Rect(100, 300, 300, 330)\n"
              "w.field_value = 'v'\n"
              "page.add_widget(w)\n"
              "doc.new_page()\n"
              "doc.set_toc([[1, 'Start', 1], [1, 'Next', 2]])\n"
              "doc.set_metadata({'title': 'T', 'author': 'A'})\n"
              "doc.save(sys.argv[1])\n",
              pdf});
        return pdf;
    }
};

} // namespace

TEST_F(ImportKindRun, AFileOfAnotherKindIsRefusedAndNothingIsWritten)
{
    const std::string pdf = document();
    // Each export's file, named by the import that reads it.
    const struct {
        const char* import;
        const char* exportOption;
        const char* file;
    } kinds[] = {
        {"-setdocinfo", "-getdocinfo", "info.xml"},   {"-setbookmark", "-getbookmark", "bookmarks.xml"},
        {"-writecomment", "-getcomment", "comments.xml"}, {"-writeform", "-getform", "form.xml"},
        {"-setcontent", "-getcontent", "contents.xml"},
    };
    for (const auto& k : kinds) {
        const ChildRun r = quillet({"-in", pdf, k.exportOption, dir / k.file});
        ASSERT_EQ(r.exitCode, 0) << k.exportOption << r.output;
    }
    const std::string sizes = dir / "sizes.xml";
    ASSERT_EQ(quillet({"-in", pdf, "-getpagesize", sizes}).exitCode, 0);
    const std::string out = dir / "out.pdf";
    std::vector<std::pair<std::string, std::string>> imports;
    for (const auto& k : kinds)
        imports.emplace_back(k.import, k.file);
    // Drawing has no file of its own; the comment file is one it draws.
    imports.emplace_back("-addtocontent", "comments.xml");
    for (const auto& [import, own] : imports) {
        std::vector<std::string> others = {sizes};
        for (const auto& k : kinds)
            if (own != k.file)
                others.push_back(dir / k.file);
        for (const std::string& other : others) {
            const ChildRun r = quillet({"-in", pdf, import, other, "-o", out});
            EXPECT_NE(r.exitCode, 0) << import << " " << other << ": " << r.output;
            EXPECT_NE(r.output.find("root element"), std::string::npos) << import << " " << other << ": " << r.output;
            EXPECT_NE(r.output.find(other), std::string::npos) << r.output;
            EXPECT_FALSE(exists(out)) << import << " " << other;
        }
        // Its own kind goes through.
        const ChildRun r = quillet({"-in", pdf, import, dir / own, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << import << " " << own << ": " << r.output;
        EXPECT_TRUE(QpdfCheck(out)) << import;
        std::remove(out.c_str());
    }
    // A root that no export writes is still read as the kind asked for.
    write("own.xml", "<information>\n\t<Title>Hand&spc;made</Title>\n</information>\n");
    ASSERT_EQ(quillet({"-in", pdf, "-setdocinfo", dir / "own.xml", "-o", out}).exitCode, 0);
    EXPECT_NE(tool({"/usr/bin/pdfinfo", out}).find("Title:           Hand made\n"), std::string::npos);
}
