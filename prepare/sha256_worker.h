// SHA-256 on a thread of its own, fed while the bytes arrive: the download's receive path copies
// each chunk into a queue and goes on reading, so a fast connection never waits for the digest.
// The queue is bounded (a few MiB); when the digest falls behind, add() waits for room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prepare/sha256.h"

class Sha256Worker {
public:
    // Bytes are handed to the thread in blocks of this size; at most MAX_QUEUED blocks wait.
    static constexpr size_t BLOCK_BYTES = 256 * 1024;
    static constexpr size_t MAX_QUEUED = 16;

    // Opens the hash and starts the thread.
    Sha256Worker();
    // Stops the thread without a result when finish_hex() was not called.
    ~Sha256Worker();
    Sha256Worker(const Sha256Worker&) = delete;
    Sha256Worker& operator=(const Sha256Worker&) = delete;

    void add(const void* data, size_t size);
    // Waits until every byte added is hashed: 64 lower-case hexadecimal digits, or "" when the
    // hash could not be set up or failed. Once only; add() must not follow it.
    std::string finish_hex();

private:
    void run();
    void queue_fill();  // hands the block being filled to the thread (lock held)

    Sha256 hash_;
    std::mutex mutex_;
    std::condition_variable wake_;  // the thread: a block or the end; the feeder: room or a free block
    std::deque<std::vector<char>> queued_;
    std::vector<std::vector<char>> free_;
    std::vector<char> fill_;
    size_t in_use_ = 0;  // blocks queued or being hashed
    bool closing_ = false;
    bool abandoned_ = false;
    std::thread thread_;
};
