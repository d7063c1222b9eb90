// Writes large test PDF files for the benchmark:
//   make_pdf text PAGES OUT      pages of text, one content stream each
//   make_pdf image IMAGES OUT    one page per image of about 1 MB of samples
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes numbered PDF objects in sequence and notes where each begins, so that finish can write
// the cross-reference table. Call begin, put and end for each object, then finish once. The file
// stays the caller's to close.
class Writer {
public:
    explicit Writer(std::FILE* f) : f_(f) { put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); }
    void put(const std::string& s) { put(s.data(), s.size()); }
    // Every byte must pass through here: position_ is the running count from which the table's
    // offsets come.
    void put(const void* p, std::size_t n)
    {
        std::fwrite(p, 1, n, f_);
        position_ += n;
    }
    // Starts object n (numbers must come in order from 1).
    void begin(int n)
    {
        if (offsets_.size() < std::size_t(n))
            offsets_.resize(std::size_t(n));
        offsets_[std::size_t(n - 1)] = position_;
        put(std::to_string(n) + " 0 obj\n");
    }
    void end() { put("\nendobj\n"); }
    // Writes the table and trailer after the last object. Both sizes are one above the object
    // count, because entry 0 is the head of the free list.
    void finish()
    {
        const std::size_t xref = position_;
        put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n");
        char row[32];
        for (std::size_t off : offsets_) {
            // A table row must be exactly 20 bytes: ten offset digits, the generation, the letter
            // n, and a space with the line feed as its end.
            std::snprintf(row, sizeof row, "%010zu 00000 n \n", off);
            put(row);
        }
        put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n");
    }

private:
    std::FILE* f_;
    std::size_t position_ = 0;
    // Object n has its offset at index n - 1.
    std::vector<std::size_t> offsets_;
};

} // namespace

// Objects 1 to 3 are the catalog, the page tree and the font. Page i (from 0) then takes three
// numbers: 4 + 3i for the page, the next for its content and the one after for its image or a
// filler.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_pdf text|image COUNT OUT\n");
        return 2;
    }
    const std::string kind = argv[1];
    // Text that is no number gives 0, which the count check refuses.
    const int count = std::atoi(argv[2]);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f || count < 1)
        return 1;
    Writer w(f);
    w.begin(1);
    w.put("<< /Type /Catalog /Pages 2 0 R >>");
    w.end();
    w.begin(2);
    std::string kids;
    // The page numbers are known in advance, so the tree can be written before its pages: a count
    // of 3 lists 4, 7 and 10.
    for (int i = 0; i < count; ++i)
        kids += std::to_string(4 + 3 * i) + " 0 R ";
    w.put("<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + kids + "] /MediaBox [0 0 612 792] >>");
    w.end();
    w.begin(3);
    w.put("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.end();
    // The fixed seed gives the same image bytes on every run, so results can be compared.
    std::mt19937 gen(1);
    const int side = 600;   // 600 x 600 RGB: about 1 MB per image
    std::vector<unsigned char> samples(std::size_t(side) * side * 3);
    for (int i = 0; i < count; ++i) {
        const int page = 4 + 3 * i;
        w.begin(page);
        if (kind == "image")
            w.put("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) +
                  " 0 R /Resources << /XObject << /Im0 " + std::to_string(page + 2) + " 0 R >> >> >>");
        else
            w.put("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) +
                  " 0 R /Resources << /Font << /F1 3 0 R >> >> /Annots [] >>");
        w.end();
        std::string content;
        if (kind == "image") {
            // Scales the image to 500 x 500 points and centres it: (612 - 500) / 2 = 56 and (792 -
            // 500) / 2 = 146.
            content = "q 500 0 0 500 56 146 cm /Im0 Do Q";
        } else {
            content = "BT /F1 10 Tf 50 750 Td 12 TL\n";
            // The ' operator moves down 12 points before it shows a line, so the 55 lines run from
            // y = 738 to y = 90, within the page.
            for (int line = 0; line < 55; ++line)
                content += "(Page " + std::to_string(i + 1) + " line " + std::to_string(line) +
                           ": the quick brown fox jumps over the lazy dog) '\n";
            content += "ET";
        }
        w.begin(page + 1);
        // Length counts the content alone, not the line end before endstream.
        w.put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        w.end();
        w.begin(page + 2);
        if (kind == "image") {
            for (auto& b : samples)
                b = static_cast<unsigned char>(gen());
            w.put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                  std::to_string(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                  std::to_string(samples.size()) + " >>\nstream\n");
            w.put(samples.data(), samples.size());
            w.put("\nendstream");
        } else {
            // A small filler object keeps three numbers per page for text as well, so the table
            // has no gap.
            w.put("<< /Producer (make_pdf) /Page " + std::to_string(i + 1) + " >>");
        }
        w.end();
    }
    w.finish();
    // Closing flushes the last buffered bytes, so a failure here must show in the exit code.
    return std::fclose(f) == 0 ? 0 : 1;
}
