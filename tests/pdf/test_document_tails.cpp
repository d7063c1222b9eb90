// What follows a document's last sound end, read by one rule in the stamping
// engine and in the toolkit: a whole update that no sound startxref leads
// to is the newest update (the engine keeps it and stamps the file through
// the repair run); only a torn update is read as if it were not there, and
// only such bytes are cut off before the engine appends; other bytes after
// the end stay as they are.  qpdf, poppler and MuPDF are the yardstick.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"
#include "tests/toolkit/core/peer_reading.h"

using namespace stamptest;

namespace {

std::string quillet() { return std::string(PELORIN_BIN_DIR) + "/quillet"; }

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string page(const std::string& extra) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> " + extra +
           " >>";
}

std::string textContent(const std::string& text) {
    return streamObject("BT /F1 24 Tf 20 150 Td (" + text + ") Tj ET");
}

// One page that shows "Potato 0".
std::string baseDocument() {
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    b.objects[3] = page("/Contents 4 0 R");
    b.objects[4] = textContent("Potato 0");
    b.objects[5] = kFont;
    return b.build();
}

// The base and an update of another program's after it: page 3 again, with
// "Potato 0 new" and a square annotation.
std::string updatedDocument(const std::string& base) {
    return appendUpdate(base,
                        {{3, page("/Contents 7 0 R /Annots [6 0 R]")},
                         {6, "<< /Type /Annot /Subtype /Square /Rect [50 50 150 100] /C [1 0 0] >>"},
                         {7, textContent("Potato 0 new")}},
                        8);
}

// The update with its startxref value replaced.
std::string withStartxref(const std::string& pdf, const std::string& value) {
    const std::size_t at = pdf.rfind("startxref\n") + 10;
    return pdf.substr(0, at) + value + pdf.substr(pdf.find('\n', at));
}

// What the document shows: the text, and whether the annotation is there.
struct Shown {
    std::string text;
    int annotations;
};
const Shown kOld{"Potato 0", 0};
const Shown kNew{"Potato 0 new", 1};

// The reading shows that (annotations where the reader tells).
void expectShown(const peers::Reading& reading, const Shown& shown, const std::string& what) {
    EXPECT_TRUE(reading.opened) << what;
    EXPECT_EQ(shown.text, reading.text) << what;
    if (reading.annotations >= 0) EXPECT_EQ(shown.annotations, reading.annotations) << what;
}

struct TailCase {
    const char* name;
    // The whole file, given the base, the file with the foreign update, and
    // the base with an update of the engine's own.
    std::function<std::string(const std::string&, const std::string&, const std::string&)> make;
    // What the document shows: kOld or kNew.
    Shown shows;
    // The engine cuts the bytes after the base off before it appends.
    bool cut;
    // The readers that show the document so.
    std::vector<std::string> peers;
};

