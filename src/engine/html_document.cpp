/*
 * Parses HTML with Gumbo inside an arena owned by the Document, which enforces a memory budget and
 * a deadline and turns any abort into a stated reason. parse first replaces invalid UTF-8, then
 * passes the markup through boundMarkup, and keeps any rewritten text in the Document because
 * Gumbo's tree refers into the buffer it parsed. runParser arms a jump point in the arena.
 * Arena::allocate jumps there when the budget or the deadline is exceeded or malloc fails, and the
 * assertion hook jumps there when Gumbo's own checks fail. After a jump, whatever was built is
 * freed with the arena when the Document goes out of scope.
 */
#include "engine/html_document.hpp"

#include <gumbo.h>

#include <setjmp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/text.hpp"

namespace qaymora::engine::html {

// Every allocation of one parse comes from here, so the whole tree is released at once and a
// parse that goes beyond its bounds can be abandoned mid-way: the allocator jumps back to the
// caller and the arena frees what was built. Small blocks are carved from large chunks and
// recycled by size; large blocks are separate and freed for real.
class Arena {
 public:
  // Why a parse was abandoned, and None while it runs. System marks a failed malloc, and
  // ParserFault marks a failed assertion inside Gumbo.
  enum class Abort { None = 0, Memory = 1, Time = 2, System = 3, ParserFault = 4 };

  // The deadline is fixed at construction, so the time bound counts from when the arena is made,
  // just before the parse.
  Arena(std::size_t budget, std::chrono::milliseconds timeLimit)
      : budget_(budget), deadline_(std::chrono::steady_clock::now() + timeLimit) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  // Frees every chunk and every large block in one sweep. Small blocks sitting on free lists live
  // inside chunks, so they need no release of their own.
  ~Arena() {
    while (chunks_) {
      Chunk* next = chunks_->next;
      std::free(chunks_);
      chunks_ = next;
    }
    while (large_) {
      Large* next = large_->next;
      std::free(large_);
      large_ = next;
    }
  }

  static void* allocate(void* self, std::size_t size) {
    return static_cast<Arena*>(self)->allocate(size);
  }
  static void release(void* self, void* block) { static_cast<Arena*>(self)->release(block); }

  // Armed by sigsetjmp in runParser before the parse starts. Every abort jumps back here, so it
  // must be set before the first allocation.
  sigjmp_buf abortPoint;
  Abort aborted = Abort::None;
  std::size_t used() const { return used_; }
  std::size_t budget() const { return budget_; }

 private:
  static constexpr std::size_t kAlign = 8;
  // Requests up to 2048 bytes after rounding are carved from 256 KiB chunks, and anything larger
  // gets a malloc of its own.
  static constexpr std::size_t kSmallLimit = 2048;
  static constexpr std::size_t kChunkSize = std::size_t{256} << 10;

  struct Chunk {
    Chunk* next;
    std::size_t size;
  };
  // Header placed before each large block. tag is its last field, so it sits in the word just
  // before the returned pointer, where release looks for it, just as the size word sits before a
  // small block.
  struct Large {
    Large* prev;
    Large* next;
    std::size_t size;
    std::size_t tag;  // the block header every allocation carries
  };

  // Records the reason and unwinds straight to runParser. No destructors run on the frames it
  // skips.
  [[noreturn]] void abort(Abort why) {
    aborted = why;
    siglongjmp(abortPoint, 1);
  }

  // Memory is counted when it is taken from the system. A recycled small block therefore costs
  // nothing more, and a chunk counts whole even when only part of it is used.
  void account(std::size_t bytes) {
    used_ += bytes;
    if (used_ > budget_) abort(Abort::Memory);
  }

