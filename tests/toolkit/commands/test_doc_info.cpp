// The information report, getdocinfo and setdocinfo run through quillet.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/toolkit/commands/command_run.h"
#include "tests/toolkit/commands/outline_fixture.h"

namespace {

using fixtures::readFile;

// A document whose information dictionary holds every kind of value.
std::string InfoPdf(const std::string& info)
{
    // Object numbers start at 1, so bodies[7] is object 8, the information dictionary. The string
    // pushed after it has to become object 9, because a test below refers to it as "9 0 R"; a
    // change in the number of sample bodies would break that reference.
    std::vector<std::string> bodies = fixtures::sampleBodies();
    bodies[7] = info;
    bodies.push_back("(Indirect \\(title\\))");
    return fixtures::classicPdf(bodies);
}

// Adds to the command fixture a way to read the export back as one string, so that a test can
// compare the whole XML or feed it to -setdocinfo again.
class DocInfoRun : public CommandRun {
protected:
    // The DOCINFO XML printed on standard output.
    std::string printed(const std::string& pdf)
    {
        // With an empty name after -getdocinfo the XML comes out on standard output. The log goes
        // to a file, so that the output holds the XML and can be compared as a whole.
        const ChildRun r = quillet({"-in", pdf, "-getdocinfo", "", "-log", dir / "log.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
};

} // namespace

TEST_F(DocInfoRun, ExportDecodesValuesAndKeys)
{
    // The values take different routes to text: \101 is octal for 65, the letter A; the hex string
    // 48 65 78 20 is "Hex" with a blank at its end; #20 in a key is a blank; Keywords has to be
    // followed to object 9. "Bad#zzKey" has no hex digits after its "#", and Empty holds nothing.
    const std::string pdf = write("info.pdf", InfoPdf("<< /Title (A \\(b\\) \\101) /Subject <48657820> /Author " +
                                                      Utf16Title(u"J\u00fcrgen") +
                                                      " /My#20Key (spaced) /Bad#zzKey (x) /Empty () /Keywords 9 0 R"
                                                      " /Trapped /False >>"));
    // The comparison is of the whole output, so it also shows that the key with the bad escape and
    // the empty entry are left out. A blank is written as &spc; in values and in element names
    // alike, the u with diaeresis is the single byte FC, and the name /False loses its slash.
    // Version and PageCount are facts of the document, not entries of the dictionary.
    EXPECT_EQ(printed(pdf), "<DOCINFO>\n"
                            "\t<Title>A&spc;(b)&spc;A</Title>\n"
                            "\t<Subject>Hex&spc;</Subject>\n"
                            "\t<Author>J\xFCrgen</Author>\n"
                            "\t<My&spc;Key>spaced</My&spc;Key>\n"
                            "\t<Keywords>Indirect&spc;(title)</Keywords>\n"
                            "\t<Trapped>False</Trapped>\n"
                            "\t<Version>1.400000</Version>\n"
                            "\t<PageCount>2</PageCount>\n"
                            "</DOCINFO>\n");
    // The report says the same as pdfinfo.
    const ChildRun report = quillet({"-in", pdf});
    const std::string info = tool({"/usr/bin/pdfinfo", pdf});
    EXPECT_NE(info.find("Author:          J\xC3\xBCrgen"), std::string::npos) << info;
    // Here the same author is expected as the two UTF-8 bytes C3 BC, where the XML had the one
    // byte FC: the report and the export do not share an encoding.
    for (const char* line : {"PDF FileName   : ", "PDF Version    : 1.4\n", "PDF Security   : 0\n",
                             "PDF PageCount  : 2\n", "MediaBox       : 0 0 612 792\n", "Author         : J\xC3\xBCrgen\n",
                             "Keywords       : Indirect (title)\n", "Rotate         : 0\n"})
        EXPECT_NE(report.output.find(line), std::string::npos) << line << report.output;
    EXPECT_EQ(report.output.find("Encrypt Length"), std::string::npos);
}

TEST_F(DocInfoRun, EncryptionElementsAgreeWithQpdf)
{
    const std::string plain = write("plain.pdf", InfoPdf("<< /Title (Secret title) /Producer (p) >>"));
    // The columns after the qpdf arguments are the key length in bytes and the V and R numbers of
    // the encryption dictionary. The first row is a 40-bit key, so 5 bytes, with V 1 and R 2; the
    // last is 256 bits, so 32 bytes, with V 5 and R 6.
    struct Case {
        std::vector<std::string> encrypt;
        int bytes, v, r;
    } cases[] = {
        {{"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"}, 5, 1, 2},
        {{"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}, 16, 2, 3},
        {{"--encrypt", "", "owner", "128", "--use-aes=y", "--"}, 16, 4, 4},
        {{"--encrypt", "", "owner", "256", "--"}, 32, 5, 6},
    };
    for (const Case& c : cases) {
        const std::string pdf = dir / ("r" + std::to_string(c.r) + ".pdf");
        std::vector<std::string> args = {"/usr/bin/qpdf"};
        args.insert(args.end(), c.encrypt.begin(), c.encrypt.end());
        args.insert(args.end(), {plain, pdf});
        tool(args);
        const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=encrypt", pdf});
        // First qpdf itself has to confirm what it wrote, in bits (5 * 8 = 40 for the first row).
        // If another qpdf chose other settings, the test would stop here and not blame quillet for
        // the difference. P is -4, which is all bits set but the lowest two.
        ASSERT_NE(json.find("\"bits\": " + std::to_string(c.bytes * 8)), std::string::npos) << json;
        ASSERT_NE(json.find("\"R\": " + std::to_string(c.r)), std::string::npos) << json;
        ASSERT_NE(json.find("\"P\": -4"), std::string::npos) << json;

        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, "-getdocinfo", "", "-o", out});
        EXPECT_NE(r.exitCode, 0);   // the encrypted file is not saved
        // The strings are encrypted: they are left out, not written as bytes
        // that mean nothing.
        EXPECT_EQ(r.output.find("<Title>"), std::string::npos) << r.output;
        // The four elements are searched for as one string, so their order and the lack of
        // anything between them count too. EncrypLen is in bytes, while the report further down
        // gives the same length in bits: 16 here is 128 there.
        const std::string expected = "\t<Security>1</Security>\n\t<EncrypLen>" + std::to_string(c.bytes) +
                                     "</EncrypLen>\n\t<EncrypV>" + std::to_string(c.v) + "</EncrypV>\n\t<EncrypR>" +
                                     std::to_string(c.r) + "</EncrypR>\n\t<EncrypP>-4</EncrypP>\n";
        EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out));

        const ChildRun report = quillet({"-in", pdf});
        EXPECT_NE(report.output.find("PDF Security   : 1\nEncrypt Length : " + std::to_string(c.bytes * 8) + "\n"),
                  std::string::npos) << report.output;
        EXPECT_EQ(report.output.find("Title          :"), std::string::npos);
    }
}

// An encrypted document's strings (an OpenAction's JavaScript here) are
// not in the export: the file stays well-formed XML for xmllint once the
// toolkit's entities are mapped.
TEST_F(DocInfoRun, EncryptedStringsStayOutOfTheExport)
{
    // Twenty calls make a string of some length. The parentheses are escaped for the PDF string,
    // and the export of the plain file must show them without the backslashes, as app.alert(0);.
    std::string js;
    for (int i = 0; i < 20; ++i)
        js += "app.alert\\(" + std::to_string(i) + "\\);";
    std::vector<std::string> bodies = fixtures::sampleBodies();
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (" + js + ") >> >>";
    const std::string plain = write("plain.pdf", fixtures::classicPdf(bodies));
    // The empty list stands for the plain file. It is the control: there the script has to appear,
    // so its absence in the other four comes from the encryption and not from an export that drops
    // scripts altogether.
    const std::vector<std::vector<std::string>> encryptions = {
        {},
        {"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"},
        {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"},
        {"--encrypt", "", "owner", "128", "--use-aes=y", "--"},
        {"--encrypt", "", "owner", "256", "--"},
    };
    const std::string mapper = std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/annotations/form_oracle.py";
    for (const auto& encrypt : encryptions) {
        std::string pdf = plain;
        if (!encrypt.empty()) {
            pdf = dir / "encrypted.pdf";
            std::vector<std::string> args = {"/usr/bin/qpdf", "--static-id"};
            args.insert(args.end(), encrypt.begin(), encrypt.end());
            args.insert(args.end(), {plain, pdf});
            tool(args);
        }
        const std::string xml = dir / "info.xml";
        // The five rounds share one file name. Without this the XML of the round before would
        // satisfy the check that the file exists.
        std::remove(xml.c_str());
        const ChildRun r = quillet({"-in", pdf, "-getdocinfo", xml});
        ASSERT_TRUE(exists(xml)) << r.output;
        const std::string text = readFile(xml);
        // In the encrypted files the /JS key goes together with its string, and the dictionary is
        // still closed properly. For the plain file the expected text stops after the first call,
        // since nineteen more follow it.
        const std::string element = encrypt.empty() ? "<OpenAction>&lt;&lt;&spc;/S&spc;/JavaScript&spc;/JS&spc;app.alert(0);"
                                                    : "<OpenAction>&lt;&lt;&spc;/S&spc;/JavaScript&spc;&gt;&gt;</OpenAction>\n";
        EXPECT_NE(text.find(element), std::string::npos) << text;
        const std::string mapped = write("mapped.xml", tool({"/usr/bin/python3", mapper, "standard", xml}));
        const ChildRun lint = RunProgram({"/usr/bin/xmllint", "--noout", mapped});
        EXPECT_EQ(lint.exitCode, 0) << lint.output << text;
        const ChildRun report = quillet({"-in", pdf});
        if (!encrypt.empty())
            EXPECT_NE(report.output.find("OpenAction     : << /S /JavaScript >>\n"), std::string::npos) << report.output;
    }
}

// Imports one XML file into two documents, reads the result with pdfinfo and as raw bytes, then
// sends it through a second export and import. What is stable over that second round is what the
// format can carry without loss.
TEST_F(DocInfoRun, ImportWritesValuesAndCreatesTheDictionary)
{
    // Without an information dictionary; with one whose nested dictionary
    // has a key of the same name.
    const std::string bare = write("bare.pdf", MakeTextPdf(1));
    // The inner Title stands before the outer one, so a plain search for "/Title" would meet the
    // wrong one first. The import has to replace (old) and leave (inner) as it is.
    const std::string nested = write("nested.pdf", InfoPdf("<< /Extra << /Title (inner) >> /Title (old) >>"));
    // The file holds the byte EF for the i with diaeresis, one byte as in Latin-1. The reference
    // &amp; is not an entity of the toolkit: it comes through as the five characters it is written
    // with, which the pdfinfo check below expects literally.
    write("in.xml", "<DOCINFO>\n\t<Title>T\xEFtle&spc;&amp;&spc;more</Title>\n\t<Author>Plain</Author>\n"
                    "\t<My&spc;Key>v</My&spc;Key>\n</DOCINFO>\n");
    for (const std::string& pdf : {bare, nested}) {
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, "-setdocinfo", dir / "in.xml", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        const std::string info = tool({"/usr/bin/pdfinfo", out});
        EXPECT_NE(info.find("Title:           T\xC3\xAFtle &amp; more\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Author:          Plain\n"), std::string::npos) << info;
        const std::string saved = readFile(out);
        // The title has a character beyond ASCII and is stored as UTF-16 behind the mark FE FF,
        // whereas the plain value v is stored as it is. The blank in the key has to go back to
        // #20, since a PDF name cannot hold it directly.
        EXPECT_NE(saved.find("/Title (\xFE\xFF"), std::string::npos);
        EXPECT_NE(saved.find("/My#20Key (v)"), std::string::npos);
        if (pdf == nested)
            EXPECT_NE(saved.find("/Title (inner)"), std::string::npos);
        EXPECT_EQ(saved.find("(old)"), std::string::npos);

        // Export, import, export keeps the values (the document facts come
        // back as entries of the dictionary too).
        const std::string once = printed(out);
        fixtures::writeFile(dir / "once.xml", once);
        const std::string twice = dir / "twice.pdf";
        ASSERT_EQ(quillet({"-in", out, "-setdocinfo", dir / "once.xml", "-o", twice}).exitCode, 0);
        const std::string again = printed(twice);
        // In the export a literal "&" becomes "&&;", so the title's "&amp;" reads "&&;amp;" here.
        // Both exports must hold the same elements: if the import undid one escape too many or too
        // few, the second would differ from the first.
        for (const char* element : {"\t<Title>T\xEFtle&spc;&&;amp;&spc;more</Title>\n", "\t<Author>Plain</Author>\n",
                                    "\t<My&spc;Key>v</My&spc;Key>\n", "\t<Version>1.400000</Version>\n"}) {
            EXPECT_NE(once.find(element), std::string::npos) << element << once;
            EXPECT_NE(again.find(element), std::string::npos) << element << again;
        }
    }
}

// Keys whose names need entities in the XML (blanks, "=", TAB) survive an
// export and an import into a document that lacks them, wherever they stand
// among the other keys; pikepdf reads the result.
TEST_F(DocInfoRun, RoundTripKeepsEveryKeyWhereverEscapedNamesStand)
{
    const std::string bare = write("bare.pdf", MakeTextPdf(1));
    struct Case {
        const char* info;
        std::vector<std::string> keys;   // as pikepdf prints them, with their values
    } cases[] = {
        {"<< /A#20first (1) /Title (t) /Author (a) >>", {"/A first=1", "/Title=t", "/Author=a"}},
        {"<< /Title (t) /B#20mid (2) /Author (a) >>", {"/Title=t", "/B mid=2", "/Author=a"}},
        {"<< /Title (t) /Author (a) /C#20last (3) >>", {"/Title=t", "/Author=a", "/C last=3"}},
        {"<< /X#3Dy (1) /Title (t) /Two#20words#09tab (2) /Author (a) /Z#20z (3) >>",
         {"/X=y=1", "/Title=t", "/Two words\\ttab=2", "/Author=a", "/Z z=3"}},
    };
    // repr() turns a TAB in a key into a backslash and a "t", which is why the table expects
    // "\\t", and [1:-1] takes off the quotes that repr() adds. One entry a line, as key=value.
    const std::string lister = "import pikepdf, sys\n"
                               "for k, v in pikepdf.open(sys.argv[1]).docinfo.items():\n"
                               "    print(repr(str(k))[1:-1] + '=' + str(v))\n";
    for (const Case& c : cases) {
        const std::string pdf = write("info.pdf", InfoPdf(c.info));
        const std::string xml = dir / "info.xml";
        ASSERT_EQ(quillet({"-in", pdf, "-getdocinfo", xml, "-log", dir / "log.txt"}).exitCode, 0);
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", bare, "-setdocinfo", xml, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        const std::string listed = tool({"/usr/bin/python3", "-c", lister, out});
        // The line break belongs to the search, so a value must end where it should: "/A first=1"
        // would otherwise be found in "/A first=12" as well.
        for (const std::string& key : c.keys)
            EXPECT_NE(listed.find(key + "\n"), std::string::npos) << c.info << ": " << key << "\n" << listed;
        // The 2 is the page count of the document the XML was exported from. It arrives in the
        // other document as an ordinary entry and is not worked out again there.
        EXPECT_NE(listed.find("/PageCount=2\n"), std::string::npos) << c.info << "\n" << listed;
    }
}

TEST_F(DocInfoRun, BadInformationFilesChangeNothing)
{
    const std::string pdf = write("info.pdf", InfoPdf("<< /Title (Kept) >>"));
    const std::string original = readFile(pdf);
    // A null text means that the file is not written at all, which differs from the empty file in
    // the next row.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"missing.xml", nullptr},
        {"empty.xml", ""},
        {"unclosed.xml", "<DOCINFO>\n\t<Title>x</Title>\n"},
        {"childless.xml", "<DOCINFO></DOCINFO>\n"},
        {"text.xml", "not xml at all"},
    };
    for (const Case& c : cases) {
        if (c.text)
            write(c.name, c.text);
        const std::string out = dir / "out.pdf";
        // A refusal has three parts: an exit code other than 0, a message that names the file, and
        // no output document. The output name is the same in all rounds, so a file left by one of
        // them would be noticed in the next.
        const ChildRun r = quillet({"-in", pdf, "-setdocinfo", dir / c.name, "-o", out});
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.output.find(dir / c.name), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out)) << c.name;
    }
    write("good.xml", "<DOCINFO>\n\t<Title>New</Title>\n</DOCINFO>\n");
    // A good file but no -o: the command succeeds, says that nothing was saved, and the input must
    // be the same byte for byte.
    const ChildRun r = quillet({"-in", pdf, "-setdocinfo", dir / "good.xml"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("not saved"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(pdf), original);
}

// An entry whose kind the PDF reference fixes keeps it through getdocinfo
// and setdocinfo: Trapped is a name (a boolean in older files); every
// other entry is a text string.
TEST_F(DocInfoRun, RoundTripKeepsTheKindOfTrapped)
{
    // The last row changes kind on purpose: a Trapped given as the string (True) comes back as the
    // name /True. The boolean of the third row stays a boolean.
    struct Case {
        const char* info;
        const char* trapped;   // as pikepdf reads it back
    } const cases[] = {
        {"<< /Title (T) /Trapped /False >>", "name /False"},
        {"<< /Title (T) /Trapped /Unknown >>", "name /Unknown"},
        {"<< /Title (T) /Trapped true >>", "bool True"},
        {"<< /Title (T) /Trapped (True) >>", "name /True"},
    };
    // pikepdf hands out names and strings as objects with a _type_name, but a PDF boolean as
    // Python's own bool, which has none. For that one the fallback gives the Python type name,
    // hence "bool True" in the table and "name /False" elsewhere.
    const std::string script =
        "import pikepdf, sys\ninfo = pikepdf.open(sys.argv[1]).trailer.Info\n"
        "for key in ('/Title', '/Trapped'):\n"
        "    v = info[key]\n"
        "    print(key, getattr(v, '_type_name', type(v).__name__), v)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        const std::string pdf = write("in.pdf", InfoPdf(c.info));
        fixtures::writeFile(dir / "info.xml", printed(pdf));
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, "-setdocinfo", dir / "info.xml", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        EXPECT_EQ(tool({"/usr/bin/python3", "-c", script, out}),
                  std::string("/Title string T\n/Trapped ") + c.trapped + "\n");
    }
}

