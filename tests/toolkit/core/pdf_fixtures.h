#pragma once
// Small PDF files made at test time, and the helpers the document tests share.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "toolkit/core/message_output.h"

namespace fixtures {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for each test, removed at the end.
struct TempDir {
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/quillet_core_XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Runs a command line (built from our own temporary paths only); its exit
// code, with standard output and error in `output`.
inline int run(const std::string& command, std::string* output = nullptr)
{
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int status = ::pclose(p);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string deflate(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// ASCII85 digits of the data, a line break after every 64 bytes, and "~>".
inline std::string ascii85(const std::string& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = data.size() - i < 4 ? data.size() - i : 4;
        unsigned long v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
        char group[5];
        for (int k = 4; k >= 0; --k, v /= 85)
            group[k] = static_cast<char>('!' + v % 85);
        out.append(group, n + 1);
        if (i % 64 == 60)
            out += '\n';
    }
    return out + "~>";
}

// Ghostscript's LZW encoding of the data with that /EarlyChange, written
// through a program in the folder; "" when Ghostscript fails.
inline std::string lzwByGhostscript(const std::string& folder, const std::string& data, int earlyChange)
{
    std::string hex;
    for (unsigned char c : data) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    const std::string out = folder + "/lzw" + std::to_string(earlyChange) + ".bin";
    writeFile(folder + "/lzw.ps", "/f (" + out + ") (w) file << /EarlyChange " + std::to_string(earlyChange) +
                                      " >> /LZWEncode filter def\nf <" + hex + "> writestring f closefile\n");
    if (run("/usr/bin/gs -q -dSAFER -dBATCH -dNODISPLAY --permit-file-write=" + folder + "/ " + folder + "/lzw.ps") != 0)
        return "";
    return readFile(out);
}

inline std::string streamObject(const std::string& dictExtra, const std::string& data)
{
    return "<< /Length " + std::to_string(data.size()) + dictExtra + " >>\nstream\n" + data + "\nendstream";
}

// The bodies of a two-page document: 1 catalog, 2 pages, 3 and 4 pages,
// 5 font, 6 plain content, 7 compressed content, 8 information.
inline std::vector<std::string> sampleBodies()
{
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R /Rotate 90 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        streamObject("", "BT /F1 24 Tf 72 700 Td (Hello page one) Tj ET\n0 0 1 rg 100 100 200 150 re f"),
        streamObject(" /Filter /FlateDecode",
                     deflate("BT /F1 18 Tf 72 600 Td (Second \\(two\\)) Tj ET\n1 0 0 RG 4 w 50 50 m 500 500 l S\n")),
        "<< /Title (Sample) /Author (Tester) >>",
    };
}

inline std::string row(long long offset, int generation, char type)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010lld %05d %c\r\n", offset, generation, type);
    return buf;
}

// Objects 1..n appended to `out` (after its header); their offsets.
inline std::vector<long long> appendObjects(std::string& out, const std::vector<std::string>& bodies, int firstNumber = 1)
{
    std::vector<long long> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(static_cast<long long>(out.size()));
        out += std::to_string(firstNumber + static_cast<int>(i)) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    return offsets;
}

// A whole file with one classic table.
inline std::string classicPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = " /Info 8 0 R",
                              const std::string& version = "1.4")
{
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<long long> offsets = appendObjects(out, bodies);
    long long xref = static_cast<long long>(out.size());
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n" + row(0, 65535, 'f');
    for (long long o : offsets)
        out += row(o, 0, 'n');
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string samplePdf()
{
    return classicPdf(sampleBodies());
}

// A sound two-page file (pages of 200 x 300 that show "Own 1" and "Own 2" in
// Helvetica near their top left) in which every white space between the
// tokens of the objects, of their headers and of the trailer is `blank`:
// the page tree's kids read "[<b>3<b>0<b>R<b>6<b>0<b>R<b>]".  The table's
// rows and the stream data are written as usual.
inline std::string blankSeparatedPdf(char blank)
{
    const auto stream = [](int page) {
        const std::string data = "BT /F1 20 Tf 20 250 Td (Own " + std::to_string(page) + ") Tj ET";
        return "<<~/Length~" + std::to_string(data.size()) + "~>>~stream\n" + data + "\nendstream";
    };
    const std::vector<std::string> bodies = {
        "<<~/Type~/Catalog~/Pages~2~0~R~>>",
        "<<~/Type~/Pages~/Kids~[~3~0~R~6~0~R~]~/Count~2~/MediaBox~[~0~0~200~300~]~>>",
        "<<~/Type~/Page~/Parent~2~0~R~/Resources~<<~/Font~<<~/F1~5~0~R~>>~>>~/Contents~4~0~R~>>",
        stream(1),
        "<<~/Type~/Font~/Subtype~/Type1~/BaseFont~/Helvetica~>>",
        "<<~/Type~/Page~/Parent~2~0~R~/Resources~7~0~R~/Contents~[~8~0~R~]~/Rotate~0~>>",
        "<<~/Font~<<~/F1~5~0~R~>>~>>",
        stream(2),
        "<<~/Title~(Blanks)~>>",
    };
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<long long> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(static_cast<long long>(out.size()));
        out += std::to_string(i + 1) + "~0~obj~" + bodies[i] + "~endobj\n";
    }
    const long long xref = static_cast<long long>(out.size());
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n" + row(0, 65535, 'f');
    for (long long o : offsets)
        out += row(o, 0, 'n');
    out += "trailer\n<<~/Size~" + std::to_string(bodies.size() + 1) + "~/Root~1~0~R~/Info~9~0~R~>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::replace(out.begin(), out.end(), '~', blank);
    return out;
}

// Big-endian field of a cross-reference stream row.
inline void putField(std::string& rows, unsigned long long v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        rows.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A cross-reference stream, object `number`, appended to `pdf` as its newest
// section: its dictionary's entries after /Type and the rows given.
inline void appendXrefStream(std::string& pdf, int number, const std::string& entries, const std::string& rows)
{
    const std::string at = std::to_string(pdf.size());
    pdf += std::to_string(number) + " 0 obj\n" + streamObject(" /Type /XRef" + entries, rows) + "\nendobj\nstartxref\n" +
           at + "\n%%EOF\n";
}

// An object stream holding the given objects (number, body).
inline std::string objectStream(const std::vector<std::pair<int, std::string>>& members, const std::string& extra = "")
{
    std::string header, data;
    for (const auto& [number, body] : members) {
        header += std::to_string(number) + " " + std::to_string(data.size()) + " ";
        data += body + "\n";
    }
    return streamObject(" /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                            std::to_string(header.size()) + " /Filter /FlateDecode" + extra,
                        deflate(header + data));
}

// Collects what the toolkit writes to its message stream.
struct CapturedMessages {
    std::FILE* file = std::tmpfile();
    CapturedMessages() { SetMessageOutput(file); }
    ~CapturedMessages()
    {
        SetMessageOutput(nullptr);
        std::fclose(file);
    }
    std::string text()
    {
        std::fflush(file);
        std::rewind(file);
        std::string s;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
            s.append(buf, n);
        return s;
    }
};

} // namespace fixtures
