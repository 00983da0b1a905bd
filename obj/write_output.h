// The writer's output: numbers formatted in place, buffers of generated
// lines, and the ordered stream of input runs and formatted blocks. Internal
// to the OBJ library's writer.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obj/float_text.h"
#include "platform/byte_sink.h"
#include "platform/task_pool.h"

namespace vintrax::obj::writing {

using platform::ByteSink;
using platform::TaskPool;

// The decimal digits of value at `at`, as std::to_chars writes them; returns
// their end. At least eight bytes from `at` must be writable. A rebuilt
// object's element lines are mostly these, and std::to_chars takes some 80
// instructions each; up to eight digits take a few dozen here.
inline char* PutDecimal(char* at, unsigned long long value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const int length = DecimalLength(value);
    char* const end = at + length;
    if constexpr (std::endian::native == std::endian::little) {
        if (length <= 8) {
            // The leading zeros shifted out; the eight bytes stored may run
            // past the number: room the caller keeps.
            const std::uint64_t x = EightDigits(value) >> (8 * (8 - length));
            std::memcpy(at, &x, 8);
            return end;
        }
    }
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + (value % 100) * 2, 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(p - 2, kPairs + value * 2, 2);
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// The shortest text of value, as std::to_chars writes it; returns its end.
// Up to 32 bytes from `at` may be written.
inline char* PutFloat(char* at, float value) {
    char* end = PutShortDecimal(at, value);
    if (end == nullptr) end = PutShortestFloat(at, value);
    if (end == nullptr) end = std::to_chars(at, at + 32, value).ptr;
    return end;
}

// A growable buffer that generated lines are formatted into in place: a
// rebuilt clone is millions of short pieces. Each on a cache line of its own:
// jobs on different threads fill neighbouring buffers, and as a write through
// the char pointer may alias the size, the size is stored after every piece.
class alignas(64) Chars {
public:
    void Put(std::string_view bytes) {
        if (bytes.empty()) return;
        Room(bytes.size());
        std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void Put(char c) {
        Room(1);
        data_[size_++] = c;
    }
    void PutInt(long long value) {
        Room(24);
        char* at = data_.get() + size_;
        if (value < 0) {
            *at++ = '-';
            // The magnitude of LLONG_MIN too, without overflowing.
            at = PutDecimal(at, 0 - static_cast<unsigned long long>(value));
        } else {
            at = PutDecimal(at, static_cast<unsigned long long>(value));
        }
        size_ = static_cast<std::size_t>(at - data_.get());
    }
    // Room for `bytes` more at the returned place; Commit(end) keeps what was
    // written there, up to `end`.
    char* Claim(std::size_t bytes) {
        Room(bytes);
        return data_.get() + size_;
    }
    void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    // A job's lines always start a line: the block's first one is started by
    // whoever placed the job.
    void StartLine(std::string_view /*newline*/) {}
    void Reserve(std::size_t bytes) {
        if (bytes > capacity_) Grow(bytes);
    }
    std::string_view View(std::size_t offset = 0) const { return {data_.get() + offset, size_ - offset}; }
    std::size_t Size() const { return size_; }
    void Clear() { size_ = 0; }

private:
    void Room(std::size_t bytes) {
        if (size_ + bytes > capacity_) Grow(std::max(size_ + bytes, capacity_ * 2));
    }
    void Grow(std::size_t capacity) {
        capacity = std::max<std::size_t>(capacity, 4096);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The output in order: small bytes gathered into large writes, large runs of
// the input written as they are, and blocks of generated lines (a rebuilt
// object's vertices or elements) formatted by jobs. Jobs wait until enough of
// them are pending, run together on the pool, and then everything is written
// in order, so the bytes never depend on how the work was shared out.
class Output {
public:
    Output(ByteSink& sink, TaskPool* pool, std::function<void()> afterDrain)
        : sink_(sink), pool_(pool), afterDrain_(std::move(afterDrain)) {}

    void Put(std::string_view bytes) {
        if (bytes.empty()) return;
        // A line that ends in CR alone, followed by an empty LF line, would
        // read as one CRLF line end: where dropped or generated lines make
        // the two neighbours, the empty line ends in CRLF instead (the line
        // before keeps its end, which may be a naming line's).
        if (endsInCr_ && bytes.front() == '\n') Put('\r');
        endsLine_ = bytes.back() == '\n' || bytes.back() == '\r';
        endsInCr_ = bytes.back() == '\r';
        if (bytes.size() < kLargeRun) {
            chunk_.Put(bytes);
            AfterSmall();
            return;
        }
        CloseChunkPiece();
        pieces_.push_back({bytes, 0, 0, -1});
        if (jobs_.empty()) Drain();
    }
    void Put(char c) {
        chunk_.Put(c);
        endsLine_ = c == '\n' || c == '\r';
        endsInCr_ = c == '\r';
        AfterSmall();
    }
    void PutInt(long long value) {
        chunk_.PutInt(value);
        endsLine_ = false;
        endsInCr_ = false;
        AfterSmall();
    }
    // The byte order mark opens the first line instead of ending one, so a line
    // generated right after it must not be pushed onto a line of its own.
    void PutByteOrderMark(std::string_view mark) {
        Put(mark);
        endsLine_ = true;
    }
    // Generated lines may follow the input's last line, which may lack a newline.
    void StartLine(std::string_view newline) {
        if (!endsLine_) Put(newline);
    }
    // A block of whole generated lines ending in `newline`, made by `format`,
    // of about `estimate` bytes; `empty` when it will hold nothing. A small
    // block is made at once, in place; a large one later, by a job. Returns
    // whether it was made at once.
    template <typename Format>
    bool PutJob(Format format, std::size_t estimate, bool empty, std::string_view newline) {
        if (empty) return true;
        endsInCr_ = newline == "\r";
        if (estimate <= kSmallJob) {
            format(chunk_);
            endsLine_ = true;
            AfterSmall();
            return true;
        }
        CloseChunkPiece();
        // Buffers go round from batch to batch: fresh ones would be fresh
        // pages for every batch of a large output.
        if (jobs_.size() == buffers_.size()) buffers_.emplace_back();
        jobs_.push_back({std::function<void(Chars&)>(std::move(format)), &buffers_[jobs_.size()]});
        pieces_.push_back({{}, 0, 0, static_cast<int>(jobs_.size()) - 1});
        pendingJobBytes_ += estimate;
        endsLine_ = true;
        if (pendingJobBytes_ >= kBatchBytes || jobs_.size() >= kBatchJobs) Drain();
        return false;
    }
    void Flush() { Drain(); }

private:
    // Runs of the input at least this long are written from it directly.
    static constexpr std::size_t kLargeRun = 1 << 12;
    static constexpr std::size_t kChunk = 1 << 16;
    // Formatted text gathered before it is written: enough for every thread to
    // have work, little next to a large scene.
    static constexpr std::size_t kBatchBytes = 16 << 20;
    static constexpr std::size_t kBatchJobs = 256;
    // Blocks up to this size (a small object's lines) are not worth a job.
    static constexpr std::size_t kSmallJob = 1 << 14;

    struct Piece {
        std::string_view bytes;  // a run of the input, or (job < 0, empty bytes) chunk_[from, to)
        std::size_t from;
        std::size_t to;
        int job;
    };
    struct Job {
        std::function<void(Chars&)> format;
        Chars* text;
    };

    void AfterSmall() {
        if (chunk_.Size() >= (jobs_.empty() ? kChunk : kBatchBytes / 4)) Drain();
    }
    void CloseChunkPiece() {
        if (chunk_.Size() > chunkPieceStart_) {
            pieces_.push_back({{}, chunkPieceStart_, chunk_.Size(), -1});
            chunkPieceStart_ = chunk_.Size();
        }
    }
    void Drain() {
        CloseChunkPiece();
        if (!jobs_.empty()) {
            if (pool_ != nullptr && pool_->Threads() > 1 && jobs_.size() > 1) {
                std::vector<std::function<void()>> tasks;
                tasks.reserve(jobs_.size());
                for (Job& job : jobs_) tasks.emplace_back([&job] { job.format(*job.text); });
                pool_->Run(std::move(tasks));
            } else {
                for (Job& job : jobs_) job.format(*job.text);
            }
        }
        for (const Piece& piece : pieces_) {
            if (piece.job >= 0) {
                Chars& text = *jobs_[static_cast<std::size_t>(piece.job)].text;
                sink_.Write(text.View());
                text.Clear();
            } else if (!piece.bytes.empty()) {
                sink_.Write(piece.bytes);
            } else {
                sink_.Write(chunk_.View().substr(piece.from, piece.to - piece.from));
            }
        }
        const bool ranJobs = !jobs_.empty();
        pieces_.clear();
        jobs_.clear();
        chunk_.Clear();
        chunkPieceStart_ = 0;
        pendingJobBytes_ = 0;
        if (ranJobs) afterDrain_();
    }

    ByteSink& sink_;
    TaskPool* pool_;
    std::function<void()> afterDrain_;  // after jobs ran: what they used may go
    Chars chunk_;
    std::size_t chunkPieceStart_ = 0;
    std::vector<Piece> pieces_;
    std::deque<Job> jobs_;       // a deque: pieces refer to jobs by index, tasks by address
    std::deque<Chars> buffers_;  // the jobs' texts, kept for the next batch
    std::size_t pendingJobBytes_ = 0;
    bool endsLine_ = true;
    bool endsInCr_ = false;
};

}  // namespace vintrax::obj::writing
