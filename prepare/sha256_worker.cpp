#include "prepare/sha256_worker.h"

#include <algorithm>

Sha256Worker::Sha256Worker() {
    // A hash that cannot be set up hashes nothing and yields no digits; the thread still drains.
    sha256_begin(hash_);
    thread_ = std::thread([this] { run(); });
}

Sha256Worker::~Sha256Worker() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    sha256_discard(hash_);
}

void Sha256Worker::add(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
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
            wake_.wait(lock, [this] { return in_use_ < MAX_QUEUED; });
            queue_fill();
        }
    }
}

void Sha256Worker::queue_fill() {
    queued_.push_back(std::move(fill_));
    fill_ = std::vector<char>();
    ++in_use_;
    wake_.notify_all();
}

std::string Sha256Worker::finish_hex() {
    if (!thread_.joinable()) return "";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fill_.empty()) queue_fill();
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return sha256_finish_hex(hash_);
}

void Sha256Worker::run() {
    for (;;) {
        std::vector<char> block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return abandoned_ || closing_ || !queued_.empty(); });
            if (abandoned_ || queued_.empty()) return;
            block = std::move(queued_.front());
            queued_.pop_front();
        }
        sha256_add(hash_, block.data(), block.size());
        block.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(std::move(block));
            --in_use_;
        }
        wake_.notify_all();
    }
}
