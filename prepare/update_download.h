// The update client's second stage: download the offered archive on a thread of its own into the
// update folder, hash it while it is written, and give it its name only when its size and SHA-256
// are those of the offer. This is the thread's work; the client (update_client.h) starts it and
// hands its end to the installation or the update screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "prepare/update_state.h"

// The download thread's work: the offer's archive into dir, as info.name + ".part" until it is
// verified. final_path is set to where the verified archive goes; done counts the bytes written;
// cancel stops the transfer at its next chunk. Returns the failure text, "" once the archive has
// its name: "stopped" only for a cancel, while a disk that takes no more says why. An update
// folder that is a link is refused, as the start-up clean-up refuses it. Blocking; it touches
// nothing but its arguments.
std::string download_archive(const UpdateInfo& info, const std::string& dir, const std::string& ca_file,
                             const std::atomic<bool>& cancel, std::atomic<uint64_t>& done, std::string& final_path);
