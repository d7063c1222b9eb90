// The per-document context: creation and release, per-document tables, the
// closing sequence, the process-wide handle table, document defaults and the
// debug log.
#include "pdf/zent_internal.h"
#include "pdf/resources/zent_image.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Process-wide table of open documents; handle k names slot k (1..1023).
ZentContext* g_handles[ZENT_MAX_HANDLES + 1] = {};

void defaultError(ZentContext*, int, const char*) {}

void* defaultAlloc(ZentContext*, std::size_t size, const char*) {
    return std::malloc(size == 0 ? 1 : size);
}

void* defaultAllocZeroed(ZentContext* ctx, std::size_t size, const char* tag) {
    if (size == 0)
        size = 1;
    void* p = ctx->allocProc(ctx, size, tag);
    if (p)
        std::memset(p, 0, size);
    return p;
}

void* defaultRealloc(ZentContext*, void* p, std::size_t size, const char*) {
    return std::realloc(p, size == 0 ? 1 : size);
}

void defaultFree(ZentContext*, void* p) { std::free(p); }

}  // namespace

void zentError(ZentContext* ctx, int code, const char* text) {
    if (zentValid(ctx) && ctx->errorProc)
        ctx->errorProc(ctx, code, text);
}

int zentCurrentScope(const ZentContext* ctx) {
    if (!zentValid(ctx))
        return 0;
    return ctx->scope[ctx->scopeLevel];
}

void zentSetScope(ZentContext* ctx, int scope) {
    if (!zentValid(ctx))
        return;
    ctx->scope[ctx->scopeLevel] = scope;
}

void* zentAlloc(ZentContext* ctx, std::size_t size, const char* tag) {
    if (!zentValid(ctx) || !ctx->allocProc)
        return nullptr;
    return ctx->allocProc(ctx, size, tag);
}

void* zentAllocZeroed(ZentContext* ctx, std::size_t size, const char* tag) {
    if (!zentValid(ctx) || !ctx->allocZeroedProc)
        return nullptr;
    return ctx->allocZeroedProc(ctx, size, tag);
}

void* zentRealloc(ZentContext* ctx, void* p, std::size_t size, const char* tag) {
    if (!zentValid(ctx) || !ctx->reallocProc)
        return nullptr;
    return ctx->reallocProc(ctx, p, size, tag);
}

void zentFree(ZentContext* ctx, void* p) {
    if (p && zentValid(ctx) && ctx->freeProc)
        ctx->freeProc(ctx, p);
}

ZentContext* zentCreateContext() {
    ZentContext* ctx = new (std::nothrow) ZentContext{};
    if (!ctx) {
        // No record to hand to an error handler; the default one does nothing.
        return nullptr;
    }
    ctx->magic = ZENT_MAGIC;
    ctx->pdfVersion = 14;
    ctx->scopeLevel = 0;
    ctx->scope[0] = ZENT_SCOPE_OBJECT;
    ctx->errorProc = defaultError;
    ctx->allocProc = defaultAlloc;
    ctx->allocZeroedProc = defaultAllocZeroed;
    ctx->reallocProc = defaultRealloc;
    ctx->freeProc = defaultFree;
    ctx->userData = 0;
    ctx->flushMode = 1;
    ctx->realDigits = 4;
    ctx->compressLevel = 6;
    zentCreateOutput(ctx);
    return ctx;
}

void zentDeleteContext(ZentContext* ctx) {
    if (!zentValid(ctx) || !ctx->errorProc)
        return;
    if (zentCurrentScope(ctx) != ZENT_SCOPE_OBJECT)
        zentReleaseDocument(ctx);
    zentFreeOutput(ctx);
    zentFreeResources(ctx);
    ctx->magic = 0;
    delete ctx;
}

