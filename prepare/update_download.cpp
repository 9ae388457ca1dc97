#include "prepare/update_download.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/http.h"
#include "prepare/sha256_worker.h"

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string download_archive(const UpdateInfo& info, const std::string& dir, const std::string& ca_file,
                             const std::atomic<bool>& cancel, std::atomic<uint64_t>& done, std::string& final_path) {
    const std::string part = join_path(dir, info.name + ".part");
    final_path = join_path(dir, info.name);
    std::string error;

    if (!offer_is_sane(info)) {
        // The name becomes a path in the update folder: one that could point elsewhere, or an
        // offer that can never verify, is not downloaded at all.
        error = "the offer is not valid";
    } else if (plat_is_link(dir)) {
        // The start-up clean-up never sweeps through a link (it may lead to the player's own
        // downloads), so an update that came through one would leave its leftovers for ever.
        error = "the update folder is a link: " + dir;
    } else {
        plat_create_dirs(dir);  // an existing folder is fine
        std::FILE* file = plat_open_for_writing(part);
        if (!file) {
            error = errno_text("cannot open " + part);
        } else {
            // The digest and the writes run beside the transfer: receiving waits for neither.
            Sha256Worker hash(file);
            HttpRequest request;
            request.url = info.url;
            request.ca_file = ca_file;
            request.cancel = &cancel;
            // One byte more than offered already makes the size wrong: stop there, not once a
            // server has filled the disk.
            request.max_body = info.size;
            std::string write_error;  // why the disk took no more (a full disk, say)
            HttpResult got = http_get(request, [&](const char* data, size_t size) {
                if (hash.write_error() != 0) return false;
                hash.add(data, size);
                done.fetch_add(size);
                return true;
            });
            // Every byte is written and hashed before the file closes.
            std::string digits = hash.finish_hex();
            if (hash.write_error() != 0)
                write_error = "cannot write " + part + ": " + std::strerror(hash.write_error());
            bool closed = std::fclose(file) == 0;
            if (!closed && write_error.empty()) write_error = errno_text("cannot write " + part);
            if (got.too_big) {
                error = "the size is wrong: " + std::to_string(got.received) + " bytes, expected " +
                        std::to_string(info.size);
            } else if (!write_error.empty()) {
                error = write_error;
            } else if (!got.complete) {
                error = got.error;
            } else if (done.load() != info.size) {
                error = "the size is wrong: " + std::to_string(done.load()) + " bytes, expected " +
                        std::to_string(info.size);
            } else {
                if (digits.empty()) {
                    error = "the SHA-256 cannot be computed";
                } else if (digits != info.sha256) {
                    error = "the SHA-256 is wrong: " + digits;
                } else if (!plat_rename(part, final_path)) {
                    error = errno_text("cannot rename " + part);
                }
            }
            if (!error.empty()) plat_remove_file(part);
        }
    }
    return error;
}
