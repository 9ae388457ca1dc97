// The update offer of the Windows program: the releases service's Windows archive, never the
// Linux one beside it.
#include <gtest/gtest.h>

#include "prepare/update_check.h"

TEST(Win32Update, TheOfferIsTheWindowsArchive) {
    // The digest is "sha256:" followed by 64 hex characters, the length a SHA-256 digest has when
    // written in hex.
    const std::string digest = "sha256:" + std::string(64, 'a');
    auto asset = [&](const std::string& name) {
        // Names go into the JSON unescaped: the C++ literal "\\\\" yields two backslashes, which
        // the JSON reader turns back into one backslash in the name.
        return "{\"name\":\"" + name + "\",\"browser_download_url\":\"https://dl/" + name + "\",\"size\":12,\"digest\":\"" +
               digest + "\"}";
    };
    struct Case {
        const char* what;
        std::string assets;
        std::string name;  // "" = nothing offered
    } cases[] = {
        {"both archives", asset("Varnhollow-0.3.0-windows-x86_64.zip") + "," + asset("Varnhollow-0.3.0-linux-x86_64.zip"),
         "Varnhollow-0.3.0-windows-x86_64.zip"},
        {"the Linux archive alone", asset("Varnhollow-0.3.0-linux-x86_64.zip"), ""},
        {"a name with a backslash", asset("Varnhollow-..\\\\0.3.0-windows-x86_64.zip"), ""},
    };
    for (const Case& c : cases) {
        // One release, v0.3.0, newer than the running 0.2.0, so only the asset choice decides the
        // outcome.
        const std::string body = "[{\"tag_name\":\"v0.3.0\",\"html_url\":\"https://web/r\",\"assets\":[" + c.assets + "]}]";
        UpdateInfo got;
        // The result must be true exactly when a name is expected, and got.name must then match
        // it, or be empty when nothing is offered.
        EXPECT_EQ(choose_update(body, "0.2.0", got), !c.name.empty()) << c.what;
        EXPECT_EQ(got.name, c.name) << c.what;
    }
}
