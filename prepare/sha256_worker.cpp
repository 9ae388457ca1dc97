/*
 * Cuts added bytes into BLOCK_BYTES blocks on the caller's thread and hands them through one deque
 * to a hashing thread and, given a file, a writing thread. Each thread keeps its own cursor into
 * queued_; a block leaves the front only when both flags are set, and its buffer returns to the
 * feeder through free_. mutex_ guards all of this state. finish_hex queues the partial block and
 * sets closing_; the destructor sets abandoned_, so the threads stop without draining.
 */
#include "prepare/sha256_worker.h"

#include <algorithm>
#include <cerrno>

Sha256Worker::Sha256Worker(std::FILE* write_to) : file_(write_to) {
    // A hash that cannot be set up hashes nothing and yields no digits; the thread still drains.
    sha256_begin(hash_);
    hasher_ = std::thread([this] { hash_blocks(); });
    if (file_) {
        // The writer writes whole blocks: the stream's own buffer would only copy them once more.
        std::setvbuf(file_, nullptr, _IONBF, 0);
        writer_ = std::thread([this] { write_blocks(); });
    }
}

Sha256Worker::~Sha256Worker() {
    if (hasher_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = true;
        }
        wake_.notify_all();
        hasher_.join();
        if (writer_.joinable()) writer_.join();
    }
    sha256_discard(hash_);
}

void Sha256Worker::add(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A new or moved-from buffer is replaced by a recycled one when any is free, reusing its
        // allocation.
        if (fill_.capacity() < BLOCK_BYTES) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                fill_ = std::move(free_.back());
                free_.pop_back();
            }
            fill_.reserve(BLOCK_BYTES);
        }
        const size_t n = std::min(size, BLOCK_BYTES - fill_.size());
        fill_.insert(fill_.end(), p, p + n);
        p += n;
        size -= n;
        if (fill_.size() == BLOCK_BYTES) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits for room, so at most MAX_QUEUED full blocks are held.
            wake_.wait(lock, [this] { return queued_.size() < MAX_QUEUED; });
            queue_fill();
        }
    }
}

void Sha256Worker::queue_fill() {
    Block b;
    b.bytes = std::move(fill_);
    // Without a file, a block counts as written already, so hashing alone releases it.
    b.written = !file_;
    queued_.push_back(std::move(b));
    fill_ = std::vector<char>();
    wake_.notify_all();
}

std::string Sha256Worker::finish_hex() {
    if (!hasher_.joinable()) return "";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fill_.empty()) queue_fill();
        closing_ = true;
    }
    wake_.notify_all();
    hasher_.join();
    if (writer_.joinable()) writer_.join();
    return sha256_finish_hex(hash_);
}

Sha256Worker::Block* Sha256Worker::next_block(size_t& cursor) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return abandoned_ || closing_ || cursor < queued_.size(); });
    // closing_ still lets each thread take every block queued before it; abandoned_ stops it at
    // once.
    if (abandoned_ || cursor >= queued_.size()) return nullptr;
    // The pointer stays valid while in use: push_back keeps deque references, and a block is
    // popped only after both threads marked it.
    return &queued_[cursor++];
}

void Sha256Worker::block_done(bool Block::*which) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Blocks are taken in order by both threads, so the one just done is the first of this
        // thread's that is not marked yet.
        for (Block& b : queued_)
            if (!(b.*which)) {
                b.*which = true;
                break;
            }
        while (!queued_.empty() && queued_.front().written && queued_.front().hashed) {
            queued_.front().bytes.clear();
            free_.push_back(std::move(queued_.front().bytes));
            queued_.pop_front();
            // Popping the front shifts every index down by one, so both cursors drop with it.
            --hash_next_;
            if (file_) --write_next_;
        }
    }
    wake_.notify_all();
}

void Sha256Worker::hash_blocks() {
    while (Block* b = next_block(hash_next_)) {
        sha256_add(hash_, b->bytes.data(), b->bytes.size());
        block_done(&Block::hashed);
    }
}

void Sha256Worker::write_blocks() {
    while (Block* b = next_block(write_next_)) {
        // After the first failure no write is tried, yet blocks are still marked written, so the
        // hasher and the feeder go on.
        if (write_errno_.load() == 0 && std::fwrite(b->bytes.data(), 1, b->bytes.size(), file_) != b->bytes.size())
            write_errno_.store(errno ? errno : EIO);
        block_done(&Block::written);
    }
}
