// SHA-256 on a thread of its own, fed while the bytes arrive: the download's receive path copies
// each chunk into a block and goes on reading, so a fast connection never waits for the digest.
// Given a file, a second thread writes the same blocks to it, whole and in order, beside the
// digest: the receive path then makes no write of its own, the disk sees large writes rather
// than one per chunk that arrived, and neither the disk nor the digest waits for the other. The
// queue is bounded (a few MiB); when a thread falls behind, add() waits for room.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prepare/sha256.h"

class Sha256Worker {
public:
    // Bytes are handed to the threads in blocks of this size; at most MAX_QUEUED blocks wait.
    static constexpr size_t BLOCK_BYTES = 1024 * 1024;
    static constexpr size_t MAX_QUEUED = 8;

    // Opens the hash and starts the thread. With a file, every byte added is written to it too
    // (the caller keeps the file, and closes it only after finish_hex()).
    explicit Sha256Worker(std::FILE* write_to = nullptr);
    // Stops the threads without a result when finish_hex() was not called.
    ~Sha256Worker();
    Sha256Worker(const Sha256Worker&) = delete;
    Sha256Worker& operator=(const Sha256Worker&) = delete;

    void add(const void* data, size_t size);
    // Waits until every byte added is hashed (and written): 64 lower-case hexadecimal digits, or
    // "" when the hash could not be set up or failed. Once only; add() must not follow it.
    std::string finish_hex();
    // The errno of the first write to the file that failed (0: none so far); nothing is written
    // after it. Any thread, at any time: the receive path stops as soon as it is set.
    int write_error() const { return write_errno_.load(); }

private:
    struct Block {
        std::vector<char> bytes;
        bool written = false;
        bool hashed = false;
    };
    void hash_blocks();
    void write_blocks();
    // Takes the next block for one of the threads (its cursor into queued_): null at the end.
    Block* next_block(size_t& cursor);
    // That thread is done with its block: blocks both are done with go back to the feeder.
    void block_done(bool Block::*which);
    void queue_fill();  // hands the block being filled to the threads (lock held)

    Sha256 hash_;
    std::FILE* file_;
    std::atomic<int> write_errno_{0};
    std::mutex mutex_;
    std::condition_variable wake_;  // the threads: a block or the end; the feeder: room or a free block
    std::deque<Block> queued_;      // oldest first; references stay valid while blocks are added
    size_t hash_next_ = 0;          // index in queued_ of the next block to hash
    size_t write_next_ = 0;         // and to write
    std::vector<std::vector<char>> free_;
    std::vector<char> fill_;
    bool closing_ = false;
    bool abandoned_ = false;
    std::thread hasher_;
    std::thread writer_;
};
