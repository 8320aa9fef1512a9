// Where node consoles are served: one directory per user, holding a socket
// node<N>.sock for each running door. LANTHORN_CONSOLE_DIR names it, else
// $XDG_RUNTIME_DIR/lanthorn, else /tmp/lanthorn-<uid>. Shared by the door and
// lanthorn-console.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

constexpr const char* kConsoleDirSetting = "LANTHORN_CONSOLE_DIR";
constexpr const char* kConsoleSwitchSetting = "LANTHORN_CONSOLE";

// The console directory as the environment names it.
std::string ConsoleDirectory();
// "<dir>/node<N>.sock".
std::string ConsoleSocketPath(const std::string& dir, int node);
// The node number of a socket's file name ("node12.sock" -> 12); -1 for
// any other name.
int ConsoleSocketNode(const std::string& fileName);

// LANTHORN_CONSOLE=off (any letter case).
bool ConsoleSwitchedOff();

// Who is opening the console directory, and so what it may be.
enum class ConsoleDirRole {
  kDoor,    // this user's only; a missing one is made 0700
  kClient,  // this user's; root may use any user's
  kWall,    // as a client, and a missing one is made 0700
  kCheck,   // as the door, making nothing
};

// The console directory held open by one descriptor (O_PATH, never through
// a link) and checked through it: a directory that its owner alone may
// write, owned as the role allows. Sockets under it are reached through
// that descriptor (/proc/self/fd/N/node<N>.sock), never by the directory's
// name again, so what was checked is where a socket is made or met even
// if the name is swapped for a link meanwhile.
class ConsoleDir {
 public:
  ConsoleDir() = default;
  ~ConsoleDir();
  ConsoleDir(const ConsoleDir&) = delete;
  ConsoleDir& operator=(const ConsoleDir&) = delete;

  // False with one line in *why (unsafe, missing, unreadable...); when the
  // directory is the default one and taken by someone else, the line names
  // the setting that chooses another.
  bool Open(const std::string& dir, ConsoleDirRole role, std::string* why);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // After a failed Open: the directory is not there.
  bool Missing() const { return missing_; }
  const std::string& Name() const { return name_; }
  uid_t Owner() const { return owner_; }
  int Fd() const { return fd_; }
  // "/proc/self/fd/N": the held directory, and a file under it. Short, so a
  // socket's address fits whatever the directory's name.
  std::string Path() const;
  std::string PathOf(const std::string& file) const;
  // The node numbers of the sockets there, in order; false with one line
  // in *why when the directory cannot be read.
  bool Nodes(std::vector<int>* nodes, std::string* why) const;

 private:
  int fd_ = -1;
  bool missing_ = false;
  std::string name_;
  uid_t owner_ = 0;
};

// A console server or client on the other end of `peerUid` is trusted:
// this user, root, or the owner of the directory it was met in (root using
// another user's nodes).
bool ConsolePeerTrusted(uid_t peerUid, const ConsoleDir& dir);

// "node<N>.sock".
std::string ConsoleSocketName(int node);

}  // namespace platform
