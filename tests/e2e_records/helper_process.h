// A helper process (the host stand-in holding a lock) started with pipes
// on its standard input and output.
#pragma once
#include <string>
#include <vector>

namespace e2e_records {

class HelperProcess {
 public:
  ~HelperProcess();
  bool Start(const std::vector<std::string>& argv);
  // Reads its output until a line equal to `line` arrives.
  bool WaitForLine(const std::string& line, int timeoutMs);
  // Closes its standard input.
  void CloseInput();
  int Wait(int timeoutMs);

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace e2e_records
