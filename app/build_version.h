// The version this program was built as: the one that runs, whatever the version files beside
// it say (an installation cut off halfway may have put the new version file in place before the
// new program).
#pragma once

const char* launcher_build_version();