void zentInitDocumentTables(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    // Entry 0 (never used); the entries are added as numbers are handed out.
    ctx->objectOffsets = {};
    ctx->objectOffsets.reserve(2048);
    ctx->objectOffsets.push_back(-1);
    ctx->objectCount = 0;
    ctx->streamIds.assign(64, 0);
    ctx->streamLayers.assign(64, 0);
    ctx->streamCount = 0;
    ctx->streamOpen = 0;
    ctx->streamLengthId = 0;
    ctx->streamStart = 0;
    ctx->pageSlots.assign(512, -1);
    ctx->pagesStarted = 0;
    ctx->sourceXref.rows.assign(10240, ZentSourceXrefRow{});
    ctx->changedObjects.assign(128, -1);
    ctx->changedFlags.clear();
    ctx->changedUsed = 0;
    ctx->stamps.assign(16, ZentStampEntry{});
    ctx->stampCapacity = 16;

    ctx->pageCount = 0;
    ctx->sourcePageIds.clear();
    ctx->repeatedListings.clear();
    ctx->pageTexts.clear();
    ctx->currentPage = 0;
    ctx->stampRangeFirst = 0;
    ctx->stampRangeCount = 0;
    ctx->pageRotate = 0;
    ctx->fontNameBase = 0;
    ctx->imageNameBase = 0;
    ctx->sourceObjectCount = 0;
    ctx->prevXrefOffset = 0;
    ctx->rootObject = 0;
    ctx->misplacedObject = -1;
    ctx->infoObject = 0;
    ctx->pagesRootText.clear();
    ctx->sourceLength = 0;
    ctx->sourcePath.reset();
    zentEndFlusher(ctx);
    ctx->sourceFile = nullptr;
    ctx->readCache = ZentReadCache{};
    ctx->finishedPagesEnd = 0;
    ctx->tornTailAt = -1;
    ctx->fileLength = -1;
    ctx->changedByOther = false;
    ctx->writebackFrom = -1;
    ctx->md5Ready = 1;
    zentSetScope(ctx, ZENT_SCOPE_DOCUMENT);
}

void zentInitDocument(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    zentInitDocumentTables(ctx);
    zentInitFonts(ctx);
    zentClearDocInfo(ctx);
    zentResetLinkBorder(ctx);
    zentResetOutput(ctx);
    ctx->colorSpaceNameCount = 0;
    ctx->patternNameCount = 0;
    ctx->imageNameCount = 0;
    ctx->gstateDepth = 0;
    zentResetTextState(ctx);
    zentResetColors(ctx);
    zentInitImages(ctx);
    zentInitXObjects(ctx);
}

bool zentEndFlusher(ZentContext* ctx) {
    if (!zentValid(ctx) || !ctx->flusher)
        return true;
    const bool ok = ctx->flusher->finish();
    ctx->flusher.reset();
    return ok;
}

void zentCloseSourceFile(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    // No flush may still use the descriptor once it is closed.
    zentEndFlusher(ctx);
    // The file is closed whenever it is open: dropping the handle without
    // closing it would leak the descriptor.
    if (ctx->sourceFile) {
        std::fclose(ctx->sourceFile);
        ctx->sourceFile = nullptr;
    }
    ctx->readCache = ZentReadCache{};
    ctx->sourcePath.reset();
}

void zentReleaseDocument(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    zentCloseSourceFile(ctx);
    zentDropStandIn(ctx);
    ctx->pagesRootText = std::string();
    ctx->sourceXref.rows = {};
    ctx->stamps = {};
    ctx->stampCapacity = 0;
    ctx->changedObjects = {};
    ctx->changedFlags = {};
    ctx->changedUsed = 0;
    ctx->pageTexts = {};
    ctx->sourcePageIds = {};
    ctx->repeatedListings = {};
    ctx->objectOffsets = {};
    ctx->streamIds = {};
    ctx->streamLayers = {};
    ctx->pageSlots = {};
    ctx->md5Ready = 0;
    zentCloseFonts(ctx);
    ctx->annotations = {};
    zentCloseAllImages(ctx);
    zentFreeXObjects(ctx);
    zentFreeDocInfo(ctx);
}

int zentLastCloseAppended = 0;

void zentCloseDocument(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    zentLastCloseAppended = 0;
    if (!ctx->discardUpdate) {
        if (ctx->mode == ZENT_MODE_STAMP)
            zentWriteIncrementalUpdate(ctx);
        zentLastCloseAppended = zentFinishOutput(ctx);
        if (zentLastCloseAppended == 1 && (!zentSourceStillInPlace(ctx) || !zentPutStandInPlace(ctx)))
            zentLastCloseAppended = 0;
    }
    zentReleaseDocument(ctx);
    zentSetScope(ctx, ZENT_SCOPE_OBJECT);
}