  void* allocate(std::size_t size) {
    // Reads the clock only on every sixteenth call, because 0xF masks the counter's low four bits;
    // this keeps the time check cheap.
    if ((++calls_ & 0xF) == 0 && std::chrono::steady_clock::now() > deadline_) abort(Abort::Time);
    // Rounds up to a multiple of 8, so 13 becomes 16. A zero-byte request still gets 8, so every
    // block has a size class and a header.
    std::size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    if (rounded == 0) rounded = kAlign;
    if (rounded > kSmallLimit) {
      account(rounded + sizeof(Large));
      auto* block = static_cast<Large*>(std::malloc(sizeof(Large) + rounded));
      if (!block) abort(Abort::System);
      block->prev = nullptr;
      block->next = large_;
      if (large_) large_->prev = block;
      large_ = block;
      block->size = rounded;
      block->tag = kLargeTag;
      return block + 1;
    }
    // Size-class index: 16 bytes maps to slot 2, and the largest small size, 2048, maps to slot
    // 256, the last entry of free_.
    std::size_t slot = rounded / kAlign;
    // A released block's first word links to the next free block of the same size, so reuse pops
    // the head of that list.
    if (void* reused = free_[slot]) {
      free_[slot] = *static_cast<void**>(reused);
      return reused;
    }
    // Each small block is preceded by a size_t holding its rounded size, so a 16-byte request uses
    // 24 bytes of chunk. When that does not fit, the rest of the current chunk is left unused and
    // a new chunk is started.
    std::size_t need = rounded + sizeof(std::size_t);
    if (need > left_) {
      account(kChunkSize);
      auto* chunk = static_cast<Chunk*>(std::malloc(kChunkSize));
      if (!chunk) abort(Abort::System);
      chunk->next = chunks_;
      chunk->size = kChunkSize;
      chunks_ = chunk;
      cursor_ = reinterpret_cast<char*>(chunk + 1);
      left_ = kChunkSize - sizeof(Chunk);
    }
    auto* header = reinterpret_cast<std::size_t*>(cursor_);
    *header = rounded;
    cursor_ += need;
    left_ -= need;
    return header + 1;
  }

  void release(void* block) {
    if (!block) return;
    // The word before every block tells its kind. It is all ones for a large block; otherwise it
    // holds the small block's rounded size, which is never above 2048, so the two cannot be
    // confused.
    std::size_t tag = static_cast<std::size_t*>(block)[-1];
    // Large blocks are unlinked from the list, given back to the system and subtracted from used_.
    if (tag == kLargeTag) {
      Large* large = static_cast<Large*>(block) - 1;
      if (large->prev) large->prev->next = large->next;
      if (large->next) large->next->prev = large->prev;
      if (large_ == large) large_ = large->next;
      used_ -= large->size + sizeof(Large);
      std::free(large);
      return;
    }
    // Small blocks go to the head of their size's free list. They are not subtracted from used_,
    // because their chunk stays allocated.
    std::size_t slot = tag / kAlign;
    *static_cast<void**>(block) = free_[slot];
    free_[slot] = block;
  }

  static constexpr std::size_t kLargeTag = ~std::size_t{0};

  std::size_t budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::size_t used_ = 0;
  unsigned calls_ = 0;
  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  Large* large_ = nullptr;
  std::array<void*, kSmallLimit / kAlign + 1> free_{};
};

namespace {

// The arena of the parse running on this thread, or null. The assertion hook uses it to tell a
// failure inside a parse from any other failure.
thread_local Arena* tlsParsing = nullptr;

}  // namespace

}  // namespace qaymora::engine::html

// The parser checks its own invariants with assert(), and some markup breaks them (for example
// <table><math><select><mi><select><th>): the C library would then end the whole application
// over one hostile page. Assertion failures are routed here instead; one raised while a parse
// runs on this thread abandons that parse, any other keeps its usual meaning.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file,
                                           unsigned int line, const char* function) noexcept {
  using qaymora::engine::html::Arena;
  using qaymora::engine::html::tlsParsing;
  // Clears the marker before jumping, so an assertion raised after the jump takes the ordinary
  // path.
  if (Arena* arena = tlsParsing) {
    tlsParsing = nullptr;
    arena->aborted = Arena::Abort::ParserFault;
    siglongjmp(arena->abortPoint, 1);
  }
  // Outside a parse: prints the failed assertion and ends the process.
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function ? function : "?",
               assertion);
  std::abort();
}

