/*
 * Each object body goes into a slot chosen by its object number, and the filled slots are handed
 * to classicPdf with object 8 as the document information. Objects refer to one another by literal
 * numbers, so moving one means changing every reference to it. The pages come first, then the
 * outline from 10, the name tree from 30, the action chain from 40 and its two streams at 60 and
 * 61.
 */
#pragma once
// A three-page document with an outline that uses every destination kind,
// named destinations (a name tree with Kids and Limits, and the catalog's
// older Dests dictionary) and a chain of every action type that the
// bookmark XML carries.
#include <string>
#include <vector>

#include "tests/toolkit/core/pdf_fixtures.h"

// Gives a PDF hex string: the byte-order mark FEFF, then four digits for each UTF-16 unit, high
// digit first, so U+00F6 becomes 00F6.
inline std::string Utf16Title(const std::u16string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t c : text)
        for (int shift : {12, 8, 4, 0})
            out.push_back(hex[(c >> shift) & 15]);
    return out + ">";
}

inline std::string OutlinePdf()
{
    using fixtures::deflate;
    using fixtures::streamObject;
    // Slots left unassigned, such as 13, stay null objects. Object numbers start at 1, hence the n
    // - 1 below, and one above 80 would fall outside the vector.
    std::vector<std::string> b(80, "null");
    auto at = [&](int n) -> std::string& { return b[std::size_t(n - 1)]; };
    at(1) = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /PageMode /UseThumbs /Names 30 0 R"
            " /Dests << /older [4 0 R /XYZ 0 400 2] >> >>";
    at(2) = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>";
    // Page object 5 overrides the size that 3 and 4 inherit from object 2.
    for (int p : {3, 4, 5})
        at(p) = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R" +
                std::string(p == 5 ? " /MediaBox [0 0 595 842]" : "") + " >>";
    at(6) = streamObject("", "BT /F1 12 Tf 72 720 Td (x) Tj ET");
    at(7) = "<< >>";
    at(8) = "<< /Title (Outline test) >>";
    at(9) = "(Kind 1)";
    // The outline: Intro, a closed Chapter with one child per destination
    // kind, and an item holding the action chain.
    at(10) = "<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 3 >>";
    at(11) = "<< /Title (Intro \\(one\\)) /Parent 10 0 R /Next 12 0 R /Dest [3 0 R /XYZ 72 700 0] /C [1 0 0] /F 2 >>";
    // The negative Count marks a closed item with ten children, so the root's Count of 3 covers
    // just the top level: 11, 12 and 14.
    at(12) = "<< /Title (Chapter) /Parent 10 0 R /Prev 11 0 R /Next 14 0 R /Count -10 /First 15 0 R /Last 24 0 R"
             " /Dest [4 0 R /Fit] /C [0.5 0.5 0.5] /F 1 >>";
    at(14) = "<< /Title " + Utf16Title(u"Acti\u00f6ns") + " /Parent 10 0 R /Prev 12 0 R /A 40 0 R /C [0 0 1] >>";
    const char* kinds[] = {
        "[3 0 R /XYZ null null null]", "[4 0 R /FitH 500]", "[5 0 R /FitV 30]",  "[5 0 R /FitR 10 20 110 220]",
        "[3 0 R /FitB]",               "[4 0 R /FitBH 600]", "[4 0 R /FitBV 40]", "(beta)",
        "/older",                      "(chapter)",
    };
    // Items 15 to 24 are one sibling list, without Prev on the first or Next on the last; they
    // must agree with First, Last and Count in object 12.
    for (int i = 0; i < 10; ++i) {
        const int n = 15 + i;
        // The first title is an object of its own.
        std::string item = "<< /Title " + (i == 0 ? std::string("9 0 R") : "(Kind " + std::to_string(i + 1) + ")") +
                           " /Parent 12 0 R /Dest " + kinds[i];
        if (i > 0)
            item += " /Prev " + std::to_string(n - 1) + " 0 R";
        if (i < 9)
            item += " /Next " + std::to_string(n + 1) + " 0 R";
        at(n) = item + " >>";
    }
    // Named destinations: a tree of two leaves.
    at(30) = "<< /Dests 31 0 R >>";
    at(31) = "<< /Kids [32 0 R 33 0 R] >>";
    // Limits hold a leaf's lowest and highest key, and the names are sorted; lookup depends on
    // both, so a new name must keep them true.
    at(32) = "<< /Limits [(alpha) (beta)] /Names [(alpha) 34 0 R (beta) [5 0 R /FitH 700]] >>";
    at(33) = "<< /Limits [(chapter) (zeta)] /Names [(chapter) << /D [4 0 R /Fit] >> (zeta) 35 0 R] >>";
    at(34) = "<< /D [3 0 R /XYZ 0 792 0] >>";
    at(35) = "[3 0 R /Fit]";
    // The action chain, every type once.
    const std::vector<std::string> actions = {
        "/S /GoTo /D [4 0 R /FitH 300]",
        "/S /GoToR /D [2 /XYZ 10 20 0] /NewWindow true"
        " /F << /Type /Filespec /F (/C/docs/a.pdf) /Mac (Disk:a.pdf) /Unix (/home/a.pdf) >>",
        "/S /Launch /NewWindow false /Win << /F (app.exe) /P (-x) >> /F (plain.pdf)",
        "/S /Thread /D 2 /F << /Type /Filespec /F (threads.pdf) >>",
        "/S /URI /URI (http://example.org/a?b=1) /IsMap false",
        "/S /Sound /Sound 60 0 R /Volume 0.5 /Synchronous true /Repeat false /Mix false",
        "/S /Movie /T (clip) /Operation /Play",
        "/S /Hide /T (field1) /H true",
        "/S /Named /N /NextPage",
        "/S /SetOCGState /PreserveRB false",
        "/S /Rendition /OP 0 /JS (app.alert\\(1\\);)",
        "/S /Trans /Trans << /S /Dissolve /D 1.5 /Dm /H /M /I /Di 90 /SS 1 /B false >>",
        "/S /SubmitForm /F << /Type /Filespec /FS /URL /F (/srv/submit) >> /Flags 4",
        "/S /ResetForm",
        "/S /ImportData /F << /Type /Filespec /F (data.fdf) >>",
        "/S /JavaScript /JS 61 0 R",
    };
    // The sixteen actions fill objects 40 to 55, the last without Next; four more would fit before
    // object 60.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const int n = 40 + int(i);
        at(n) = "<< /Type /Action " + actions[i] +
                (i + 1 < actions.size() ? " /Next " + std::to_string(n + 1) + " 0 R" : std::string()) + " >>";
    }
    at(60) = streamObject(" /Type /Sound /R 8000 /C 1 /B 8 /E /Raw /Filter /FlateDecode",
                          deflate(std::string(64, '\x80') + "sound"));
    // Inside a stream the script's parentheses need no escaping, unlike those in the Rendition
    // action's string.
    at(61) = streamObject(" /Filter /FlateDecode", deflate("app.alert('stream (script)');\n"));
    return fixtures::classicPdf(b, " /Info 8 0 R");
}
