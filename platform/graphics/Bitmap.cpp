#include <gleamgauge/platform/graphics/Bitmap.h>

#include <malloc.h>
#ifdef __MINGW32__
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {

// Pixels every caller overwrites at once need no zeroing. Older standard
// libraries (emscripten's libc++ 14) lack make_unique_for_overwrite.
std::unique_ptr<uint8_t[]> makeUninitialised(size_t bytes) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<uint8_t[]>(bytes);
#else
    return std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
#endif
}

std::atomic<TRowOrder> defaultRowOrder{TRowOrder::TopDown};
std::atomic<int64_t> liveCount{0};
std::atomic<int64_t> liveBytes{0};

// Injected allocation failures. The flag keeps the lock off the normal path.
std::atomic<bool> failuresArmed{false};
std::mutex failureMutex;
int failuresLeft = 0;
int successesBeforeFailure = 0;

bool nextAllocationFails() {
    if (!failuresArmed.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(failureMutex);
    if (successesBeforeFailure > 0) {
        --successesBeforeFailure;
        return false;
    }
    if (failuresLeft <= 0) return false;
    if (--failuresLeft == 0) failuresArmed = false;
    return true;
}

// Pixel memory of freed bitmaps, kept for the next bitmap of the same size
// made on the same thread. Freeing a large block gives its pages back to the
// system, and a new one then costs a page fault for every page it touches;
// a control that paints through a new bitmap makes the same few sizes on
// every paint. A block taken from here is cleared like a new one, so nothing
// of an earlier image survives; only the memory is reused.
class TPixelStore {
public:
#ifndef __MINGW32__
    ~TPixelStore() { Gone = true; }
#endif

    // A block of exactly `bytes`, cleared when asked, or null when none is kept.
    std::unique_ptr<uint8_t[]> Take(size_t bytes, bool clear) {
        if (bytes < MinBytes) return nullptr;
        for (size_t i = FBlocks.size(); i-- > 0;) {
            if (FBlocks[i].Bytes != bytes) continue;
            std::unique_ptr<uint8_t[]> block = std::move(FBlocks[i].Data);
            FBlocks.erase(FBlocks.begin() + ptrdiff_t(i));
            FTotal -= bytes;
            if (clear) std::memset(block.get(), 0, bytes);
            return block;
        }
        return nullptr;
    }

    // Keeps the block, dropping the oldest ones beyond the limits.
    void Give(std::unique_ptr<uint8_t[]> block, size_t bytes) {
        if (!block || bytes < MinBytes || bytes > MaxBytes) return;
        while (!FBlocks.empty() && (FBlocks.size() >= MaxBlocks || FTotal + bytes > MaxBytes)) {
            FTotal -= FBlocks.front().Bytes;
            FBlocks.erase(FBlocks.begin());
        }
        FBlocks.push_back({bytes, std::move(block)});
        FTotal += bytes;
    }

    void Clear() {
        FBlocks.clear();
        FTotal = 0;
    }

#ifndef __MINGW32__
    // Set once the thread's store is destroyed: bitmaps freed later, while
    // the thread or the program ends, free their memory directly.
    static thread_local bool Gone;
#endif

private:
    // Smaller blocks stay in the allocator's own free lists anyway.
    static constexpr size_t MinBytes = 16 * 1024;
    static constexpr size_t MaxBlocks = 4;
    static constexpr size_t MaxBytes = size_t(32) << 20;

    struct TBlock {
        size_t Bytes;
        std::unique_ptr<uint8_t[]> Data;
    };
    std::vector<TBlock> FBlocks;
    size_t FTotal = 0;
};

#ifdef __MINGW32__
// mingw-w64's thread_local objects with destructors crash when their thread
// ends (the storage goes before the destructor runs), so there the store is
// the value of a winpthreads key, which the key's destructor frees. A bitmap
// freed after that makes a new store, which the key frees again.
TPixelStore* threadPixelStore() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* store) { delete static_cast<TPixelStore*>(store); });
        return made;
    }();
    auto* store = static_cast<TPixelStore*>(pthread_getspecific(key));
    if (!store) {
        store = new TPixelStore;
        pthread_setspecific(key, store);
    }
    return store;
}
#else
thread_local bool TPixelStore::Gone = false;
thread_local TPixelStore pixelStore;

// The calling thread's store, or null once it is destroyed.
TPixelStore* threadPixelStore() { return TPixelStore::Gone ? nullptr : &pixelStore; }
#endif

