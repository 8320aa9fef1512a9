// TempDir: a temporary directory for a test, mapped to a DOS drive and made
// the current directory; everything is put back (and the directory removed)
// when it goes.
#pragma once
#include <string>

namespace platform {

class TempDir {
 public:
  explicit TempDir(char drive = 'C');
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }   // Linux path
  std::string Linux(const std::string& relative) const { return path_ + "/" + relative; }
  // "C:\" + the relative name with backslashes.
  std::string DosName(const std::string& relative) const;

  // Files and directories below the directory, by relative Linux name.
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;

 private:
  char drive_;
  std::string path_;
  std::string savedCwd_;
  std::string savedEnv_;
  bool hadEnv_ = false;
};

}  // namespace platform
