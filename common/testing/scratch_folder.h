// Scratch folders for the tests that touch the file system. Each is new: its name is unique
// (label, process, counter and a retry on a name already taken), so parallel test programs and
// repeated tests never share or inherit one. It goes with everything below it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumvik::testing {

class ScratchFolder {
 public:
  // "lumvik-<label>-<pid>-<n>" under the temporary folder; label defaults to the running test's
  // name. A folder that cannot be made fails the running test.
  explicit ScratchFolder(std::string_view label = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::wstring widePath() const;
  // A path below the folder; "/" in rel becomes "\".
  std::string operator/(std::string_view rel) const;

 private:
  std::string path_;
  bool owned_ = false;  // made by us: only then is it removed
};

// The names directly in a folder, "." and ".." left out, in listing order; none when it cannot
// be listed.
std::vector<std::string> NamesIn(std::string_view dir);

// Removes the entry and, for a real folder, everything below it. Links and junctions are
// removed as entries, never followed; read-only files are removed too. Missing is no error.
void RemoveTree(std::string_view path);

}  // namespace lumvik::testing