namespace qaymora::engine::html {

namespace {

// Kept free of objects with destructors: the arena and the assertion hook jump back here from
// inside the parser.
__attribute__((noinline)) GumboOutput* runParser(Arena* arena, const GumboOptions* options,
                                                 const char* data, std::size_t size) {
  // sigsetjmp returns 0 when the jump point is armed and nonzero when an abort jumps back. The 0
  // argument leaves the signal mask unsaved. noinline keeps this frame separate and alive for the
  // jump.
  if (sigsetjmp(arena->abortPoint, 0) != 0) {
    tlsParsing = nullptr;
    return nullptr;
  }
  // The marker is set only around the Gumbo call, so assertions elsewhere on this thread still end
  // the process.
  tlsParsing = arena;
  GumboOutput* output = gumbo_parse_with_options(options, data, size);
  tlsParsing = nullptr;
  return output;
}

// For Memory, the budget is shown in whole MiB, truncated. A 1,000,000-byte input with default
// limits gets 64 MiB plus 32,000,000 bytes, which is 99,108,864 bytes, shown as 94. System and any
// other reason share the last message.
LocalizedText abortReason(Arena::Abort why, const Arena& arena, const ParseLimits& limits,
                          std::size_t inputBytes) {
  switch (why) {
    case Arena::Abort::Memory: {
      std::string mib = std::to_string(arena.budget() >> 20);
      std::string bytes = std::to_string(inputBytes);
      return {"بناء شجرته يحتاج أكثر من " + mib +
                  " ميغابايت من الذاكرة، وهو الحدّ المقرَّر لمستندٍ من " + bytes + " بايت",
              "building its tree needs more than " + mib +
                  " MiB of memory, the bound set for a document of " + bytes + " bytes"};
    }
    case Arena::Abort::Time: {
      std::string ms = std::to_string(limits.timeLimit.count());
      return {"بناء شجرته استغرق أكثر من " + ms + " مللي ثانية، وهو الحدّ المقرَّر لمستندٍ واحد",
              "building its tree took longer than " + ms + " ms, the bound set for one document"};
    }
    case Arena::Abort::ParserFault:
      return {"توقّف محلّل HTML عند خللٍ داخلي أثناء قراءة هذا الترميز",
              "the HTML parser stopped on an internal inconsistency while reading this markup"};
    default:
      return {"تعذّر الحصول على الذاكرة اللازمة لبناء شجرته",
              "the memory needed to build its tree could not be obtained"};
  }
}

}  // namespace

Document::~Document() = default;  // the arena holds the whole tree

const GumboNode* Document::document() const {
  return output_->document;
}
const GumboNode* Document::root() const {
  return output_->root;
}
std::size_t Document::memoryUsed() const {
  return arena_ ? arena_->used() : 0;
}

ParseOutcome parse(std::string_view html, const ParseLimits& limits) {
  ParseOutcome outcome;
  try {
    std::unique_ptr<Document> doc(new Document());
    std::string_view markup = html;
    // Invalid UTF-8 is repaired into text_, which the Document owns, so markup stays valid for the
    // parse and for the tree afterwards. When nothing changes, markup still views the caller's
    // buffer.
    if (!isValidUtf8(markup)) {
      doc->text_ = sanitizeUtf8(markup);
      markup = doc->text_;
    }
    // Bounding runs on the repaired text. When it rewrites, text_ is replaced and markup is
    // pointed at the new contents, since the old view referred to the replaced string.
    BoundedMarkup bounded = boundMarkup(markup, limits.bounds);
    doc->bounds_ = bounded.report;
    if (bounded.rewritten) {
      doc->text_ = std::move(*bounded.rewritten);
      markup = doc->text_;
    }

    // The budget follows the size of the markup actually parsed, after both rewrites.
    std::size_t budget = limits.memoryBase + limits.memoryPerInputByte * markup.size();
    doc->arena_ = std::make_unique<Arena>(budget, limits.timeLimit);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = doc->arena_.get();
    options.max_errors = 0;  // each recorded error copies the open-element stack
    GumboOutput* output = runParser(doc->arena_.get(), &options, markup.data(), markup.size());
    // A null result means an abort. Returning here destroys doc, and with it the arena and
    // everything the partial parse built.
    if (!output) {
      outcome.failure = abortReason(doc->arena_->aborted, *doc->arena_, limits, markup.size());
      return outcome;
    }
    doc->output_ = output;
    outcome.document = std::move(doc);
  } catch (const std::bad_alloc&) {
    outcome.document.reset();
    outcome.failure = LocalizedText{"تعذّر الحصول على الذاكرة اللازمة لبناء شجرته",
                                    "the memory needed to build its tree could not be obtained"};
  }
  return outcome;
}

}  // namespace qaymora::engine::html
