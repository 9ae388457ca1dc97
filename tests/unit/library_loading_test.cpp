// The libraries the launcher loads when it first needs them (libcurl, libcrypto, librsvg): one
// that cannot be loaded leaves a log line naming it, and what it is for fails instead of the
// program. The loader finds a broken file of each name first on LD_LIBRARY_PATH, which is read
// only when a process starts: this program runs itself again with it set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/assets.h"
#include "launcher_copy.h"
#include "prepare/http.h"
#include "prepare/sha256.h"

namespace {

namespace lc = launcher_copy;
namespace fs = std::filesystem;

const char* const CHILD = "VRNHW_BROKEN_LIBRARIES_CHILD";

// The child, before any test: each use that needs a library, once (its log lines go to standard
// error), then the exit code says whether each failed as it should.
struct ChildMode : ::testing::Environment {
    void SetUp() override {
        if (!std::getenv(CHILD)) return;
        HttpRequest request;
        request.url = "http://127.0.0.1:9/";
        bool fetched = http_get(request, [](const char*, size_t) { return true; }).complete;
        bool hashed = !sha256_hex("abc").empty();
        bool drawn = rasterise_svg("l_ic_check.svg", 16, 1.37f).width != 0;
        std::_Exit(fetched || hashed || drawn ? 1 : 0);
    }
};
::testing::Environment* const child_mode = ::testing::AddGlobalTestEnvironment(new ChildMode);

TEST(LibraryLoading, ALibraryThatCannotBeLoadedIsNamedInTheLog) {
    const std::string tmp = lc::temp_dir("vrnhw-libs");
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"libcurl.so.4", "http: libcurl cannot be loaded ("},
        {"libcrypto.so.3", "crypto: libcrypto cannot be loaded ("},
        {"librsvg-2.so.2", "icons: librsvg cannot be loaded ("},
    };
    for (const Case& c : cases) lc::write_file(tmp + "/" + c.file, "not a library\n");
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const int code = lc::run(self, {}, {"LD_LIBRARY_PATH=" + tmp, std::string(CHILD) + "=1"}, 60, tmp + "/out.txt");
    const std::string out = lc::read_file(tmp + "/out.txt");
    EXPECT_EQ(code, 0) << out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        size_t at = out.find(c.line);
        ASSERT_NE(at, std::string::npos) << out;
        // The loader's own reason, with the file it tried.
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(tmp + "/" + c.file), std::string::npos) << line;
    }
    std::error_code ec;
    fs::remove_all(tmp, ec);
}

}  // namespace
