// SHA-256 through BCrypt against the standard's known digests, whole and streamed in chunks.
#include <gtest/gtest.h>

#include "prepare/sha256.h"

// Each digest is checked whole, then streamed; chunks of 63 bytes split the 64-byte SHA-256 blocks
// unevenly, so the streamed path must carry partial blocks across calls.
TEST(Win32Sha256, KnownDigestsWholeAndInChunks) {
    struct Case {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(c.data), c.digest);
        for (size_t chunk : {size_t(1), size_t(63), size_t(65536)}) {
            // One-byte chunks are skipped for the million-byte input, which would take a million
            // add calls.
            if (chunk == 1 && c.data.size() > 100000) continue;
            Sha256 h;
            ASSERT_TRUE(sha256_begin(h));
            // The last chunk is cut to what remains: the 56-byte input at chunk 63 is one call of
            // 56; the empty input makes no call at all.
            for (size_t at = 0; at < c.data.size(); at += chunk)
                sha256_add(h, c.data.data() + at, std::min(chunk, c.data.size() - at));
            EXPECT_EQ(sha256_finish_hex(h), c.digest) << "chunks of " << chunk;
            // Finishing releases the context and leaves it null.
            EXPECT_EQ(h.ctx, nullptr);
        }
    }
}

TEST(Win32Sha256, AFinishedOrDiscardedHashGivesNoDigits) {
    Sha256 h;
    ASSERT_TRUE(sha256_begin(h));
    sha256_add(h, "abc", 3);
    sha256_discard(h);
    // A second discard must do nothing harmful.
    sha256_discard(h);
    EXPECT_EQ(sha256_finish_hex(h), "");
    sha256_add(h, "abc", 3);  // ignored without a context
    EXPECT_EQ(sha256_finish_hex(h), "");
}
