// What a release archive unpacks to, from its zip directory: archives made by Python's zipfile,
// a zip64 directory built by hand, and files that are no zip archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "prepare/zip_directory.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

class ZipDirectory : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = test_util::make_temp_dir("vrnhw-zipdir"); }
    void TearDown() override { test_util::remove_tree(dir); }

    // A zip made by Python: entries of the given sizes (zeros), deflated, with an archive comment.
    std::string python_zip(const std::string& name, const std::string& sizes, size_t comment) {
        const std::string path = dir + "/" + name;
        const std::string cmd = test_util::python3() +
                                " -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED);"
                                " [z.writestr('f%d' % i, bytes(int(n))) for i, n in enumerate(sys.argv[2].split(',')) if n];"
                                " z.comment=b'c'*int(sys.argv[3]); z.close()\" '" +
                                path + "' '" + sizes + "' " + std::to_string(comment);
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }
};

void put(std::string& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// A directory of one zip64 entry of 5 GiB and one plain entry of 7 bytes, with the zip64 end
// record and its locator before the end record; no file data (only the directory is read).
std::string zip64_directory() {
    std::string dir;
    auto entry = [&](const std::string& name, uint64_t unpacked, bool zip64) {
        put(dir, 0x02014b50, 4);
        put(dir, 45, 2);  // made by
        put(dir, 45, 2);  // needed
        put(dir, 0, 2);   // flags
        put(dir, 0, 2);   // method
        put(dir, 0, 4);   // time and date
        put(dir, 0, 4);   // crc
        put(dir, zip64 ? 0xFFFFFFFF : unpacked, 4);  // compressed
        put(dir, zip64 ? 0xFFFFFFFF : unpacked, 4);  // uncompressed
        put(dir, name.size(), 2);
        put(dir, zip64 ? 20 : 0, 2);  // extra
        put(dir, 0, 2);               // comment
        put(dir, 0, 2);               // disk
        put(dir, 0, 2);               // internal attributes
        put(dir, 0, 4);               // external attributes
        put(dir, 0, 4);               // local header offset
        dir += name;
        if (zip64) {
            put(dir, 0x0001, 2);
            put(dir, 16, 2);
            put(dir, unpacked, 8);
            put(dir, unpacked, 8);
        }
    };
    entry("big.bin", 5ull << 30, true);
    entry("small.txt", 7, false);
    std::string file = dir;
    const uint64_t record_at = file.size();
    put(file, 0x06064b50, 4);
    put(file, 44, 8);  // size of the rest of the record
    put(file, 45, 2);
    put(file, 45, 2);
    put(file, 0, 4);
    put(file, 0, 4);
    put(file, 2, 8);  // entries on this disk
    put(file, 2, 8);  // entries
    put(file, dir.size(), 8);
    put(file, 0, 8);  // the directory's offset
    put(file, 0x07064b50, 4);
    put(file, 0, 4);
    put(file, record_at, 8);
    put(file, 1, 4);
    put(file, 0x06054b50, 4);
    put(file, 0, 2);
    put(file, 0, 2);
    put(file, 0xFFFF, 2);
    put(file, 0xFFFF, 2);
    put(file, 0xFFFFFFFF, 4);
    put(file, 0xFFFFFFFF, 4);
    put(file, 0, 2);
    return file;
}

}  // namespace

TEST_F(ZipDirectory, SumsWhatTheEntriesUnpackTo) {
    struct Case {
        const char* sizes;
        size_t comment;
        uint64_t total;
    } cases[] = {
        {"0,10,3145728", 0, 3145738},
        {"5", 65535, 5},  // the longest comment: the end record lies 64 KiB before the end
        {"", 0, 0},       // no entries
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "a";  // appended: GCC 12 warns falsely (-Wrestrict) about "a" + text
        name += std::to_string(n++);
        name += ".zip";
        const std::string zip = python_zip(name, c.sizes, c.comment);
        uint64_t total = 1;
        EXPECT_TRUE(zip_unpacked_size(zip, total)) << c.sizes;
        EXPECT_EQ(total, c.total) << c.sizes;
    }
    test_util::write_text(dir + "/z64.zip", zip64_directory());
    uint64_t total = 0;
    EXPECT_TRUE(zip_unpacked_size(dir + "/z64.zip", total));
    EXPECT_EQ(total, (5ull << 30) + 7);
}

TEST_F(ZipDirectory, NoZipArchive) {
    const std::string zip = python_zip("cut.zip", "100,200", 0);
    const std::string bytes = test_util::read_text(zip);
    const std::string z64 = zip64_directory();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text", "not a zip archive at all, but long enough"},
        {"shorter than an end record", "PK\x05\x06"},
        {"the end record cut off", bytes.substr(0, bytes.size() - 5)},
        {"the directory cut short", bytes.substr(0, 40) + bytes.substr(bytes.size() - 22)},
        {"a comment longer than the file", bytes.substr(0, bytes.size() - 2) + "\xff\xff"},
        {"zip64 without its locator", z64.substr(0, z64.size() - 42) + z64.substr(z64.size() - 22)},
        {"a zip64 entry without its extra field", z64.substr(0, 30) + std::string(2, '\0') + z64.substr(32)},
    };
    for (const Case& c : cases) {
        test_util::write_text(dir + "/bad.zip", c.bytes);
        uint64_t total = 1;
        EXPECT_FALSE(zip_unpacked_size(dir + "/bad.zip", total)) << c.what;
        EXPECT_EQ(total, 0u) << c.what;
    }
    uint64_t total = 1;
    EXPECT_FALSE(zip_unpacked_size(dir + "/missing.zip", total));
    EXPECT_FALSE(zip_unpacked_size(dir, total));  // a folder
}
