// The running wall's address with its access token, kept for the sysop in
// the console directory as wall.url (0600, like the directory only this
// user's), so that a wall started by systemd need not print its token into
// the journal. `lanthorn-console --web-url` prints it.
#pragma once
#include <string>

namespace console_tool {

constexpr const char* kWallUrlFile = "wall.url";
// Longer than any URL the wall makes: a bigger file is not ours.
constexpr size_t kWallUrlMaxBytes = 512;

// Writes `url` and a line end to <dir>/wall.url, replacing an older one at
// once (a new file renamed over it). False with one line in *why.
bool WriteWallUrl(const std::string& dir, const std::string& url, std::string* why);
// Removes <dir>/wall.url if it still holds `url` (another wall may have
// replaced it since).
void RemoveWallUrl(const std::string& dir, const std::string& url);
// The URL in <dir>/wall.url: a regular file of this user (or any, for
// root) that nobody else may read; false with one line in *why.
bool ReadWallUrl(const std::string& dir, std::string* url, std::string* why);

}  // namespace console_tool