void releasePixels(std::unique_ptr<uint8_t[]> block, size_t bytes) {
    if (TPixelStore* store = threadPixelStore()) store->Give(std::move(block), bytes);
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

void TBitmap::ReleaseKeptMemory() {
    if (TPixelStore* store = threadPixelStore()) store->Clear();
#ifdef __GLIBC__
    // The allocator keeps freed memory inside its heap; give it back.
    malloc_trim(0);
#endif
}

TBitmap::TBitmap() : TBitmap(DefaultRowOrder()) {}

TBitmap::TBitmap(TRowOrder order) : FOrder(order) { ++liveCount; }

// Delegating, so that the destructor balances the counters when SetSize throws.
TBitmap::TBitmap(int32_t width, int32_t height) : TBitmap() { SetSize(width, height); }

TBitmap::TBitmap(TBitmap&& other) noexcept : FOrder(other.FOrder) {
    ++liveCount;
    *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this == &other) return *this;
    liveBytes -= int64_t(FRowBytes) * FHeight;
    FOrder = other.FOrder;
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FRowBytes = std::exchange(other.FRowBytes, 0);
    FBits = std::move(other.FBits);
    FCanvas = std::move(other.FCanvas);
    if (FCanvas) FCanvas->FBitmap = this;
    return *this;
}

TBitmap::~TBitmap() {
    FCanvas.reset();
    releasePixels(std::move(FBits), FRowBytes * size_t(FHeight));
    liveBytes -= int64_t(FRowBytes) * FHeight;
    --liveCount;
}

void TBitmap::SetSize(int32_t width, int32_t height, TContents contents) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width > MaxSide || height > MaxSide || int64_t(width) * height > MaxPixels)
        throw EInvalidGraphic("Bitmap size " + sizeText(width, height) + " is too large");

    // Three bytes a pixel, each row padded to a multiple of four bytes.
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    const size_t bytes = rowBytes * size_t(height);
    const size_t oldBytes = FRowBytes * size_t(FHeight);
    const bool black = contents == TContents::Black;
    if (width == FWidth && height == FHeight) {
        if (bytes > 0 && black) std::memset(FBits.get(), 0, bytes);
        return;
    }

    std::unique_ptr<uint8_t[]> bits;
    if (bytes > 0) {
        // The message is made only on failure: a control may make bitmaps on every paint.
        const auto failure = [&] {
            return EInvalidGraphic("Not enough memory for a " + sizeText(width, height) + " bitmap");
        };
        if (nextAllocationFails()) throw failure();
        try {
            if (TPixelStore* store = threadPixelStore()) bits = store->Take(bytes, black);
            // Value-initialised memory is black.
            if (!bits) bits = black ? std::make_unique<uint8_t[]>(bytes) : makeUninitialised(bytes);
        } catch (const std::bad_alloc&) {
            throw failure();
        }
    }
    releasePixels(std::exchange(FBits, std::move(bits)), oldBytes);
    FWidth = width;
    FHeight = height;
    FRowBytes = rowBytes;
    liveBytes += int64_t(bytes) - int64_t(oldBytes);
}

ptrdiff_t TBitmap::RowStride() const {
    return FOrder == TRowOrder::TopDown ? ptrdiff_t(FRowBytes) : -ptrdiff_t(FRowBytes);
}

uint8_t* TBitmap::ScanLine(int32_t y) {
    return const_cast<uint8_t*>(static_cast<const TBitmap&>(*this).ScanLine(y));
}

const uint8_t* TBitmap::ScanLine(int32_t y) const {
    assert(y >= 0 && y < FHeight);
    const size_t row = FOrder == TRowOrder::TopDown ? size_t(y) : size_t(FHeight - 1 - y);
    return FBits.get() + row * FRowBytes;
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
    return *FCanvas;
}

TRowOrder TBitmap::DefaultRowOrder() { return defaultRowOrder.load(); }

void TBitmap::SetDefaultRowOrder(TRowOrder order) { defaultRowOrder = order; }

int64_t TBitmap::LiveCount() { return liveCount.load(); }

int64_t TBitmap::LiveBytes() { return liveBytes.load(); }

void TBitmap::FailAllocations(int count, int skip) {
    std::lock_guard<std::mutex> lock(failureMutex);
    failuresLeft = std::max(count, 0);
    successesBeforeFailure = failuresLeft > 0 ? std::max(skip, 0) : 0;
    failuresArmed = failuresLeft > 0;
}

}  // namespace gleam