const TailCase kTails[] = {
    {"whole_update_whose_startxref_is_two_bytes_off",
     [](const std::string&, const std::string& updated, const std::string&) {
         return withStartxref(updated, std::to_string(lastStartxref(updated) + 2));
     },
     kNew, false, {"qpdf", "poppler", "mupdf"}},
    {"whole_update_whose_startxref_reads_oops",
     [](const std::string&, const std::string& updated, const std::string&) { return withStartxref(updated, "oops"); },
     kNew, false, {"poppler", "mupdf"}},
    {"update_torn_inside_an_object",
     [](const std::string&, const std::string& updated, const std::string&) {
         return updated.substr(0, updated.find("Potato 0 new"));
     },
     kOld, true, {"qpdf", "poppler", "mupdf"}},
    {"engine_update_torn_before_its_end_marker",
     [](const std::string&, const std::string&, const std::string& own) {
         return own.substr(0, own.rfind("startxref") + 13);
     },
     kOld, true, {}},
    {"garbage_after_the_end",
     [](const std::string& base, const std::string&, const std::string&) { return base + "garbage after the end\n"; },
     kOld, false, {"qpdf", "poppler", "mupdf"}},
    {"nuls_and_white_space_after_the_end",
     [](const std::string& base, const std::string&, const std::string&) {
         return base + std::string(3000, '\0') + "\n \t\r\n\f";
     },
     kOld, false, {"qpdf", "poppler", "mupdf"}},
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class DocumentTails : public ::testing::TestWithParam<TailCase> {};

TEST_P(DocumentTails, BothProgramsReadTheTailAlike) {
    const TailCase& c = GetParam();
    TempDir dir;
    const std::string base = baseDocument();
    // The engine's own update of the base, and the size of one such update.
    const std::string own = dir.file("own.pdf");
    writeFile(own, base);
    ASSERT_TRUE(stamp(own, {{.anchor = -5, .width = 4}}));
    const std::string stamped = readFile(own);
    const std::string input = c.make(base, updatedDocument(base), stamped);
    const std::string in = dir.file("in.pdf");
    writeFile(in, input);

    // The other readers show the document as meant.
    auto readings = peers::readingsOf(in);
    for (const std::string& peer : c.peers) expectShown(readings[peer], c.shows, "input, " + peer);

    // The toolkit's rewrite shows the same, and so does its rewrite in place
    // (the repair run's).
    const std::string out = dir.file("out.pdf");
    std::string text;
    ASSERT_EQ(0, run({quillet(), "-in", in, "-o", out}, &text)) << text;
    EXPECT_TRUE(qpdfCheck(out, &text)) << text;
    expectShown(peers::readingsOf(out)["mupdf"], c.shows, "rewrite");
    const std::string again = dir.file("again.pdf");
    writeFile(again, input);
    ASSERT_EQ(0, run({quillet(), "-in", again, "-o", again}, &text)) << text;
    expectShown(peers::readingsOf(again)["mupdf"], c.shows, "rewrite in place");

    // The engine stamps what the document shows; it cuts a torn update off
    // and keeps everything else.
    const int h = zentOpenStampWithTool(in.c_str(), quillet());
    ASSERT_GT(h, 0);
    ZentAddLineStamp(h, -5, -5, -5, -5, 4, 0, 0, 0, 0, 0, 50, 0);
    ZentCloseStamp(h);
    ASSERT_EQ(1, ZentLastCloseAppended());
    EXPECT_TRUE(qpdfCheck(in, &text)) << text;
    const std::string result = readFile(in);
    readings = peers::readingsOf(in);
    for (const char* peer : {"qpdf", "poppler", "mupdf"}) expectShown(readings[peer], c.shows, std::string("stamped, ") + peer);
    EXPECT_FALSE(boundingBox(renderPage(in, 1, dir.path), isDark).empty());
    if (c.cut) {
        EXPECT_EQ(base, result.substr(0, base.size()));
        EXPECT_EQ(stamped.size(), result.size());
    } else if (c.shows.text == kOld.text) {
        EXPECT_EQ(input, result.substr(0, input.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentTails, ::testing::ValuesIn(kTails),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The bytes this process has read from files so far (the kernel's count).
long long bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    return -1;
}

// After a whole update, thousands of "startxref" lines that name its
// section, each with an end marker: the last one the loader follows leads
// to the update, but only those within reach of its trailer count as sound
// ends.  Telling where the document ends reads the tail about once, not the
// 64 KB before each line; nothing is cut, and the stamp keeps the update.
TEST(DocumentTailOfManyStartxrefLines, IsReadInAboutOnePass) {
    TempDir dir;
    const std::string updated = updatedDocument(baseDocument());
    std::string input = updated;
    const std::string line = "startxref\n" + std::to_string(lastStartxref(updated)) + "\n%%EOF\n";
    for (int i = 0; i < 10000; ++i) input += line;
    const std::string in = dir.file("in.pdf");
    writeFile(in, input);
    const long long length = static_cast<long long>(input.size());

    const int fd = ::open(in.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const long long before = bytesReadSoFar();
    ASSERT_GE(before, 0);
    EXPECT_EQ(length, zentSoundLength(fd, length));
    const long long read = bytesReadSoFar() - before;
    ::close(fd);
    EXPECT_LT(read, 8 * length + (8 << 20)) << "bytes read to tell where a file of " << length << " bytes ends";

    std::string text;
    ASSERT_TRUE(stamp(in, {{.anchor = -5, .width = 4}}));
    ASSERT_EQ(1, ZentLastCloseAppended());
    EXPECT_EQ(input, readFile(in).substr(0, input.size()));
    EXPECT_TRUE(qpdfCheck(in, &text)) << text;
    auto readings = peers::readingsOf(in);
    for (const char* peer : {"qpdf", "poppler", "mupdf"}) expectShown(readings[peer], kNew, peer);
}

}  // namespace