void zentCloseAndDeleteContext(ZentContext* ctx) {
    zentCloseDocument(ctx);
    zentDeleteContext(ctx);
}

int SetZentID(ZentContext* ctx) {
    for (int k = 1; k <= ZENT_MAX_HANDLES; ++k) {
        if (!g_handles[k]) {
            g_handles[k] = ctx;
            return k;
        }
    }
    // The open gives up on this document; its file must stay as it was.
    if (zentValid(ctx))
        ctx->discardUpdate = 1;
    return 0;
}

ZentContext* zentLookupHandle(int handle) {
    if (handle < 1 || handle > ZENT_MAX_HANDLES)
        return nullptr;
    return g_handles[handle];
}

int zentFreeHandle(int handle) {
    if (handle < 1 || handle > ZENT_MAX_HANDLES)
        return 0;
    g_handles[handle] = nullptr;
    return 1;
}

void zentSetDocumentDefaults(ZentContext* ctx, int keepPage) {
    if (!zentValid(ctx))
        return;
    ctx->textEncoding = "host";
    if (!keepPage) {
        ctx->pageBox[2] = 594;
        ctx->pageBox[3] = 792;
    }
}

namespace {

// The debug-log switch as last read from config.ini, with the file's identity
// and modification time: the file is read again whenever it changed, so a
// user can turn the log on and off while the program runs, without the
// engine reading the file on every one of its many log calls.
struct LogSwitch {
    std::string environment;  // the variables that decide the per-user folder
    std::string configPath;
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool on = false;
};

std::string userFolderEnvironment() {
    std::string key;
    for (const char* name : {"PELORIN_HOME", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        key += v ? v : "";
        key.push_back('\0');
    }
    return key;
}

bool sameFile(const LogSwitch& s, const struct stat& st) {
    return s.known && s.device == st.st_dev && s.inode == st.st_ino && s.size == st.st_size &&
           s.modified.tv_sec == st.st_mtim.tv_sec && s.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Reads section debug, key outlog (default "No"); writes the default back
// when the key is missing, so that the file and key exist after the first
// call.  True when the log is on: any value but "No" in any letter case.
int g_logHolds = 0;
bool g_heldKnown = false;
bool g_heldOn = false;

bool readLogSwitch();

bool logSwitchOn() {
    if (g_logHolds > 0 && g_heldKnown)
        return g_heldOn;
    const bool on = readLogSwitch();
    if (g_logHolds > 0) {
        g_heldKnown = true;
        g_heldOn = on;
    }
    return on;
}

bool readLogSwitch() {
    static LogSwitch cached;
    const std::string environment = userFolderEnvironment();
    if (environment != cached.environment || cached.configPath.empty()) {
        cached = LogSwitch{};
        cached.environment = environment;
        cached.configPath = platform::userFile("config.ini");
    }
    struct stat st {};
    if (::stat(cached.configPath.c_str(), &st) == 0 && sameFile(cached, st))
        return cached.on;
    platform::IniFile ini;
    ini.load(cached.configPath);
    const std::optional<std::string> stored = ini.get("debug", "outlog");
    const std::string value = stored.value_or("No");
    if (!stored)
        platform::iniWriteString(cached.configPath, "debug", "outlog", value);
    cached.on = platform::asciiLower(value) != "no";
    cached.known = ::stat(cached.configPath.c_str(), &st) == 0;
    if (cached.known) {
        cached.device = st.st_dev;
        cached.inode = st.st_ino;
        cached.size = st.st_size;
        cached.modified = st.st_mtim;
    }
    return cached.on;
}

}  // namespace

ZentLogHold::ZentLogHold() { ++g_logHolds; }

ZentLogHold::~ZentLogHold() {
    if (--g_logHolds == 0)
        g_heldKnown = false;
}

void zentLogMessage(const char* format, ...) {
    if (!logSwitchOn())
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
        // The log's name is the program's own: never written through a link.
        platform::appendToLog(platform::userFile("lorvane.log"), text, platform::Naming::Program);
    }
    va_end(again);
}