namespace {
// The line of a report or of pdfinfo that begins with the label.
std::string lineOf(const std::string& text, const std::string& label)
{
    // Finds the first place the label occurs and returns the rest of that line. With the label
    // "Title:" the line "Title:  x" gives "  x", blanks included. When the label is missing the
    // result names it, so that a failed comparison says what was not there; a last line without a
    // line break is taken to the end of the text.
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return "(no " + label + ")";
    const std::size_t end = text.find('\n', at);
    return text.substr(at + label.size(), end == std::string::npos ? std::string::npos : end - at - label.size());
}
} // namespace

// The report is for the person at the terminal: each character of the
// document's texts as itself, in the encoding of the user's locale (UTF-8
// when the locale names none beyond ASCII), in the log too.
TEST_F(DocInfoRun, ReportIsInTheEncodingOfTheLocale)
{
    // Written by another program: UTF-16 where the text needs it.
    const std::string made = dir / "made.pdf";
    tool({"/usr/bin/python3", "-c",
          "import fitz, sys\n"
          "d = fitz.open(); d.new_page()\n"
          "d.set_metadata({'title': 'Jos\\u00e9 \\u4e2d\\u6587 \\u2013 \\u201cq\\u201d', 'author': 'Zo\\u00eb'})\n"
          "d.save(sys.argv[1])\n",
          made});
    // PDFDocEncoding, whose upper half is not Windows-1252: a bullet, a
    // ligature, a Euro sign, an e with acute accent.
    const std::string pdfDoc = write("pdfdoc.pdf", InfoPdf("<< /Title (A\\200B\\223C\\240 \\351) /Author (Plain) >>"));
    fixtures::TempDir locales;
    // The Latin-1 locale is built in a folder of its own and found through LOCPATH. Where
    // localedef cannot build it, its case is skipped below and the UTF-8 cases still run.
    const bool latin1 = fixtures::run("localedef -i fr_FR -f ISO-8859-1 '" + (locales / "fr_FR.ISO-8859-1") + "'") == 0;
    for (const std::string& pdf : {made, pdfDoc}) {
        SCOPED_TRACE(pdf);
        const std::string info = tool({"/usr/bin/pdfinfo", "-enc", "UTF-8", pdf});
        // The cases with C and POSIX expect UTF-8 as well: those locales name no encoding beyond
        // ASCII. In the fourth, LC_CTYPE overrides LANG, so it is a POSIX case in spite of the
        // UTF-8 in LANG.
        struct Case {
            std::vector<std::string> env;
            std::string encoding;   // for Python's codecs
        } cases[] = {
            {{}, "utf-8"},
            {{"LC_ALL=C"}, "utf-8"},
            {{"LC_ALL=C.UTF-8"}, "utf-8"},
            {{"LANG=C.UTF-8", "LC_CTYPE=POSIX"}, "utf-8"},
            {{"LOCPATH=" + locales.path, "LC_ALL=fr_FR.ISO-8859-1"}, "latin-1"},
        };
        for (const Case& c : cases) {
            if (c.encoding == "latin-1" && !latin1)
                continue;
            std::vector<std::string> env = c.env;
            env.push_back("PELORIN_HOME=" + home.path);
            const ChildRun r = RunProgram({quilletPath(), "-in", pdf}, env);
            EXPECT_EQ(r.exitCode, 0) << r.output;
            for (const std::string label : {"Title", "Author"}) {
                std::string value = lineOf(info, label + ":");
                // pdfinfo fills the column after its label with blanks, and they are not part of
                // the value.
                value.erase(0, value.find_first_not_of(' '));
                // pdfinfo's UTF-8 in the locale's encoding, "?" for what it lacks.
                const std::string want = tool({"/usr/bin/python3", "-c",
                                               "import sys; sys.stdout.buffer.write(sys.argv[1].encode('utf-8', "
                                               "'surrogateescape').decode('utf-8').encode(sys.argv[2], 'replace'))",
                                               value, c.encoding});
                // The report pads its labels to 15 places before the colon: "Title" gets 10
                // blanks, "Author" 9. In the Latin-1 case the two Chinese characters, the dash and
                // the curly quotes must each come out as "?", while the accented e is the one byte
                // E9.
                EXPECT_EQ(lineOf(r.output, label + std::string(15 - label.size(), ' ') + ": "), want)
                    << (c.env.empty() ? std::string("no locale") : c.env.back());
            }
        }
    }
    // The log holds what the terminal would have shown.
    const std::string log = dir / "report.log";
    const ChildRun r = RunProgram({quilletPath(), "-in", made, "-log", log},
                                  {"LC_ALL=C.UTF-8", "PELORIN_HOME=" + home.path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(lineOf(readFile(log), "Title          : "), "Jos\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D");
    EXPECT_NE(readFile(log).find("File Pages Count: 1.\n"), std::string::npos);
}

// A character reference to half of a UTF-16 pair (alone, or the halves
// reversed) is no character: the text keeps it as written, and the string
// written is well-formed UTF-16 whenever UTF-16 is written at all.
TEST_F(DocInfoRun, ReferencesToSurrogatesStayTextAndTheStringsStayWellFormed)
{
    const std::string pdf = write("info.pdf", InfoPdf("<< /Title (Old) >>"));
    // 55296 is D800 in decimal, so the second row is the first in another notation. In the last
    // row the halves are in order and make one character: 10000 + 3D * 400 + 200, all in hex, is
    // 1F600, in UTF-8 the bytes F0 9F 98 80.
    const struct {
        const char* xml;
        const char* shown;   // UTF-8, as the strict decoding of the string gives it
    } cases[] = {
        {"a&#xD800;b", "a&#xD800;b"},
        {"a&#55296;b", "a&#55296;b"},
        {"&#xDFFF;", "&#xDFFF;"},
        {"x&#xDC00;&#xD800;y", "x&#xDC00;&#xD800;y"},
        {"&#x4E2D;&#xD800;", "\xE4\xB8\xAD&#xD800;"},
        {"&#xD83D;&#xDE00;!", "\xF0\x9F\x98\x80!"},
    };
    // The decoding is strict. Half a pair in the stored string would make Python stop with an
    // error, and the comparison below would fail, so the reader tests the well-formed UTF-16 as
    // well as the text. A string without the mark FE FF is read byte by byte.
    const std::string reader = "import pikepdf, sys\n"
                               "raw = bytes(pikepdf.open(sys.argv[1]).docinfo['/Title'])\n"
                               "text = raw[2:].decode('utf-16-be') if raw[:2] == b'\\xfe\\xff' else raw.decode('latin-1')\n"
                               "sys.stdout.buffer.write(text.encode('utf-8'))\n";
    for (const auto& c : cases) {
        write("in.xml", std::string("<DOCINFO>\n\t<Title>") + c.xml + "</Title>\n</DOCINFO>\n");
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, "-setdocinfo", dir / "in.xml", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << c.xml << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        EXPECT_EQ(tool({"/usr/bin/python3", "-c", reader, out}), c.shown) << c.xml;
    }
}
