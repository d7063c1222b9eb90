#pragma once
// Documents made at test time and the comment export run on them in
// process, with a per-user folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/toolkit/commands/program_fixture.h"
#include "tests/toolkit/core/pdf_fixtures.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/pdf_document.h"

// Objects: 1 catalog (catalogExtra inside), 2 pages, 3.. the pages (each
// given its own entries), then the further bodies.
inline std::string PagesPdf(const std::vector<std::string>& pageEntries, const std::vector<std::string>& bodies,
                            const std::string& catalogExtra = "", const std::string& mediaBox = "[0 0 612 792]")
{
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>", ""};
    std::string kids;
    for (std::size_t i = 0; i < pageEntries.size(); ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        all.push_back("<< /Type /Page /Parent 2 0 R " + pageEntries[i] + " >>");
    }
    all[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageEntries.size()) +
             " /MediaBox " + mediaBox + " >>";
    all.insert(all.end(), bodies.begin(), bodies.end());
    return fixtures::classicPdf(all, "");
}

// One page (object 3) whose Annots lists objects 4 and on: the bodies.
inline std::string AnnotsPdf(const std::vector<std::string>& bodies, const std::string& pageExtra = "",
                             const std::string& catalogExtra = "")
{
    std::string refs;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        refs += std::to_string(4 + i) + " 0 R ";
    return PagesPdf({"/Annots [" + refs + "]" + pageExtra}, bodies, catalogExtra);
}

class ExportTest : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    fixtures::TempDir home;
    std::string messages;

    void SetUp() override { setenv("PELORIN_HOME", home.path.c_str(), 1); }
    void TearDown() override { unsetenv("PELORIN_HOME"); }

    std::string write(const std::string& name, const std::string& data)
    {
        const std::string path = dir / name;
        fixtures::writeFile(path, data);
        return path;
    }
    // Exports the document (to c.xml, or with the argument given); the
    // result of GetComment in `result`; the text of the file that the
    // argument names after its prefix.
    std::string exportText(const std::string& pdf, int* result = nullptr, const std::string& argument = "")
    {
        const std::string in = write("in.pdf", pdf);
        const std::string out = dir / "c.xml";
        std::remove(out.c_str());
        PdfDocument document;
        EXPECT_EQ(document.Open(in), 0);
        // The export's own messages, without the load's.
        fixtures::CapturedMessages captured;
        CommandWorkspace workspace(document.objects);
        const int r = workspace.GetComment(document.Pages(), argument.empty() ? out : argument);
        if (result)
            *result = r;
        messages = captured.text();
        if (argument.empty())
            return fixtures::readFile(out);
        const std::size_t prefix = argument.find(">>");
        return fixtures::readFile(prefix != std::string::npos && prefix < 20 ? argument.substr(prefix + 2) : argument);
    }
    std::string workFolder() const { return home.path + "/work/"; }
};

// The serialised text between the `annot` start tag with the object number
// and its end tag.
inline std::string AnnotElement(const std::string& xml, int id)
{
    const std::string start = "\t<annot id=\"" + std::to_string(id) + "\">\n";
    const std::size_t from = xml.find(start);
    if (from == std::string::npos)
        return "";
    const std::size_t to = xml.find("\t</annot>\n", from);
    return xml.substr(from, to == std::string::npos ? std::string::npos : to + 10 - from);
}

// How often a text occurs in another.
inline int Occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
