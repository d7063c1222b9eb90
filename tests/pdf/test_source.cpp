// Stream data sources copied into the output unchanged or through deflate.
#include <gtest/gtest.h>

#include <cstring>

#include <zlib.h>

#include "engine_doc_fixture.h"

using enginetest::CapturedDoc;

namespace {

// Checks that both copy functions carry a source to the output whole: zentCopyStreamData byte for
// byte, zentCopyStreamDeflated as zlib data that inflates to the same bytes. The sources are
// either a block in memory served by the engine's own procedures, or a chunked one whose
// procedures find their state through the owner pointer. CapturedDoc collects what is written, so
// a test clears it before it compares a further copy. The string behind a memory source must
// outlive every copy made from it.
ZentDataSource memorySource(const std::string& block) {
    ZentDataSource s;
    s.beginProc = zentMemorySourceNoop;
    s.fillProc = zentMemorySourceFill;
    s.endProc = zentMemorySourceNoop;
    s.data = block.data();
    s.dataSize = block.size();
    return s;
}

// A source that delivers its block in chunks of 7 bytes, with an empty chunk
// between, and counts the calls of its procedures.
struct ChunkSource {
    ZentDataSource src;
    std::string block;
    std::size_t pos = 0;
    int begins = 0, ends = 0;
    bool emptyNext = false;
    char chunk[7];
    explicit ChunkSource(std::string b) : block(std::move(b)) {
        // The procedures reach the object through this pointer, so a ChunkSource has to be used
        // where it was built; a copy would still name the first object.
        src.owner = this;
        src.beginProc = [](ZentContext*, ZentDataSource* s) {
            auto* self = static_cast<ChunkSource*>(s->owner);
            ++self->begins;
            self->pos = 0;
        };
        src.fillProc = [](ZentContext*, ZentDataSource* s) -> int {
            auto* self = static_cast<ChunkSource*>(s->owner);
            if (self->pos >= self->block.size())
                return 0;
            // The flag flips before it is tested, so data comes on the odd calls. The 56-byte text
            // takes 8 chunks with 7 empty ones between; the flag then stays true, and a second
            // copy starts with an empty chunk.
            self->emptyNext = !self->emptyNext;
            if (!self->emptyNext) {
                // Returning 1 without bytes means "go on"; only a return of 0 ends the data.
                s->next = nullptr;
                s->available = 0;
                return 1;
            }
            const std::size_t n = std::min<std::size_t>(sizeof self->chunk, self->block.size() - self->pos);
            std::memcpy(self->chunk, self->block.data() + self->pos, n);
            self->pos += n;
            s->next = reinterpret_cast<const unsigned char*>(self->chunk);
            s->available = n;
            return 1;
        };
        src.endProc = [](ZentContext*, ZentDataSource* s) {
            ++static_cast<ChunkSource*>(s->owner)->ends;
        };
    }
};

std::string inflated(const std::string& data) {
    std::string out(1 << 16, '\0');
    // uncompress reads the room from len and sets it to the real size, so data inflating to more
    // than 65536 bytes fails the check.
    uLongf len = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    out.resize(len);
    return out;
}

}  // namespace

TEST(ZentDataSource, MemorySourceDeliversOnce) {
    CapturedDoc d;
    const std::string palette("\x00\x00\x00\xFF\xFF\xFF\x10\x20\x30", 9);
    ZentDataSource s = memorySource(palette);
    zentCopyStreamData(d.ctx, &s);
    EXPECT_EQ(d.all(), palette);
    zentCopyStreamData(d.ctx, &s);  // next was not set back: nothing more
    EXPECT_EQ(d.all(), palette);
    s.next = nullptr;
    s.available = 0;
    d.clear();
    zentCopyStreamDeflated(d.ctx, &s);
    EXPECT_EQ(inflated(d.all()), palette);
}

TEST(ZentDataSource, EmptySources) {
    CapturedDoc d;
    const std::string none;
    ZentDataSource s = memorySource(none);
    zentCopyStreamData(d.ctx, &s);
    EXPECT_EQ(d.all(), "");
    s.next = nullptr;
    zentCopyStreamDeflated(d.ctx, &s);
    const std::string z = d.all();
    // Even without input, zlib writes a header and a checksum.
    EXPECT_FALSE(z.empty());
    EXPECT_EQ(inflated(z), "");
    // A memory source without any block ends too.
    d.clear();
    ZentDataSource blank;
    blank.fillProc = zentMemorySourceFill;
    zentCopyStreamData(d.ctx, &blank);
    EXPECT_EQ(d.all(), "");

    ChunkSource c("");
    zentCopyStreamDeflated(d.ctx, &c.src);
    EXPECT_EQ(c.begins, 1);
    EXPECT_EQ(c.ends, 1);
}

TEST(ZentDataSource, ChunksWithEmptyOnesBetween) {
    CapturedDoc d;
    ChunkSource c("The quick brown fox jumps over the lazy dog, twice over.");
    zentCopyStreamData(d.ctx, &c.src);
    EXPECT_EQ(d.all(), c.block);
    d.clear();
    zentCopyStreamDeflated(d.ctx, &c.src);
    EXPECT_EQ(inflated(d.all()), c.block);
    EXPECT_EQ(c.begins, 2);
    EXPECT_EQ(c.ends, 2);
}
